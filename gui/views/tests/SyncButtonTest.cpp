// The synchronized strip's device button and its link icon.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>

#include "LiroSyncLabel.h"
#include "LiroSyncPushButton.h"
#include "MakerDesktopCheck.h"

namespace {

// Checks a checkable device button that carries a link icon as its child, and the style sheets
// that choose the pictures of both. The checked state is the centre: a click or SetSynced changes
// it, and the synced flag and the icon's state follow as 0 or 1. Locking disables the button,
// which blocks clicks and disables the icon with it but leaves the synced flag alone. The picture
// name comes from the device key and, for some keys, from the kind of computer.
const std::string kLinkDir = ":/Liro/Resources/synchronized/product/";

std::string IconStyle(const LiroSyncPushButton& button) {
    return button.GetLinkIcon()->styleSheet().toStdString();
}

class SyncButton : public ::testing::Test {
protected:
    // Shown before a button is made, since isVisible() in Qt is true just for a widget whose
    // parents are visible too.
    void SetUp() override { parent.resize(200, 200); parent.show(); }

    QWidget parent;
    // The parent owns the button, so tests keep a plain pointer and delete nothing.
    LiroSyncPushButton* Make(const std::string& key) { return new LiroSyncPushButton(&parent, 10, 20, key); }
};

TEST_F(SyncButton, BuiltCheckedAndSyncedWithTheIconInside) {
    LiroSyncPushButton* button = Make("Vga");
    EXPECT_EQ(button->geometry(), QRect(10, 20, 90, 90));
    EXPECT_TRUE(button->isCheckable());
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(button->IsSynced(), 1);
    EXPECT_EQ(button->IsLocked(), 0);
    EXPECT_EQ(button->GetDeviceKey(), "Vga");
    ASSERT_NE(button->GetLinkIcon(), nullptr);
    EXPECT_EQ(button->GetLinkIcon()->parentWidget(), button);
    EXPECT_EQ(button->GetLinkIcon()->geometry(), QRect(35, 54, 21, 22));
    // The button starts as synced, but its icon stays at -1 without a picture until the first
    // SetSynced or click.
    EXPECT_EQ(button->GetLinkIcon()->GetState(), -1);
    EXPECT_TRUE(IconStyle(*button).empty()) << "no icon style before the first state";
    EXPECT_EQ(button->styleSheet().toStdString(),
              "QPushButton{background-color:transparent;border:none;background-image:url(:/Liro/Resources/"
              "synchronized/product/unlink/vga_un.png);}"
              "QPushButton:checked{background-color:transparent;border:none;background-image:url(:/Liro/Resources/"
              "synchronized/product/link/vga_n.png);}");
}

TEST(ProductPictures, EveryDeviceKeyAndTheMotherboardForTheRest) {
    struct Case {
        const char* key;
        const char* desktop;  // on the maker's own desktop PCs
        const char* board;    // elsewhere
    };
    const Case cases[] = {
        {"Mainboard", "dt", "ulvan_x99"},
        {"Vga", "vga", "vga"},
        {"Keyboard", "glaivor", "glaivor"},
        {"Mouse", "sicor", "sicor"},
        {"GSkillDram", "dram", "dram"},
        {"KyvAudioDevices_Headset", "headphone", "headphone"},
        {"KyvAudioDevices_Microphone", "mic", "mic"},
        {"KyvDisplay", "display", "display"},
        {"Gadget", "dt", "ulvan_x99"},
        {"vga", "dt", "ulvan_x99"},  // letter case counts
        {"", "dt", "ulvan_x99"},
    };
    // BuildStyleSheet takes no desktop flag, so the expected column depends on the computer the
    // test runs on; ProductPictureName takes the flag and is tried both ways.
    const bool desktop = MakerDesktopCheck::instance().IsMakerDesktop() == 1;
    for (const Case& c : cases) {
        EXPECT_EQ(ProductPictureName(c.key, true), c.desktop) << c.key;
        EXPECT_EQ(ProductPictureName(c.key, false), c.board) << c.key;
        const std::string name = desktop ? c.desktop : c.board;
        const std::string sheet = LiroSyncPushButton::BuildStyleSheet(c.key);
        // For Mouse this looks for "unlink/sicor_un.png"; the linked picture has its own folder
        // and ends in _n.
        EXPECT_NE(sheet.find("unlink/" + name + "_un.png"), std::string::npos) << c.key;
        EXPECT_NE(sheet.find("QPushButton:checked{background-color:transparent;border:none;background-image:url(" +
                             kLinkDir + "link/" + name + "_n.png);}"),
                  std::string::npos)
            << c.key;
        // The button's sheet has no rule for the locked state; that look comes from the icon's
        // sheet.
        EXPECT_EQ(sheet.find("disabled"), std::string::npos);
    }
}

TEST_F(SyncButton, AClickOnAnUnlockedButtonUnlinksAndASecondLinksAgain) {
    LiroSyncPushButton* button = Make("Keyboard");
    // The button is checked already, and Qt emits no toggled() when the value stays the same, so
    // SetSynced must bring the icon to state 1 without relying on that signal.
    button->SetSynced(1);
    EXPECT_EQ(IconStyle(*button), LiroSyncLabel::BuildStyleSheets()[1]);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(button->IsSynced(), 0);
    EXPECT_EQ(button->GetLinkIcon()->GetState(), 0);
    EXPECT_EQ(IconStyle(*button), LiroSyncLabel::BuildStyleSheets()[0]);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(button->IsSynced(), 1);
    EXPECT_EQ(button->GetLinkIcon()->GetState(), 1);
}

TEST_F(SyncButton, SetSyncedRunsTheToggleThroughTheCheckedState) {
    LiroSyncPushButton* button = Make("Mouse");
    button->SetSynced(0);
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(button->IsSynced(), 0);
    EXPECT_EQ(button->GetLinkIcon()->GetState(), 0);
    button->SetSynced(1);
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(button->IsSynced(), 1);
    EXPECT_EQ(button->GetLinkIcon()->GetState(), 1);
}

TEST_F(SyncButton, ALockedButtonIgnoresClicksAndItsIconShowsTheDisabledPicture) {
    LiroSyncPushButton* button = Make("Mainboard");
    button->SetSynced(1);
    button->SetLocked(1);
    EXPECT_EQ(button->IsLocked(), 1);
    EXPECT_FALSE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(button->IsSynced(), 1);
    // Qt passes the disabled state on to child widgets, so the :disabled rule in the linked sheet
    // takes effect without a new style.
    EXPECT_FALSE(button->GetLinkIcon()->isEnabled()) << "the icon is disabled with its button";
    EXPECT_NE(IconStyle(*button).find("QLabel:disabled{background-image:url(" + kLinkDir + "link_icon_un.png);}"),
              std::string::npos);
    button->SetLocked(0);
    EXPECT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->IsSynced(), 0);
}

TEST_F(SyncButton, HidingTheButtonHidesItsIcon) {
    LiroSyncPushButton* button = Make("Vga");
    button->show();
    EXPECT_TRUE(button->GetLinkIcon()->isVisible());
    button->hide();
    // isHidden() is true for a child that was hidden itself, not for one whose parent alone is
    // hidden. A child hidden this way stays hidden when its parent returns, so showing the button
    // must show the icon explicitly too.
    EXPECT_TRUE(button->GetLinkIcon()->isHidden());
    button->setVisible(true);
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(button->GetLinkIcon()->isVisible());
}

TEST(SyncLabel, TwoStylesAndAStateOutsideThemKeepsTheStyleShown) {
    const auto sheets = LiroSyncLabel::BuildStyleSheets();
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0],
              "QLabel{background-color:transparent;border:none;background-image:url(" + kLinkDir +
                  "link_icon_d.png);}QLabel:hover{background-image:url(" + kLinkDir + "link_icon_d_o.png);}");
    EXPECT_EQ(sheets[1], "QLabel{background-color:transparent;border:none;background-image:url(" + kLinkDir +
                             "link_icon_n.png);}QLabel:hover{background-image:url(" + kLinkDir +
                             "link_icon_o.png);}QLabel:disabled{background-image:url(" + kLinkDir +
                             "link_icon_un.png);}");
    // Declared before the label, so the label is destroyed first and leaves the parent's child
    // list before the parent deletes its children.
    QWidget parent;
    LiroSyncLabel label(&parent);
    label.SetState(1);
    // One past the last sheet, one below the first and one far off.
    for (int index : {2, -1, 1000}) {
        label.SetState(index);
        EXPECT_EQ(label.GetState(), 1) << index;
        EXPECT_EQ(label.styleSheet().toStdString(), sheets[1]) << index;
    }
}

// An in-group value from the service that is neither 0 nor 1 leaves the
// button unchecked without reading a style past the icon's two.
TEST_F(SyncButton, AnInGroupValueOtherThanZeroOrOneUnchecksSafely) {
    LiroSyncPushButton* button = Make("Vga");
    button->SetSynced(2);
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(button->IsSynced(), 0);
    EXPECT_EQ(button->GetLinkIcon()->GetState(), 0);
}

}  // namespace
