// The main window on a private bus: against the real service on the demo
// rig, and with no service at all.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <string>

#include "DemoRigService.h"
#include "DeviceMaster.h"
#include "MainWindowFixture.h"
#include "QtTestApp.h"
#include "ServiceMediatorClient.h"
#include "log/Log.h"

namespace {

using mainwintest::Child;

// The device whose LEDs the rig test reads back to see that the switch and DEFAULT reached the
// hardware side.
const char kBoardChip[] = "ledchip-mb-master";

// A static colour (packed R | G<<8 | B<<16) on every LED of the group.
std::string StaticProfile(const DeviceMaster& group, uint32_t packed) {
    // The colour is written in decimal, so 0x00FF00 becomes 65280. The hue, saturation and
    // lightness beside it are fixed at those of pure green, the one colour used here.
    std::string leds;
    for (const DeviceLed* l : group.GetLeds()) {
        leds += "<led key=\"" + l->GetKey() + "\"><color>" + std::to_string(packed) +
                "</color><hue>0.333333</hue><saturation>1.000000</saturation><lightness>0.500000</lightness>"
                "<speed>na</speed><direction>na</direction></led>";
    }
    return "<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>4</funcid><device key=\"Group\">"
           "<scene><state>S0</state><mode key=\"1\"><iscolorsynced>0</iscolorsynced>" +
           leds + "</mode></scene></device></root>\n";
}

template <class F>
bool Eventually(F done) {
    // Up to 600 pauses of 50 ms, about 30 seconds of real time that the fake clock does not
    // shorten, then one last try.
    for (int i = 0; i < 600; ++i) {
        if (done()) return true;
        ::usleep(50 * 1000);
    }
    return done();
}

bool AllOff(const nlohmann::json& chip) {
    // A chip that is absent or lists no LEDs does not count as dark; otherwise the loop below
    // would pass with nothing checked.
    if (chip.is_null() || chip["leds"].empty()) return false;
    for (const nlohmann::json& led : chip["leds"])
        if (led["mode"] != "off") return false;
    return true;
}

class MainWindowOnBus : public ::testing::Test {
protected:
    // The fixture's members exist before SetUp runs, so the run time restarts on the fake clock
    // and not on the real one.
    void SetUp() override { Liro::RestartRunTimeClock(); }
    // Each test prepares its bus before calling this, because what the window shows depends on
    // whether a service answers there.
    Liro& Open() {
        LiroServices s;
        s.model = &model;
        s.client = &client;
        s.gpuServer = &launcher;
        window = mainwintest::OpenWindow(std::move(s));
        return *window;
    }
    QPushButton* Button(const char* name) { return Child<QPushButton>(window.get(), name); }
    void Click(const char* name) { QTest::mouseClick(Button(name), Qt::LeftButton); }

    plat::FakeClock clock{50000};
    plat::ScopedClock scopedClock{clock};
    ServiceMediatorClient client;
    DeviceAggregator model{&client};
    mainwintest::CountingLauncher launcher;
    // Declared last and so destroyed first: the window holds pointers to the launcher, the model
    // and the client above.
    std::unique_ptr<Liro> window;
};

TEST_F(MainWindowOnBus, TheLedSwitchAndDefaultOnTheDemoRig) {
    if (!guitest::DemoRigService::Available()) GTEST_SKIP() << "LiroService is not built";
    guitest::DemoRigService rig;
    Open();
    DeviceMaster* group = model.GetGroupDevice();
    ASSERT_NE(group, nullptr) << "no capability from the service";
    ASSERT_TRUE(Button("ledSwitch")->isChecked());
    EXPECT_FALSE(Child<QLabel>(window.get(), "bg_mask")->isVisible());
    EXPECT_FALSE(Child<QLabel>(window.get(), "serviceMessage")->isVisible());
    const std::string shot = guitest::SaveScreenshot(window.get(), "main_window_demo_rig");
    EXPECT_FALSE(shot.empty());
    std::printf("screenshot: %s\n", shot.c_str());

    // A known colour first, through APPLY: green on the whole group.
    mainwintest::CannedView page(Child<QWidget>(window.get(), "pageSyn"), group, -1, StaticProfile(*group, 0x00FF00));
    // The canned page supplies the profile built above, so what APPLY sends is known in advance.
    window->SetEffectView(-1, &page);
    QMetaObject::invokeMethod(window.get(), "OnViewStateChanged");  // an edit enables APPLY
    Click("applyButton");
    ASSERT_TRUE(rig.AwaitStatic(0x00FF00));

    // Off: the rig's LEDs go dark and the next status says so.
    Click("ledSwitch");
    EXPECT_TRUE(Child<QLabel>(window.get(), "bg_mask")->isVisible());
    EXPECT_TRUE(Eventually([&] { return AllOff(rig.Device(kBoardChip)); }));
    // The status is loaded only after the LEDs are seen dark; loaded earlier, it could still
    // report the group as on.
    model.LoadStatus();
    EXPECT_FALSE(model.IsGroupEnabled());

    // On: the stored profile comes back.
    Click("ledSwitch");
    // No second APPLY is made, so the green can only come from the profile kept while the LEDs
    // were off.
    EXPECT_TRUE(rig.AwaitStatic(0x00FF00));
    model.LoadStatus();
    EXPECT_TRUE(model.IsGroupEnabled());

    // DEFAULT, a second after the start: the board leaves the green and the
    // reloaded model reports the service's default.
    clock.Advance(1000);
    Click("defaultButton");
    // A missing chip and a dark one are both "not green" too, so they are ruled out: the wait ends
    // only when the board is lit in some other way.
    EXPECT_TRUE(Eventually([&] {
        const nlohmann::json chip = rig.Device(kBoardChip);
        return !chip.is_null() && !guitest::DemoRigService::ShowsStatic(chip, 0x00FF00) && !AllOff(chip);
    }));
    // The group is fetched anew, since the earlier pointer was taken before the model was
    // reloaded.
    ASSERT_NE(model.GetGroupDevice(), nullptr);
    EXPECT_TRUE(model.IsGroupEnabled());
    const DeviceLed* first = model.GetGroupDevice()->GetLeds().at(0);
    ASSERT_NE(first->GetSetting(0), nullptr);
    EXPECT_NE(first->GetSetting(0)->color, 0x00FF00u);
    EXPECT_TRUE(Button("ledSwitch")->isChecked());
}

TEST_F(MainWindowOnBus, WithTheServiceDownTheWindowIsMaskedSendsNothingAndBothTabsWork) {
    guitest::PrivateBus bus;  // nothing registered on it
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // The value is copied because setenv may invalidate the pointer from getenv; afterwards the
    // pointer only tells whether the variable was set.
    const std::string previous = old ? old : "";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().c_str(), 1);
    {
        // The sink is in place before the window opens and stays through both tab clicks, so the
        // log checks at the end cover the whole session.
        plat::CapturingLogSink log;
        Open();
        EXPECT_EQ(model.GetGroupDevice(), nullptr);
        EXPECT_FALSE(Button("ledSwitch")->isChecked());
        EXPECT_TRUE(Child<QLabel>(window.get(), "bg_mask")->isVisible());
        EXPECT_TRUE(Child<QLabel>(window.get(), "serviceMessage")->isVisible());
        EXPECT_EQ(Child<QLabel>(window.get(), "serviceMessage")->text(), "The lighting service cannot be reached.");
        EXPECT_FALSE(Button("settingButton")->isVisible());
        for (const char* tab : {"indTab", "synTab"}) {
            QWidget* w = Button(tab);
            // A simulated click goes straight to the widget it is given, even one that is covered.
            // Asking the window what lies at the tab's centre shows that the mask leaves the tab
            // reachable.
            EXPECT_EQ(window->childAt(w->mapTo(window.get(), w->rect().center())), w) << tab;
            Click(tab);
            EXPECT_TRUE(Button(tab)->isChecked()) << tab;
        }
        EXPECT_TRUE(log.Contains("QueryAllDeviceCap did not reach the service"));
        EXPECT_FALSE(log.Contains("SetProfile"));
    }
    // Closed here, while the private bus and its address still stand; left to the fixture, the
    // window would outlive both.
    window.reset();
    // A variable that was unset is removed again, as restoring it to an empty string would leave
    // it set.
    if (old) {
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", previous.c_str(), 1);
    } else {
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
}

}  // namespace
