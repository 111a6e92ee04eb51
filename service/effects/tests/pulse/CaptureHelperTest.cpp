// The service's capture reaches a user's sound server only through its
// capture helper, a child that holds that user's ids alone: while it
// connects, no thread of the service is the user, and the user can signal
// none of them. A helper that ends, talks nonsense or says nothing is
// silence, reported once, and is started again after a growing pause.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AudioCapture.h"
#include "ChildProcess.h"
#include "Eventually.h"
#include "FakeLogind.h"
#include "PrivateBus.h"
#include "SilentServer.h"
#include "TempDir.h"
#include "clock/Clock.h"
#include "log/Log.h"
#include "progdir/ProgramDir.h"

namespace {

using namespace std::chrono_literals;

// What this process writes to its stderr meanwhile, libpulse included.
class StderrCapture {
public:
    StderrCapture() {
        m_saved = ::dup(2);
        const int fd = ::open(m_dir.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() { Restore(); }
    std::string Text() {
        Restore();
        return testsupport::ReadFile(m_dir.File("stderr"));
    }

private:
    void Restore() {
        if (m_saved < 0) return;
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    testsupport::TempDir m_dir;
    int m_saved = -1;
};

// Unsets or sets an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

std::string HelperFolder() { return testsupport::BuildDir() + "/bin"; }

// Points the program folder, where the capture looks for its helper, at
// another folder for a scope; then back at the build's helper.
class ScopedProgramDir {
public:
    explicit ScopedProgramDir(const std::string& dir) { plat::SetProgramDirOverride(dir); }
    ~ScopedProgramDir() { plat::SetProgramDirOverride(HelperFolder()); }
};

size_t LinesWith(plat::CapturingLogSink& log, const std::string& text) {
    size_t n = 0;
    for (const std::string& line : log.Lines()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

std::vector<int> ThreadsOfThisProcess() {
    std::vector<int> out;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.') out.push_back(std::atoi(e->d_name));
        }
        ::closedir(d);
    }
    return out;
}

// The line of /proc/<pid>/task/<tid>/status (or /proc/<pid>/status) that
// starts with the key, without it.
std::string StatusField(const std::string& statusFile, const std::string& key) {
    std::ifstream status(statusFile);
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0) return line.substr(key.size());
    }
    return "?";
}

std::string EnvironmentOf(pid_t pid, const std::string& name) {
    std::string all = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/environ");
    std::istringstream in(all);
    for (std::string entry; std::getline(in, entry, '\0');) {
        if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
    }
    return "(unset)";
}

std::string GroupsLine(const std::vector<gid_t>& groups) {
    std::string out;
    for (gid_t g : groups) out += std::to_string(g) + " ";
    return out;
}

std::vector<gid_t> NobodysGroups(gid_t gid) {
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgrouplist("nobody", gid, groups.data(), &count) < 0) return {};
    groups.resize(static_cast<size_t>(count));
    std::sort(groups.begin(), groups.end());
    return groups;
}

std::string NobodysHome() {
    const passwd* p = ::getpwnam("nobody");
    return p && p->pw_dir ? p->pw_dir : "";
}

// While the capture connects to the server of the user at the desk
// (nobody), whose socket lets it in and never answers: every thread of the
// service is root, nobody may signal none of them, the service stays
// dumpable, and the connection is the helper's, made as nobody with
// nobody's groups and home. The connect ends as a time-out, said so once,
// and libpulse's complaints reach the log once, never the service's stderr.
TEST(CaptureHelperThreads, WhileItConnectsToAnotherUsersServerNoThreadOfTheServiceIsThatUser) {
    uid_t nobody = 0;
    gid_t nogroup = 0;
    if (!testsupport::CanBecomeNobody() || !testsupport::NobodyIds(&nobody, &nogroup))
        GTEST_SKIP() << "needs root and the user nobody";
    testsupport::TempDir runtime;
    ASSERT_EQ(::chmod(runtime.Path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(runtime.File("pulse").c_str(), 0755), 0);
    testsupport::SilentServer server(runtime.File("pulse/native"));
    ASSERT_TRUE(server.Ok()) << std::strerror(errno);
    testsupport::TempDir busRoot;
    testsupport::PrivateBus bus(busRoot.Path());
    ASSERT_TRUE(bus.Running()) << bus.Log();
    testsupport::FakeLogind::Session desk;
    desk.uid = nobody;
    desk.gid = nogroup;
    desk.runtimePath = runtime.Path();
    testsupport::FakeLogind logind(bus.Address(), desk);
    ScopedEnv noServer("PULSE_SERVER", nullptr);
    ScopedProgramDir programDir(HelperFolder());
    plat::CapturingLogSink log;
    std::optional<StderrCapture> stderrText(std::in_place);

    AudioCapture capture;
    capture.Start();
    ASSERT_TRUE(testsupport::Eventually([&] { return server.Accept(); }, 10s)) << "no connection came";

    // The connection is waiting for the server's answer now.
    const ucred peer = server.LastPeer();
    EXPECT_NE(peer.pid, ::getpid()) << "the service itself connected";
    EXPECT_EQ(peer.uid, nobody);
    EXPECT_EQ(peer.gid, nogroup);
    if (peer.pid != ::getpid()) {
        const std::string status = "/proc/" + std::to_string(peer.pid) + "/status";
        std::vector<gid_t> groups;
        std::istringstream in(StatusField(status, "Groups:"));
        for (gid_t g; in >> g;) groups.push_back(g);
        std::sort(groups.begin(), groups.end());
        EXPECT_EQ(GroupsLine(groups), GroupsLine(NobodysGroups(nogroup)));
        const std::string id = "\t" + std::to_string(nobody);
        EXPECT_EQ(StatusField(status, "Uid:"), id + id + id + id);
        EXPECT_EQ(EnvironmentOf(peer.pid, "HOME"), NobodysHome());
    }
    const std::vector<int> threads = ThreadsOfThisProcess();
    for (int tid : threads) {
        const std::string status = "/proc/self/task/" + std::to_string(tid) + "/status";
        EXPECT_EQ(StatusField(status, "Uid:"), "\t0\t0\t0\t0") << "thread " << tid;
        EXPECT_EQ(StatusField(status, "Gid:"), "\t0\t0\t0\t0") << "thread " << tid;
    }
    // Signal 0 asks the kernel's permission check alone.
    testsupport::ChildProcess asNobody([&] {
        if (!testsupport::BecomeNobody()) return 100;
        int allowed = 0;
        for (int tid : threads) allowed += (::kill(tid, 0) == 0 || errno != EPERM) ? 1 : 0;
        return allowed;
    });
    EXPECT_EQ(asNobody.Wait(), 0) << "threads that nobody may signal";
    EXPECT_EQ(::prctl(PR_GET_DUMPABLE), 1);

    // The helper's time-out, then its retry, the same failure not said again.
    EXPECT_TRUE(testsupport::Eventually([&] { return LinesWith(log, "timed out") == 1; }, 15s))
        << testing::PrintToString(log.Lines());
    EXPECT_TRUE(testsupport::Eventually([&] { return server.Accept(); }, 10s)) << "not tried again";
    capture.Stop();
    const std::string text = stderrText->Text();
    stderrText.reset();
    EXPECT_EQ(text.find("cookie"), std::string::npos) << text;
    EXPECT_EQ(LinesWith(log, "timed out"), 1u);
    EXPECT_EQ(LinesWith(log, ": OK"), 0u) << testing::PrintToString(log.Lines());
    EXPECT_LE(LinesWith(log, "cookie"), 1u) << testing::PrintToString(log.Lines());
}

// The state letter of /proc/<pid>/stat; 0 when the process is gone.
char StateOf(pid_t pid) {
    const std::string text = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = text.rfind(')');
    return end == std::string::npos || end + 2 >= text.size() ? 0 : text[end + 2];
}

// A service that is killed takes its helper with it, even while the helper
// waits for its server.
TEST(CaptureHelperThreads, TheHelperEndsWithTheService) {
    testsupport::TempDir folder;
    testsupport::SilentServer server(folder.File("native"));
    ASSERT_TRUE(server.Ok()) << std::strerror(errno);
    const std::string address = "unix:" + folder.File("native");
    ScopedEnv ownServer("PULSE_SERVER", address.c_str());
    testsupport::ChildProcess service([] {
        AudioCapture capture;
        capture.Start();
        for (;;) ::pause();
        return 0;
    });
    ASSERT_TRUE(testsupport::Eventually([&] { return server.Accept(); }, 10s)) << "no connection came";
    const pid_t helper = server.LastPeer().pid;
    EXPECT_NE(helper, service.Pid()) << "the service itself connected";
    service.Kill(SIGKILL);
    service.Wait();
    EXPECT_TRUE(testsupport::Eventually([&] {
        const char state = StateOf(helper);
        return state == 0 || state == 'Z' || state == 'X';
    }, 10s)) << "the helper " << helper << " outlived the service";
}

// A capture helper of the test's own, a script in a folder that only root
// (or the test's user) may write, as the capture checks it: it notes each
// start in a file beside it, then does what the test says.
class ScriptedHelper {
public:
    explicit ScriptedHelper(const std::string& body) {
        testsupport::WriteFile(Program(), "#!/bin/bash\necho started >>" + m_dir.File("starts") + "\n" + body + "\n");
        ::chmod(Program().c_str(), 0755);
    }
    std::string Folder() const { return m_dir.Path(); }
    std::string Program() const { return m_dir.File("LiroCaptureHelper"); }
    size_t Starts() const {
        const std::string text = testsupport::ReadFile(m_dir.File("starts"));
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }

private:
    testsupport::TempDir m_dir;
};

// The helper's greeting: connected, the default output is "liro".
constexpr const char kGreeting[] = R"(printf '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00liro' >&3)";

struct NoEvents final : AudioCaptureEvents {
    void OnBackendPacket(const uint8_t*, uint32_t, uint32_t) override {}
    void OnDefaultDeviceChanged(const std::string&) override {}
};

// A helper that ends at once is started again after a pause that doubles
// with every helper that fails in a row: 1, 2, 4, 8, 16 s.
TEST(CaptureHelperBackOff, AHelperThatEndsIsStartedAgainAfterAPauseThatDoubles) {
    ScriptedHelper helper("exit 1");
    plat::FakeClock clock;
    plat::ScopedClock scoped(clock);
    CaptureHelperOptions options;
    options.program = helper.Program();
    auto backend = CreateHelperCaptureBackend(options);
    NoEvents events;
    std::vector<uint32_t> startedAt;
    std::vector<std::string> errors;
    for (uint32_t second = 0; second <= 32; ++second) {
        std::string error;
        EXPECT_FALSE(backend->Connect(events, SoundServer{}, &error));
        while (startedAt.size() < helper.Starts()) startedAt.push_back(second);
        if (second <= 1) errors.push_back(error);
        clock.Advance(1000);
    }
    EXPECT_EQ(startedAt, (std::vector<uint32_t>{0, 1, 3, 7, 15, 31}));
    EXPECT_EQ(errors[0], "the capture helper ended (exit code 1)");
}

// A helper that sends what is no message of its own, or nothing at all, is
// silence: no packet, one silence, one log line, however often it is
// started again.
TEST(CaptureHelperThreads, GarbageOrNothingFromTheHelperIsSilenceWithOneLogLine) {
    struct Case {
        const char* what;
        std::string script;
        const char* line;
    };
    const Case cases[] = {
        {"bytes instead of its greeting", "printf 'garbage' >&3\nexec sleep 1000", "capture helper sent 7 bytes"},
        {"a malformed answer after its greeting",
         std::string(kGreeting) + "\nprintf '\\x05\\x00\\x00\\x00\\x07\\x00\\x00\\x00\\x00\\x00\\x00\\x00' >&3\nexec sleep 1000",
         "capture helper sent a malformed message"},
        {"nothing", "exec sleep 1000", "capture helper has not answered"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHelper helper(c.script);
        ScopedProgramDir programDir(helper.Folder());
        ScopedEnv ownServer("PULSE_SERVER", "unix:/nonexistent/native");
        plat::FakeClock clock;
        plat::ScopedClock scoped(clock);
        plat::CapturingLogSink log;
        std::atomic<int> packets{0}, silences{0};
        {
            AudioCapture capture;
            capture.SetCallback([&](const uint8_t*, uint32_t, uint32_t) { ++packets; });
            capture.SetSilenceCallback([&] { ++silences; });
            capture.Start();
            // Time moves on while the capture waits, in real time or on the
            // clock, until the third helper has come and gone.
            EXPECT_TRUE(testsupport::Eventually(
                [&] {
                    clock.Advance(100);
                    return helper.Starts() >= 3 && clock.Waiters() > 0;
                },
                30s));
            capture.Stop();
        }
        EXPECT_EQ(packets.load(), 0);
        EXPECT_EQ(silences.load(), 1);
        EXPECT_EQ(LinesWith(log, c.line), 1u) << testing::PrintToString(log.Lines());
    }
}

}  // namespace
