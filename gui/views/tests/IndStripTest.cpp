// The Independent tab's device strip on a model read from documents.
#include <gtest/gtest.h>

#include <QTest>

#include <string>
#include <vector>

#include "DeviceStripTestModel.h"
#include "LiroIndDeviceButtonGroup.h"
#include "LiroIndPushButton.h"
#include "LiroSyncPushButton.h"
#include "QtTestApp.h"

namespace {

// Runs the strip against a real model that reads its devices from a document held by a test
// client. Load writes the document and has the model read it, the model's signal makes the strip
// rebuild its buttons, and the strip's own signals are logged in `events`. Tests then compare that
// log, the visible positions and the checked ids. The strip hears of devices only through the
// connection made in SetUp, so it stays empty until the first load.
class IndStrip : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(900, 200);
        window.setStyleSheet("background-color:#141414;");  // the main window's dark backdrop
        strip = new LiroIndDeviceButtonGroup(&window, &model);
        // As the main window connects it.
        QObject::connect(&model, &DeviceAggregator::CapabilityModelChanged, strip,
                         &LiroIndDeviceButtonGroup::OnCapabilityModelChanged);
        // Device and page signals go into one log, so tests can check their order relative to each
        // other as well as their number.
        QObject::connect(strip, &LiroIndDeviceButtonGroup::DeviceChanged,
                         [this](std::string id) { events.push_back("device " + id); });
        QObject::connect(strip, &LiroIndDeviceButtonGroup::PageIndexChanged,
                         [this](int page) { events.push_back("page " + std::to_string(page)); });
        window.show();
    }
    // The board and `others` more top-level devices.
    void Load(int others) {
        // The board always comes on top: Load(2) gives Mainboard, Device1 and Device2, and Load(0)
        // the board alone.
        std::vector<std::string> names;
        for (int i = 1; i <= others; ++i) names.push_back("Device" + std::to_string(i));
        // Must be set before LoadCapability, which reads the client's current document.
        client.capability = striptest::Capability({}, {}, names);
        model.LoadCapability();
    }
    std::vector<int> ShownX() const {
        std::vector<int> out;
        for (const LiroIndPushButton* b : strip->GetButtons()) {
            // isHidden looks at the button's own state, so the result does not depend on whether
            // the window is on screen. Buttons of other pages exist but are hidden.
            if (!b->isHidden()) {
                EXPECT_EQ(b->y(), 8);
                out.push_back(b->x());
            }
        }
        return out;
    }
    // Returns a list instead of one id, so that no checked button or two at once would show up as
    // a failure.
    std::vector<std::string> CheckedIds() const {
        std::vector<std::string> out;
        for (const LiroIndPushButton* b : strip->GetButtons()) {
            if (b->isChecked()) out.push_back(b->GetDeviceId());
        }
        return out;
    }

    // The order of these members matters: the model is built with the client's address, and the
    // window, which deletes the strip, is destroyed before the model the strip points to.
    striptest::DocumentClient client;
    DeviceAggregator model{&client};
    QWidget window;
    LiroIndDeviceButtonGroup* strip = nullptr;
    std::vector<std::string> events;
};

TEST_F(IndStrip, BuiltEmptyWithHiddenArrows) {
    EXPECT_EQ(strip->geometry(), QRect(0, 95, 860, 56));
    EXPECT_EQ(strip->GetPreviousPageButton()->geometry(), QRect(3, 45, 18, 18));
    EXPECT_EQ(strip->GetNextPageButton()->geometry(), QRect(450, 45, 18, 18));
    EXPECT_TRUE(strip->GetPreviousPageButton()->isHidden());
    EXPECT_TRUE(strip->GetNextPageButton()->isHidden());
    // -1 means no pages at all, for the count as well as the index.
    EXPECT_EQ(strip->GetPageCount(), -1);
    EXPECT_EQ(strip->GetPageIndex(), -1);
    EXPECT_EQ(strip->GetCurrentButton(), nullptr);
    EXPECT_NE(strip->GetNextPageButton()->styleSheet().indexOf("color_area/go_right_un.png"), -1);
}

TEST_F(IndStrip, AReloadChoosesAndAnnouncesTheFirstDeviceThenThePage) {
    Load(2);
    // The device is announced before its page, although the page is what changes the visible
    // buttons.
    EXPECT_EQ(events, (std::vector<std::string>{"device Mainboard", "page 0"}));
    EXPECT_EQ(strip->GetButtonCount(), 3);
    EXPECT_EQ(strip->GetPageCount(), 1);
    // Buttons are 106 apart, starting at 31: 31, 137, 243. At 90 wide, that leaves gaps of 16.
    EXPECT_EQ(ShownX(), (std::vector<int>{31, 137, 243}));
    EXPECT_EQ(CheckedIds(), (std::vector<std::string>{"Mainboard"}));
    EXPECT_EQ(strip->GetCurrentButton()->GetDeviceId(), "Mainboard");
    EXPECT_TRUE(strip->GetNextPageButton()->isHidden());
    EXPECT_FALSE(strip->HasNextPage());
    EXPECT_FALSE(strip->HasPreviousPage());
    guitest::SaveScreenshot(&window, "independent-device-strip");
}

TEST_F(IndStrip, PagesOfEight) {
    struct Case {
        int devices, pages;
    };
    // The counts sit on both sides of each page boundary: 8 devices still fit one page, 9 need
    // two, 16 fill two, 17 need three. All run on one strip, so each load must also replace the
    // buttons of the one before.
    for (const Case c : {Case{1, 1}, Case{8, 1}, Case{9, 2}, Case{16, 2}, Case{17, 3}}) {
        // Minus one because Load adds the board itself.
        Load(c.devices - 1);
        EXPECT_EQ(strip->GetPageCount(), c.pages) << c.devices;
        EXPECT_EQ(ShownX().size(), static_cast<size_t>(std::min(c.devices, 8))) << c.devices;
        EXPECT_EQ(strip->GetNextPageButton()->isHidden(), c.pages == 1) << c.devices;
        int first = -1, last = -1;
        ASSERT_TRUE(strip->GetPageRange(&first, &last));
        EXPECT_EQ(first, 0);
        // The range is inclusive and ends at the last device present: 0 to 7 for nine devices, 0
        // to 0 for one.
        EXPECT_EQ(last, std::min(c.devices, 8) - 1);
    }
}

TEST_F(IndStrip, TheNextPageShowsItsFirstDeviceChosenAndAnnounced) {
    Load(8);  // nine devices
    events.clear();
    QTest::mouseClick(strip->GetNextPageButton(), Qt::LeftButton);
    // Mainboard is at index 0, so Device8 is at index 8, the first position of the second page.
    // Turning the page moves the choice there, since the chosen device would otherwise be out of
    // sight.
    EXPECT_EQ(events, (std::vector<std::string>{"device Device8", "page 1"}));
    EXPECT_EQ(ShownX(), (std::vector<int>{31}));
    EXPECT_EQ(CheckedIds(), (std::vector<std::string>{"Device8"}));
    EXPECT_TRUE(strip->GetNextPageButton()->isHidden());
    EXPECT_FALSE(strip->GetPreviousPageButton()->isHidden());
    int first = -1, last = -1;
    ASSERT_TRUE(strip->GetPageRange(&first, &last));
    // Indexes count over the whole strip and not within the page; a page with one device has first
    // equal to last.
    EXPECT_EQ(first, 8);
    EXPECT_EQ(last, 8);
    // Going back chooses the first device of that page too.
    QTest::mouseClick(strip->GetPreviousPageButton(), Qt::LeftButton);
    EXPECT_EQ(strip->GetPageIndex(), 0);
    EXPECT_EQ(CheckedIds(), (std::vector<std::string>{"Mainboard"}));
    EXPECT_TRUE(strip->GetPreviousPageButton()->isHidden());
}

TEST_F(IndStrip, ClickingTheChosenDeviceKeepsItAndAnnouncesNothing) {
    Load(2);
    events.clear();
    QTest::mouseClick(strip->GetButtons()[0], Qt::LeftButton);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(CheckedIds(), (std::vector<std::string>{"Mainboard"}));
    QTest::mouseClick(strip->GetButtons()[2], Qt::LeftButton);
    // A choice within the page announces the device but no page.
    EXPECT_EQ(events, (std::vector<std::string>{"device Device2"}));
    EXPECT_EQ(CheckedIds(), (std::vector<std::string>{"Device2"}));
}

TEST_F(IndStrip, AReloadAfterAnotherChoiceReturnsToTheFirstDevice) {
    // Ten devices, so the second page holds Device8 and Device9.
    Load(9);
    QTest::mouseClick(strip->GetNextPageButton(), Qt::LeftButton);
    events.clear();
    // Reads the same document again. Neither page nor choice is kept, even though Device8 still
    // exists.
    model.LoadCapability();
    EXPECT_EQ(events, (std::vector<std::string>{"device Mainboard", "page 0"}));
    EXPECT_EQ(strip->GetPageIndex(), 0);
    EXPECT_TRUE(strip->GetPreviousPageButton()->isHidden());
}

TEST_F(IndStrip, AReloadWithoutDevicesEmptiesTheStripAndAnnouncesNothing) {
    // Two pages, so the next arrow is showing and has to be hidden again by the empty reload.
    Load(9);
    events.clear();
    client.capability = "<root><header>BRENLO_LIRO</header><funcid>2</funcid></root>";
    model.LoadCapability();
    // With no first device to choose, neither signal is sent, and the checks below find the strip
    // in the state it was built in.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(strip->GetButtonCount(), 0);
    EXPECT_EQ(strip->GetPageCount(), -1);
    EXPECT_EQ(strip->GetPageIndex(), -1);
    EXPECT_EQ(strip->GetCurrentButton(), nullptr);
    EXPECT_TRUE(strip->GetNextPageButton()->isHidden()) << "no arrow is left over";
    int first = -1, last = -1;
    EXPECT_FALSE(strip->GetPageRange(&first, &last));
}

TEST(IndPushButton, GeometryStateAndPictures) {
    QWidget parent;
    LiroIndPushButton* made = CreateIndPushButton(&parent, "Vga");
    EXPECT_EQ(made->geometry(), QRect(0, 0, 90, 50));
    // A new button comes up checked, which decides what happens to its sibling at the end of this
    // test.
    EXPECT_TRUE(made->isCheckable() && made->autoExclusive() && made->isChecked());
    EXPECT_EQ(made->GetDeviceId(), "Vga");
    // The two pictures differ only in the suffix: _n for the normal state, _d for the checked one.
    EXPECT_EQ(made->styleSheet().toStdString(),
              "QPushButton{background-color:transparent;border:none;background-image:url(:/Liro/Resources/"
              "independent/product/vga_n.png);}"
              "QPushButton:checked{background-color:transparent;border:none;background-image:url(:/Liro/Resources/"
              "independent/product/vga_d.png);}");
    for (const char* key : {"Mainboard", "Keyboard", "Mouse", "GSkillDram", "KyvAudioDevices_Headset",
                            "KyvAudioDevices_Microphone", "KyvDisplay", "Gadget"}) {
        const std::string sheet = LiroIndPushButton::BuildStyleSheet(key);
        const std::string name = ProductPictureName(key);
        EXPECT_NE(sheet.find("independent/product/" + name + "_n.png"), std::string::npos) << key;
        EXPECT_NE(sheet.find("independent/product/" + name + "_d.png"), std::string::npos) << key;
    }
    // A key without a picture of its own falls back to the board's.
    EXPECT_EQ(LiroIndPushButton::BuildStyleSheet("Gadget"), LiroIndPushButton::BuildStyleSheet("Mainboard"));
    // Shares the parent with `made`, and auto-exclusive buttons under one parent form a group.
    // Since it is declared after `parent`, it is destroyed first and leaves the parent's children
    // before they are deleted.
    LiroIndPushButton second(&parent, 5, 6, "Mouse");
    EXPECT_EQ(second.pos(), QPoint(5, 6));
    EXPECT_FALSE(made->isChecked()) << "one checked button among siblings";
}

}  // namespace
