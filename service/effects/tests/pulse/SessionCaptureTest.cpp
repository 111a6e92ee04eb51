// The capture of a root process records from the sound server of the user
// at the desk: a PulseAudio daemon of its own that runs as nobody, with its
// socket in nobody's runtime folder and cookie authentication (no anonymous
// clients), playing a 440 Hz sine of amplitude 0.5 into its only sink; and a
// fake logind on a private system bus that names nobody's session as the
// active one on seat0.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AudioCapture.h"
#include "ChildProcess.h"
#include "Eventually.h"
#include "FakeLogind.h"
#include "FixedServer.h"
#include "HelperChildren.h"
#include "PrivateBus.h"
#include "TempDir.h"
#include "log/Log.h"

namespace {

using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

// A folder that belongs to nobody.
bool MakeNobodysFolder(const std::string& path) {
    return ::mkdir(path.c_str(), 0700) == 0 && testsupport::GiveToNobody(path);
}

// PulseAudio as nobody: runtime folder <root>/run, home <root>/home, the
// socket <root>/run/pulse/native and the cookie in nobody's configuration.
class NobodysPulseAudio {
public:
    NobodysPulseAudio() {
        ::chmod(m_root.Path().c_str(), 0711);
        if (!MakeNobodysFolder(RuntimeFolder()) || !MakeNobodysFolder(m_root.File("home"))) return;
        const std::string home = m_root.File("home");
        const std::string runtime = RuntimeFolder();
        const std::string cookie = CookieFile();
        const pid_t test = ::getpid();
        m_daemon = std::make_unique<testsupport::ChildProcess>([=] {
            // In this order: a change of user clears the signal that ends
            // the daemon with the test.
            if (!testsupport::BecomeNobody()) return 126;
            testsupport::EndWithTheTest(test);
            ::unsetenv("PULSE_SERVER");
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
            ::setenv("PULSE_RUNTIME_PATH", (runtime + "/pulse").c_str(), 1);
            ::setenv("PULSE_STATE_PATH", (home + "/state").c_str(), 1);
            const std::string log = "--log-target=file:" + runtime + "/daemon.log";
            const std::string native =
                "module-native-protocol-unix socket=" + runtime + "/pulse/native auth-cookie=" + cookie;
            ::execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--system=no", "--use-pid-file=no",
                     "--exit-idle-time=-1", "--disallow-exit", log.c_str(), "-L",
                     "module-null-sink sink_name=desk rate=48000", "-L", native.c_str(), "-L",
                     "module-sine sink=desk frequency=440", static_cast<char*>(nullptr));
            return 127;
        });
        // Ready once it takes a connection (its socket is bound before it
        // listens), within a minute however loaded the machine is.
        struct stat st;
        m_running = testsupport::Eventually(
            [&] { return testsupport::SocketListens(Socket()) && ::stat(cookie.c_str(), &st) == 0; },
            std::chrono::seconds(60));
    }

    bool Running() const { return m_running; }
    pid_t DaemonPid() const { return m_daemon ? m_daemon->Pid() : -1; }
    std::string RuntimeFolder() const { return m_root.File("run"); }
    std::string Socket() const { return RuntimeFolder() + "/pulse/native"; }
    std::string CookieFile() const { return m_root.File("home") + "/.config/pulse/cookie"; }
    std::string Log() const { return testsupport::ReadFile(RuntimeFolder() + "/daemon.log"); }

private:
    testsupport::TempDir m_root;
    std::unique_ptr<testsupport::ChildProcess> m_daemon;
    bool m_running = false;
};

// The largest sample of the last packets, 0 to 1, and the ids of the
// capture thread while it delivers them.
class Recorder {
public:
    void Attach(AudioCapture& capture) {
        capture.SetCallback([this](const uint8_t* data, uint32_t frames, uint32_t) {
            const auto* s = reinterpret_cast<const int16_t*>(data);
            int peak = 0;
            for (uint32_t i = 0; i < 2 * frames; ++i) peak = std::max(peak, std::abs(int(s[i])));
            std::lock_guard<std::mutex> l(m_mutex);
            m_peaks.push_back(peak / 32768.0);
            if (m_peaks.size() > 20) m_peaks.erase(m_peaks.begin());
            m_threadUid = static_cast<uid_t>(::syscall(SYS_getuid));
            m_threadEuid = static_cast<uid_t>(::syscall(SYS_geteuid));
            ++m_packets;
        });
        capture.SetSilenceCallback([this] { ++m_silences; });
    }
    double RecentPeak() {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_peaks.empty() ? 0.0 : *std::max_element(m_peaks.begin(), m_peaks.end());
    }
    // Forgets the packets so far.
    void Forget() {
        std::lock_guard<std::mutex> l(m_mutex);
        m_peaks.clear();
    }
    size_t Packets() {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_packets;
    }
    std::pair<uid_t, uid_t> ThreadIds() {
        std::lock_guard<std::mutex> l(m_mutex);
        return {m_threadUid, m_threadEuid};
    }
    int Silences() const { return m_silences.load(); }

private:
    std::mutex m_mutex;
    std::vector<double> m_peaks;
    size_t m_packets = 0;
    uid_t m_threadUid = 1, m_threadEuid = 1;
    std::atomic<int> m_silences{0};
};

bool Hears(Recorder& recorder) {
    return testsupport::Eventually([&] { return std::abs(recorder.RecentPeak() - 0.5) < 0.02; });
}

size_t LinesWith(plat::CapturingLogSink& log, const std::string& text) {
    size_t n = 0;
    for (const std::string& line : log.Lines()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
}

// The desk's server ends with the test that started it, also with one that
// is killed: it is sent SIGTERM when the thread that started it ends.
TEST(NobodysPulseAudioThreads, EndsWithTheThreadThatStartedIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "starts a sound server as nobody, which takes root";
    std::unique_ptr<NobodysPulseAudio> pulse;
    std::thread([&] { pulse = std::make_unique<NobodysPulseAudio>(); }).join();
    ASSERT_TRUE(pulse->Running()) << pulse->Log();
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            siginfo_t info{};
            return ::waitid(P_PID, static_cast<id_t>(pulse->DaemonPid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid != 0;
        },
        10s))
        << pulse->Log();
}

class SessionCaptureThreads : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "starts a sound server as nobody, which takes root";
        ASSERT_TRUE(pulse.Running()) << pulse.Log();
        ASSERT_TRUE(bus.Running()) << bus.Log();
        // The service has no audio environment of its own.
        if (const char* s = std::getenv("PULSE_SERVER")) m_pulseServer = s;
        ::unsetenv("PULSE_SERVER");
    }
    void TearDown() override {
        if (!m_pulseServer.empty()) ::setenv("PULSE_SERVER", m_pulseServer.c_str(), 1);
    }
    testsupport::FakeLogind::Session NobodyAtTheDesk() const {
        testsupport::FakeLogind::Session s;
        s.uid = kNobody;
        s.gid = kNobody;
        s.runtimePath = pulse.RuntimeFolder();
        return s;
    }

    NobodysPulseAudio pulse;
    testsupport::TempDir busRoot;
    testsupport::PrivateBus bus{busRoot.Path()};
    plat::CapturingLogSink log;

private:
    std::string m_pulseServer;
};

TEST_F(SessionCaptureThreads, RecordsTheDesksUserAndMovesWithTheSession) {
    testsupport::FakeLogind logind(bus.Address(), NobodyAtTheDesk());
    AudioCapture capture;
    Recorder recorder;
    recorder.Attach(capture);
    capture.Start();
    ASSERT_TRUE(Hears(recorder)) << "nothing of the desk's server; peak " << recorder.RecentPeak() << "\n"
                                 << pulse.Log();
    // Connected, the thread is the service's again.
    EXPECT_EQ(recorder.ThreadIds(), (std::pair<uid_t, uid_t>{0, 0}));
    EXPECT_EQ(::getuid(), 0u);

    // The desk goes to a text console, and back to the graphical session.
    struct Step {
        const char* what;
        std::string type;
        bool onSeat;
        const char* report;
    };
    const Step steps[] = {
        {"a text console", "tty", true, "is no graphical user session (tty, user)"},
        {"no session at all", "wayland", false, "no session is active on seat0"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int silences = recorder.Silences();
        testsupport::FakeLogind::Session away = NobodyAtTheDesk();
        away.type = step.type;
        away.onSeat = step.onSeat;
        logind.Change(away);
        ASSERT_TRUE(testsupport::Eventually([&] { return LinesWith(log, step.report) == 1; }))
            << testing::PrintToString(log.Lines());
        const size_t packets = recorder.Packets();
        std::this_thread::sleep_for(2500ms);
        EXPECT_EQ(recorder.Packets(), packets) << "still recording";
        EXPECT_EQ(recorder.Silences(), silences + 1);
        EXPECT_EQ(LinesWith(log, step.report), 1u) << "reported more than once";

        recorder.Forget();
        logind.Change(NobodyAtTheDesk());
        EXPECT_TRUE(Hears(recorder)) << "not back on the desk's server: " << testing::PrintToString(log.Lines());
    }
    capture.Stop();
}

// The service's choice of server: PULSE_SERVER when it is set, else the
// server of logind's active session, else libpulse's own lookup.
TEST_F(SessionCaptureThreads, TheServerComesFromPulseServerThenLogind) {
    SoundServer desk;
    desk.address = "unix:" + pulse.RuntimeFolder() + "/pulse/native";
    desk.uid = kNobody;
    desk.gid = kNobody;
    // nobody's home as the password database gives it.
    desk.cookieFile = "/nonexistent/.config/pulse/cookie";
    struct Case {
        const char* what;
        bool pulseServer;
        bool logind;
        SoundServer expected;
    };
    const Case cases[] = {
        {"logind names the session", false, true, desk},
        {"a server named in the environment", true, true, SoundServer{}},
        {"no logind on the bus", false, false, SoundServer{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<testsupport::FakeLogind> logind;
        if (c.logind) logind.emplace(bus.Address(), NobodyAtTheDesk());
        if (c.pulseServer) ::setenv("PULSE_SERVER", "unix:/somewhere/native", 1);
        std::string why;
        const std::optional<SoundServer> server = MakeDesktopSoundServer(nullptr)->Current(&why);
        ::unsetenv("PULSE_SERVER");
        ASSERT_TRUE(server.has_value()) << why;
        EXPECT_EQ(server->Describe(), c.expected.Describe());
        EXPECT_TRUE(*server == c.expected) << server->cookieFile;
    }
}

using capturetests::Fixed;

// Without the user's credentials, the user's cookie lets the capture in;
// without either, the server refuses it, and the refusal is reported once
// however often the capture tries again.
TEST_F(SessionCaptureThreads, TheCookieLetsInWhatTheCredentialsDoNot) {
    struct Case {
        const char* what;
        bool cookie;
        bool hears;
    };
    const Case cases[] = {{"with the cookie", true, true}, {"without", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SoundServer server;
        server.address = "unix:" + pulse.Socket();
        if (c.cookie) server.cookieFile = pulse.CookieFile();
        AudioCapture capture(CreatePulseCaptureBackend(), Fixed(server));
        Recorder recorder;
        recorder.Attach(capture);
        log.Clear();
        capture.Start();
        if (c.hears) {
            EXPECT_TRUE(Hears(recorder)) << pulse.Log();
        } else {
            // Three retries.
            std::this_thread::sleep_for(3500ms);
            EXPECT_EQ(recorder.Packets(), 0u);
            const std::vector<std::string> lines = log.Lines();
            ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
            EXPECT_EQ(lines[0].find("AudioCapture: cannot connect to the sound server (unix:"), 0u) << lines[0];
        }
        capture.Stop();
    }
}

// The capabilities that the service's systemd unit leaves it
// (CapabilityBoundingSet=), as numbers; empty when the unit names one this
// test does not know.
std::vector<int> UnitCapabilities() {
    const std::map<std::string, int> known = {{"CAP_SYS_RAWIO", CAP_SYS_RAWIO},
                                              {"CAP_DAC_READ_SEARCH", CAP_DAC_READ_SEARCH},
                                              {"CAP_DAC_OVERRIDE", CAP_DAC_OVERRIDE},
                                              {"CAP_SETUID", CAP_SETUID},
                                              {"CAP_SETGID", CAP_SETGID},
                                              {"CAP_KILL", CAP_KILL}};
    std::istringstream unit(testsupport::ReadFile(testsupport::SourceDir() + "/packaging/LiroService.service.in"));
    const std::string key = "CapabilityBoundingSet=";
    std::vector<int> caps;
    for (std::string line; std::getline(unit, line);) {
        if (line.rfind(key, 0) != 0) continue;
        std::istringstream names(line.substr(key.size()));
        for (std::string name; names >> name;) {
            const auto it = known.find(name);
            if (it == known.end()) return {};
            caps.push_back(it->second);
        }
    }
    return caps;
}

// Leaves the calling thread, for a scope, only the given capabilities in
// effect, as systemd leaves them to the service; the threads it starts
// meanwhile, and their children, start with those.
class EffectiveCapabilities {
public:
    explicit EffectiveCapabilities(const std::vector<int>& caps) {
        m_ok = ::syscall(SYS_capget, &m_header, m_saved) == 0;
        __user_cap_data_struct data[2] = {m_saved[0], m_saved[1]};
        data[0].effective = data[1].effective = 0;
        for (int cap : caps) data[cap / 32].effective |= 1u << (cap % 32);
        m_ok = m_ok && ::syscall(SYS_capset, &m_header, data) == 0;
    }
    ~EffectiveCapabilities() { ::syscall(SYS_capset, &m_header, m_saved); }
    bool Ok() const { return m_ok; }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_ok = false;
};

// Starts the capture's thread with only these capabilities in effect.
bool StartWithCapabilities(AudioCapture& capture, const std::vector<int>& caps) {
    EffectiveCapabilities unit(caps);
    if (!unit.Ok()) return false;
    capture.Start();
    return true;
}

// The desk's server as logind names it: nobody's socket and cookie.
SoundServer DeskServer(const NobodysPulseAudio& pulse) {
    SoundServer desk;
    desk.address = "unix:" + pulse.Socket();
    desk.uid = kNobody;
    desk.gid = kNobody;
    desk.cookieFile = pulse.CookieFile();
    return desk;
}

// The service records the desk's user, and ends the capture, with no more
// than its unit grants: the helper needs the service's right to set ids,
// the end of the helper (the user's process by then) the right to kill,
// and the helper reaches the user's runtime folder and cookie as the user,
// with none of the service's.
TEST_F(SessionCaptureThreads, TheCaptureNeedsNoMoreThanTheUnitsCapabilities) {
    const std::vector<int> caps = UnitCapabilities();
    ASSERT_FALSE(caps.empty()) << "the unit names no capabilities this test knows";
    AudioCapture capture(CreateHelperCaptureBackend(), Fixed(DeskServer(pulse)));
    Recorder recorder;
    recorder.Attach(capture);
    ASSERT_TRUE(StartWithCapabilities(capture, caps)) << std::strerror(errno);
    EXPECT_TRUE(Hears(recorder)) << testing::PrintToString(log.Lines()) << pulse.Log();
    capture.Stop();
}

// Without the right to end another user's process (a unit that leaves out
// CAP_KILL), a stop cannot kill the helper, which the desk's user may hold
// up: the stop waits a bounded while for it to end with its closed
// socket, says so once, and returns.
TEST_F(SessionCaptureThreads, AStopEndsInTimeWhenTheHelperCanNeitherBeKilledNorEnds) {
    std::vector<int> caps = UnitCapabilities();
    ASSERT_FALSE(caps.empty()) << "the unit names no capabilities this test knows";
    std::erase(caps, CAP_KILL);
    AudioCapture capture(CreateHelperCaptureBackend(), Fixed(DeskServer(pulse)));
    Recorder recorder;
    recorder.Attach(capture);
    ASSERT_TRUE(StartWithCapabilities(capture, caps)) << std::strerror(errno);
    ASSERT_TRUE(Hears(recorder)) << testing::PrintToString(log.Lines()) << pulse.Log();
    const int helper = capturetests::HelperPid();
    ASSERT_NE(helper, 0);
    // The desk's user stops their helper.
    testsupport::ChildProcess user([helper] {
        if (!testsupport::BecomeNobody()) return 100;
        return testsupport::StopProcess(helper) ? 0 : 101;
    });
    ASSERT_EQ(user.Wait(), 0);

    auto stopped = std::async(std::launch::async, [&] { capture.Stop(); });
    const bool inTime = stopped.wait_for(10s) == std::future_status::ready;
    // Whatever came of it, the helper goes now, and the stop with it.
    ::kill(helper, SIGKILL);
    stopped.wait();
    ::waitpid(helper, nullptr, WNOHANG);
    EXPECT_TRUE(inTime) << "the stop waited for the stopped helper";
    const auto lines = log.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("AudioCapture: cannot end the capture helper") == 0;
                            }),
              1)
        << testing::PrintToString(lines);
}

}  // namespace
