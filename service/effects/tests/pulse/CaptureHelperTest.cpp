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
#include <sys/ptrace.h>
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
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AudioCapture.h"
#include "AudioCaptureHelperProtocol.h"
#include "ChildProcess.h"
#include "Eventually.h"
#include "FakeLogind.h"
#include "FixedServer.h"
#include "HelperChildren.h"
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

// A runtime folder that nobody may reach, whose sound socket lets anyone in
// and never answers.
class SilentDesk {
public:
    SilentDesk()
        : m_ok(::chmod(m_runtime.Path().c_str(), 0755) == 0 && ::mkdir(m_runtime.File("pulse").c_str(), 0755) == 0),
          m_server(m_runtime.File("pulse/native")) {}
    bool Ok() const { return m_ok && m_server.Ok(); }
    testsupport::SilentServer& Server() { return m_server; }
    const std::string& RuntimeFolder() const { return m_runtime.Path(); }
    std::string Address() const { return "unix:" + m_runtime.File("pulse/native"); }

private:
    testsupport::TempDir m_runtime;
    bool m_ok;
    testsupport::SilentServer m_server;
};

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
    SilentDesk silent;
    ASSERT_TRUE(silent.Ok()) << std::strerror(errno);
    testsupport::SilentServer& server = silent.Server();
    testsupport::TempDir busRoot;
    testsupport::PrivateBus bus(busRoot.Path());
    ASSERT_TRUE(bus.Running()) << bus.Log();
    testsupport::FakeLogind::Session desk;
    desk.uid = nobody;
    desk.gid = nogroup;
    desk.runtimePath = silent.RuntimeFolder();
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
// start in a file beside it, then does what the test says. One that runs
// as nobody may read the folder and write the files the test gives it.
class ScriptedHelper {
public:
    explicit ScriptedHelper(const std::string& body, bool asNobody = false) : m_asNobody(asNobody) {
        SetBody(body);
        ::chmod(Program().c_str(), 0755);
        if (asNobody) ::chmod(m_dir.Path().c_str(), 0755);
        File("starts");
    }
    void SetBody(const std::string& body) {
        testsupport::WriteFile(Program(), "#!/bin/bash\necho started >>" + m_dir.File("starts") + "\n" + body + "\n");
    }
    std::string Folder() const { return m_dir.Path(); }
    std::string Program() const { return m_dir.File("LiroCaptureHelper"); }
    // A file beside it that the helper may write.
    std::string File(const std::string& name) const {
        const std::string path = m_dir.File(name);
        if (::access(path.c_str(), F_OK) != 0) testsupport::WriteFile(path, "");
        if (m_asNobody) testsupport::GiveToNobody(path);
        return path;
    }
    size_t Starts() const {
        const std::string text = testsupport::ReadFile(m_dir.File("starts"));
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }

private:
    testsupport::TempDir m_dir;
    bool m_asNobody;
};

// The script's line that runs the stand-in helper with these arguments.
std::string StandIn(const std::string& args) {
    return "exec " + testsupport::BuildDir() + "/tests/CaptureHelperStandIn " + args;
}

// The server of nobody at the desk, as the stand-in takes it: nowhere.
SoundServer NobodysServer() {
    SoundServer server;
    uid_t uid = 0;
    gid_t gid = 0;
    testsupport::NobodyIds(&uid, &gid);
    server.uid = uid;
    server.gid = gid;
    return server;
}

// The stand-in among this process's children, else 0.
int StandInPid() {
    for (const auto& [pid, program] : capturetests::Children()) {
        if (program.ends_with("/CaptureHelperStandIn")) return pid;
    }
    return 0;
}

// The children of this process in any state, zombies too.
std::vector<int> AllChildren() {
    std::vector<int> out;
    if (DIR* proc = ::opendir("/proc")) {
        while (dirent* e = ::readdir(proc)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
            const std::string text = testsupport::ReadFile(std::string("/proc/") + e->d_name + "/stat");
            const size_t end = text.rfind(')');
            char state = 0;
            int ppid = 0;
            if (end != std::string::npos && std::sscanf(text.c_str() + end + 1, " %c %d", &state, &ppid) == 2 &&
                ppid == ::getpid())
                out.push_back(std::atoi(e->d_name));
        }
        ::closedir(proc);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Moves the clock on by `ms`, `step` at a time, a few real milliseconds
// apart, so that the capture sees its time pass as the helper goes on.
void PassTime(plat::FakeClock& clock, uint32_t ms, uint32_t step) {
    for (uint32_t t = 0; t < ms; t += step) {
        clock.Advance(step);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The line with its figures left out, to tell repeats of one cause.
std::string WithoutFigures(const std::string& line) {
    std::string out;
    for (char c : line) {
        if (c < '0' || c > '9')
            out += c;
        else if (out.empty() || out.back() != '#')
            out += '#';
    }
    return out;
}

// A capture whose helper is the stand-in, on a clock of the test's: it
// counts the frames handed on and keeps the log. The stand-in runs as
// nobody, for nobody's server, when the test says so.
class StandInCapture {
public:
    explicit StandInCapture(bool asNobody = false) : m_helper("", asNobody), m_asNobody(asNobody) {}
    ScriptedHelper& Helper() { return m_helper; }
    // Starts the capture with the stand-in run with these arguments.
    void Start(const std::string& args) {
        m_helper.SetBody(StandIn(args));
        CaptureHelperOptions options;
        options.program = m_helper.Program();
        m_capture = std::make_unique<AudioCapture>(CreateHelperCaptureBackend(options),
                                                   capturetests::Fixed(m_asNobody ? NobodysServer() : SoundServer{}));
        m_capture->SetCallback([this](const uint8_t*, uint32_t n, uint32_t) { frames += n; });
        m_capture->Start();
    }
    bool AwaitFrames() {
        return testsupport::Eventually([&] { return frames.load() > 0; }, std::chrono::seconds(20));
    }
    void Stop() { m_capture->Stop(); }
    // Stops the capture and lets its helpers go.
    void End() { m_capture.reset(); }

    plat::FakeClock clock;
    plat::CapturingLogSink log;
    std::atomic<uint64_t> frames{0};

private:
    plat::ScopedClock m_scoped{clock};
    ScriptedHelper m_helper;
    bool m_asNobody;
    std::unique_ptr<AudioCapture> m_capture;
};

// The helper's greeting: connected, the default output is "liro".
constexpr const char kGreeting[] = R"(printf '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00liro' >&3)";

struct NoEvents final : AudioCaptureEvents {
    void OnBackendPacket(const uint8_t*, uint32_t, uint32_t) override {}
    void OnDefaultDeviceChanged(const std::string&) override {}
};

// A helper that ends at once, or says that it cannot connect, is started
// again after a pause that doubles with every helper that fails in a row:
// 1, 2, 4, 8, 16 s.
TEST(CaptureHelperBackOff, AHelperThatFailsIsStartedAgainAfterAPauseThatDoubles) {
    struct Case {
        const char* what;
        const char* script;
        const char* firstError;
    };
    const Case cases[] = {
        {"it ends", "exit 1", "the capture helper ended (exit code 1)"},
        {"it cannot connect",
         R"(printf '\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00no sound socket' >&3
exec sleep 1000)",
         "no sound socket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedHelper helper(c.script);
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
        EXPECT_EQ(errors[0], c.firstError);
    }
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

// The helper's user may neither trace their helper nor read its memory:
// a tracer of theirs is refused once the helper runs.
TEST(CaptureHelperThreads, TheHelpersUserCannotTraceIt) {
    uid_t nobody = 0;
    gid_t nogroup = 0;
    if (!testsupport::CanBecomeNobody() || !testsupport::NobodyIds(&nobody, &nogroup))
        GTEST_SKIP() << "needs root and the user nobody";
    SilentDesk silent;
    ASSERT_TRUE(silent.Ok()) << std::strerror(errno);
    testsupport::SilentServer& server = silent.Server();
    SoundServer desk = NobodysServer();
    desk.address = silent.Address();
    ScopedProgramDir programDir(HelperFolder());
    AudioCapture capture(CreateHelperCaptureBackend(), capturetests::Fixed(desk));
    capture.Start();
    ASSERT_TRUE(testsupport::Eventually([&] { return server.Accept(); }, 10s)) << "no connection came";
    const pid_t helper = server.LastPeer().pid;
    ASSERT_EQ(server.LastPeer().uid, nobody);
    testsupport::ChildProcess tracer([helper] {
        if (!testsupport::BecomeNobody()) return 100;
        if (::ptrace(PTRACE_SEIZE, helper, nullptr, nullptr) == 0) return 1;
        return errno == EPERM ? 0 : 2;
    });
    EXPECT_EQ(tracer.Wait(), 0) << "nobody traced their helper";
    capture.Stop();
}

// A helper whose user traces it and never lets it go holds no stop of the
// capture: killed, it is a zombie that only its tracer hears of; the stop
// leaves it behind, says so once, and it is reaped once the tracer has let
// go.
TEST(CaptureHelperThreads, AHelperThatItsUserTracesAndHoldsHoldsNoStop) {
    if (!testsupport::CanBecomeNobody()) GTEST_SKIP() << "needs root and the user nobody";
    StandInCapture run(true);
    run.Start("stream");
    ASSERT_TRUE(run.AwaitFrames()) << testing::PrintToString(run.log.Lines());
    const int pid = StandInPid();
    ASSERT_NE(pid, 0);

    testsupport::Pipe attached;
    testsupport::ChildProcess tracer([&] {
        if (!testsupport::BecomeNobody()) return 100;
        attached.Send(::ptrace(PTRACE_ATTACH, pid, nullptr, nullptr) == 0 ? 1 : 0);
        for (;;) ::pause();
    });
    char ok = 0;
    ASSERT_TRUE(attached.Receive(&ok));
    ASSERT_EQ(ok, 1) << "nobody could not trace the stand-in";

    auto stopped = std::async(std::launch::async, [&] { run.Stop(); });
    const bool inTime = stopped.wait_for(10s) == std::future_status::ready;
    tracer.Kill(SIGKILL);
    tracer.Wait();
    stopped.wait();
    EXPECT_TRUE(inTime) << "the stop waited for the traced helper";
    EXPECT_EQ(LinesWith(run.log, "does not go although it was killed"), 1u)
        << testing::PrintToString(run.log.Lines());
    run.End();
    EXPECT_EQ(StateOf(pid), 0) << "the helper " << pid << " was not reaped";
}

// A helper that sends without a pause is taken no faster than a real
// stream: the frames handed on are at most the stream's 48000 a second (a
// quarter second more for jitter), the rest dropped with one line, and
// what is read at most twice that, a message counting as two milliseconds
// of frames beyond its own.
TEST(CaptureHelperRate, AHelperThatFloodsIsTakenNoFasterThanARealStream) {
    struct Case {
        const char* what;
        uint32_t framesPerMessage;
        uint64_t leastFramesPerSecond;  // what a real stream brings in
        size_t dropLines;
    };
    const Case cases[] = {
        {"whole messages", capturehelper::kMaxMessageFrames, 40000, 1},
        {"single frames", 1, 0, 0},
    };
    constexpr uint32_t kRunMs = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandInCapture run;
        const std::string count = run.Helper().File("count");
        run.Start("flood " + std::to_string(c.framesPerMessage) + " " + count);
        ASSERT_TRUE(run.AwaitFrames()) << testing::PrintToString(run.log.Lines());
        run.frames.store(0);
        PassTime(run.clock, kRunMs, 10);
        run.End();
        const uint64_t seconds = kRunMs / 1000;
        EXPECT_LE(run.frames.load(), AudioCapture::kSampleRate * (seconds + 1));
        EXPECT_GE(run.frames.load(), c.leastFramesPerSecond * (seconds - 1));
        // The helper's socket holds a few hundred small messages besides.
        const uint64_t sent = std::strtoull(testsupport::ReadFile(count).c_str(), nullptr, 10);
        EXPECT_LE(sent, kRunMs + 1500) << "messages taken";
        EXPECT_EQ(LinesWith(run.log, "what goes beyond is dropped"), c.dropLines)
            << testing::PrintToString(run.log.Lines());
    }
}

// A helper that writes to its stderr without a pause is read no more than
// any helper has to say: the rest is left unread, said once.
TEST(CaptureHelperRate, AHelperThatShoutsOnItsStderrIsNotReadOnAndOn) {
    StandInCapture run;
    const std::string unread = run.Helper().Folder() + "/unread";
    run.Start("shout " + unread);
    EXPECT_TRUE(testsupport::Eventually([&] { return ::access(unread.c_str(), F_OK) == 0; }, 30s))
        << "the service still reads the helper's stderr";
    EXPECT_TRUE(run.AwaitFrames()) << testing::PrintToString(run.log.Lines());
    run.End();
    EXPECT_EQ(LinesWith(run.log, "on its stderr; the rest is not read"), 1u) << testing::PrintToString(run.log.Lines());
    EXPECT_EQ(LinesWith(run.log, "the capture helper says: LiroCaptureHelper: aaa"), 1u);
}

// What the helper says goes into the log cut to a sane length, with its
// control characters escaped, so that it forges no line; and a kind of
// line that it keeps changing comes no more than a few times a minute.
TEST(CaptureHelperLog, TheHelpersTextsAreCutEscapedAndBounded) {
    struct Case {
        const char* what;
        const char* mode;
        const char* kind;
    };
    const Case cases[] = {
        {"its greeting and its default outputs", "chatter", "default output is now"},
        {"why it cannot connect", "refuse", "cannot connect to"},
    };
    constexpr uint32_t kMinutes = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandInCapture run;
        run.Start(c.mode);
        ASSERT_TRUE(testsupport::Eventually([&] { return LinesWith(run.log, c.kind) > 0; }, 20s))
            << testing::PrintToString(run.log.Lines());
        PassTime(run.clock, kMinutes * 60000, 500);
        run.End();
        const std::vector<std::string> lines = run.log.Lines();
        size_t ofKind = 0;
        for (const std::string& line : lines) {
            ofKind += line.find(c.kind) != std::string::npos ? 1 : 0;
            EXPECT_NE(line.rfind("LiroService: FORGED", 0), 0u) << line;
            EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
            EXPECT_LE(line.size(), 400u) << line;
        }
        EXPECT_GE(ofKind, 1u);
        // A few a minute.
        EXPECT_LE(ofKind, (kMinutes + 1) * 6) << testing::PrintToString(lines);
        EXPECT_TRUE(run.log.Contains("\\x0aLiroService: FORGED LINE as root\\x1b[31m")) << testing::PrintToString(lines);
    }
}

// A helper that greets, streams and then fails, again and again, is told
// once for each cause; once a helper has streamed for a while, its next
// failure is told again.
TEST(CaptureHelperLog, AHelperThatStreamsAndThenFailsIsToldOnceUntilItHasStreamedForAWhile) {
    StandInCapture run;
    const std::string flag = run.Helper().Folder() + "/fail";
    testsupport::WriteFile(flag, "");
    run.Start("stream " + flag);
    // Slowly enough that no helper lives for the half minute that would
    // make it a steady one.
    PassTime(run.clock, 60000, 25);
    EXPECT_GE(run.Helper().Starts(), 4u);
    std::map<std::string, int> told;
    for (const std::string& line : run.log.Lines()) ++told[WithoutFigures(line)];
    for (const auto& [line, times] : told) EXPECT_EQ(times, 1) << line;
    const char* const garbage = "capture helper sent 5 bytes that are no message";
    EXPECT_EQ(LinesWith(run.log, garbage), 1u) << testing::PrintToString(run.log.Lines());

    // The next helper streams for half a minute, then fails.
    ::unlink(flag.c_str());
    run.frames.store(0);
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            run.clock.Advance(100);
            return run.frames.load() > 0;
        },
        30s));
    PassTime(run.clock, CaptureHelperOptions{}.steadyMs + 1000, 100);
    testsupport::WriteFile(flag, "");
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            run.clock.Advance(100);
            return LinesWith(run.log, garbage) == 2;
        },
        30s))
        << testing::PrintToString(run.log.Lines());
}

// No process that the helper starts stays with the service or outlives
// the helper: neither one it makes the service's child (CLONE_PARENT) nor
// one of its own.
TEST(CaptureHelperChildren, NoProcessStartedFromTheHelperStaysWithTheService) {
    if (!testsupport::CanBecomeNobody()) GTEST_SKIP() << "needs root and the user nobody";
    StandInCapture run(true);
    const std::string pids = run.Helper().File("pids");
    const std::vector<int> before = AllChildren();
    run.Start("spawn 200 " + pids);
    ASSERT_TRUE(run.AwaitFrames()) << testing::PrintToString(run.log.Lines());
    run.End();
    EXPECT_EQ(AllChildren(), before) << "children of the service that it did not start";
    std::istringstream started(testsupport::ReadFile(pids));
    for (int pid; started >> pid;) {
        const char state = StateOf(pid);
        EXPECT_TRUE(state == 0 || state == 'Z' || state == 'X') << "process " << pid << " outlived the helper";
    }
}

}  // namespace
