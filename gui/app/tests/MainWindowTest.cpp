// The main window against a service that answers documents of the test's
// choosing, with a counting helper launcher and a fake clock.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QWindow>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DeviceMaster.h"
#include "LiroDeviceDotButtonGroup.h"
#include "MainWindowFixture.h"
#include "QtTestApp.h"

namespace {

using mainwintest::Capability;
using mainwintest::Child;
using mainwintest::Status;

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Liro::RestartRunTimeClock();
        service.capability = Capability();
        service.status = Status(true);
    }

    // A window of the board type; the clock starts past the first second
    // so that DEFAULT and refresh are accepted, unless a test says not.
    Liro& Open(int boardType = 2, int makerDesktop = 0) {
        Build(boardType, makerDesktop).Start();
        return *window;
    }
    // The window, not started yet.
    Liro& Build(int boardType = 2, int makerDesktop = 0) {
        LiroServices s;
        s.model = &model;
        s.client = &service;
        s.gpuServer = &launcher;
        window = mainwintest::MakeWindow(std::move(s), boardType, makerDesktop);
        return *window;
    }
    QPushButton* Button(const char* name) { return Child<QPushButton>(window.get(), name); }
    QLabel* Label(const char* name) { return Child<QLabel>(window.get(), name); }
    void Click(const char* name) { QTest::mouseClick(Button(name), Qt::LeftButton); }
    // The widget a click at the centre of the named one would reach.
    QWidget* Reached(const char* name) {
        QWidget* w = Child<QWidget>(window.get(), name);
        return window->childAt(w->mapTo(window.get(), w->rect().center()));
    }
    std::vector<std::wstring> SentRequests() const {
        std::vector<std::wstring> out;
        for (const auto& [device, xml] : service.sent) out.push_back(xml);
        return out;
    }

    plat::FakeClock clock{50000};
    plat::ScopedClock scopedClock{clock};
    mainwintest::DocumentService service;
    DeviceAggregator model{&service};
    mainwintest::CountingLauncher launcher;
    std::unique_ptr<Liro> window;
};

TEST_F(MainWindowTest, StartUp) {
    Open();
    EXPECT_EQ(launcher.starts, 1);
    EXPECT_EQ(service.capabilityQueries, 1);
    EXPECT_EQ(service.statusQueries, 1);
    EXPECT_TRUE(service.sent.empty());
    // The first status reload selected the Group device's effect and used
    // the pending mark up.
    EXPECT_FALSE(window->IsReloadPending());
    EXPECT_TRUE(window->RebuildsEffectLists());
    ASSERT_NE(window->SyncView(), nullptr);
    EXPECT_EQ(window->SyncView()->GetEffectId(), 1);

    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->windowFlags() & ~(Qt::Window | Qt::FramelessWindowHint), Qt::WindowFlags());

    // The masks.
    EXPECT_EQ(Label("bg_mask")->geometry(), QRect(0, 0, 860, 700));
    EXPECT_EQ(Label("bg_mask2")->geometry(), QRect(0, 0, 860, 700));
    EXPECT_EQ(Label("bg_mask3")->geometry(), QRect(0, 97, 860, 603));
    for (const char* mask : {"bg_mask", "bg_mask2", "bg_mask3"}) EXPECT_FALSE(Label(mask)->isVisible()) << mask;
    EXPECT_FALSE(Button("infButton")->isVisible());
    EXPECT_TRUE(Button("settingButton")->isVisible());  // the board has an RGB header
    EXPECT_TRUE(Button("ledSwitch")->isChecked());

    // The top of the stack: the masks under the switch, the close button
    // and the tabs.
    std::vector<std::string> order;
    for (QObject* o : window->centralWidget()->children())
        if (o->isWidgetType()) order.push_back(o->objectName().toStdString());
    ASSERT_GE(order.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(order.end() - 6, order.end()),
              (std::vector<std::string>{"bg_mask2", "bg_mask3", "bg_mask", "ledSwitch", "closeButton",
                                        "alignmentTabGroup"}));
}

TEST_F(MainWindowTest, TextsAreTranslatedAgainAfterTheTranslatorIsInstalled) {
    mainwintest::MarkingTranslator marking;
    QCoreApplication::installTranslator(&marking);
    Open();
    QCoreApplication::removeTranslator(&marking);
    EXPECT_EQ(window->windowTitle(), "~BRENLO LIRO");
    EXPECT_EQ(Button("applyButton")->text(), "~APPLY");
    EXPECT_EQ(Button("undoButton")->text(), "~UNDO");
    EXPECT_EQ(Button("defaultButton")->text(), "~DEFAULT");
    EXPECT_EQ(Button("synTab")->text(), "~Synchronized");
    EXPECT_EQ(Button("indTab")->text(), "~Independent");
}

struct TabStyleCase {
    int makerDesktop;
    int boardType;
    bool grey;
};

class TabStyleTest : public MainWindowTest, public ::testing::WithParamInterface<TabStyleCase> {};

TEST_P(TabStyleTest, ByBoardType) {
    const TabStyleCase c = GetParam();
    Open(c.boardType, c.makerDesktop);
    EXPECT_EQ(Button("ledSwitch")->size(), QSize(102, c.grey ? 20 : 23));
    EXPECT_EQ(Button("ledSwitch")->minimumSize(), Button("ledSwitch")->maximumSize());
    const QString style = Liro::TabStyleSheet(c.grey);
    EXPECT_EQ(Button("synTab")->styleSheet(), style);
    EXPECT_EQ(Button("indTab")->styleSheet(), style);
    EXPECT_TRUE(style.contains(c.grey ? "color:#c8c8c8;}" : "color:#137fca;}"));
}

INSTANTIATE_TEST_SUITE_P(Boards, TabStyleTest,
                         ::testing::Values(TabStyleCase{0, 0, true}, TabStyleCase{0, 1, true},
                                           TabStyleCase{0, 2, false}, TabStyleCase{0, 3, false},
                                           TabStyleCase{0, -1, false}, TabStyleCase{0, 7, false},
                                           TabStyleCase{1, 2, true}, TabStyleCase{1, -1, true}));

TEST(TabStyleSheet, TheExactText) {
    const QString sep = QStringLiteral(" \t\t\t\t\t\t\t\t ");
    EXPECT_EQ(Liro::TabStyleSheet(false),
              "QPushButton{background-color:transparent;border:none;border-image:url(:/Liro/Resources/tab/tab_n.png);"
              "color:#8c8c8c;font-family:arial;font-size:14px;}" +
                  sep + "QPushButton:hover{border-image:url(:/Liro/Resources/tab/tab_o.png);color:#137fca;}" + sep +
                  "QPushButton:checked{border-image:url(:/Liro/Resources/tab/tab_d.png);color:#ffffff;}");
}

struct FirstStateCase {
    const char* what;
    bool reachable;
    bool enabled;
};

class LedSwitchFirstState : public MainWindowTest, public ::testing::WithParamInterface<FirstStateCase> {};

// The first state shows the status but sends nothing: a missing status
// must not turn the LEDs off.
TEST_P(LedSwitchFirstState, ShownNotSent) {
    const FirstStateCase c = GetParam();
    service.reachable = c.reachable;
    service.status = Status(c.enabled);
    Open();
    EXPECT_TRUE(service.sent.empty());
    const bool on = c.reachable && c.enabled;
    EXPECT_EQ(Button("ledSwitch")->isChecked(), on);
    EXPECT_EQ(Label("bg_mask")->isVisible(), !on);
    EXPECT_EQ(Button("refreshButton")->isEnabled(), on);
    EXPECT_EQ(Button("settingButton")->isEnabled(), on);
    EXPECT_EQ(Button("infButton")->isEnabled(), on);
}

INSTANTIATE_TEST_SUITE_P(States, LedSwitchFirstState,
                         ::testing::Values(FirstStateCase{"on", true, true}, FirstStateCase{"off", true, false},
                                           FirstStateCase{"service down", false, true}),
                         [](const auto& info) {
                             std::string n = info.param.what;
                             for (char& ch : n)
                                 if (ch == ' ') ch = '_';
                             return n;
                         });

TEST_F(MainWindowTest, LedSwitchBothWays) {
    Open();
    const int caps = service.capabilityQueries, statuses = service.statusQueries;

    Click("ledSwitch");
    ASSERT_EQ(service.sent.size(), 1u);
    EXPECT_EQ(service.sent[0].first, L"Mainboard");
    EXPECT_EQ(service.sent[0].second,
              L"<root><header>BRENLO_LIRO</header><version>1.0</version><funcid>1</funcid>"
              L"<device key=\"Group\"><isenabled>0</isenabled></device></root>");
    EXPECT_TRUE(Label("bg_mask")->isVisible());
    EXPECT_FALSE(Button("refreshButton")->isEnabled());
    EXPECT_FALSE(Button("settingButton")->isEnabled());
    EXPECT_FALSE(Button("infButton")->isEnabled());
    // Above the mask: the switch, the close button and both tabs.
    for (const char* name : {"ledSwitch", "closeButton", "synTab", "indTab"}) EXPECT_EQ(Reached(name), Button(name)) << name;
    for (const char* name : {"applyButton", "defaultButton", "refreshButton"})
        EXPECT_EQ(Reached(name), Label("bg_mask")) << name;

    Click("ledSwitch");
    ASSERT_EQ(service.sent.size(), 2u);
    EXPECT_EQ(service.sent[1].first, L"Mainboard");
    EXPECT_EQ(service.sent[1].second, Liro::LedSwitchRequest(true));
    EXPECT_NE(service.sent[1].second.find(L"<isenabled>1</isenabled>"), std::wstring::npos);
    EXPECT_FALSE(Label("bg_mask")->isVisible());
    EXPECT_TRUE(Button("refreshButton")->isEnabled());
    EXPECT_EQ(Reached("applyButton"), Button("applyButton"));

    // No reload follows the switch.
    EXPECT_EQ(service.capabilityQueries, caps);
    EXPECT_EQ(service.statusQueries, statuses);
}

TEST(ResetAllRequest, TheExactText) {
    const std::wstring sep = L" \t\t\t\t\t\t\t ";
    EXPECT_EQ(Liro::ResetAllRequest(5), L"<root>" + sep + L"<header>BRENLO_LIRO</header><version>1.0</version>" + sep +
                                            L"<funcid>5</funcid>" + sep + L"<device key=\"Mainboard\">" + sep +
                                            L"<resetall /></device></root>");
    EXPECT_NE(Liro::ResetAllRequest(8).find(sep + L"<funcid>8</funcid>" + sep), std::wstring::npos);
}

// One click of DEFAULT or refresh at a run time, and whether it is taken.
struct ClickAt {
    const char* button;
    uint32_t atMs;  // run time of the click
    bool accepted;
};

TEST_F(MainWindowTest, DefaultAndRefreshShareTheirDebounce) {
    Open();
    // Each accepted command takes 300 ms at the service.
    service.onSetProfile = [this] { clock.Advance(300); };
    Liro::RestartRunTimeClock();
    const ClickAt clicks[] = {
        {"defaultButton", 0, false},     // the first second after the start
        {"refreshButton", 999, false},
        {"defaultButton", 1000, true},   // done at 1300
        {"refreshButton", 2200, false},  // a second after the click, not after the end
        {"refreshButton", 2300, true},   // done at 2600
        {"defaultButton", 3599, false},
        {"defaultButton", 3600, true},
    };
    bool rebuild = true;
    for (const ClickAt& c : clicks) {
        SCOPED_TRACE(std::string(c.button) + " at " + std::to_string(c.atMs));
        const uint32_t now = Liro::RunTimeMs();
        ASSERT_LE(now, c.atMs);
        clock.Advance(c.atMs - now);
        const size_t sent = service.sent.size();
        const int caps = service.capabilityQueries, statuses = service.statusQueries;
        Click(c.button);
        if (!c.accepted) {
            EXPECT_EQ(service.sent.size(), sent);
            EXPECT_EQ(service.capabilityQueries, caps);
            EXPECT_EQ(service.statusQueries, statuses);
            EXPECT_EQ(window->RebuildsEffectLists(), rebuild);
            continue;
        }
        const bool isDefault = std::strcmp(c.button, "defaultButton") == 0;
        ASSERT_EQ(service.sent.size(), sent + 1);
        EXPECT_EQ(service.sent.back().first, L"Mainboard");
        EXPECT_EQ(service.sent.back().second, Liro::ResetAllRequest(isDefault ? 5 : 8));
        EXPECT_EQ(service.capabilityQueries, caps + 1);
        EXPECT_EQ(service.statusQueries, statuses + 1);
        rebuild = !isDefault;
        EXPECT_EQ(window->RebuildsEffectLists(), rebuild);
        // Used up by the status reload that followed.
        EXPECT_FALSE(window->IsReloadPending());
    }
}

class ApplyTest : public MainWindowTest {
protected:
    DeviceLed* FirstLed(DeviceMaster* device) { return device->GetLeds().at(0); }
    // Moves a thumb away from its saved place (which the pages may have
    // set already when they laid out their dots).
    void Move(DeviceLed* led) {
        led->ResetSavedThumbPos();
        led->SetThumbPos(1, 2);
        led->SetThumbPos(5, 6);
    }
    static std::pair<int, int> Saved(const DeviceLed* led) {
        int32_t x = 0, y = 0;
        led->GetSavedThumbPos(&x, &y);
        return {x, y};
    }
    // APPLY is enabled by a page edit (a reload disables it), then clicked.
    void Apply() {
        QMetaObject::invokeMethod(window.get(), "OnViewStateChanged");
        Click("applyButton");
    }
};

TEST_F(ApplyTest, SendsThePageOfTheSynchronizedTabThenCommitsAndReloads) {
    Open();
    DeviceMaster* group = model.GetGroupDevice();
    ASSERT_NE(group, nullptr);
    mainwintest::CannedView page(Child<QWidget>(window.get(), "pageSyn"), group, -1, "<root>sync</root>\n");
    mainwintest::CannedView other(Child<QWidget>(window.get(), "pageInd"), model.GetDevices()[0], 0, "<root>ind</root>");
    window->SetEffectView(-1, &page);
    window->SetEffectView(0, &other);
    Move(FirstLed(group));
    Move(FirstLed(model.GetDevices()[0]));
    const int statuses = service.statusQueries;
    clock.ClearSleeps();

    Apply();
    ASSERT_EQ(service.sent.size(), 1u);
    EXPECT_EQ(service.sent[0].first, liro_model::WidenBytes(group->GetName()));
    EXPECT_EQ(service.sent[0].second, L"<root>sync</root>\n");
    EXPECT_EQ(other.asked, 0);
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{1000}));
    EXPECT_EQ(service.statusQueries, statuses + 1);
    EXPECT_FALSE(window->IsReloadPending());  // used up by that reload
    EXPECT_EQ(Saved(FirstLed(group)), std::make_pair(5, 6));
    EXPECT_EQ(Saved(FirstLed(model.GetDevices()[0])), std::make_pair(1, 2));  // not on page 0
}

TEST_F(ApplyTest, OnTheIndependentTabThePageOfThatTabAndEveryDevicesThumbs) {
    Open();
    DeviceMaster* group = model.GetGroupDevice();
    mainwintest::CannedView page(Child<QWidget>(window.get(), "pageSyn"), group, -1, "<root>sync</root>");
    mainwintest::CannedView other(Child<QWidget>(window.get(), "pageInd"), model.GetDevices()[0], 0, "<root>ind</root>");
    window->SetEffectView(-1, &page);
    window->SetEffectView(0, &other);
    Click("indTab");
    Move(FirstLed(group));
    Move(FirstLed(model.GetDevices()[0]));
    service.sent.clear();

    Apply();
    ASSERT_EQ(service.sent.size(), 1u);
    // The device id names the synchronized page's device; the service does
    // not read it.
    EXPECT_EQ(service.sent[0].first, liro_model::WidenBytes(group->GetName()));
    EXPECT_EQ(service.sent[0].second, L"<root>ind</root>");
    EXPECT_EQ(Saved(FirstLed(model.GetDevices()[0])), std::make_pair(5, 6));
    EXPECT_EQ(Saved(FirstLed(group)), std::make_pair(1, 2));
}

TEST_F(ApplyTest, AnEmptyProfileOrNoPageSendsNothingButReloads) {
    Open();
    mainwintest::CannedView empty(Child<QWidget>(window.get(), "pageSyn"), model.GetGroupDevice(), -1, "");
    for (LiroBaseView* view : {static_cast<LiroBaseView*>(nullptr), static_cast<LiroBaseView*>(&empty)}) {
        window->SetEffectView(-1, view);
        const int statuses = service.statusQueries;
        clock.ClearSleeps();
        Apply();
        EXPECT_TRUE(service.sent.empty());
        EXPECT_TRUE(clock.Sleeps().empty());
        EXPECT_EQ(service.statusQueries, statuses + 1);
    }
    EXPECT_EQ(empty.asked, 1);
}

TEST_F(ApplyTest, UndoRevertsEveryThumbAndReloads) {
    Open();
    DeviceMaster* group = model.GetGroupDevice();
    std::vector<DeviceLed*> leds{FirstLed(group)};
    for (DeviceMaster* d : model.GetDevices()) leds.push_back(FirstLed(d));
    for (DeviceLed* led : leds) Move(led);
    const int statuses = service.statusQueries;
    QMetaObject::invokeMethod(window.get(), "OnViewStateChanged");  // an edit enables UNDO
    Click("undoButton");
    for (DeviceLed* led : leds) {
        int32_t x = 0, y = 0;
        led->GetThumbPos(&x, &y);
        EXPECT_EQ(std::make_pair(x, y), std::make_pair(1, 2)) << led->GetName();
    }
    EXPECT_EQ(service.statusQueries, statuses + 1);
    EXPECT_TRUE(service.sent.empty());
    EXPECT_FALSE(window->IsReloadPending());  // used up by that reload
}

// Whether the screen shows the window as it is drawn: the program's
// window is visible and exposed, and what the window system holds of its
// title band (which the loads leave as it is) is what the window draws.
bool TheScreenShowsTheWindow() {
    Liro* window = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* liro = qobject_cast<Liro*>(w)) window = liro;
    if (!window || !window->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed())
        return false;
    const QImage shown = window->windowHandle()->screen()->grabWindow(window->winId()).toImage();
    const QImage own = window->grab().toImage();
    bool drawn = false;
    for (int x : {10, 60, 120, 400, 700}) {
        for (int y : {5, 30, 50}) {
            if (!shown.valid(x, y) || shown.pixel(x, y) != own.pixel(x, y)) return false;
            drawn = drawn || qGray(own.pixel(x, y)) > 0;
        }
    }
    return drawn;
}

// While the window waits on the graphics-card helper or the service (at
// the start, on APPLY, refresh and DEFAULT) the cursor is the busy one over
// a window that the screen shows; it is the user's own again once the wait
// is over.
TEST_F(MainWindowTest, TheCursorIsBusyWhileTheWindowWaits) {
    std::vector<std::string> waits;  // where the window waited, whether busy, and whether seen then
    auto note = [&](const char* where) {
        const QCursor* cursor = QApplication::overrideCursor();
        waits.push_back(std::string(where) + (cursor && cursor->shape() == Qt::WaitCursor ? " busy" : " idle") +
                        (TheScreenShowsTheWindow() ? "" : " unseen"));
    };
    mainwintest::SleepWatchingClock watching(clock);
    plat::ScopedClock scoped(watching);
    watching.onSleep = [&] { note("sleep"); };
    launcher.onStart = [&] { note("helper"); };
    service.onQuery = [&] { note("query"); };
    service.onSetProfile = [&] { note("request"); };

    Open();
    EXPECT_EQ(waits, (std::vector<std::string>{"helper busy", "query busy", "query busy"}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    mainwintest::CannedView page(Child<QWidget>(window.get(), "pageSyn"), model.GetGroupDevice(), -1, "<root/>");
    struct Command {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> waits;
    };
    const std::vector<Command> commands = {
        {"apply",
         [&] {
             window->SetEffectView(-1, &page);
             QMetaObject::invokeMethod(window.get(), "OnViewStateChanged");
             Click("applyButton");
         },
         {"request busy", "sleep busy", "query busy"}},
        {"refresh",
         [&] {
             clock.Advance(1000);
             Click("refreshButton");
         },
         {"request busy", "query busy", "query busy"}},
        {"default",
         [&] {
             clock.Advance(1000);
             Click("defaultButton");
         },
         {"request busy", "query busy", "query busy"}},
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(c.what);
        waits.clear();
        c.act();
        EXPECT_EQ(waits, c.waits);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    window->SetEffectView(-1, nullptr);
}

// While the start waits on the helper and the service, input is held
// back: DEFAULT, the calibration button and refresh show it, disabled.
// Once the window has its data they are the user's, as the status has
// them: with the LEDs on, or off under the mask.
TEST_F(MainWindowTest, DuringTheStartsWaitDefaultCalibrationAndRefreshAreDisabled) {
    const std::vector<const char*> controls = {"defaultButton", "settingButton", "refreshButton"};
    auto enabled = [&] {
        std::vector<std::string> out;
        for (const char* name : controls)
            if (Button(name)->isEnabled()) out.push_back(name);
        return out;
    };
    struct Case {
        const char* what;
        bool ledsOn;
        std::vector<std::string> after;
    } cases[] = {
        {"LEDs on", true, {"defaultButton", "settingButton", "refreshButton"}},
        {"LEDs off", false, {"defaultButton"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        service.status = Status(c.ledsOn);
        std::vector<std::vector<std::string>> waits;
        launcher.onStart = [&] { waits.push_back(enabled()); };
        service.onQuery = [&] { waits.push_back(enabled()); };
        Open();
        EXPECT_EQ(waits, (std::vector<std::vector<std::string>>(3)));
        launcher.onStart = nullptr;
        service.onQuery = nullptr;
        EXPECT_EQ(enabled(), c.after);
        window.reset();
    }
}

struct TabCase {
    const char* what;
    bool ledsOn;
    bool headerOnly;
    bool withHeader;
};

class TabSwitchTest : public MainWindowTest, public ::testing::WithParamInterface<TabCase> {};

TEST_P(TabSwitchTest, PagesMasksAndTheReload) {
    const TabCase c = GetParam();
    service.capability = Capability(c.withHeader, c.headerOnly);
    service.status = Status(c.ledsOn);
    Open();
    int statuses = service.statusQueries;
    auto* pages = Child<QStackedWidget>(window.get(), "alignmentPages");

    Click("indTab");
    EXPECT_EQ(pages->currentIndex(), 1);
    EXPECT_FALSE(Button("settingButton")->isVisible());
    EXPECT_EQ(Label("bg_mask3")->isVisible(), c.headerOnly);
    EXPECT_EQ(Button("defaultButton")->isEnabled(), !c.headerOnly);
    if (c.headerOnly) {
        EXPECT_EQ(Reached("applyButton"), Label("bg_mask3"));
    }
    EXPECT_EQ(Reached("synTab"), Button("synTab"));
    // Changing tabs drops the edits, but only while the LEDs are on.
    EXPECT_EQ(service.statusQueries, statuses + (c.ledsOn ? 1 : 0));
    statuses = service.statusQueries;

    Click("synTab");
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_EQ(Button("settingButton")->isVisible(), c.withHeader || c.headerOnly);
    EXPECT_FALSE(Label("bg_mask3")->isVisible());
    EXPECT_TRUE(Button("defaultButton")->isEnabled());
    EXPECT_EQ(service.statusQueries, statuses + (c.ledsOn ? 1 : 0));
    EXPECT_TRUE(service.sent.empty());
}

INSTANTIATE_TEST_SUITE_P(Tabs, TabSwitchTest,
                         ::testing::Values(TabCase{"on", true, false, true}, TabCase{"off", false, false, true},
                                           TabCase{"on_headers_only", true, true, true},
                                           TabCase{"off_headers_only", false, true, true},
                                           TabCase{"on_no_header", true, false, false}),
                         [](const auto& info) { return std::string(info.param.what); });

// Without a Group device (the service did not answer) the tabs stay usable
// above the mask, and the Synchronized tab has no headers to offer.
TEST_F(MainWindowTest, ServiceDownMasksAndSendsNothingYetBothTabsWork) {
    service.reachable = false;
    Open();
    EXPECT_EQ(model.GetGroupDevice(), nullptr);
    EXPECT_TRUE(Label("bg_mask")->isVisible());
    EXPECT_FALSE(Button("settingButton")->isVisible());
    for (const char* tab : {"indTab", "synTab", "indTab", "synTab"}) {
        SCOPED_TRACE(tab);
        ASSERT_EQ(Reached(tab), Button(tab));
        Click(tab);
        EXPECT_TRUE(Button(tab)->isChecked());
        EXPECT_FALSE(Button("settingButton")->isVisible());
    }
    Click("applyButton");  // no page to send
    EXPECT_TRUE(service.sent.empty());
}

// The window says why it is dark: no service to reach, or a bus that
// refuses this user. The words are the program's own, through its
// translation, and sit above the mask; they go once a call gets through.
TEST_F(MainWindowTest, WithoutAServiceTheWindowSaysWhy) {
    struct Case {
        const char* what;
        bool reachable;
        bool refused;
        const char* text;  // empty: no message
    } cases[] = {
        {"reached", true, false, ""},
        {"unreachable", false, false, "~The lighting service cannot be reached."},
        {"refused", false, true, "~You are not in the group \"liro\" that may use the lighting service."},
    };
    mainwintest::MarkingTranslator marking;
    QCoreApplication::installTranslator(&marking);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mainwintest::DocumentService own;  // and a model of its own: nothing of the last case
        own.capability = service.capability;
        own.status = service.status;
        own.reachable = c.reachable;
        own.refused = c.refused;
        DeviceAggregator ownModel{&own};
        LiroServices s;
        s.model = &ownModel;
        s.client = &own;
        s.gpuServer = &launcher;
        window = mainwintest::OpenWindow(std::move(s));
        QLabel* message = Label("serviceMessage");
        ASSERT_NE(message, nullptr);
        const bool shown = *c.text != 0;
        EXPECT_EQ(message->isVisible(), shown);
        if (shown) {
            EXPECT_EQ(message->text().toStdString(), c.text);
            EXPECT_TRUE(Label("bg_mask")->isVisible());
            // Drawn above the mask, passing clicks to what is under it.
            std::vector<QObject*> order;
            for (QObject* o : window->centralWidget()->children()) order.push_back(o);
            EXPECT_GT(std::find(order.begin(), order.end(), message), std::find(order.begin(), order.end(),
                                                                                  Label("bg_mask")));
            EXPECT_TRUE(message->testAttribute(Qt::WA_TransparentForMouseEvents));
            guitest::SaveScreenshot(window.get(), std::string("main_window_service_") + c.what);

            // The LEDs switched on by the user: the request goes through,
            // and the message goes.
            own.reachable = true;
            Click("ledSwitch");
            EXPECT_FALSE(message->isVisible());
        }
        window.reset();
    }
    QCoreApplication::removeTranslator(&marking);
}

// The service goes away while a page is shown and the LEDs are on: the
// message that says so covers no control of the window, and every button
// still takes the clicks a user gives it where it shows.
TEST_F(MainWindowTest, TheServiceMessageLeavesEveryControlUsable) {
    Open();
    ASSERT_NE(window->SyncView(), nullptr);
    service.reachable = false;
    QMetaObject::invokeMethod(window.get(), "OnViewStateChanged");
    Click("applyButton");
    QLabel* message = Label("serviceMessage");
    ASSERT_TRUE(message->isVisible());
    guitest::SaveScreenshot(window.get(), "main_window_service_gone");

    const QRect band(message->mapTo(window.get(), QPoint(0, 0)), message->size());
    std::vector<std::string> covered, swallowed;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w == message || w->isAncestorOf(message)) continue;
        const QRect r(w->mapTo(window.get(), QPoint(0, 0)), w->size());
        // Containers the message lies in are not covered by it.
        if (r.intersects(band) && !r.contains(band)) covered.push_back(w->metaObject()->className());
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (!button) continue;
        QWidget* reached = window->childAt(w->mapTo(window.get(), w->rect().center()));
        if (reached != w && !w->isAncestorOf(reached))
            swallowed.push_back(button->objectName().toStdString() + "/" + button->text().toStdString() + " reaches " +
                                (reached ? reached->objectName().toStdString() : "nothing"));
    }
    EXPECT_TRUE(covered.empty()) << covered.size() << " covered, the first " << covered.front();
    EXPECT_TRUE(swallowed.empty()) << swallowed.size() << " swallowed, the first " << swallowed.front();

    // ALL, clicked where it shows through the window as a user would.
    auto* dots = window->SyncView()->findChild<LiroDeviceDotButtonGroup*>();
    ASSERT_NE(dots, nullptr);
    QPushButton* all = dots->GetAllDevicesButton();
    ASSERT_TRUE(all->isVisible());
    QSignalSpy clicked(all, &QPushButton::clicked);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      all->mapTo(window.get(), all->rect().center()));
    EXPECT_EQ(clicked.count(), 1);
}

// While the service cannot be reached, what needs it is disabled: APPLY,
// UNDO, DEFAULT and the calibration; the LED switch and refresh stay, as
// the ways to ask again. Once it answers, they come back as the page and
// the tab have them.
TEST_F(MainWindowTest, WithoutAServiceTheControlsThatNeedItAreDisabled) {
    auto needed = [this] {
        std::vector<std::string> out;
        for (const char* name : {"applyButton", "undoButton", "defaultButton", "settingButton", "refreshButton",
                                 "ledSwitch"})
            if (Button(name)->isEnabled()) out.push_back(name);
        return out;
    };
    const std::vector<std::string> retry = {"refreshButton", "ledSwitch"};
    const std::vector<std::string> answered = {"defaultButton", "settingButton", "refreshButton", "ledSwitch"};
    const std::vector<std::string> edited = {"applyButton", "undoButton", "defaultButton", "settingButton",
                                             "refreshButton", "ledSwitch"};

    // No service at the start; the user turns the LEDs on.
    service.reachable = false;
    Open();
    Click("ledSwitch");
    ASSERT_TRUE(Button("ledSwitch")->isChecked());
    EXPECT_FALSE(Label("bg_mask")->isVisible());
    EXPECT_EQ(needed(), retry);
    QMetaObject::invokeMethod(window.get(), "OnViewStateChanged");  // an edit of a page
    EXPECT_EQ(needed(), retry);

    // It answers a refresh.
    service.reachable = true;
    clock.Advance(1000);
    Click("refreshButton");
    EXPECT_EQ(needed(), answered);
    ASSERT_NE(window->SyncView(), nullptr);
    QMetaObject::invokeMethod(window.get(), "OnViewStateChanged");
    EXPECT_EQ(needed(), edited);

    // It goes away on APPLY; neither tab nor an edit enables anything then.
    service.reachable = false;
    Click("applyButton");
    EXPECT_EQ(needed(), retry);
    Click("indTab");
    EXPECT_EQ(needed(), retry);
    Click("synTab");
    QMetaObject::invokeMethod(window.get(), "OnViewStateChanged");
    EXPECT_EQ(needed(), retry);

    // The LED switch gets through: the edit made meanwhile can be applied.
    service.reachable = true;
    Click("ledSwitch");
    Click("ledSwitch");
    EXPECT_EQ(needed(), edited);
}

// The window keeps the size of its layout, whatever it is asked, and tells
// the window system that it has no other.
TEST_F(MainWindowTest, TheWindowHasTheSizeOfItsLayout) {
    Open();
    const QSize layout(860, 700);
    EXPECT_EQ(window->windowHandle()->minimumSize(), layout);
    EXPECT_EQ(window->windowHandle()->maximumSize(), layout);
    for (const QSize asked : {QSize(600, 400), QSize(1200, 900)}) {
        window->resize(asked);
        EXPECT_EQ(window->size(), layout) << asked.width() << "x" << asked.height();
    }
}

TEST_F(MainWindowTest, AGroupWithoutHeadersHidesTheSettingButton) {
    service.capability = Capability(false);
    Open();
    EXPECT_FALSE(Button("settingButton")->isVisible());
}

TEST_F(MainWindowTest, CloseQuitsTheApplication) {
    Open();
    bool clicked = false;
    QTimer::singleShot(0, [&] {
        clicked = true;
        Click("closeButton");
    });
    // Ends the loop with another code should the click not quit.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(clicked);
}

}  // namespace
