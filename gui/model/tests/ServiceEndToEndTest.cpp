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
#include "PrivateBus.h"
#include "ServiceMediatorClient.h"
#include "TempDir.h"
#include "log/Log.h"

namespace {

const char kName[] = "LiroService.ServiceMediator";

std::string ServicePath() { return testsupport::BuildDir() + "/bin/LiroService"; }

// Runs the program with one argument and answers its exit code.
int RunWith(const std::string& program, const char* argument) {
    testsupport::ChildProcess child([&] {
        ::execl(program.c_str(), program.c_str(), argument, static_cast<char*>(nullptr));
        return 127;
    });
    return child.Wait();
}

class ServiceOnDemoRig : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "gui_model_service_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }
    void SetUp() override {
        if (!std::filesystem::exists(ServicePath())) GTEST_SKIP() << "LiroService is not built";
        // The service and the GPU server in a folder of their own, so that
        // LastProfile.xml lands beside this test's copy, registered under
        // an install root of the test's own.
        namespace fs = std::filesystem;
        fs::create_directories(programs.File("bin"));
        for (const char* p : {"LiroService", "LiroGpuDllServer"})
            fs::copy_file(testsupport::BuildDir() + "/bin/" + p, programs.File(std::string("bin/") + p));
        const std::string program = programs.File("bin/LiroService");
        ::setenv("LIRO_INSTALL_ROOT", programs.File("root").c_str(), 1);
        ASSERT_EQ(RunWith(program, "-RegServer"), 0);
        // The activated service inherits the bus's environment.
        ::setenv("LIRO_RIG", (testsupport::SourceDir() + "/sim/rigs/demo.json").c_str(), 1);
        ::setenv("LIRO_RIG_STATE", state.Path().c_str(), 1);
        bus = std::make_unique<guitest::PrivateBus>();
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus->Address().c_str(), 1);
        bus->AddService(kName, program);
    }
    void TearDown() override {
        ServiceMediatorClient::SetCallTimeoutMs(ServiceMediatorClient::kDefaultCallTimeoutMs);
        if (bus) {
            const pid_t service = bus->OwnerPid(kName);
            if (service > 0) {
                ::kill(service, SIGCONT);
                ::kill(service, SIGTERM);
            }
            bus.reset();
        }
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        ::unsetenv("LIRO_RIG");
        ::unsetenv("LIRO_RIG_STATE");
        ::unsetenv("LIRO_INSTALL_ROOT");
    }

    testsupport::TempDir programs;
    testsupport::TempDir state;
    std::unique_ptr<guitest::PrivateBus> bus;
    ServiceMediatorClient client;
};

// A static red on every LED of the group, padded with LEDs that the group
// does not have so that the request runs to several thousand characters.
std::wstring StaticRedRequest(const DeviceMaster& group) {
    std::string leds;
    auto led = [&](const std::string& key) {
        leds += "<led key=\"" + key +
                "\"><color>255</color><hue>0.000000</hue><saturation>1.000000</saturation>"
                "<lightness>0.500000</lightness><speed>na</speed><direction>na</direction></led>";
    };
    for (const DeviceLed* l : group.GetLeds()) led(l->GetKey());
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
        for (int i = 0; i < 50 && bus->OwnerPid(kName) > 0; ++i) ::usleep(20000);  // the bus sees the exit
        client.QueryAllDeviceCap(out);
        EXPECT_EQ(out, L"keep");
        EXPECT_TRUE(log.Contains("did not reach the service"));
    }
}

}  // namespace
