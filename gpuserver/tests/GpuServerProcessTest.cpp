// The GPU link across processes: the real LiroGpuDllServer program with the
// stand-in library on a rig file, and this process as the service's end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "Eventually.h"
#include "GPUSurrogate.h"
#include "GpuLink.h"
#include "ScopedObjectNamespace.h"
#include "TempDir.h"
#include "named/NamedSharedMemory.h"

namespace {

using testsupport::ChildProcess;
using testsupport::ScopedObjectNamespace;
using testsupport::TempDir;
using json = nlohmann::json;

constexpr const char* kInstanceLock = "Global\\{3FFB61C6-FBD5-4180-A3B6-270315E7843E}";
constexpr uint8_t kFrame = 77;

std::string ServerProgram() { return testsupport::BuildDir() + "/bin/LiroGpuDllServer"; }

// Starts the server program with the test's rig and object namespace; its
// log goes to a file. runAs (root only) drops to that user first.
std::unique_ptr<ChildProcess> StartServer(const std::string& logFile, uid_t runAs = 0, gid_t group = 0) {
    return std::make_unique<ChildProcess>([=] {
        int fd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) ::dup2(fd, 2);
        if (runAs != 0 && (::setgid(group) != 0 || ::setuid(runAs) != 0)) return 126;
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
        for (int i = 0; i < 100; ++i)
            if (client.QueryFunction(QueryGpuExisted) == 1) return true;
        return false;
    }

    ScopedObjectNamespace m_scope;
    TempDir m_dir;
    std::unique_ptr<ChildProcess> m_server;
    bool m_hadRig = false;
    std::string m_previousRig;
};

TEST_F(GpuLinkProcesses, ServerFirst) {
    Start();
    // Give the server the time to make the objects before the client comes.
    for (int i = 0; i < 300 && m_scope.Objects().size() < 4; ++i)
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
    Start();
    GPUSurrogate client(GPUSurrogate::Timing{100, 2000});
    ASSERT_TRUE(WaitUntilServed(client)) << ServerLog();
    const uint8_t frame = kFrame;
    client.ExecuteFunction(SetFrameToAll, &frame, 1);
    EXPECT_EQ(client.QueryFunction(GetFrame), 0);  // served, but too late
    EXPECT_EQ(client.QueryFunction(QueryDeviceCount), 3);
    EXPECT_EQ(client.QueryFunction(QueryGpuExisted), 1);
    EXPECT_EQ(client.QueryFunction(QueryDeviceCount), 3);
}

// Eight threads of the service at once: one request reaches the block at a
// time, and each thread reads the answer to its own query.
TEST_F(GpuLinkProcesses, EightThreadsQueryingAtOnce) {
    Start();
    GPUSurrogate client(GPUSurrogate::Timing{2000, 2000});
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
    Start();
    GPUSurrogate client(kServed);
    ASSERT_TRUE(WaitUntilServed(client)) << ServerLog();
    auto second = StartServer(m_dir.File("second.log"));
    EXPECT_EQ(ExitCodeWithin(*second, 10000), 0);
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
    Start();
    GPUSurrogate client(kServed);
    ASSERT_TRUE(WaitUntilServed(client)) << ServerLog();
    for (const char* name : {gpulink::kBlockName, gpulink::kDataReadyEvent, gpulink::kDataReadEvent, kInstanceLock}) {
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
    EXPECT_EQ(ExitCodeWithin(*m_server, 10000), 0);
    EXPECT_NE(ServerLog().find("--- m_sm->Create() failed!."), std::string::npos);
    EXPECT_EQ(static_cast<uint8_t*>(foreign.Data())[0], 0);
}

// The server needs the service's user: started by anybody else it cannot
// reach the link, makes nothing and ends at once with 0, while the one
// started with the rights serves.
TEST_F(GpuLinkProcesses, ServerWithoutTheServiceUsersRightsEndsAtOnce) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    // The namespace folder and the rig must be readable to the other user.
    ASSERT_EQ(::chmod(m_dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(m_dir.File("rig.json").c_str(), 0644), 0);
    testsupport::WriteFile(m_dir.File("nobody.log"), "");
    ASSERT_EQ(::chown(m_dir.File("nobody.log").c_str(), nobody->pw_uid, nobody->pw_gid), 0);

    GPUSurrogate client(GPUSurrogate::Timing{100, 1000});
    ASSERT_TRUE(client.IsValid());
    Start();
    ASSERT_TRUE(WaitUntilServed(client)) << ServerLog();

    const auto before = m_scope.Objects();
    auto other = StartServer(m_dir.File("nobody.log"), nobody->pw_uid, nobody->pw_gid);
    EXPECT_EQ(ExitCodeWithin(*other, 10000), 0);
    EXPECT_EQ(m_scope.Objects(), before);

    // Without the rightful server, the other user's start does not serve
    // either.
    m_server->Kill(SIGKILL);
    m_server->Wait();
    auto alone = StartServer(m_dir.File("nobody.log"), nobody->pw_uid, nobody->pw_gid);
    EXPECT_EQ(ExitCodeWithin(*alone, 10000), 0);
    EXPECT_EQ(client.QueryFunction(QueryDeviceCount), 0);
}

}  // namespace
