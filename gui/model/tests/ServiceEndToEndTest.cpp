// The client and the model against the real service on the demo rig,
// activated by the first call on a private bus.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "DeviceAggregator.h"
#include "ModelText.h"
#include "DemoRigService.h"
#include "ServiceMediatorClient.h"
#include "TempDir.h"
#include "log/Log.h"

namespace {

const char* const kName = guitest::DemoRigService::kName;

// Each test gets a rig of its own, so the service is not yet running when the test body begins.
// The bus pointer belongs to the rig and is valid only until TearDown.
class ServiceOnDemoRig : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            // QCoreApplication keeps references to argc and argv, so they must live as long as the
            // application; static storage gives them that.
            static int argc = 1;
            static char name[] = "gui_model_service_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }
    void SetUp() override {
        // A skip in SetUp still runs TearDown, with rig null; resetting an empty unique_ptr does
        // nothing.
        if (!guitest::DemoRigService::Available()) GTEST_SKIP() << "LiroService is not built";
        rig = std::make_unique<guitest::DemoRigService>();
        bus = &rig->Bus();
    }
    void TearDown() override {
        // The time-out is static and would otherwise carry the test's 500 ms over into later
        // tests.
        ServiceMediatorClient::SetCallTimeoutMs(ServiceMediatorClient::kDefaultCallTimeoutMs);
        rig.reset();
    }

    std::unique_ptr<guitest::DemoRigService> rig;
    guitest::PrivateBus* bus = nullptr;
    ServiceMediatorClient client;
};

// A static red on every LED of the group, padded with LEDs that the group
// does not have so that the request runs to several thousand characters.
std::wstring StaticRedRequest(const DeviceMaster& group) {
    std::string leds;
    // Hue 0 with full saturation and lightness 0.5 is pure red, and the matching color is 255, so
    // red sits in the lowest byte of the number.
    auto led = [&](const std::string& key) {
        leds += "<led key=\"" + key +
                "\"><color>255</color><hue>0.000000</hue><saturation>1.000000</saturation>"
                "<lightness>0.500000</lightness><speed>na</speed><direction>na</direction></led>";
    };
    for (const DeviceLed* l : group.GetLeds()) led(l->GetKey());
    // One entry with a three-digit key has 164 characters, so even without real LEDs 37 entries
    // (900 to 936) are enough: 37 * 164 = 6068.
    for (int key = 900; leds.size() < 6000; ++key) led(std::to_string(key));
    return liro_model::WidenBytes(
        "<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>4</funcid><device key=\"Group\">"
        "<scene><state>S0</state><mode key=\"1\"><iscolorsynced>0</iscolorsynced>" +
        leds + "</mode></scene></device></root>");
}

TEST_F(ServiceOnDemoRig, ActivationQueriesAProfileAndAStoppedService) {
    EXPECT_EQ(bus->OwnerPid(kName), -1);
    std::wstring cap;
    client.QueryAllDeviceCap(cap);
    const pid_t service = bus->OwnerPid(kName);
    // Must end the test on failure: the pid goes to kill() further down, and kill(-1, ...) would
    // signal every process that this user may signal.
    ASSERT_GT(service, 0) << "the first call did not start the service";
    EXPECT_NE(cap.find(L"<funcid>2</funcid>"), std::wstring::npos);
    std::wstring status;
    client.QueryAllDeviceStatus(status);
    EXPECT_NE(status.find(L"<header>BRENLO_LIRO</header>"), std::wstring::npos);
    EXPECT_NE(status.rfind(L"</root>"), std::wstring::npos);

    DeviceAggregator model(&client);
    model.LoadCapability();
    model.LoadStatus();
    ASSERT_NE(model.GetGroupDevice(), nullptr);
    ASSERT_FALSE(model.GetGroupDevice()->GetLeds().empty());

    const std::wstring request = StaticRedRequest(*model.GetGroupDevice());
    ASSERT_GT(request.size(), 4000u);
    client.SetProfile(L"Group", request);
    // The profile went out through the client and not through the model, so the model has to load
    // the status again before its LEDs can show the red.
    model.LoadStatus();
    for (const DeviceLed* led : model.GetGroupDevice()->GetLeds()) {
        const ModeSetting* s = led->GetSetting(0);
        ASSERT_NE(s, nullptr) << led->GetKey();
        EXPECT_EQ(s->color, 255u) << led->GetKey();
        ASSERT_NE(s->mode, nullptr) << led->GetKey();
        EXPECT_EQ(s->mode->GetKey(), "1") << led->GetKey();
    }
    std::wstring after;
    client.QueryAllDeviceStatus(after);
    EXPECT_GT(after.size(), 1000u);

    // A hung service: the call gives up after the time-out.
    ServiceMediatorClient::SetCallTimeoutMs(500);
    // A stopped process keeps its bus connection and its name, so the bus still delivers the call
    // and no answer comes. Killing it here would produce a different error.
    ASSERT_EQ(::kill(service, SIGSTOP), 0);
    {
        plat::CapturingLogSink log;
        std::wstring out = L"keep";
        const auto start = std::chrono::steady_clock::now();
        client.QueryAllDeviceStatus(out);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(out, L"keep");
        EXPECT_TRUE(log.Contains("org.freedesktop.DBus.Error.NoReply"));
    }
    // A stopped service that the bus cannot start again.
    bus->RemoveService(kName);
    ::kill(service, SIGKILL);
    ::kill(service, SIGCONT);
    {
        plat::CapturingLogSink log;
        std::wstring out = L"keep";
        // Waits at most 3000 * 20 ms = 60 s. While the bus still lists the dead process as owner,
        // the next call could be sent to it and not fail as an unavailable service.
        for (int i = 0; i < 3000 && bus->OwnerPid(kName) > 0; ++i) ::usleep(20000);  // the bus sees the exit
        client.QueryAllDeviceCap(out);
        EXPECT_EQ(out, L"keep");
        EXPECT_TRUE(log.Contains("did not reach the service"));
    }
}

}  // namespace
