// The main window's selectors against a service that answers documents of
// the test's choosing: the effects the status reports, the pages of both
// tabs, APPLY and UNDO, the reloads that take devices away, the alignment
// confirmation and the calibration button with its mask.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "DeviceMaster.h"
#include "ExtLedStripCalibrationHelper.h"
#include "LiroAlignmentSettingDialog.h"
#include "LiroDeviceButtonGroup.h"
#include "LiroEffectButton.h"
#include "LiroEffectButtonGroup.h"
#include "LiroIndDeviceButtonGroup.h"
#include "LiroIndPushButton.h"
#include "LiroSyncPushButton.h"
#include "LiroViewFactory.h"
#include "MainWindowFixture.h"
#include "ModelText.h"
#include "settingDialog.h"

namespace {

using mainwintest::Child;
using mainwintest::Device;
using mainwintest::Led;
using mainwintest::ModeList;

// The modes are listed with 2 before 1 on purpose: the start test expects the buttons sorted by
// id, which a list already in order could not show.
std::string TwoModes() { return ModeList({{2, "Breathing"}, {1, "Static"}}); }

// The header is LED 2, the only one here with type 1. Leaving it out is how the tests make the
// calibration button disappear.
std::string Board(bool withHeader) {
    return Led(0, 0, "AURA", 0) + Led(1, 3, "PCH", 0) + (withHeader ? Led(2, 6, "RGB_HEADER", 1) : std::string());
}

// withGroup false: no Group device; withDevices false: only the Group.
std::string Capability(bool withGroup = true, bool withDevices = true, bool withHeader = true) {
    // Mainboard comes before LedPanel, and the tests rely on that: the Independent tab opens on
    // the first top-level device. The Vga LED exists only inside the Group, with no device of its
    // own. With both flags false the document is still well formed but lists no device, and
    // withHeader then has no effect.
    std::string devices;
    if (withGroup) devices += Device("Group", Board(withHeader) + Led(9, 1001, "Vga", -1), TwoModes());
    if (withDevices) {
        devices += Device("Mainboard", Board(withHeader), TwoModes()) +
                   Device("LedPanel", Led(0, 1, "PANEL", 0), TwoModes());
    }
    return "<root><header>BRENLO_LIRO</header><funcid>2</funcid>" + devices + "</root>";
}

// The colour is pure red in both notations: hue 0, saturation 1, lightness 0.5, and 255 with red
// in the low byte. Only the key differs between LEDs.
std::string LedStatus(int key) {
    return "<led key=\"" + std::to_string(key) +
           "\"><color>255</color><hue>0.000000</hue><saturation>1.000000</saturation>"
           "<lightness>0.500000</lightness><speed>na</speed><direction>na</direction></led>";
}

// The group breathes when on and is static when off (the board's power-off
// lighting); the panel, a device of its own, breathes.
std::string Status() {
    // Mainboard has no entry of its own, so its page can only take effect 1 from the Group's
    // "Non-S0" scene. The order matters too: AHiddenPageRunsNoTimer replaces the first mode 2 and
    // the first mode 1 it finds, and both must belong to the Group.
    return "<root><header>BRENLO_LIRO</header><version></version><funcid>0</funcid>"
           "<device key=\"Group\"><isenabled>1</isenabled>"
           "<scene key=\"S0\"><state>S0</state><mode key=\"2\">" +
           LedStatus(0) + LedStatus(1) +
           "</mode></scene><scene key=\"Non-S0\"><state>Non-S0</state><mode key=\"1\">" + LedStatus(0) +
           "</mode></scene></device>"
           "<device key=\"LedPanel\"><scene key=\"S0\"><state>S0</state><mode key=\"2\">" +
           LedStatus(0) + "</mode></scene></device></root>";
}

// The window runs on a model, client, page factory and calibration helper that belong to the
// fixture. Members are destroyed in reverse order, so the window must stay last: it goes before
// everything it points to. For the same reason the service stands before the model, and the model
// before the views.
class MainWindowSelectors : public ::testing::Test {
protected:
    // The documents are only stored here and nothing is read until Open(), so a test can replace
    // them first. Later changes reach the window with the next reload.
    void SetUp() override {
        Liro::RestartRunTimeClock();
        service.capability = Capability();
        service.status = Status();
    }

    // OpenWindow() adds the board type 2 and a PC that is not the maker's, then calls Start(). The
    // reference returned is valid until the window is reset or opened again.
    Liro& Open() {
        LiroServices s;
        s.model = &model;
        s.client = &service;
        s.gpuServer = &launcher;
        s.views = &views;
        s.calibration = &calibration;
        window = mainwintest::OpenWindow(std::move(s));
        return *window;
    }
    QPushButton* Button(const char* name) { return Child<QPushButton>(window.get(), name); }
    void Click(const char* name) { QTest::mouseClick(Button(name), Qt::LeftButton); }
    // Refresh a second after the last accepted click: both reloads.
    void Refresh() {
        clock.Advance(1000);
        Click("refreshButton");
    }
    // This and the next helper are not opposites: with only one of the two buttons enabled both
    // return false. Tests that check both therefore also catch buttons that disagree.
    bool ApplyAndUndoEnabled() { return Button("applyButton")->isEnabled() && Button("undoButton")->isEnabled(); }
    bool ApplyAndUndoDisabled() { return !Button("applyButton")->isEnabled() && !Button("undoButton")->isEnabled(); }
    // Ids are compared as text, and null means the list has no such effect.
    static LiroEffectButton* EffectButton(LiroEffectButtonGroup* list, const std::string& id) {
        for (LiroEffectButton* b : list->GetButtons())
            if (b->GetEffectId() == id) return b;
        return nullptr;
    }
    LiroIndPushButton* IndButton(const std::string& id) {
        for (LiroIndPushButton* b : window->IndDeviceStrip()->GetButtons())
            if (b->GetDeviceId() == id) return b;
        return nullptr;
    }
    // Look the device up again after every reload instead of keeping the pointer, since a reload
    // replaces the records. Null means no top-level device has that name.
    DeviceMaster* TopLevel(const std::string& name) {
        for (DeviceMaster* d : model.GetDevices())
            if (d->GetName() == name) return d;
        return nullptr;
    }
    int SentWith(const std::wstring& piece) const {
        // This counts documents, not occurrences: a document that holds the piece twice still adds
        // 1.
        int n = 0;
        for (const auto& [device, xml] : service.sent) n += xml.find(piece) != std::wstring::npos;
        return n;
    }

    plat::FakeClock clock{50000};
    plat::ScopedClock scopedClock{clock};
    mainwintest::DocumentService service;
    DeviceAggregator model{&service};
    LiroViewFactory views{&model};
    ExtLedStripCalibrationHelper calibration{&service};
    mainwintest::CountingLauncher launcher;
    std::unique_ptr<Liro> window;
};

TEST_F(MainWindowSelectors, TheStartShowsTheReportedEffectOnEachTab) {
    Open();
    LiroEffectButtonGroup* sync = window->SyncEffectList();
    ASSERT_EQ(sync->GetButtons().size(), 2u);
    EXPECT_EQ(sync->GetButtons()[0]->GetEffectId(), "1");  // by id
    ASSERT_NE(window->SyncView(), nullptr);
    EXPECT_EQ(window->SyncView()->GetEffectId(), 2);
    EXPECT_EQ(window->SyncView()->GetDeviceMaster(), model.GetGroupDevice());
    EXPECT_EQ(window->SyncView()->parentWidget(), Child<QWidget>(window.get(), "pageSyn"));
    // isHidden() speaks of the widget itself, while isVisible() also needs all its ancestors
    // shown. Pages and buttons on a tab that is not in front can therefore be checked this way.
    EXPECT_FALSE(window->SyncView()->isHidden());

    EXPECT_EQ(window->IndDeviceName(), "Mainboard");
    ASSERT_NE(window->IndView(), nullptr);
    // The Synchronized page shows 2 from the Group's "S0" scene, and this one shows 1 from its
    // "Non-S0" scene, so a mix-up of the two power states would be noticed.
    EXPECT_EQ(window->IndView()->GetEffectId(), 1);  // the board's power-off lighting
    EXPECT_EQ(window->IndView()->GetPowerState(), 2);
    EXPECT_EQ(window->IndView()->GetDeviceMaster(), TopLevel("Mainboard"));
    EXPECT_EQ(window->IndView()->parentWidget(), Child<QWidget>(window.get(), "pageInd"));

    // Choosing the reported effect while starting up must not count as an edit by the user.
    EXPECT_TRUE(ApplyAndUndoDisabled());
    EXPECT_FALSE(window->IsReloadPending());
    EXPECT_FALSE(Button("indTab")->isHidden());
    EXPECT_FALSE(Button("settingButton")->isHidden());
}

// "Mainboard" is edited for power off, every other device for power on.
TEST_F(MainWindowSelectors, IndependentTabEditsTheBoardPoweredOffAndTheOthersPoweredOn) {
    Open();
    Click("indTab");
    // In these tests power state 1 goes with the caption "POWER ON" and 2 with "POWER OFF".
    struct Case {
        const char* device;
        PowerState ps;
        int effect;
        const char* caption;
    };
    // The tab opens on Mainboard, so the panel comes first to make the first click a real change.
    // Coming back to it after the board covers the switch of power state in both directions.
    for (const Case& c : {Case{"LedPanel", 1, 2, "POWER ON"}, Case{"Mainboard", 2, 1, "POWER OFF"},
                          Case{"LedPanel", 1, 2, "POWER ON"}}) {
        SCOPED_TRACE(c.device);
        LiroIndPushButton* button = IndButton(c.device);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(window->IndDeviceName(), c.device);
        LiroEffectButtonGroup* list = window->IndEffectList();
        EXPECT_EQ(list->GetDeviceMaster(), TopLevel(c.device));
        EXPECT_EQ(list->GetPowerState(), c.ps);
        ASSERT_NE(list->GetCaptionButton(), nullptr);
        EXPECT_EQ(list->GetCaptionButton()->text().toStdString(), c.caption);
        // The page must follow the strip at once, without a click on the effect list: the panel
        // shows the 2 of its own status entry, the board the 1 of the Group's "Non-S0" scene.
        ASSERT_NE(window->IndView(), nullptr);
        EXPECT_EQ(window->IndView()->GetDeviceMaster(), TopLevel(c.device));
        EXPECT_EQ(window->IndView()->GetPowerState(), c.ps);
        EXPECT_EQ(window->IndView()->GetEffectId(), c.effect);

        // A choice on the list edits the same device in the same state.
        QTest::mouseClick(EffectButton(list, "2"), Qt::LeftButton);
        // For the board this is a real change of page, from effect 1 to 2, and the new page must
        // not fall back to the Group or to power on.
        EXPECT_EQ(window->IndView()->GetDeviceMaster(), TopLevel(c.device));
        EXPECT_EQ(window->IndView()->GetPowerState(), c.ps);
    }
    // A reload lays the strip out again from its first device.
    Refresh();
    // The loop ended on LedPanel, so finding Mainboard here shows that the selection was reset and
    // not merely kept.
    EXPECT_EQ(window->IndDeviceName(), "Mainboard");
    ASSERT_NE(window->IndView(), nullptr);
    EXPECT_EQ(window->IndView()->GetDeviceMaster(), TopLevel("Mainboard"));
    EXPECT_EQ(window->IndView()->GetPowerState(), 2);
}

TEST_F(MainWindowSelectors, ApplyAndUndoAreDisabledByEveryReloadAndEnabledByAChoiceOrAnEdit) {
    Open();
    EXPECT_TRUE(ApplyAndUndoDisabled());
    // The action is a function so that it looks up the window's current page and lists when its
    // turn comes; the steps before it may have replaced them.
    struct Step {
        const char* what;
        std::function<void()> act;
        bool enabled;
    };
    // The steps form one sequence on one window, each starting from the state the last one left,
    // so they cannot be reordered freely. Most disabling steps follow an enabling one; the tab
    // switch follows UNDO and checks that the buttons stay disabled. Emitting ViewStateChanged
    // stands for an edit on the page without touching its controls.
    const std::vector<Step> steps = {
        {"sync effect", [&] { QTest::mouseClick(EffectButton(window->SyncEffectList(), "1"), Qt::LeftButton); }, true},
        {"refresh", [&] { Refresh(); }, false},
        {"page edit", [&] { emit window->SyncView()->ViewStateChanged(); }, true},
        {"undo", [&] { Click("undoButton"); }, false},
        {"tab switch", [&] { Click("indTab"); }, false},
        {"ind effect", [&] { QTest::mouseClick(EffectButton(window->IndEffectList(), "2"), Qt::LeftButton); }, true},
        {"default",
         [&] {
             // DEFAULT gets the same second of fake time as Refresh(), to clear the click
             // debounce. The undo, tab and apply steps are clicked without one.
             clock.Advance(1000);
             Click("defaultButton");
         },
         false},
        {"ind page edit", [&] { emit window->IndView()->ViewStateChanged(); }, true},
        {"apply", [&] { Click("applyButton"); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // Both helpers are checked, so a step that switches only one of the two buttons fails.
        EXPECT_EQ(ApplyAndUndoEnabled(), step.enabled);
        EXPECT_EQ(ApplyAndUndoDisabled(), !step.enabled);
    }
}

// Liro at rest: the page of the tab that is not shown runs no timer (the
// colour cycle animates only where it can be seen).
TEST_F(MainWindowSelectors, AHiddenPageRunsNoTimer) {
    // Effect 4 is the one whose page animates. It is offered to both devices so that each tab has
    // a page with a timer to stop.
    const std::string modes = ModeList({{1, "Static"}, {4, "Color Cycle"}});
    service.capability = "<root><header>BRENLO_LIRO</header><funcid>2</funcid>" +
                         Device("Group", Board(true) + Led(9, 1001, "Vga", -1), modes) +
                         Device("Mainboard", Board(true), modes) + "</root>";
    std::string status = Status();
    // The piece replaced is 14 characters long, and find() stops at the first match, the Group's
    // "S0" scene. The later mode 2 of LedPanel stays, but this capability document does not list
    // that device.
    status.replace(status.find("<mode key=\"2\">"), 14, "<mode key=\"4\">");  // the group cycles
    // The first mode 1 is in the Group's "Non-S0" scene, which is where the Mainboard page gets
    // its effect.
    status.replace(status.find("<mode key=\"1\">"), 14, "<mode key=\"4\">");  // and so does the board when off
    service.status = status;
    Open();
    ASSERT_NE(window->SyncView(), nullptr);
    ASSERT_NE(window->IndView(), nullptr);
    ASSERT_EQ(window->SyncView()->GetEffectId(), 4);
    ASSERT_EQ(window->IndView()->GetEffectId(), 4);
    // The search covers all descendants, so timers of the page's child widgets are counted as
    // well.
    auto activeTimers = [](const LiroBaseView* page) {
        int n = 0;
        for (const QTimer* timer : page->findChildren<QTimer*>()) n += timer->isActive();
        return n;
    };
    // The tour ends on the tab it started from, so a page that was hidden must also start its
    // timer again when it comes back.
    for (const char* tab : {"synTab", "indTab", "synTab"}) {
        SCOPED_TRACE(tab);
        Click(tab);
        const bool sync = std::string(tab) == "synTab";
        LiroBaseView* shown = sync ? window->SyncView() : window->IndView();
        LiroBaseView* hidden = sync ? window->IndView() : window->SyncView();
        // isVisible() is needed here: a page on the tab behind is out of sight because its parent
        // is, even if it was never hidden itself.
        EXPECT_TRUE(shown->isVisible());
        EXPECT_FALSE(hidden->isVisible());
        EXPECT_EQ(activeTimers(shown), 1);
        // The factory's cache may hold pages other than the two current ones, and those must be
        // idle too.
        for (const LiroBaseView* page : views.CachedViews()) {
            if (!page->isVisible()) {
                EXPECT_EQ(activeTimers(page), 0) << page->GetEffectId();
            }
        }
    }
}

// An effect the program has no page for shows the "[Unknown effect]" page,
// which sends nothing: APPLY and UNDO stay disabled there, and come back
// with a page that has something to apply.
TEST_F(MainWindowSelectors, AnEffectWithoutAPageLeavesApplyAndUndoDisabled) {
    // Effects 1 and 2 have pages of their own; 6, 7 and 9 end up on the unknown effect page.
    const std::string modes =
        ModeList({{1, "Static"}, {2, "Breathing"}, {6, "Breath rainbow"}, {7, "Rainbow Comet"}, {9, "Moving-Flash"}});
    service.capability = "<root><header>BRENLO_LIRO</header><funcid>2</funcid>" +
                         Device("Group", Board(true) + Led(9, 1001, "Vga", -1), modes) +
                         Device("Mainboard", Board(true), modes) + "</root>";
    Open();
    for (const char* tab : {"synTab", "indTab"}) {
        SCOPED_TRACE(tab);
        Click(tab);
        const bool sync = std::string(tab) == "synTab";
        LiroEffectButtonGroup* list = sync ? window->SyncEffectList() : window->IndEffectList();
        // Starting with a page that is not the one the status chose.
        const std::vector<const char*> ids =
            sync ? std::vector<const char*>{"1", "6", "2", "7", "1", "9"} : std::vector<const char*>{"2", "6", "1", "7", "2", "9"};
        // The ids alternate between effects with and without a page, so every click has to flip
        // the buttons: on the Synchronized tab 1 enables them, 6 disables them, 2 enables them
        // again.
        for (const char* id : ids) {
            SCOPED_TRACE(id);
            ASSERT_NE(EffectButton(list, id), nullptr);
            QTest::mouseClick(EffectButton(list, id), Qt::LeftButton);
            LiroBaseView* page = sync ? window->SyncView() : window->IndView();
            // Even an effect without a page of its own gives a page object. What sets it apart is
            // its empty profile, checked below.
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(page->isVisible());
            const bool hasPage = std::string(id) == "1" || std::string(id) == "2";
            EXPECT_EQ(page->GetXmlProfile().empty(), !hasPage);
            EXPECT_EQ(ApplyAndUndoEnabled(), hasPage);
            EXPECT_EQ(ApplyAndUndoDisabled(), !hasPage);
        }
    }
}

// Reloads that take the Group device, the top-level devices or the RGB
// headers away, and bring them back: nothing points at a freed record (the
// build runs under AddressSanitizer), and the selectors follow the model.
TEST_F(MainWindowSelectors, SelectorsFollowReloadsThatTakeDevicesAway) {
    // The three flags are handed to Capability() as they are and describe what is left after the
    // reload.
    struct Case {
        const char* name;
        bool group, devices, header;
    };
    // Each kind of loss is tried alone and then all together. In the last case the header flag
    // changes nothing, as no device is left to carry one.
    for (const Case& c : {Case{"no Group device", false, true, true}, Case{"no top-level device", true, false, true},
                          Case{"no RGB header", true, true, false}, Case{"nothing", false, false, false}}) {
        SCOPED_TRACE(c.name);
        service.capability = Capability();
        Open();
        ASSERT_NE(window->SyncView(), nullptr);
        ASSERT_NE(window->IndView(), nullptr);
        // These pointers are kept to ask the old pages, after the reload, whether they were
        // hidden. That needs the pages to outlive the reload even though the window no longer
        // names them as current.
        LiroBaseView* syncPage = window->SyncView();
        LiroBaseView* indPage = window->IndView();

        service.capability = Capability(c.group, c.devices, c.header);
        Refresh();
        EXPECT_TRUE(ApplyAndUndoDisabled());
        // A header counts only inside the Group: in the first case Mainboard still has one, yet
        // the button must go. In the second the Group alone is enough to keep it.
        EXPECT_EQ(Button("settingButton")->isHidden(), !(c.group && c.header));
        EXPECT_EQ(Button("indTab")->isHidden(), !c.devices);
        // Losing the Group must empty everything on the Synchronized tab: the buttons, the list's
        // device and the current page. Otherwise the page must already stand on the new Group
        // record.
        if (!c.group) {
            EXPECT_TRUE(window->SyncEffectList()->GetButtons().empty());
            EXPECT_EQ(window->SyncEffectList()->GetDeviceMaster(), nullptr);
            EXPECT_EQ(window->SyncView(), nullptr);
            EXPECT_TRUE(syncPage->isHidden());
        } else {
            EXPECT_EQ(window->SyncEffectList()->GetButtons().size(), 2u);
            ASSERT_NE(window->SyncView(), nullptr);
            EXPECT_EQ(window->SyncView()->GetDeviceMaster(), model.GetGroupDevice());
        }
        // The same for the Independent tab, where the remembered device name must be cleared as
        // well.
        if (!c.devices) {
            EXPECT_TRUE(window->IndEffectList()->GetButtons().empty());
            EXPECT_EQ(window->IndEffectList()->GetDeviceMaster(), nullptr);
            EXPECT_EQ(window->IndEffectList()->GetDeviceName(), "");
            EXPECT_EQ(window->IndView(), nullptr);
            EXPECT_TRUE(indPage->isHidden());
        } else {
            ASSERT_NE(window->IndView(), nullptr);
            EXPECT_EQ(window->IndView()->GetDeviceMaster(), TopLevel(window->IndDeviceName()));
        }
        // APPLY and UNDO on either tab touch nothing freed.
        const size_t sentBefore = service.sent.size();
        Click("applyButton");
        Click("indTab");
        Click("applyButton");
        Click("synTab");
        // Only with no device at all is it certain that nothing may be sent. In the other cases
        // these clicks are there to run the code on the new records.
        if (!c.group && !c.devices) {
            EXPECT_EQ(service.sent.size(), sentBefore);
        }

        // The devices return: both tabs show the reported effects again.
        service.capability = Capability();
        Refresh();
        ASSERT_NE(window->SyncView(), nullptr);
        EXPECT_EQ(window->SyncView()->GetDeviceMaster(), model.GetGroupDevice());
        EXPECT_EQ(window->SyncView()->GetEffectId(), 2);
        ASSERT_NE(window->IndView(), nullptr);
        EXPECT_EQ(window->IndView()->GetDeviceMaster(), TopLevel("Mainboard"));
        EXPECT_FALSE(Button("indTab")->isHidden());
        EXPECT_FALSE(Button("settingButton")->isHidden());
        // Without this, Open() in the next round would build the new window while the old one
        // still existed on the same model and pages, because an assignment creates its right side
        // first.
        window.reset();
    }
}

TEST_F(MainWindowSelectors, TheCalibrationButtonFollowsTheHeadersOnEveryReload) {
    struct Step {
        const char* what;
        std::string capability;
        bool shown;
    };
    // Starting without a header makes the first step a real change, from hidden to shown.
    service.capability = Capability(true, true, false);
    Open();
    EXPECT_TRUE(Button("settingButton")->isHidden());
    // Every step flips the expected state, so a button that misses one reload is caught at once.
    // It is hidden for two different reasons: no Group, though Mainboard still has its header, and
    // a Group without one.
    for (const Step& s : {Step{"headers added", Capability(), true}, Step{"no Group", Capability(false), false},
                          Step{"Group back", Capability(), true}, Step{"headers dropped", Capability(true, true, false), false},
                          Step{"headers again", Capability(), true}}) {
        SCOPED_TRACE(s.what);
        service.capability = s.capability;
        Refresh();
        EXPECT_EQ(Button("settingButton")->isHidden(), !s.shown);
    }
    // On the Independent tab the button stays hidden; back on the
    // Synchronized tab it follows the last reload.
    Click("indTab");
    // The capability is still the one with headers, so only the tab in front can be keeping the
    // button hidden here.
    Refresh();
    EXPECT_TRUE(Button("settingButton")->isHidden());
    Click("synTab");
    EXPECT_FALSE(Button("settingButton")->isHidden());
}

TEST_F(MainWindowSelectors, TheWindowIsMaskedWhileTheCalibrationRuns) {
    Open();
    QLabel* mask = Child<QLabel>(window.get(), "bg_mask2");
    ASSERT_FALSE(Button("settingButton")->isHidden());
    EXPECT_FALSE(mask->isVisible());
    bool maskedWhileOpen = false, sawDialog = false;
    // The dialog is modal and is over by the time the click below returns, so what happens while
    // it is open can only be seen from a timer started beforehand.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // The first ticks may come before the dialog is up, so the handler waits until the active
        // modal widget is the calibration's own dialog and is visible.
        if (!modal || modal != calibration.Dialog() || !modal->isVisible()) return;
        sawDialog = true;
        // The point (430, 350) is the middle of the 860 x 700 window. As the form places it,
        // bg_mask2 ends at y 130 and would not reach that far, so this checks that the mask was
        // stretched over the window and lies on top of it.
        maskedWhileOpen = mask->isVisible() && window->childAt(430, 350) == mask;
        poll.stop();
        // The dialog is closed from the event loop, after this handler has returned. With the
        // dialog as context the call is dropped if the dialog is gone by then.
        QTimer::singleShot(0, modal, [modal] { static_cast<QDialog*>(modal)->reject(); });
    });
    poll.start(5);
    Click("settingButton");
    // Without this check a dialog that never opened would look like a missing mask.
    EXPECT_TRUE(sawDialog);
    EXPECT_TRUE(maskedWhileOpen);
    EXPECT_FALSE(mask->isVisible());
}

// OK on the confirmation sends the alignment and reloads the model inside
// the strip's own slot; the strip, the lists and the pages stand on the new
// records afterwards (AddressSanitizer reports any use of the old ones).
TEST_F(MainWindowSelectors, AlignmentOkSendsTheRequestAndRebuildsOnTheNewRecords) {
    Open();
    LiroDeviceButtonGroup* strip = window->DeviceStrip();
    ASSERT_GT(strip->GetButtonCount(), 0);
    LiroSyncPushButton* button = nullptr;
    // The last unlocked button in view is taken. It has to be visible, as the strip can have more
    // than one page and the click must land on it.
    for (LiroSyncPushButton* b : strip->GetButtons())
        if (!b->IsLocked() && b->isVisible()) button = b;
    ASSERT_NE(button, nullptr);
    // The key is copied because the reload rebuilds the strip, and the button must not be used
    // after that.
    const std::string key = button->GetDeviceKey();
    // The old pointer is only compared, never followed, since its record may be gone after the
    // reload.
    const DeviceMaster* oldGroup = model.GetGroupDevice();
    // The counts are taken after the start, so that below they show the queries of this one
    // reload.
    const int capabilities = service.capabilityQueries, statuses = service.statusQueries;

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_FALSE(strip->GetConfirmationBox()->isHidden());
    // The service answers with the group it had; the reply's records are new.
    QTest::mouseClick(strip->GetConfirmationBox()->GetOkButton(), Qt::LeftButton);

    EXPECT_EQ(SentWith(L"<funcid>7</funcid>"), 1);
    // Together with the check above: one alignment request went out, and the device that was
    // clicked is named in one document.
    EXPECT_EQ(SentWith(liro_model::WidenBytes("<device key=\"" + key + "\"><ingroup>")), 1);
    // One more of each query means a single reload, neither skipped nor run twice.
    EXPECT_EQ(service.capabilityQueries, capabilities + 1);
    EXPECT_EQ(service.statusQueries, statuses + 1);
    EXPECT_FALSE(window->IsReloadPending());
    ASSERT_NE(model.GetGroupDevice(), nullptr);
    EXPECT_NE(model.GetGroupDevice(), oldGroup);
    ASSERT_NE(window->SyncView(), nullptr);
    EXPECT_EQ(window->SyncView()->GetDeviceMaster(), model.GetGroupDevice());
    EXPECT_EQ(window->SyncEffectList()->GetDeviceMaster(), model.GetGroupDevice());
    // The device is looked up by name in the new model, so a list still holding the old record
    // would fail.
    EXPECT_EQ(window->IndEffectList()->GetDeviceMaster(), TopLevel(window->IndDeviceName()));
    EXPECT_GT(strip->GetButtonCount(), 0);
    EXPECT_TRUE(ApplyAndUndoDisabled());

    // Cancel sends nothing and reloads nothing.
    const size_t sent = service.sent.size();
    // The button is fetched anew, since the one clicked before belonged to the strip as it was
    // before the reload.
    QTest::mouseClick(strip->GetButtons().front(), Qt::LeftButton);
    QTest::mouseClick(strip->GetConfirmationBox()->GetCancelButton(), Qt::LeftButton);
    EXPECT_EQ(service.sent.size(), sent);
    // The one extra query is still that of OK, so Cancel has added none.
    EXPECT_EQ(service.capabilityQueries, capabilities + 1);
}

}  // namespace
