/*
 * Tests how the client behaves when the service answers, fails, hangs, is missing or refuses the
 * caller. Each test starts a private bus and points DBUS_SYSTEM_BUS_ADDRESS at it, then adds a
 * service file so that the client's first call starts a small test server. Results are read from
 * three places: the caller's string, the captured log and the reach observer. The policy test runs
 * the client in a separate process, because it has to switch users, and reads the outcome from the
 * exit code.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "PrivateBus.h"
#include "ServiceMediatorClient.h"
#include "TempDir.h"
#include "log/Log.h"

namespace {

const char kName[] = "LiroService.ServiceMediator";

// The client on a private bus whose service folder activates the stand-in
// server; the process's system bus points at it.
class ClientOnPrivateBus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "gui_model_bus_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }
    void SetUp() override {
        bus = std::make_unique<guitest::PrivateBus>();
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus->Address().c_str(), 1);
    }
    void TearDown() override {
        ServiceMediatorClient::SetCallTimeoutMs(ServiceMediatorClient::kDefaultCallTimeoutMs);
        // Has to be asked while the bus still runs; on a bus that a test has stopped it gives -1
        // and no signal is sent. SIGCONT comes before SIGTERM because a stopped process would not
        // act on SIGTERM until it is continued.
        const pid_t server = bus->OwnerPid(kName);
        if (server > 0) {
            ::kill(server, SIGCONT);
            ::kill(server, SIGTERM);
        }
        bus.reset();
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    std::unique_ptr<guitest::PrivateBus> bus;
    // Constructed before SetUp sets the bus address, so the client must look the address up when
    // it makes a call and not in its constructor.
    ServiceMediatorClient client;
};

TEST_F(ClientOnPrivateBus, FirstCallActivatesTheServerAndLongTextsTravelWhole) {
    bus->AddService(kName, LIRO_TEST_MEDIATOR_SERVER);
    EXPECT_EQ(bus->OwnerPid(kName), -1);
    std::wstring document = L"<root><header>BRENLO_LIRO</header><funcid>4</funcid>";
    while (document.size() < 6000) document += L"<led key=\"1\"><color>16777215</color><hue>0.500000</hue></led>";
    document += L"</root>";
    client.SetProfile(L"Group", document);
    const pid_t server = bus->OwnerPid(kName);
    EXPECT_GT(server, 0);
    std::wstring status = L"stale";
    client.QueryAllDeviceStatus(status);
    EXPECT_EQ(status.size(), document.size());
    EXPECT_EQ(status, document);
    std::wstring cap;
    client.QueryAllDeviceCap(cap);
    EXPECT_EQ(cap, L"cap:Group");
    std::wstring profile;
    client.GetProfile(L"Mainboard", profile);
    EXPECT_EQ(profile, L"profile of Mainboard");
    // Every call reached the same server, on connections that are gone.
    EXPECT_EQ(bus->OwnerPid(kName), server);
}

TEST_F(ClientOnPrivateBus, UnreachableServiceLeavesTheCallersStringAndLogsTheError) {
    // The case without a bus has to stay last: Stop() is final for this fixture, and a later case
    // would find no bus either.
    struct Case {
        const char* what;
        bool noBus;
        const char* error;
    } cases[] = {
        {"no service to activate", false, "org.freedesktop.DBus.Error.ServiceUnknown"},
        {"no bus", true, "did not reach the service"},
    };
    for (const Case& c : cases) {
        if (c.noBus) bus->Stop();
        plat::CapturingLogSink log;
        std::wstring out = L"keep";
        client.QueryAllDeviceCap(out);
        EXPECT_EQ(out, L"keep") << c.what;
        client.QueryAllDeviceStatus(out);
        EXPECT_EQ(out, L"keep") << c.what;
        client.GetProfile(L"Group", out);
        EXPECT_EQ(out, L"keep") << c.what;
        client.SetProfile(L"Group", L"<root/>");
        EXPECT_TRUE(log.Contains("get_QueryAllDeviceCap did not reach the service")) << c.what;
        EXPECT_TRUE(log.Contains("SetProfile did not reach the service")) << c.what;
        EXPECT_TRUE(log.Contains(c.error)) << c.what;
    }
}

TEST_F(ClientOnPrivateBus, HungServiceCallReturnsWithinTheTimeOut) {
    bus->AddService(kName, LIRO_TEST_MEDIATOR_SERVER);
    client.SetProfile(L"Group", L"<root/>");
    const pid_t server = bus->OwnerPid(kName);
    ASSERT_GT(server, 0);
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    // Shortened only after SetProfile has started the server, so that the start itself is not held
    // to 300 ms.
    ServiceMediatorClient::SetCallTimeoutMs(300);
    plat::CapturingLogSink log;
    std::wstring out = L"keep";
    const auto start = std::chrono::steady_clock::now();
    client.QueryAllDeviceStatus(out);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(out, L"keep");
    EXPECT_LT(elapsed, std::chrono::seconds(10));
    EXPECT_TRUE(log.Contains("org.freedesktop.DBus.Error.NoReply"));

    // Then stopped, and no longer startable: the string stays again.
    bus->RemoveService(kName);
    ::kill(server, SIGKILL);
    ::kill(server, SIGCONT);
    for (int i = 0; i < 3000 && bus->OwnerPid(kName) > 0; ++i) ::usleep(20000);  // the bus sees the exit
    // Drops the messages of the timed-out call, so the check below can only be met by the call
    // that follows.
    log.Clear();
    client.QueryAllDeviceCap(out);
    EXPECT_EQ(out, L"keep");
    EXPECT_TRUE(log.Contains("get_QueryAllDeviceCap did not reach the service")) ;
}

TEST_F(ClientOnPrivateBus, ErrorOfTheServiceReadsAsAnEmptyAnswer) {
    bus->AddService(kName, LIRO_TEST_MEDIATOR_SERVER);
    client.SetProfile(L"Group", L"fail");
    plat::CapturingLogSink log;
    std::wstring out = L"keep";
    client.QueryAllDeviceCap(out);
    // An error reply from the service empties the string, whereas a service that was not reached
    // leaves it as it was. Callers can tell the two apart by this.
    EXPECT_EQ(out, L"");
    EXPECT_TRUE(log.Contains("get_QueryAllDeviceCap failed in the service: LiroServiceLib.Error.Failed"));
}

TEST_F(ClientOnPrivateBus, TextWithAZeroCharacterIsNotSentCut) {
    bus->AddService(kName, LIRO_TEST_MEDIATOR_SERVER);
    client.SetProfile(L"Group", L"first");
    plat::CapturingLogSink log;
    // The length is explicit because a constructor taking only the pointer would stop at the zero
    // character: 6 for <root>, 1 for the zero, 4 for tail and 7 for </root> make 18.
    client.SetProfile(L"Group", std::wstring(L"<root>\0tail</root>", 18));
    EXPECT_TRUE(log.Contains("SetProfile not sent"));
    std::wstring out;
    client.QueryAllDeviceStatus(out);
    // Still the earlier text, so neither the whole string nor the part before the zero arrived.
    EXPECT_EQ(out, L"first");
}

// The client in a process of its own, as nobody or as the test runs: how
// its one call went, as the probe's exit code.
int ReachAs(bool asNobody) {
    testsupport::ChildProcess child([asNobody] {
        // 10 and 127 lie outside the probe's own codes 0 to 3, so a failed user switch or a probe
        // that cannot be run is not mistaken for a reach result. The probe inherits the bus
        // address through the environment.
        if (asNobody && !testsupport::BecomeNobody()) return 10;
        ::execl(LIRO_TEST_REACH_PROBE, LIRO_TEST_REACH_PROBE, static_cast<char*>(nullptr));
        return 127;
    });
    return child.Wait();
}

// Under the bus policy that the service's registration installs, a user
// the bus does not let call the service hears that it was refused, not
// that the service is missing.
TEST(ClientUnderTheBusPolicy, ARefusedUserIsToldApartFromAMissingService) {
    if (!testsupport::CanBecomeNobody()) GTEST_SKIP() << "needs root and the user nobody to switch to";
    guitest::PrivateBus bus(testsupport::SourceDir() + "/packaging/LiroService.ServiceMediator.conf");
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.Address().c_str(), 1);
    // These values must match the exit codes that the probe's main returns.
    enum { kReached = 0, kUnreachable = 1, kRefused = 2 };
    EXPECT_EQ(ReachAs(false), kUnreachable) << "no service yet";
    bus.AddService(kName, LIRO_TEST_MEDIATOR_SERVER);
    // Root's call also starts the server, so the refusal that follows concerns a service that is
    // present and running.
    EXPECT_EQ(ReachAs(false), kReached) << "root";
    EXPECT_EQ(ReachAs(true), kRefused) << "nobody";
    const pid_t server = bus.OwnerPid(kName);
    if (server > 0) ::kill(server, SIGTERM);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// The client tells how every call went, to its observer as well.
TEST_F(ClientOnPrivateBus, EveryCallTellsHowItWent) {
    std::vector<ServiceReach> told;
    client.SetReachObserver([&](ServiceReach reach) { told.push_back(reach); });
    std::wstring out;
    client.QueryAllDeviceCap(out);
    bus->AddService(kName, LIRO_TEST_MEDIATOR_SERVER);
    client.SetProfile(L"Group", L"fail");
    client.QueryAllDeviceCap(out);  // the service's own error: it was reached
    client.SetProfile(L"Group", std::wstring(L"a\0b", 3));  // not sent: nothing to tell
    // Four calls give three entries: the first finds no service, the next two reach it even though
    // one returns an error, and the text with a zero character never leaves the client.
    EXPECT_EQ(told, (std::vector<ServiceReach>{ServiceReach::Unreachable, ServiceReach::Reached,
                                                ServiceReach::Reached}));
    // The observer refers to the local vector, which is destroyed before the fixture's client.
    client.SetReachObserver(nullptr);
}

}  // namespace
