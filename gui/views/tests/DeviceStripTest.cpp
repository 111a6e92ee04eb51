// The Synchronized tab's device strip, its page dots and its confirmation
// box, on a model read from documents.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTest>

#include <map>
#include <string>
#include <vector>

#include "DeviceStripTestModel.h"
#include "LiroAlignmentSettingDialog.h"
#include "LiroDeviceButtonGroup.h"
#include "LiroEffectButtonGroup.h"
#include "LiroPageDotGroup.h"
#include "LiroSyncLabel.h"
#include "LiroSyncPushButton.h"
#include "QtTestApp.h"

namespace {

using Alignment = std::map<std::string, int>;

// Besides the board, which is always first.
const std::vector<std::string> kMembers = {"Vga", "Keyboard", "Mouse", "GSkillDram", "KyvAudioDevices_Headset",
                                           "KyvAudioDevices_Microphone", "KyvDisplay", "Gadget"};

// Each test loads a capability document into a real model, whose signal makes the strip rebuild;
// no service is involved. The slots connected in SetUp record page turns and announcements, and
// the client keeps the requests sent. From there the tests click buttons, arrows, dots and the
// box, and compare the strip with those records.
class DeviceStrip : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(900, 250);
        window.setStyleSheet("background-color:#141414;");  // the main window's dark backdrop
        // A child of the window, which deletes it.
        strip = new LiroDeviceButtonGroup(&window, &model);
        // Connected before any Load, because this signal is what gives the strip its buttons.
        QObject::connect(&model, &DeviceAggregator::CapabilityModelChanged, strip,
                         &LiroDeviceButtonGroup::OnCapabilityModelChanged);
        QObject::connect(strip, &LiroDeviceButtonGroup::PageIndexChanged, [this](int p) { pages.push_back(p); });
        QObject::connect(strip, &LiroDeviceButtonGroup::DeviceAlignmentChanged, [this](LiroDeviceButtonGroup* s) {
            ++announced;
            EXPECT_EQ(s, strip);
        });
        window.show();
    }
    // The board and the first `synced` members in the group, the members
    // named in `unsynced` lit on their own.
    void Load(int synced, const std::vector<std::string>& unsynced = {}) {
        // Since synced is an offset into kMembers it has to lie between 0 and 8. With the board,
        // Load(8) makes nine devices.
        client.capability = striptest::Capability({kMembers.begin(), kMembers.begin() + synced}, unsynced);
        model.LoadCapability();
        QCoreApplication::processEvents();  // the page dots' layout shows them
        // Building the strip reports a page too; that is dropped here so a test sees only the
        // turns it causes.
        pages.clear();
    }
    // The x positions of the buttons on the current page, in strip order. Every button shown is
    // also checked for its row and size, so the tests compare only x.
    std::vector<int> ShownX() const {
        std::vector<int> out;
        for (const LiroSyncPushButton* b : strip->GetButtons()) {
            if (!b->isHidden()) {
                EXPECT_EQ(b->y(), 5);
                EXPECT_EQ(b->size(), QSize(90, 90));
                out.push_back(b->x());
            }
        }
        return out;
    }
    // Looked up by key at each use, because a reload replaces the buttons and an old pointer can't
    // be kept. An unknown key fails the test and gives null.
    LiroSyncPushButton* Button(const std::string& key) const {
        for (LiroSyncPushButton* b : strip->GetButtons()) {
            if (b->GetDeviceKey() == key) return b;
        }
        ADD_FAILURE() << "no button " << key;
        return nullptr;
    }
    // The index of the checked dot, or -1 when none is checked or there are no dots.
    int CheckedDot() const {
        const auto& dots = strip->GetPageDots()->GetDots();
        for (size_t i = 0; i < dots.size(); ++i) {
            if (dots[i]->isChecked()) return static_cast<int>(i);
        }
        return -1;
    }
    LiroAlignmentSettingDialog* Box() const { return strip->GetConfirmationBox(); }

    // Client, model and window are declared in this order so that they are destroyed in reverse:
    // the strip goes with the window while the model it refers to still exists.
    striptest::DocumentClient client;
    DeviceAggregator model{&client};
    QWidget window;
    LiroDeviceButtonGroup* strip = nullptr;
    std::vector<int> pages;
    int announced = 0;
};

TEST_F(DeviceStrip, BuiltEmptyWithItsArrowsDotsAndBoxHidden) {
    EXPECT_EQ(strip->geometry(), QRect(183, 95, 676, 108));
    EXPECT_EQ(strip->GetPreviousPageButton()->geometry(), QRect(3, 45, 18, 18));
    EXPECT_EQ(strip->GetNextPageButton()->geometry(), QRect(450, 45, 18, 18));
    EXPECT_TRUE(strip->GetPreviousPageButton()->isHidden());
    EXPECT_TRUE(strip->GetNextPageButton()->isHidden());
    EXPECT_NE(strip->GetPreviousPageButton()->styleSheet().indexOf("color_area/go_left_o.png"), -1);
    EXPECT_EQ(strip->GetPageDots()->geometry(), QRect(0, 92, 465, 14));
    EXPECT_TRUE(strip->GetPageDots()->GetDots().empty());
    EXPECT_EQ(Box()->geometry(), QRect(490, 0, 185, 107));
    EXPECT_TRUE(Box()->isHidden());
    // An empty strip has -1 for both the page count and the index, not 0.
    EXPECT_EQ(strip->GetPageCount(), -1);
    EXPECT_EQ(strip->GetPageIndex(), -1);
    // The stray entry shows that a failed call leaves the caller's map as it was, neither cleared
    // nor filled.
    Alignment untouched = {{"x", 7}};
    EXPECT_FALSE(strip->GetDeviceAlignment(untouched));
    EXPECT_EQ(untouched, (Alignment{{"x", 7}}));
}

TEST_F(DeviceStrip, PagesOfFourWithArrowsAndDotsFromTwoPages) {
    struct Case {
        int devices, pages;
        std::vector<int> firstPage;
    };
    // The page count is the devices divided by four, rounded up: 5 gives 2 and 9 gives 3. Buttons
    // stand 106 apart from x = 31, so the fourth is at 31 + 3 * 106 = 349.
    const Case cases[] = {
        {1, 1, {31}},
        {4, 1, {31, 137, 243, 349}},
        {5, 2, {31, 137, 243, 349}},
        {8, 2, {31, 137, 243, 349}},
        {9, 3, {31, 137, 243, 349}},
    };
    for (const Case& c : cases) {
        // The board is on the strip as well, so one member fewer is loaded than there are devices.
        Load(c.devices - 1);
        EXPECT_EQ(strip->GetButtonCount(), c.devices);
        EXPECT_EQ(strip->GetPageCount(), c.pages) << c.devices;
        EXPECT_EQ(strip->GetPageIndex(), 0);
        EXPECT_EQ(ShownX(), c.firstPage) << c.devices;
        // An arrow is shown only when there is a page on its side, so on the first page the left
        // one stays hidden.
        EXPECT_EQ(strip->GetNextPageButton()->isHidden(), c.pages == 1) << c.devices;
        EXPECT_TRUE(strip->GetPreviousPageButton()->isHidden());
        const auto& dots = strip->GetPageDots()->GetDots();
        // A single page has no dots at all, rather than one.
        EXPECT_EQ(dots.size(), c.pages > 1 ? static_cast<size_t>(c.pages) : 0u) << c.devices;
        if (c.pages > 1) {
            EXPECT_EQ(CheckedDot(), 0);
            EXPECT_EQ(dots[0]->size(), QSize(10, 10));
            EXPECT_NE(dots[0]->styleSheet().indexOf("page/page_d.png"), -1);
        }
    }
}

TEST_F(DeviceStrip, ArrowsAndDotsTurnThePagesAndFollowEachOther) {
    Load(8);  // nine devices, three pages
    guitest::SaveScreenshot(&window, "sync-strip-three-pages");
    QTest::mouseClick(strip->GetNextPageButton(), Qt::LeftButton);
    EXPECT_EQ(strip->GetPageIndex(), 1);
    EXPECT_EQ(CheckedDot(), 1);
    // The strip shows the page, the dot it checks reports the page back.
    EXPECT_EQ(pages, (std::vector<int>{1, 1}));
    EXPECT_EQ(ShownX(), (std::vector<int>{31, 137, 243, 349}));
    EXPECT_FALSE(strip->GetPreviousPageButton()->isHidden());
    EXPECT_FALSE(strip->GetNextPageButton()->isHidden());
    EXPECT_TRUE(strip->HasNextPage() && strip->HasPreviousPage());

    pages.clear();
    // Unlike the arrow, a dot click gives a single report, since the dot is already checked when
    // the strip turns.
    QTest::mouseClick(strip->GetPageDots()->GetDots()[2], Qt::LeftButton);
    EXPECT_EQ(pages, (std::vector<int>{2}));
    EXPECT_EQ(strip->GetPageIndex(), 2);
    // The ninth device is alone on the third page and stands in the first slot.
    EXPECT_EQ(ShownX(), (std::vector<int>{31}));
    EXPECT_EQ(strip->GetButtons()[8]->x(), 31);
    EXPECT_TRUE(strip->GetNextPageButton()->isHidden());
    int first = -1, last = -1;
    // The range holds zero-based button indexes with both ends included, so a page with one button
    // has the same first and last.
    ASSERT_TRUE(strip->GetPageRange(&first, &last));
    EXPECT_EQ(first, 8);
    EXPECT_EQ(last, 8);

    QTest::mouseClick(strip->GetPreviousPageButton(), Qt::LeftButton);
    EXPECT_EQ(strip->GetPageIndex(), 1);
    EXPECT_EQ(CheckedDot(), 1);
    // Clicking the dot that is already checked must neither uncheck it nor turn the page.
    QTest::mouseClick(strip->GetPageDots()->GetDots()[1], Qt::LeftButton);  // the checked dot
    EXPECT_EQ(strip->GetPageIndex(), 1);
}

TEST_F(DeviceStrip, AReloadOnTheLastPageReturnsToTheFirst) {
    Load(8);
    QTest::mouseClick(strip->GetPageDots()->GetDots()[2], Qt::LeftButton);
    pages.clear();
    // The model is reloaded directly because Load would clear the recorded pages that the next
    // line checks.
    model.LoadCapability();
    // The strip was on page 2, and the rebuild reports its return to page 0 once.
    EXPECT_EQ(pages, (std::vector<int>{0}));
    EXPECT_EQ(strip->GetPageIndex(), 0);
    EXPECT_EQ(ShownX().size(), 4u);
    EXPECT_TRUE(strip->GetPreviousPageButton()->isHidden());
    // The dots are rebuilt as well and must replace the old ones, not add to them.
    EXPECT_EQ(strip->GetPageDots()->GetDots().size(), 3u);
    EXPECT_EQ(CheckedDot(), 0);
}

TEST_F(DeviceStrip, AReloadWithoutAGroupDeviceEmptiesTheStrip) {
    Load(8);
    // A document with the board alone, outside any group, leaves the strip without a button.
    client.capability = "<root><header>BRENLO_LIRO</header><funcid>2</funcid>" +
                        striptest::Device("Mainboard", striptest::Led(0, 0, "AURA")) + "</root>";
    model.LoadCapability();
    EXPECT_EQ(strip->GetButtonCount(), 0);
    EXPECT_EQ(strip->GetPageCount(), -1);
    EXPECT_TRUE(strip->GetPageDots()->GetDots().empty());
    EXPECT_TRUE(strip->GetNextPageButton()->isHidden());
    // With no page to show, none is reported, not even -1.
    EXPECT_TRUE(pages.empty());
    // An empty strip has no alignment to give, so the send is refused and the client gets nothing.
    EXPECT_FALSE(SendDeviceAlignment(strip, &model));
    EXPECT_TRUE(client.sent.empty());
}

TEST_F(DeviceStrip, TheBoardIsLockedInTheGroupAndTheOthersFollowTheModel) {
    // Gives four buttons: the board, the two group members Vga and Keyboard, then Mouse, lit on
    // its own.
    Load(2, {"Mouse"});
    ASSERT_EQ(strip->GetButtonCount(), 4);
    struct Case {
        const char* key;
        bool checked, enabled;
    };
    const Case cases[] = {{"Mainboard", true, false}, {"Vga", true, true}, {"Keyboard", true, true},
                          {"Mouse", false, true}};
    // The index also checks the order: the board first, then the members of the group, then the
    // others.
    for (size_t i = 0; i < std::size(cases); ++i) {
        LiroSyncPushButton* b = strip->GetButtons()[i];
        EXPECT_EQ(b->GetDeviceKey(), cases[i].key);
        EXPECT_EQ(b->isChecked(), cases[i].checked) << cases[i].key;
        // The check state, the synced value and the link icon are three separate states that have
        // to agree.
        EXPECT_EQ(b->IsSynced(), cases[i].checked ? 1 : 0) << cases[i].key;
        EXPECT_EQ(b->GetLinkIcon()->GetState(), cases[i].checked ? 1 : 0) << cases[i].key;
        EXPECT_EQ(b->isEnabled(), cases[i].enabled) << cases[i].key;
    }
    // The board's button is disabled, so the click has no effect and the button stays checked.
    QTest::mouseClick(Button("Mainboard"), Qt::LeftButton);
    EXPECT_TRUE(Button("Mainboard")->isChecked());
    EXPECT_TRUE(Box()->isHidden()) << "a locked button asks nothing";
    Alignment alignment;
    ASSERT_TRUE(strip->GetDeviceAlignment(alignment));
    // The map names every device on the strip, with 1 for in the group and 0 for out, including
    // those nobody touched.
    EXPECT_EQ(alignment, (Alignment{{"Mainboard", 1}, {"Vga", 1}, {"Keyboard", 1}, {"Mouse", 0}}));
}

TEST_F(DeviceStrip, CancelPutsEveryButtonBackAsTheModelHadIt) {
    Load(2, {"Mouse"});
    // One device is taken out and another put in, so that Cancel has to restore both directions.
    QTest::mouseClick(Button("Keyboard"), Qt::LeftButton);
    EXPECT_FALSE(Box()->isHidden());
    QTest::mouseClick(Button("Mouse"), Qt::LeftButton);
    EXPECT_FALSE(Button("Keyboard")->isChecked());
    EXPECT_TRUE(Button("Mouse")->isChecked());
    guitest::SaveScreenshot(&window, "sync-strip-confirmation-box");
    QTest::mouseClick(Box()->GetCancelButton(), Qt::LeftButton);
    EXPECT_TRUE(Box()->isHidden());
    EXPECT_TRUE(Button("Keyboard")->isChecked());
    // Restoring the check mark alone isn't enough: the synced value, the icon's state and its
    // style sheet have to go back too.
    EXPECT_EQ(Button("Keyboard")->IsSynced(), 1);
    EXPECT_EQ(Button("Keyboard")->GetLinkIcon()->GetState(), 1);
    // The list of style sheets is indexed by the icon's state, so entry 1 is the linked icon.
    EXPECT_EQ(Button("Keyboard")->GetLinkIcon()->styleSheet().toStdString(), LiroSyncLabel::BuildStyleSheets()[1]);
    EXPECT_FALSE(Button("Mouse")->isChecked());
    EXPECT_EQ(Button("Mouse")->GetLinkIcon()->GetState(), 0);
    // Cancel stays within the strip: nothing is announced and nothing is sent.
    EXPECT_EQ(announced, 0);
    EXPECT_TRUE(client.sent.empty());
}

TEST_F(DeviceStrip, OkAnnouncesTheStripOnceWithEveryDevice) {
    Load(3);
    QTest::mouseClick(Button("Keyboard"), Qt::LeftButton);
    QTest::mouseClick(Box()->GetOkButton(), Qt::LeftButton);
    // Nobody answers the announcement by reloading in this test, so the strip keeps the user's
    // choice.
    EXPECT_EQ(announced, 1);
    EXPECT_TRUE(Box()->isHidden());
    EXPECT_FALSE(Button("Keyboard")->isChecked()) << "the choice stays until a reload";
    Alignment alignment;
    ASSERT_TRUE(strip->GetDeviceAlignment(alignment));
    // The unchecked Keyboard is 0, while the untouched devices are listed with 1, because a
    // request covers the whole strip.
    EXPECT_EQ(alignment, (Alignment{{"Mainboard", 1}, {"Vga", 1}, {"Keyboard", 0}, {"Mouse", 1}}));
}

TEST_F(DeviceStrip, ASecondToggleLeavesTheOpenBoxWhereItIs) {
    Load(3);
    QTest::mouseClick(Button("Vga"), Qt::LeftButton);
    LiroAlignmentSettingDialog* box = Box();
    // A copy of the rectangle, taken before the second toggle.
    const QRect where = box->geometry();
    QTest::mouseClick(Button("Mouse"), Qt::LeftButton);
    EXPECT_EQ(Box(), box);
    EXPECT_EQ(box->geometry(), where);
    EXPECT_FALSE(box->isHidden());
    // The second toggle must reuse the open box; a second one would ask the question twice.
    EXPECT_EQ(strip->findChildren<LiroAlignmentSettingDialog*>().size(), 1);
}

// What the main window does with the announcement: the request and both
// reloads run inside OK's click. The reload frees the records and asks the
// strip to rebuild while the box's signal is still on the stack; the strip
// keeps the buttons that were answered for until the announcement returns,
// then builds itself from the new records.
TEST_F(DeviceStrip, OkSendsTheRequestAndTheStripIsRebuiltFromTheReloadedModel) {
    Load(3);
    // Plays the service: while the request is being handled, the document changes to one with
    // Keyboard outside the group, which the reloads then read.
    client.onRequest = [this](const std::wstring&) {
        client.capability = striptest::Capability({"Vga", "Mouse"}, {"Keyboard"});
    };
    Alignment seenAfterTheRequest;
    std::vector<int> syncedAfterTheRequest;
    QObject::connect(strip, &LiroDeviceButtonGroup::DeviceAlignmentChanged,
                     [this](LiroDeviceButtonGroup* s) { EXPECT_TRUE(SendDeviceAlignment(s, &model)); });
    // Slots run in the order they were connected, so this one looks at the strip after the request
    // and the reloads are done but before the announcement returns. That is the moment when the
    // old buttons must still be there.
    QObject::connect(strip, &LiroDeviceButtonGroup::DeviceAlignmentChanged, [&](LiroDeviceButtonGroup* s) {
        EXPECT_TRUE(s->GetDeviceAlignment(seenAfterTheRequest));
        for (const LiroSyncPushButton* b : s->GetButtons()) syncedAfterTheRequest.push_back(b->IsSynced());
    });
    QTest::mouseClick(Button("Keyboard"), Qt::LeftButton);
    QTest::mouseClick(Box()->GetOkButton(), Qt::LeftButton);

    const Alignment answered = {{"Mainboard", 1}, {"Vga", 1}, {"Keyboard", 0}, {"Mouse", 1}};
    ASSERT_EQ(client.sent.size(), 1u);
    EXPECT_EQ(client.sent[0].first, L"Group");
    // The whole text is compared, built from the answered alignment and widened the way the client
    // receives it.
    EXPECT_EQ(client.sent[0].second, liro_model::WidenBytes(DeviceAggregator::BuildAlignmentChangeXml(answered)));
    // Although the model has been reloaded by then, the strip still gives the answers the user
    // confirmed, in the old order.
    EXPECT_EQ(seenAfterTheRequest, answered);
    EXPECT_EQ(syncedAfterTheRequest, (std::vector<int>{1, 1, 0, 1}));

    // Rebuilt from the reloaded model: the keyboard now comes last.
    ASSERT_EQ(strip->GetButtonCount(), 4);
    // Mainboard, Vga and Mouse are now the group, so Keyboard moves from third place to the end.
    EXPECT_EQ(strip->GetButtons()[3]->GetDeviceKey(), "Keyboard");
    EXPECT_FALSE(strip->GetButtons()[3]->isChecked());
    EXPECT_EQ(ShownX(), (std::vector<int>{31, 137, 243, 349}));
    EXPECT_EQ(strip->GetPageIndex(), 0);
    // Checks that the rebuilt strip still works: Keyboard is now out of the group, so the click
    // checks it and Cancel has to uncheck it.
    QTest::mouseClick(Button("Keyboard"), Qt::LeftButton);
    QTest::mouseClick(Box()->GetCancelButton(), Qt::LeftButton);
    EXPECT_FALSE(Button("Keyboard")->isChecked()) << "Cancel restores the reloaded values";
}

TEST(AlignmentBox, TextsSizesAndTheAnswers) {
    QWidget parent;
    LiroAlignmentSettingDialog box(&parent);
    EXPECT_EQ(box.GetQuestionLabel()->text().toStdString(), "Sync/Unsync device(s)?");
    EXPECT_EQ(box.GetQuestionLabel()->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    EXPECT_EQ(box.GetOkButton()->text().toStdString(), "OK");
    EXPECT_EQ(box.GetCancelButton()->text().toStdString(), "Cancel");
    EXPECT_EQ(box.GetOkButton()->size(), QSize(81, 20));
    EXPECT_EQ(box.GetCancelButton()->size(), QSize(81, 20));
    // The expected texts follow the scheme in use, so the test holds in both; the next test checks
    // each scheme's text.
    const bool red = IsRedColorScheme();
    EXPECT_EQ(box.GetQuestionLabel()->styleSheet().toStdString(),
              LiroAlignmentSettingDialog::AlignmentLabelStyleSheet(red));
    EXPECT_EQ(box.GetOkButton()->styleSheet().toStdString(), LiroAlignmentSettingDialog::AlignmentButtonStyleSheet(red));

    std::vector<std::string> answers;
    QObject::connect(&box, &LiroAlignmentSettingDialog::accepted, [&] {
        // The order matters to the strip, which may rebuild itself while this signal is being
        // handled.
        EXPECT_TRUE(box.isHidden()) << "hidden before the answer is announced";
        answers.push_back("ok");
    });
    QObject::connect(&box, &LiroAlignmentSettingDialog::rejected, [&] {
        EXPECT_TRUE(box.isHidden());
        answers.push_back("cancel");
    });
    // The box is a child, so it can only become visible once its parent is shown.
    parent.show();
    box.show();
    QTest::mouseClick(box.GetOkButton(), Qt::LeftButton);
    // Each answer hides the box, so it has to be shown again for the next click.
    box.show();
    QTest::mouseClick(box.GetCancelButton(), Qt::LeftButton);
    // Each button gives just its own answer, once.
    EXPECT_EQ(answers, (std::vector<std::string>{"ok", "cancel"}));
}

TEST(AlignmentBox, RedAndGreySchemes) {
    // The schemes differ in the text colour alone; font, border and background are the same.
    EXPECT_EQ(LiroAlignmentSettingDialog::AlignmentLabelStyleSheet(true),
              "QLabel{background-color:transparent;border:none;color:#ff3326;font-family:arial;font-size:12px;}");
    EXPECT_EQ(LiroAlignmentSettingDialog::AlignmentLabelStyleSheet(false),
              "QLabel{background-color:transparent;border:none;color:#dedede;font-family:arial;font-size:12px;}");
    // The button has three states, normal, hover and pressed, each with its own picture and text
    // colour. The pictures are shared by both schemes.
    EXPECT_EQ(LiroAlignmentSettingDialog::AlignmentButtonStyleSheet(true),
              "QPushButton{background-color:transparent;border:none;background-image:url(:/Liro/Resources/button/"
              "small_02/n.png);color:#b72f28;font-family:arial;font-size:13px;}"
              "QPushButton:hover{background-image:url(:/Liro/Resources/button/small_02/o.png);color:#ff3326;}"
              "QPushButton:pressed{background-image:url(:/Liro/Resources/button/small_02/d.png);color:#c21105;}");
    EXPECT_EQ(LiroAlignmentSettingDialog::AlignmentButtonStyleSheet(false),
              "QPushButton{background-color:transparent;border:none;background-image:url(:/Liro/Resources/button/"
              "small_02/n.png);color:#dedede;font-family:arial;font-size:13px;}"
              "QPushButton:hover{background-image:url(:/Liro/Resources/button/small_02/o.png);color:#ffffff;}"
              "QPushButton:pressed{background-image:url(:/Liro/Resources/button/small_02/d.png);color:#908f8f;}");
}

TEST(PageDots, BuildClearAndPagesWithoutADot) {
    QWidget parent;
    LiroPageDotGroup dots(&parent);
    std::vector<int> reported;
    QObject::connect(&dots, &LiroPageDotGroup::PageIndexChanged, [&](int p) { reported.push_back(p); });
    // Three dots with the second one checked: the first argument is the count and the second a
    // zero-based index.
    dots.Build(3, 1);
    ASSERT_EQ(dots.GetDots().size(), 3u);
    EXPECT_TRUE(dots.GetDots()[1]->isChecked());
    EXPECT_TRUE(reported.empty()) << "building announces nothing";
    // Checking another dot unchecks the one before and reports the new page once.
    dots.onPageIndexChanged(2);
    EXPECT_TRUE(dots.GetDots()[2]->isChecked());
    EXPECT_FALSE(dots.GetDots()[1]->isChecked());
    EXPECT_EQ(reported, (std::vector<int>{2}));
    // Pages without a dot are ignored: 3 is one past the last, and the others lie further outside.
    // The checked dot stays and nothing is reported.
    for (int page : {3, -1, 100}) dots.onPageIndexChanged(page);
    EXPECT_TRUE(dots.GetDots()[2]->isChecked());
    EXPECT_EQ(reported.size(), 1u);
    dots.Build(2, 0);  // rebuilt over the old ones
    EXPECT_EQ(dots.GetDots().size(), 2u);
    // The old dots must be gone as soon as Build returns. If their deletion were left for later,
    // they would still be found as children here.
    EXPECT_EQ(dots.findChildren<QPushButton*>().size(), 2);
    dots.Clear();
    EXPECT_TRUE(dots.GetDots().empty());
    // Clear removes the layout too, so the next Build can set a new one; a widget takes only one
    // layout at a time.
    EXPECT_EQ(dots.layout(), nullptr);
    dots.Build(1, 0);
    dots.onPageIndexChanged(0);  // one dot: nothing to follow
    // Still the single report from page 2 above: neither the rebuilds nor the lone dot has added
    // one.
    EXPECT_TRUE(reported.size() == 1u);
}

}  // namespace
