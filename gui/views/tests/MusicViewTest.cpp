// The music page: its eight mode buttons, the chosen music_index, the
// caption, and the checked text colour that follows the board type.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>

#include "DeviceMaster.h"
#include "LiroMusicView.h"
#include "MBVBUType.h"
#include "MakerDesktopCheck.h"
#include "ModeSetting.h"
#include "QtTestApp.h"
#include "Rig.h"
#include "TempDir.h"
#include "models/AcpiWmi.h"
#include "progdir/ProgramDir.h"

namespace {

// The Group device of five LEDs with the music index last applied; no
// loaded setting when index is null.
std::unique_ptr<DeviceMaster> Group(const int* loadedMusicIndex, int leds = 5) {
    // The index comes as a pointer so that 0 and -1 can be passed as real loaded values, with null
    // left to mean no loaded setting. The value is copied, so the caller's variable need not
    // outlive the call.
    auto group = std::make_unique<DeviceMaster>("Group", "Group");
    // The LEDs get no settings of their own, which is why each one appears in the expected
    // documents with "na" in all its fields.
    for (int i = 0; i < leds; ++i) group->AddLed(std::make_unique<DeviceLed>(std::to_string(i), "Zone"));
    if (loadedMusicIndex) {
        auto loaded = std::make_unique<ModeSetting>();
        loaded->musicIndex = *loadedMusicIndex;
        group->SetLoadedSetting(std::move(loaded));
    }
    return group;
}

std::string NaLed(int key) {
    return "<led key=\"" + std::to_string(key) +
           "\"><color>na</color><hue>na</hue><saturation>na</saturation><lightness>na</lightness><speed>na</speed>"
           "<direction>na</direction></led>";
}

// Scene S0 and mode 19 are fixed here and match the 1 and 19 given to the views. The music index
// belongs to the mode and comes once, ahead of the LEDs, whose keys run from 0 to leds - 1.
std::string MusicDocument(const std::string& key, int index, int leds) {
    std::string out = "<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>4</funcid><device key=\"" +
                      key + "\"><scene><state>S0</state><mode key=\"19\"><iscolorsynced>0</iscolorsynced>"
                      "<music_index>" + std::to_string(index) + "</music_index>";
    for (int i = 0; i < leds; ++i) out += NaLed(i);
    return out + "</mode></scene></device></root>\n";
}

struct ButtonCase {
    const char* text;
    int index;
    QPoint onPage;
};

// Listed as seen on the page, two rows of four with columns 140 pixels apart and rows 160 apart.
// The number is the music_index sent, not the position: "Rock" comes first but has index 3.
const ButtonCase kButtons[] = {
    {"Rock", 3, {245, 287}},  {"Hip Hop", 6, {385, 287}}, {"Party", 5, {525, 287}}, {"Sleep", 1, {665, 287}},
    {"Funk", 7, {245, 447}},  {"Romance", 4, {385, 447}}, {"Jazz", 2, {525, 447}},  {"Normal", 0, {665, 447}},
};

TEST(MusicView, ButtonsAndCaptionWhereverTheTab) {
    // Both alignments must give the same coordinates, so the caption and buttons do not shift with
    // the tab as the message label does on other pages.
    for (int alignment : {-1, 0}) {
        SCOPED_TRACE(alignment);
        auto group = Group(nullptr);
        QWidget page;
        page.resize(1000, 800);
        LiroMusicView view(&page, group.get(), alignment, 1, 19);
        view.SetDescription("MODE");
        EXPECT_EQ(view.GetCaption()->text(), QString("MODE"));
        EXPECT_EQ(view.GetCaption()->mapTo(&page, QPoint(0, 0)), QPoint(209, 224));
        EXPECT_EQ(view.GetCaption()->width(), 300);
        for (const ButtonCase& c : kButtons) {
            SCOPED_TRACE(c.text);
            QPushButton* button = view.ButtonOf(c.index);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), QString(c.text));
            EXPECT_EQ(button->mapTo(&page, QPoint(0, 0)), c.onPage);
            EXPECT_EQ(button->size(), QSize(90, 110));
            EXPECT_TRUE(button->isCheckable());
            // Auto-exclusive buttons under one parent uncheck each other in Qt, which keeps a
            // single mode chosen without extra code in the click handler.
            EXPECT_TRUE(button->autoExclusive());
        }
        EXPECT_EQ(view.ButtonOf(8), nullptr);
        EXPECT_EQ(view.GetMusicIndex(), 0) << "Normal before the first choice";
    }
}

TEST(MusicView, ClicksChooseTheModeAndApplySendsIt) {
    const int applied = 3;
    auto group = Group(&applied);
    QWidget page;
    page.resize(1000, 800);
    LiroMusicView view(&page, group.get(), -1, 1, 19);
    view.SetDescription("MODE");
    page.show();
    view.ShowView(false);
    EXPECT_EQ(view.GetMusicIndex(), 3);
    EXPECT_TRUE(view.ButtonOf(3)->isChecked());

    // The spy is made after ShowView, so the selection of the loaded index is not counted and the
    // first click has to bring the count to exactly 1.
    QSignalSpy changed(&view, &LiroBaseView::ViewStateChanged);
    QPushButton* jazz = view.ButtonOf(2);
    QTest::mouseClick(jazz, Qt::LeftButton);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(jazz->isChecked());
    EXPECT_FALSE(view.ButtonOf(3)->isChecked()) << "one mode at a time";
    // The document takes the index from the page's own choice, 2, while the group's loaded setting
    // still says 3.
    EXPECT_EQ(view.GetXmlProfile(), MusicDocument("Group", 2, 5));
    guitest::SaveScreenshot(&page, "music_page");

    // The current mode clicked again: still checked, nothing emitted.
    QTest::mouseClick(jazz, Qt::LeftButton);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(jazz->isChecked());
    EXPECT_EQ(view.GetMusicIndex(), 2);

    // The model keeps the applied index until the service reports back.
    EXPECT_EQ(group->GetLoadedSetting()->musicIndex, 3);
}

TEST(MusicView, LoadedIndexResetAndMissingSetting) {
    struct Case {
        int loaded;
        int selected;
    } cases[] = {{0, 0}, {1, 1}, {7, 7}, {9, 0}, {-1, 0}, {8, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loaded);
        auto group = Group(&c.loaded);
        QWidget page;
        LiroMusicView view(&page, group.get(), -1, 1, 19);
        view.ShowView(false);
        EXPECT_EQ(view.GetMusicIndex(), c.selected);
        EXPECT_TRUE(view.CurrentButton()->isChecked());
    }

    const int applied = 5;
    auto group = Group(&applied);
    QWidget page;
    LiroMusicView view(&page, group.get(), -1, 1, 19);
    view.ShowView(false);
    EXPECT_EQ(view.GetMusicIndex(), 5);
    // A reset ignores the loaded 5 and goes to 0, whereas ShowView(false) just above picked the 5
    // up from the device.
    view.ShowView(true);
    EXPECT_EQ(view.GetMusicIndex(), 0) << "reset selects Normal";
    EXPECT_TRUE(view.ButtonOf(0)->isChecked());

    // A status whose Group scene was empty: no loaded setting; the choice
    // stays and the document still carries it.
    view.SelectMusicIndex(6);
    // Two LEDs instead of five, so the expected document also proves that the page now reads the
    // new device. The index 6 can come only from the earlier choice, as this group has none.
    auto bare = Group(nullptr, 2);
    view.SetDeviceMaster(bare.get());
    view.ShowView(false);
    EXPECT_EQ(view.GetMusicIndex(), 6);
    EXPECT_EQ(view.GetXmlProfile(), MusicDocument("Group", 6, 2));

    // A page built for a device without a loaded genre sends "Normal",
    // whether it loads from the device or resets.
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset);
        auto none = Group(nullptr, 3);
        LiroMusicView fresh(&page, none.get(), -1, 1, 19);
        fresh.ShowView(reset);
        EXPECT_EQ(fresh.GetXmlProfile(), MusicDocument("Group", 0, 3));
        // Stops the test here on null, since the checks that follow would otherwise compare or use
        // a missing button.
        ASSERT_NE(fresh.CurrentButton(), nullptr);
        EXPECT_EQ(fresh.CurrentButton(), fresh.ButtonOf(0));
        EXPECT_TRUE(fresh.ButtonOf(0)->isChecked());
    }

    // Another device keeps its own name as the key, not the Group's.
    auto vga = std::make_unique<DeviceMaster>("Vga", "Vga");
    vga->AddLed(std::make_unique<DeviceLed>("0", "Vga"));
    LiroMusicView vgaView(&page, vga.get(), 0, 1, 19);
    vgaView.ShowView(true);
    EXPECT_EQ(vgaView.GetXmlProfile(), MusicDocument("Vga", 0, 1));

    // Without a device nothing is sent.
    view.SetDeviceMaster(nullptr);
    // An empty string means there is nothing to send, unlike the sleep page, which still builds a
    // document when it has no device.
    EXPECT_EQ(view.GetXmlProfile(), "");
}

TEST(MusicView, ButtonPicturesAndCheckedColour) {
    const QString rock = LiroMusicView::ButtonStyleSheet(3, "#ffffff");
    EXPECT_TRUE(rock.contains("url(:/Liro/Resources/music_effect_icon/rock_n.png)"));
    EXPECT_TRUE(rock.contains("QPushButton:hover{background-image:url(:/Liro/Resources/music_effect_icon/rock_o.png)"));
    EXPECT_TRUE(rock.contains(
        "QPushButton:checked{background-image:url(:/Liro/Resources/music_effect_icon/rock_d.png);color:#ffffff;}"));
    // The buttons are 110 pixels high, so a top padding of 90 leaves the text the lowest 20,
    // beneath the picture.
    EXPECT_TRUE(rock.contains("padding-top:90px"));
    // The fallback differs from the one for a loaded index: pictures outside 0..7 become those of
    // index 3, while a loaded index outside that range selects 0.
    EXPECT_EQ(LiroMusicView::ButtonStyleSheet(-1, "#ffffff"), rock) << "outside 0..7: the rock pictures";
    EXPECT_EQ(LiroMusicView::ButtonStyleSheet(8, "#ffffff"), rock);
    EXPECT_TRUE(LiroMusicView::ButtonStyleSheet(6, "#ffffff").contains("hiphop_d.png"));
    EXPECT_TRUE(LiroMusicView::ButtonStyleSheet(0, "#ffffff").contains("normal_n.png"));

    // With maker set, the text is white for the board types tried. Without it, types 0 and 1 give
    // white, and 2, 3 and -1 give blue, so an unknown type counts as blue.
    struct Case {
        bool maker;
        int boardType;
        const char* color;
    } cases[] = {{false, 0, "#ffffff"}, {false, 1, "#ffffff"}, {false, 2, "#137fca"}, {false, 3, "#137fca"},
                 {false, -1, "#137fca"}, {true, 2, "#ffffff"},  {true, -1, "#ffffff"}};
    for (const Case& c : cases) {
        EXPECT_EQ(LiroMusicView::CheckedTextColor(c.maker, c.boardType), QString(c.color))
            << c.maker << " " << c.boardType;
    }
}

// The board's WMI library of the rig tells the board type, as on the PC.
TEST(MusicView, CheckedColourFromTheBoardOnTheRig) {
    auto rig = std::make_shared<sim::Rig>();
    // A reference tied to the rig, so the shared pointer must stay alive for as long as statuses
    // are set through it.
    sim::AcpiWmi& wmi = sim::AcpiWmi::Of(*rig);
    sim::Rig::Install(rig);
    plat::SetProgramDirOverride(testsupport::BuildDir() + "/rigsys");
    {
        // The inner block ends the probe's life before the rig is uninstalled, and the view class
        // is told to forget its address before that.
        MBVBUType probe;
        LiroMusicView::SetBoardTypeProbe(&probe);
        // Depends on the machine the test runs on, so it is read once and worked into the expected
        // colour instead of being assumed.
        const bool maker = MakerDesktopCheck::instance().IsMakerDesktop() != 0;
        struct Case {
            int32_t status;  // 2 is board type 0, 1 is type 2
            int boardType;
        } cases[] = {{2, 0}, {1, 2}};
        for (const Case& c : cases) {
            // Set before the view is built, because the style sheet is checked right after
            // construction with no ShowView in between. Status 2 leads to type 0 and status 1 to
            // type 2.
            wmi.SetStatus(sim::AcpiWmi::kBoardTypeDevice, c.status);
            ASSERT_EQ(probe.GetBoardType(), c.boardType);
            auto group = Group(nullptr);
            QWidget page;
            LiroMusicView view(&page, group.get(), -1, 1, 19);
            // The || binds tighter than the conditional, so white is expected for a maker desktop
            // or for type 0. On other desktops type 2 gives blue.
            const QString expected = maker || c.boardType == 0 ? "color:#ffffff;}" : "color:#137fca;}";
            // endsWith works because the checked rule closes the style sheet; a rule added after
            // it would break this comparison though the colour were right.
            EXPECT_TRUE(view.ButtonOf(2)->styleSheet().endsWith(expected)) << c.boardType;
        }
        LiroMusicView::SetBoardTypeProbe(nullptr);
    }
    // The program directory and the rig are global to the process, so both are put back for the
    // tests that run afterwards.
    plat::SetProgramDirOverride("");
    sim::Rig::Uninstall();
}

}  // namespace
