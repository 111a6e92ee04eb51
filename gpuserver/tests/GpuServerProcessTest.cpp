// The GPU link across processes: the real LiroGpuDllServer program with the
// stand-in library on a rig file, and this process as the service's end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "Eventually.h"
#include "GPUSurrogate.h"
#include "GpuLink.h"
#include "LinkDownChecks.h"
#include "ScopedObjectNamespace.h"
#include "TempDir.h"
#include "log/Log.h"
#include "named/NamedSharedMemory.h"

namespace {

using testsupport::ChildProcess;
using testsupport::ScopedObjectNamespace;
using testsupport::TempDir;
using json = nlohmann::json;
namespace fs = std::filesystem;

constexpr uint8_t kFrame = 77;

std::string ServerProgram() { return testsupport::BuildDir() + "/bin/LiroGpuDllServer"; }

// Starts the server program with the test's rig and object namespace; its
// log goes to a file. A runtime folder given means: as the user nobody
// (root only), with that folder as its runtime folder.
std::unique_ptr<ChildProcess> StartServer(const std::string& logFile, const std::string& nobodysRuntime = "") {
    return std::make_unique<ChildProcess>([=] {
        int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) ::dup2(fd, 2);
        if (!nobodysRuntime.empty()) {
            ::setenv("XDG_RUNTIME_DIR", nobodysRuntime.c_str(), 1);
            if (!testsupport::BecomeNobody()) return 126;
        }
        std::string program = ServerProgram();
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
}

// The exit code once the child has ended, or -1 when it still runs after
// timeoutMs.
int ExitCodeWithin(ChildProcess& child, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(child.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == child.Pid())
            return child.Wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

class GpuLinkProcesses : public ::testing::Test {
protected:
    void SetUp() override { WriteRig(""); }
    void TearDown() override {
        m_server.reset();
        if (m_hadRig)
            ::setenv("LIRO_RIG", m_previousRig.c_str(), 1);
        else
            ::unsetenv("LIRO_RIG");
    }

    void WriteRig(const std::string& extra) {
        json rig = json::parse(R"({ "name": "gpu", "state": "state", "graphicsCards": { "cards": [
            { "name": "GPU 1" }, { "name": "GPU 2" }, { "name": "GPU 3" } ] } })");
        if (!extra.empty()) rig["graphicsCards"].update(json::parse(extra));
        testsupport::WriteFile(m_dir.File("rig.json"), rig.dump());
        if (const char* prev = std::getenv("LIRO_RIG")) {
            m_hadRig = true;
            m_previousRig = prev;
        }
        ::setenv("LIRO_RIG", m_dir.File("rig.json").c_str(), 1);
    }
    void Start() { m_server = StartServer(m_dir.File("server.log")); }
    json CardsState() {
        std::string text = testsupport::ReadFile(m_dir.File("state/graphics_cards.json"));
        return text.empty() ? json() : json::parse(text);
    }
    // The server's rig saves the cards within its writer's period: true
    // once the saved cards satisfy `shows`.
    template <class F>
    bool AwaitCards(F shows) {
        return testsupport::Eventually([&] {
            const json state = CardsState();
            return state.is_object() && shows(state["cards"]);
        });
    }
    std::string ServerLog() { return testsupport::ReadFile(m_dir.File("server.log")); }

    // Asks until the server answers; false when it never does.
    // Bounds for a client whose server answers: generous, so that a loaded
    // machine does not turn a late answer into "no card".
    static constexpr GPUSurrogate::Timing kServed{2000, 2000};

    static bool WaitUntilServed(GPUSurrogate& client) {
        // While no server runs a query costs nothing: ask for a while.
        return testsupport::Eventually([&] { return client.QueryFunction(QueryGpuExisted) == 1; },
                                       std::chrono::seconds(60), std::chrono::milliseconds(10));
    }
    // Lets the other user reach the rig and write its log.
    void OpenToNobody() {
        ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0755), 0);
        ASSERT_EQ(::chmod(m_dir.File("rig.json").c_str(), 0644), 0);
        testsupport::WriteFile(m_dir.File("nobody.log"), "");
        ASSERT_TRUE(testsupport::GiveToNobody(m_dir.File("nobody.log")));
        ASSERT_TRUE(testsupport::GiveToNobody(m_nobodysRuntime.Path()));
    }

    ScopedObjectNamespace m_scope;
    TempDir m_dir;
    TempDir m_nobodysRuntime;
    std::unique_ptr<ChildProcess> m_server;
    bool m_hadRig = false;
    std::string m_previousRig;
};

// A server of a user other than root only joins a link that its user's
// service made; root's makes the link itself.
TEST_F(GpuLinkProcesses, ServerFirst) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root's server makes the link";
    Start();
    // Give the server the time to make the objects before the client comes.
    for (int i = 0; i < 6000 && m_scope.Objects().size() < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    GPUSurrogate client(kServed);
    ASSERT_TRUE(client.IsValid());
    ASSERT_TRUE(WaitUntilServed(client)) << ServerLog();
    EXPECT_EQ(client.QueryFunction(QueryDeviceCount), 3);
    const uint8_t rgb[] = {10, 20, 30};
    client.ExecuteFunction(SetColor, rgb, 3);
    EXPECT_TRUE(AwaitCards([](const json& cards) {
        for (const json& card : cards)
            if (card["rgb"] != "#0A141E") return false;
        return !cards.empty();
    })) << CardsState().dump();
    // The loop's lines come with every request: only with the debug switch.
    EXPECT_EQ(ServerLog().find("Loop - "), std::string::npos);
}

TEST_F(GpuLinkProcesses, ServiceFirst) {
    GPUSurrogate client(kServed);
    ASSERT_TRUE(client.IsValid());
    Start();
    ASSERT_TRUE(WaitUntilServed(client)) << ServerLog();
    const uint8_t effect = 2;
    client.ExecuteFunction(SetEffect, &effect, 1);
    EXPECT_TRUE(AwaitCards([](const json& cards) { return cards.size() == 3 && cards[2]["mode"] == 2; }))
        << CardsState().dump();
    EXPECT_EQ(client.QueryFunction(QueryDeviceCount), 3);
}

TEST_F(GpuLinkProcesses, NoServer) {
    GPUSurrogate client(GPUSurrogate::Timing{100, 1000});
    ASSERT_TRUE(client.IsValid());
    EXPECT_EQ(client.QueryFunction(QueryGpuExisted), 0);
    EXPECT_EQ(client.QueryFunction(QueryDeviceCount), 0);
    // A server started now does not see the stale requests.
    Start();
    ASSERT_TRUE(WaitUntilServed(client)) << ServerLog();
    EXPECT_EQ(client.QueryFunction(QueryDeviceCount), 3);
}

TEST_F(GpuLinkProcesses, ServerThatStallsPastTheBound) {
    WriteRig(R"({ "stallMs": { "fnGetLEDFrame": 400 } })");
    GPUSurrogate client(GPUSurrogate::Timing{100, 2000});
    Start();
    ASSERT_TRUE(WaitUntilServed(client)) << ServerLog();
    const uint8_t frame = kFrame;
    client.ExecuteFunction(SetFrameToAll, &frame, 1);
    EXPECT_EQ(client.QueryFunction(GetFrame), 0);  // served, but too late
    EXPECT_FALSE(client.IsUp());
    // Up again once the server, done with it, answers the client's own
    // query; the answers after that are their own.
    ASSERT_TRUE(testsupport::Eventually([&] { return client.IsUp(); }, std::chrono::seconds(60))) << ServerLog();
    EXPECT_EQ(client.QueryFunction(QueryDeviceCount), 3);
    EXPECT_EQ(client.QueryFunction(QueryGpuExisted), 1);
    EXPECT_EQ(client.QueryFunction(QueryDeviceCount), 3);
}

// Eight threads of the service at once: one request reaches the block at a
// time, and each thread reads the answer to its own query.
TEST_F(GpuLinkProcesses, EightThreadsQueryingAtOnce) {
    GPUSurrogate client(GPUSurrogate::Timing{2000, 2000});
    Start();
    ASSERT_TRUE(WaitUntilServed(client)) << ServerLog();
    const uint8_t frame = kFrame;
    client.ExecuteFunction(SetFrameToAll, &frame, 1);
    const uint8_t ids[] = {QueryGpuExisted, GetFrame, QueryDeviceCount};
    const uint8_t answers[] = {1, kFrame, 3};
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 30; ++i) {
                const int k = (t + i) % 3;
                if (client.QueryFunction(ids[k]) != answers[k]) ++wrong[t];
                if (i % 10 == 0) client.ExecuteFunction(SetFrame, &frame, 1);
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

TEST_F(GpuLinkProcesses, SecondInstanceExitsAtOnceWithZero) {
    GPUSurrogate client(kServed);
    Start();
    ASSERT_TRUE(WaitUntilServed(client)) << ServerLog();
    auto second = StartServer(m_dir.File("second.log"));
    EXPECT_EQ(ExitCodeWithin(*second, 60000), 0);
    EXPECT_EQ(testsupport::ReadFile(m_dir.File("second.log")), "");  // not a line
    EXPECT_EQ(client.QueryFunction(QueryDeviceCount), 3);  // the first one serves on

    // Once the first one is gone, a new start takes over.
    m_server->Kill(SIGKILL);
    m_server->Wait();
    Start();
    EXPECT_TRUE(WaitUntilServed(client)) << ServerLog();
}

// --- access --------------------------------------------------------------------

// The link's objects and the instance lock are the user's alone.
TEST_F(GpuLinkProcesses, ObjectsAreOpenToTheirUserOnly) {
    GPUSurrogate client(kServed);
    Start();
    ASSERT_TRUE(WaitUntilServed(client)) << ServerLog();
    for (const char* name : {gpulink::kBlockName, gpulink::kDataReadyEvent, gpulink::kDataReadEvent, gpulink::kServerInstanceLock}) {
        struct stat st {};
        ASSERT_EQ(::stat(m_scope.ObjectFile(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        EXPECT_EQ(st.st_uid, ::geteuid()) << name;
    }
}

// A block that someone else made under the link's name is not served.
TEST_F(GpuLinkProcesses, ServerLeavesAForeignBlockAlone) {
    plat::NamedSharedMemory foreign;
    ASSERT_TRUE(foreign.CreateOrOpen(gpulink::kBlockName, 256, 0666));
    Start();
    EXPECT_EQ(ExitCodeWithin(*m_server, 60000), 0);
    EXPECT_NE(ServerLog().find("--- m_sm->Create() failed!."), std::string::npos);
    EXPECT_EQ(static_cast<uint8_t*>(foreign.Data())[0], 0);
}

// The server needs the service's user: started by anybody else it cannot
// reach the link, makes nothing and ends at once with 0, while the one
// started with the rights serves.
TEST_F(GpuLinkProcesses, ServerWithoutTheServiceUsersRightsEndsAtOnce) {
    if (!testsupport::CanBecomeNobody()) GTEST_SKIP() << "needs root to run a process as another user";
    OpenToNobody();

    GPUSurrogate client(GPUSurrogate::Timing{100, 1000});
    ASSERT_TRUE(client.IsValid());
    Start();
    ASSERT_TRUE(WaitUntilServed(client)) << ServerLog();

    const auto before = m_scope.Objects();
    auto other = StartServer(m_dir.File("nobody.log"), m_nobodysRuntime.Path());
    EXPECT_EQ(ExitCodeWithin(*other, 60000), 0);
    EXPECT_EQ(m_scope.Objects(), before);

    // Without the rightful server, the other user's start does not serve
    // either.
    m_server->Kill(SIGKILL);
    m_server->Wait();
    auto alone = StartServer(m_dir.File("nobody.log"), m_nobodysRuntime.Path());
    EXPECT_EQ(ExitCodeWithin(*alone, 60000), 0);
    EXPECT_EQ(client.QueryFunction(QueryDeviceCount), 0);
}

// A desktop user's server, started before the service's (as the desktop
// program does): it finds no link of its own user, makes nothing, neither
// in its runtime folder nor in root's, and ends at once; the service's own
// server then serves.
TEST_F(GpuLinkProcesses, ADesktopUsersServerMakesNothingAndTheServicesOwnServes) {
    if (!testsupport::CanBecomeNobody()) GTEST_SKIP() << "needs root to run a process as another user";
    OpenToNobody();
    auto users = StartServer(m_dir.File("nobody.log"), m_nobodysRuntime.Path());
    EXPECT_EQ(ExitCodeWithin(*users, 60000), 0) << testsupport::ReadFile(m_dir.File("nobody.log"));
    EXPECT_TRUE(fs::is_empty(m_nobodysRuntime.Path()));
    EXPECT_TRUE(m_scope.Objects().empty());

    GPUSurrogate client(kServed);
    ASSERT_TRUE(client.IsValid());
    Start();
    ASSERT_TRUE(WaitUntilServed(client)) << ServerLog();
    EXPECT_EQ(client.QueryFunction(QueryDeviceCount), 3);
}

// Another user's file under the block's name, which that user keeps
// shrinking: neither the service's client nor the server maps it, so a
// read past its end kills neither.
TEST_F(GpuLinkProcesses, AnotherUsersShrinkingBlockKillsNeitherEnd) {
    if (!testsupport::CanBecomeNobody()) GTEST_SKIP() << "needs root to run a process as another user";
    testsupport::ShrinkingForeignFile planted(m_scope.ObjectFile(gpulink::kBlockName));
    ASSERT_TRUE(planted.Ready());
    // In a child of its own, so that a SIGBUS shows as the child's end.
    ChildProcess service([] {
        plat::CapturingLogSink log;
        GPUSurrogate client(GPUSurrogate::Timing{50, 50});
        return client.IsValid() ? 10 : 0;
    });
    EXPECT_EQ(service.Wait(), 0) << "10: the block was used; " << 128 + SIGBUS
                                 << ", or 1 under AddressSanitizer: killed by SIGBUS";
    Start();
    EXPECT_EQ(ExitCodeWithin(*m_server, 60000), 0) << 128 + SIGBUS << ", or 1 under AddressSanitizer: killed by SIGBUS\n"
                                                   << ServerLog();
}

// The server is gone: one request finds it out after the bound, and the
// requests after it cost no wait while none runs; a server started again
// is used at once, by the same client.
TEST_F(GpuLinkProcesses, WhileNoServerRunsRequestsCostNoWait) {
    constexpr uint32_t kBoundMs = 250;
    GPUSurrogate client(GPUSurrogate::Timing{kBoundMs, 1000});
    Start();
    ASSERT_TRUE(WaitUntilServed(client)) << ServerLog();
    m_server->Kill(SIGKILL);
    m_server->Wait();

    testsupport::ExpectOneBoundThenNoWait(client, kBoundMs);
    EXPECT_TRUE(CardsState().is_null() || CardsState()["cards"][0]["rgb"] != "#010203");

    Start();
    ASSERT_TRUE(WaitUntilServed(client)) << ServerLog();
    const uint8_t blue[] = {0, 0, 255};
    client.ExecuteFunction(SetColor, blue, 3);
    EXPECT_TRUE(testsupport::Eventually([&] { return CardsState()["cards"][0]["rgb"] == "#0000FF"; }))
        << CardsState().dump();
}

// A stopped server keeps its instance lock but serves nothing: one request
// finds it out after the bound, and the requests after it cost no wait;
// once it goes on, it answers the client's own query, and the link is up
// again for the same client.
TEST_F(GpuLinkProcesses, AStoppedServerCostsOneBoundAndThenNoWait) {
    constexpr uint32_t kBoundMs = 250;
    GPUSurrogate client(GPUSurrogate::Timing{kBoundMs, 1000, 20});
    Start();
    ASSERT_TRUE(WaitUntilServed(client)) << ServerLog();
    ASSERT_TRUE(testsupport::StopProcess(m_server->Pid()));

    testsupport::ExpectOneBoundThenNoWait(client, kBoundMs);

    m_server->Kill(SIGCONT);
    ASSERT_TRUE(testsupport::Eventually([&] { return client.IsUp(); }, std::chrono::seconds(60))) << ServerLog();
    EXPECT_EQ(client.QueryFunction(QueryDeviceCount), 3);
    const uint8_t blue[] = {0, 0, 255};
    client.ExecuteFunction(SetColor, blue, 3);
    EXPECT_TRUE(testsupport::Eventually([&] { return CardsState()["cards"][0]["rgb"] == "#0000FF"; }))
        << CardsState().dump();
}

// The link's request event is damaged: its lock can never be had again.
// The server says so once and ends, instead of spinning on the failed wait.
TEST_F(GpuLinkProcesses, ADamagedRequestEventEndsTheServer) {
    plat::NamedEvent ready, read;
    ASSERT_TRUE(gpulink::CreateLinkEvent(ready, gpulink::kDataReadyEvent));
    ASSERT_TRUE(gpulink::CreateLinkEvent(read, gpulink::kDataReadEvent));
    // An event's block starts with its robust mutex. An owner that died
    // leaves it to the next locker, and one that unlocks it without
    // marking it consistent leaves it unusable for good.
    plat::detail::SharedObject object;
    ASSERT_TRUE(object.Open(gpulink::kDataReadyEvent, plat::detail::ObjectKind::Event, sizeof(pthread_mutex_t)));
    auto* mutex = static_cast<pthread_mutex_t*>(object.Data());
    ChildProcess owner([mutex] { return pthread_mutex_lock(mutex) == 0 ? 0 : 1; });
    ASSERT_EQ(owner.Wait(), 0);
    ASSERT_EQ(pthread_mutex_lock(mutex), EOWNERDEAD);
    ASSERT_EQ(pthread_mutex_unlock(mutex), 0);
    ASSERT_EQ(pthread_mutex_lock(mutex), ENOTRECOVERABLE);

    // With the debug switch, the loop's lines show how often it ran.
    ::setenv("LIRO_DEBUG", "1", 1);
    Start();
    ::unsetenv("LIRO_DEBUG");
    EXPECT_EQ(ExitCodeWithin(*m_server, 60000), 1);
    const std::string log = ServerLog();
    auto count = [&log](const std::string& text) {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("Waiting for a request failed"), 1u) << log.substr(0, 2000);
    EXPECT_EQ(count("Loop - start."), 1u);
}

}  // namespace
