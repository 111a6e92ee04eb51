// The capture backend of the service: every connection to a sound server
// is made by a capture helper, a child that holds only the server user's
// ids (dropped for good before it runs the helper program, which is
// checked and run through its descriptor). The service's own threads never
// change their ids. The backend tells the helper over a socket pair what
// to record and how long to gather, takes what the helper sends as it
// comes, and reads the helper's stderr, whose lines it logs once each.
//
// The helper is the user's process: the user may trace it, make it send
// anything or start processes from it. So the backend waits on it only a
// bounded while, reads from it no faster than a real stream sends and hands
// on no more frames than a real stream has, logs its texts cut and escaped,
// and starts it unable to start any process of its own.
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "AudioCapture.h"
#include "AudioCaptureBackend.h"
#include "AudioCaptureHelperProtocol.h"
#include "AudioCaptureLog.h"
#include "clock/Clock.h"
#include "event/Event.h"
#include "log/Log.h"
#include "module/TrustedFile.h"
#include "progdir/ProgramDir.h"

extern char** environ;

namespace {

using namespace capturehelper;

// Longest real wait of one poll, so that a wait on the injectable clock
// sees its time-out.
constexpr int kPollSliceMs = 250;
// What the helper may take beyond the time it was given before it counts
// as silent.
constexpr uint32_t kAnswerGraceMs = 2000;
// Distinct lines of the helper's stderr that are remembered as reported.
constexpr size_t kMaxRememberedLines = 64;
// What is read of one helper's stderr: a real one says a few lines.
constexpr size_t kMaxStderrBytes = 64 * 1024;
constexpr size_t kMaxLineBytes = 1024;
constexpr size_t kMaxTextBytes = 4096;
// How long a stop waits for a helper that it may not kill (the service
// lacks the right to end another user's process) to end on its own, and
// for a killed one to go.
constexpr uint32_t kUnkillableWaitMs = 2000;
constexpr uint32_t kKilledWaitMs = 1000;
constexpr uint32_t kUnkillablePollMs = 20;
// The frames a second of the stream.
constexpr uint32_t kFramesPerMs = AudioCapture::kSampleRate / 1000;
// What the backend hands on: at most the stream's rate, and this much more
// for a server that sends late what it had.
constexpr uint32_t kJitterFrames = AudioCapture::kSampleRate / 4;
// What it reads: at most twice the stream's rate, so that it catches up
// after a stall, a message counting as this many frames beyond its own
// (at most a thousand messages a second); and this much at once.
constexpr uint32_t kReadFramesPerMs = 2 * kFramesPerMs;
constexpr uint32_t kMessageCostFrames = 2 * kFramesPerMs;
constexpr int64_t kReadBurstFrames = 2 * static_cast<int64_t>(kMaxMessageFrames);

std::string EndText(int status) {
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// The folder above "<folder>/pulse/native" of a unix address, else "".
std::string RuntimeFolderOf(const std::string& address) {
    const std::string prefix = "unix:", suffix = "/pulse/native";
    if (address.rfind(prefix, 0) != 0 || address.size() < prefix.size() + suffix.size()) return {};
    if (address.compare(address.size() - suffix.size(), suffix.size(), suffix) != 0) return {};
    return address.substr(prefix.size(), address.size() - prefix.size() - suffix.size());
}

// Everything the child needs, made before the fork: after it, the child
// of a threaded process may only make async-signal-safe calls.
struct Launch {
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool asUser = false;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;

    std::vector<char*> Pointers(std::vector<std::string>& strings) const {
        std::vector<char*> out;
        for (std::string& s : strings) out.push_back(s.data());
        out.push_back(nullptr);
        return out;
    }
};

// The user's name, home and groups, as a login gives them; false when the
// password database does not know the user.
bool UserOf(uid_t uid, gid_t gid, Launch* launch, std::string* error) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        *error = "user " + std::to_string(uid) + " is not in the password database";
        return false;
    }
    const std::string name = found->pw_name ? found->pw_name : "";
    int count = 32;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    while (::getgrouplist(name.c_str(), gid, groups.data(), &count) < 0) groups.resize(static_cast<size_t>(count));
    groups.resize(static_cast<size_t>(count));
    launch->asUser = true;
    launch->uid = uid;
    launch->gid = gid;
    launch->groups = groups;
    launch->env = {"HOME=" + std::string(found->pw_dir ? found->pw_dir : "/"), "USER=" + name, "LOGNAME=" + name,
                   "PATH=/usr/local/bin:/usr/bin:/bin"};
    return true;
}

class HelperCaptureBackend final : public AudioCaptureBackend {
public:
    explicit HelperCaptureBackend(CaptureHelperOptions options)
        : m_options(std::move(options)), m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          m_message(kMaxMessageBytes + 1) {
        if (m_options.program.empty()) m_options.program = plat::ProgramDir() + "/LiroCaptureHelper";
    }
    ~HelperCaptureBackend() override {
        Disconnect();
        ReapStrays();
        if (m_wakeFd >= 0) ::close(m_wakeFd);
    }

    bool Connect(AudioCaptureEvents& events, const SoundServer& server, std::string* error) override {
        Disconnect();
        if (m_interrupted.load()) return false;
        plat::Clock& clock = plat::GetClock();
        if (m_pauseMs) {
            const uint32_t since = clock.TickMs() - m_endedTick;
            if (since < m_pauseMs) {
                *error = "the capture helper failed; it starts again in " + std::to_string(m_pauseMs - since) + " ms";
                return false;
            }
            m_pauseMs = 0;
        }
        if (!Spawn(server, error)) return false;
        Header h;
        std::string_view text;
        const Got got = Receive(m_options.serverTimeoutMs + kAnswerGraceMs, false, &h, &text, error);
        if (got == Got::Message && h.type == kConnected) {
            m_defaultSink = std::string(text);
            m_events = &events;
            return true;
        }
        if (got == Got::Interrupted || (got == Got::Message && h.type == kConnectFailed)) {
            if (got == Got::Message) {
                *error = LogSafe(std::string(text));
                // A helper that cannot connect is tried again after the
                // back-off, as one that fails otherwise.
                m_lost = true;
            }
            Disconnect();
            return false;
        }
        if (got == Got::Message) *error = Garbage("a message out of turn (kind " + std::to_string(h.type) + ")");
        Lose();
        m_lostUnseen = false;  // never connected
        if (got == Got::Ended) *error += " (" + m_endText + ")";
        return false;
    }

    void Disconnect() override {
        ReapStrays();
        if (m_pid > 0) {
            // The helper ends once its socket is closed. The user may hold
            // up a helper of theirs, but not its end: SIGKILL ends it
            // whatever it does.
            if (m_socket >= 0) ::close(m_socket);
            m_socket = -1;
            int status = 0;
            if (::kill(m_pid, SIGKILL) == 0 || errno == ESRCH) {
                if (!AwaitEnd(m_pid, kKilledWaitMs, &status)) {
                    // Killed, it is held by a tracer of the user's, which
                    // alone is told of its end until it lets go.
                    m_strayLog.Tell("AudioCapture: the capture helper (process " + std::to_string(m_pid) +
                                    ") does not go although it was killed; it is left behind and reaped once "
                                    "it has gone");
                    m_strays.push_back(m_pid);
                }
            } else {
                const int why = errno;
                if (!AwaitEnd(m_pid, kUnkillableWaitMs, &status)) {
                    // Its parent-death signal ends it with the service at
                    // the latest; it is reaped when it has ended.
                    m_strayLog.Tell("AudioCapture: cannot end the capture helper (process " + std::to_string(m_pid) +
                                    "): " + std::strerror(why) + "; it is left to end on its own");
                    m_strays.push_back(m_pid);
                }
            }
            m_pid = -1;
            if (m_lost) {
                const uint32_t ran = plat::GetClock().TickMs() - m_startedTick;
                m_failures = ran >= m_options.steadyMs ? 1 : m_failures + 1;
                m_pauseMs = m_options.firstPauseMs;
                for (uint32_t i = 1; i < m_failures && m_pauseMs < m_options.maxPauseMs; ++i) m_pauseMs *= 2;
                m_pauseMs = std::min(m_pauseMs, m_options.maxPauseMs);
                m_endedTick = plat::GetClock().TickMs();
                m_endText = EndText(status);
            }
        }
        if (m_socket >= 0) ::close(m_socket);
        m_socket = -1;
        if (m_stderr >= 0) {
            ReadStderr();
            if (m_stderr >= 0) ::close(m_stderr);
        }
        m_stderr = -1;
        m_stderrLine.clear();
        m_lost = false;
        m_streamOpen = false;
        m_gatherMs = 0;
        m_events = nullptr;
        m_defaultSink.clear();
    }

    std::string DefaultSink() override { return m_defaultSink; }

    bool OpenStream(const std::string& sink) override {
        if (m_socket < 0 || m_interrupted.load()) return false;
        m_streamOpen = false;
        m_streamTick = plat::GetClock().TickMs();
        m_deliverTick = m_streamTick;
        m_deliverCredit = kJitterFrames;
        m_gatherMs = 0;
        if (!Send(kOpen, 0, 0, sink)) return LoseOnSend();
        // Looking the output up and starting the stream are two waits of
        // the helper.
        const uint32_t limit = 2 * m_options.serverTimeoutMs + kAnswerGraceMs;
        const uint32_t start = plat::GetClock().TickMs();
        for (;;) {
            const uint32_t passed = plat::GetClock().TickMs() - start;
            Header h;
            std::string_view text;
            std::string error;
            const Got got = Receive(passed >= limit ? 0 : limit - passed, false, &h, &text, &error);
            if (got == Got::Interrupted) return false;
            if (got != Got::Message) return Report(error), Lose(), false;
            if (h.type == kOpened) return m_streamOpen = h.a == 1;
            if (!Dispatch(h, text)) return false;
        }
    }

    void CloseStream() override {
        m_streamOpen = false;
        m_gatherMs = 0;
        if (m_socket >= 0 && !Send(kClose, 0, 0, {})) LoseOnSend();
    }

    PumpResult Pump(uint32_t timeoutMs, PumpWait wait) override {
        if (m_interrupted.load()) return PumpResult::Ok;
        if (m_lostUnseen) {
            m_lostUnseen = false;
            return PumpResult::ConnectionLost;
        }
        if (m_socket < 0) {
            m_idleWake.Wait(timeoutMs);
            m_woken.store(false);
            return PumpResult::Ok;
        }
        if (!TellGather(timeoutMs, wait)) {
            m_lostUnseen = false;
            return PumpResult::ConnectionLost;
        }
        // While the helper gathers, its next message is what this pump waits
        // for, however little the owner still wants, and though it comes a
        // little after its time.
        const uint32_t limit = m_gatherMs ? std::max(timeoutMs, 2 * m_gatherMs) : timeoutMs;
        m_result = PumpResult::Ok;
        for (uint32_t waitMs = limit;; waitMs = 0) {
            Header h;
            std::string_view text;
            std::string error;
            const Got got = Receive(waitMs, true, &h, &text, &error);
            if (got == Got::Interrupted || got == Got::Woken) break;
            if (got == Got::Silent) {
                // Nothing (more) for now; a helper that has not been heard
                // for long is of no more use.
                const uint32_t quiet = plat::GetClock().TickMs() - m_heardTick;
                if (quiet < kHeartbeatMs + kAnswerGraceMs) break;
                Report("the capture helper has not answered for " + std::to_string(quiet) + " ms");
                Lose();
                m_lostUnseen = false;
                return PumpResult::ConnectionLost;
            }
            if (got != Got::Message) {
                Report(error);
                Lose();
                m_lostUnseen = false;
                return PumpResult::ConnectionLost;
            }
            if (!Dispatch(h, text)) {
                m_lostUnseen = false;
                return PumpResult::ConnectionLost;
            }
            // A round's end is the helper's last message until its next
            // round.
            if (h.type == kPumped) break;
        }
        if (m_lostUnseen) {
            m_lostUnseen = false;
            return PumpResult::ConnectionLost;
        }
        if (m_result == PumpResult::StreamEnded) m_streamOpen = false;
        return m_result;
    }

    void Interrupt() override {
        m_interrupted.store(true);
        m_idleWake.Set();
        Poke();
    }

    void ClearInterrupt() override {
        m_interrupted.store(false);
        m_idleWake.Reset();
        uint64_t n;
        while (::read(m_wakeFd, &n, sizeof n) > 0) {
        }
    }

    void Wake() override {
        m_woken.store(true);
        m_idleWake.Set();
        Poke();
    }

private:
    enum class Got { Message, Ended, Garbage, Silent, Interrupted, Woken };

    // Waits at most limitMs of the clock for a helper to end, and reaps
    // it; true once it is reaped. A helper that has ended but is not ours
    // to reap is held by a tracer, which alone hears of its end until it
    // lets go: no wait brings it sooner.
    static bool AwaitEnd(pid_t pid, uint32_t limitMs, int* status) {
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        plat::Clock& clock = plat::GetClock();
        const uint32_t start = clock.TickMs();
        auto reaped = [&] {
            pid_t r;
            while ((r = ::waitpid(pid, status, WNOHANG)) < 0 && errno == EINTR) {
            }
            return r == pid || (r < 0 && errno == ECHILD);
        };
        bool done = reaped();
        for (uint32_t passed = 0; !done && passed < limitMs; passed = clock.TickMs() - start) {
            const uint32_t slice = std::min<uint32_t>(limitMs - passed, kPollSliceMs);
            if (pidfd < 0) {
                clock.SleepMs(std::min(slice, kUnkillablePollMs));
                done = reaped();
                continue;
            }
            pollfd fd{pidfd, POLLIN, 0};
            const bool ended = ::poll(&fd, 1, static_cast<int>(slice)) > 0 && (fd.revents & POLLIN);
            done = reaped();
            if (ended) break;
        }
        if (pidfd >= 0) ::close(pidfd);
        return done;
    }

    // Helpers left behind that have gone since.
    void ReapStrays() {
        std::erase_if(m_strays, [](pid_t pid) {
            int status;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            return r == pid || (r < 0 && errno == ECHILD);
        });
        if (m_strays.empty()) m_strayLog.Forget();
    }

    void Poke() {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    }

    bool Spawn(const SoundServer& server, std::string* error) {
        Launch launch;
        if (server.uid && !UserOf(*server.uid, server.gid, &launch, error)) return false;
        launch.args = {"LiroCaptureHelper", "--timeout-ms", std::to_string(m_options.serverTimeoutMs)};
        if (!server.address.empty()) launch.args.insert(launch.args.end(), {"--server", server.address});
        if (!server.cookieFile.empty()) launch.args.insert(launch.args.end(), {"--cookie", server.cookieFile});
        if (launch.asUser) {
            const std::string runtime = RuntimeFolderOf(server.address);
            if (!runtime.empty()) launch.env.push_back("XDG_RUNTIME_DIR=" + runtime);
        } else {
            // The service's own server: its own environment names it.
            for (char** e = environ; *e; ++e) launch.env.emplace_back(*e);
        }
        std::vector<char*> argv = launch.Pointers(launch.args);
        std::vector<char*> envp = launch.Pointers(launch.env);

        std::string why;
        const int program = plat::OpenTrustedFile(m_options.program, &why);
        if (program < 0) {
            *error = "cannot start the capture helper: " + why;
            return false;
        }
        int pair[2], err[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
            *error = std::string("cannot start the capture helper: ") + std::strerror(errno);
            ::close(program);
            return false;
        }
        if (::pipe2(err, O_CLOEXEC) != 0) {
            *error = std::string("cannot start the capture helper: ") + std::strerror(errno);
            ::close(program);
            ::close(pair[0]);
            ::close(pair[1]);
            return false;
        }
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) RunChild(launch, argv.data(), envp.data(), program, pair[1], err[1], parent);
        const int forkErrno = errno;
        ::close(program);
        ::close(pair[1]);
        ::close(err[1]);
        if (pid < 0) {
            ::close(pair[0]);
            ::close(err[0]);
            *error = std::string("cannot start the capture helper: ") + std::strerror(forkErrno);
            return false;
        }
        ::fcntl(err[0], F_SETFL, O_NONBLOCK);
        m_pid = pid;
        m_socket = pair[0];
        m_stderr = err[0];
        m_stderrBytes = 0;
        m_startedTick = plat::GetClock().TickMs();
        m_heardTick = m_startedTick;
        m_readTick = m_startedTick;
        m_readCredit = kReadBurstFrames;
        m_deliverTick = m_startedTick;
        m_deliverCredit = kJitterFrames;
        return true;
    }

    // The forked child: only async-signal-safe calls. Never returns.
    [[noreturn]] static void RunChild(const Launch& launch, char* const* argv, char* const* envp, int program,
                                      int socket, int err, pid_t parent) {
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        // Out of the way of the places they go to, then into them; nothing
        // else of the service's stays open.
        const int p = ::fcntl(program, F_DUPFD, 10), s = ::fcntl(socket, F_DUPFD, 10), e = ::fcntl(err, F_DUPFD, 10);
        const int null = ::open("/dev/null", O_RDWR);
        if (p < 0 || s < 0 || e < 0 || null < 0) ::_exit(126);
        if (::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(e, 2) < 0 || ::dup2(s, kHelperSocketFd) < 0 ||
            ::dup2(p, 4) < 0)
            ::_exit(126);
        ::close_range(5, ~0U, 0);
        ::fcntl(4, F_SETFD, FD_CLOEXEC);
        if (launch.asUser) {
            // For good: real, effective and saved ids, and the groups, in
            // this order (without root's uid the groups stay as they are).
            if (::syscall(SYS_setgroups, launch.groups.size(), launch.groups.data()) != 0 ||
                ::syscall(SYS_setresgid, launch.gid, launch.gid, launch.gid) != 0 ||
                ::syscall(SYS_setresuid, launch.uid, launch.uid, launch.uid) != 0)
                ::_exit(126);
            uid_t r, ef, sv;
            if (::getresuid(&r, &ef, &sv) != 0 || r != launch.uid || ef != launch.uid || sv != launch.uid)
                ::_exit(126);
            // No process of the user's comes from the helper: none would
            // end with it, and one it made the service's child
            // (CLONE_PARENT) would stay with the service. Lowered after the
            // change of ids, which counts the user's processes against the
            // limit of the moment, and for good: raising it again takes a
            // right that the user lacks.
            const rlimit none{0, 0};
            if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(126);
        }
        if (::chdir("/") != 0) ::_exit(126);
        // After the change of ids, which clears it; the forking thread is
        // the capture thread, which ends only after it has ended the helper.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(0);
        plat::ExecTrusted(4, argv, envp);
        ::_exit(127);
    }

    // Tells the helper the owner's blocks while the stream runs: as long as
    // the owner waits for its first, and longer when it waits longer for a
    // later one (the first may be short of a block), the next due when the
    // owner waits for it; nothing without an owner that gathers. False when
    // the helper is lost.
    bool TellGather(uint32_t timeoutMs, PumpWait wait) {
        if (!m_streamOpen) return true;
        uint32_t gatherMs = 0;
        if (wait == PumpWait::Gather) gatherMs = std::clamp<uint32_t>(std::max(timeoutMs, m_gatherMs), 1, kMaxGatherMs);
        if (gatherMs == m_gatherMs) return true;
        m_gatherMs = gatherMs;
        return Send(kGather, std::min(timeoutMs, gatherMs), gatherMs, {}) || LoseOnSend();
    }

    bool Send(uint32_t type, uint32_t a, uint32_t b, const std::string& payload) {
        std::vector<uint8_t> message(sizeof(Header) + payload.size());
        const Header h{type, a, b};
        std::memcpy(message.data(), &h, sizeof h);
        std::memcpy(message.data() + sizeof h, payload.data(), payload.size());
        // A helper that takes nothing (one that its user holds) fills its
        // socket: that is the end of it, never a wait.
        ssize_t n;
        while ((n = ::send(m_socket, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT)) < 0 &&
               errno == EINTR) {
        }
        return n == static_cast<ssize_t>(message.size());
    }

    // Milliseconds of the clock until the helper may be read from again; 0
    // when it may now.
    uint32_t ReadPauseMs() {
        const uint32_t now = plat::GetClock().TickMs();
        m_readCredit = std::min<int64_t>(kReadBurstFrames,
                                         m_readCredit + static_cast<int64_t>(now - m_readTick) * kReadFramesPerMs);
        m_readTick = now;
        if (m_readCredit > 0) return 0;
        return static_cast<uint32_t>(-m_readCredit / kReadFramesPerMs) + 1;
    }

    // How many of a message's frames are handed on; the rest are dropped,
    // said once.
    uint32_t Deliverable(uint32_t frames) {
        const uint32_t now = plat::GetClock().TickMs();
        m_deliverCredit = static_cast<uint32_t>(std::min<uint64_t>(
            kJitterFrames, m_deliverCredit + static_cast<uint64_t>(now - m_deliverTick) * kFramesPerMs));
        m_deliverTick = now;
        const uint32_t take = std::min(frames, m_deliverCredit);
        m_deliverCredit -= take;
        if (take < frames)
            m_dropLog.Tell("AudioCapture: the capture helper sends more than the stream's " +
                           std::to_string(AudioCapture::kSampleRate) + " frames a second; what goes beyond is dropped");
        return take;
    }

    // Waits at most limitMs of the clock for one well-formed message of the
    // helper; its payload stays in the receive buffer until the next.
    Got Receive(uint32_t limitMs, bool wakeable, Header* h, std::string_view* text, std::string* error) {
        plat::Clock& clock = plat::GetClock();
        const uint32_t start = clock.TickMs();
        // A wait looks at the socket once the poll says that it can; a look
        // at once only when there is no time to wait.
        for (bool look = limitMs == 0;; look = true) {
            if (m_interrupted.load()) return Got::Interrupted;
            if (wakeable && m_woken.exchange(false)) return Got::Woken;
            // A helper that has sent more than a stream does waits, unread.
            const uint32_t pause = ReadPauseMs();
            if (look && pause == 0) {
                const ssize_t n = ::recv(m_socket, m_message.data(), m_message.size(), MSG_DONTWAIT | MSG_TRUNC);
                if (n == 0) {
                    ReadStderr();
                    *error = "the capture helper ended";
                    return Got::Ended;
                }
                if (n > 0) {
                    m_heardTick = clock.TickMs();
                    const size_t frames = static_cast<size_t>(n) > sizeof(Header) ? (n - sizeof(Header)) / 4 : 0;
                    m_readCredit -= static_cast<int64_t>(frames) + kMessageCostFrames;
                    return Parse(static_cast<size_t>(n), h, text, error);
                }
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    *error = std::string("the capture helper's socket failed: ") + std::strerror(errno);
                    return Got::Ended;
                }
            }
            const uint32_t passed = clock.TickMs() - start;
            if (passed >= limitMs) {
                *error = "the capture helper has not answered for " + std::to_string(passed) + " ms";
                return Got::Silent;
            }
            pollfd fds[3] = {{pause ? -1 : m_socket, POLLIN, 0}, {m_wakeFd, POLLIN, 0}, {m_stderr, POLLIN, 0}};
            const int slice =
                static_cast<int>(std::min<uint32_t>({limitMs - passed, kPollSliceMs, pause ? pause : kPollSliceMs}));
            if (::poll(fds, m_stderr >= 0 ? 3 : 2, slice) < 0 && errno != EINTR) {
                *error = std::string("cannot wait for the capture helper: ") + std::strerror(errno);
                return Got::Ended;
            }
            if (fds[1].revents & POLLIN) {
                uint64_t count;
                [[maybe_unused]] ssize_t r = ::read(m_wakeFd, &count, sizeof count);
            }
            if (m_stderr >= 0 && fds[2].revents) ReadStderr();
        }
    }

    Got Parse(size_t n, Header* h, std::string_view* text, std::string* error) {
        if (n < sizeof(Header) || n > kMaxMessageBytes) {
            *error = Garbage(std::to_string(n) + " bytes that are no message");
            return Got::Garbage;
        }
        std::memcpy(h, m_message.data(), sizeof *h);
        const size_t payload = n - sizeof(Header);
        bool ok = false;
        switch (h->type) {
        case kConnected:
        case kConnectFailed:
        case kDefaultChanged:
            ok = payload <= kMaxTextBytes;
            break;
        case kPacket:
            ok = h->a > 0 && payload == static_cast<size_t>(h->a) * 4 && (h->b & ~kCapturePacketSilent) == 0;
            break;
        case kPumped:
            ok = h->a <= static_cast<uint32_t>(PumpResult::ConnectionLost) && payload % 4 == 0 &&
                 (h->b & ~kCapturePacketSilent) == 0;
            break;
        case kOpened:
            ok = h->a <= 1 && payload == 0;
            break;
        default:
            break;
        }
        if (!ok) {
            *error = Garbage("a malformed message (kind " + std::to_string(h->type) + ", " + std::to_string(n) +
                             " bytes)");
            return Got::Garbage;
        }
        *text = std::string_view(reinterpret_cast<const char*>(m_message.data()) + sizeof(Header), payload);
        return Got::Message;
    }

    std::string Garbage(const std::string& what) {
        return "the capture helper sent " + what + "; its capture is taken as silence";
    }

    // Hands on what came during a pump or a stream's start; false (the
    // helper lost) for a message out of turn.
    bool Dispatch(const Header& h, std::string_view text) {
        auto frames = [&] {
            if (text.empty() || !m_events) return;
            const uint32_t take = Deliverable(static_cast<uint32_t>(text.size() / 4));
            if (take == 0) return;
            // A helper that has streamed for a while may be reported again
            // when it fails.
            if (m_streamOpen && plat::GetClock().TickMs() - m_streamTick >= m_options.steadyMs) m_lossLog.Forget();
            m_events->OnBackendPacket(reinterpret_cast<const uint8_t*>(text.data()), take, h.b);
        };
        switch (h.type) {
        case kPacket:
            frames();
            return true;
        case kDefaultChanged:
            m_defaultSink = std::string(text);
            if (m_events) m_events->OnDefaultDeviceChanged(m_defaultSink);
            return true;
        case kPumped:
            frames();
            // A lost connection counts wherever it comes; a stream's end
            // only while the stream runs.
            if (static_cast<PumpResult>(h.a) == PumpResult::ConnectionLost) m_lostUnseen = true;
            if (static_cast<PumpResult>(h.a) == PumpResult::StreamEnded && m_streamOpen)
                m_result = PumpResult::StreamEnded;
            return true;
        default:
            break;
        }
        Report(Garbage("a message out of turn (kind " + std::to_string(h.type) + ")"));
        Lose();
        return false;
    }

    // Once for each cause, until a helper has streamed for a while.
    void Report(const std::string& why) { m_lossLog.Tell("AudioCapture: " + why); }

    // The helper is of no more use: it ends, and is started again after
    // the back-off.
    void Lose() {
        m_lost = true;
        Disconnect();
        m_lostUnseen = true;
    }

    bool LoseOnSend() {
        Report("the capture helper does not take what it is sent");
        Lose();
        return false;
    }

    // Logs each line of the helper's stderr the first time it comes; at
    // its end, closes it.
    void ReadStderr() {
        char buffer[4096];
        while (m_stderr >= 0) {
            const ssize_t n = ::read(m_stderr, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) {
                ReportLine();
                ::close(m_stderr);
                m_stderr = -1;
            }
            if (n <= 0) break;
            m_stderrBytes += static_cast<size_t>(n);
            if (m_stderrBytes > kMaxStderrBytes) {
                // Past what any helper has to say: the rest is not read.
                Report("the capture helper says more than " + std::to_string(kMaxStderrBytes) +
                       " bytes on its stderr; the rest is not read");
                ::close(m_stderr);
                m_stderr = -1;
                break;
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] == '\n' || m_stderrLine.size() >= kMaxLineBytes) {
                    ReportLine();
                    if (buffer[i] == '\n') continue;
                }
                m_stderrLine += buffer[i];
            }
        }
    }

    void ReportLine() {
        const std::string line = LogSafe(m_stderrLine);
        m_stderrLine.clear();
        // A helper that keeps saying new things is not heard beyond a few.
        if (line.empty() || m_reportedLines.count(line) || m_reportedLines.size() >= kMaxRememberedLines) return;
        m_reportedLines.insert(line);
        plat::LogPrintf("AudioCapture: the capture helper says: %s\n", line.c_str());
    }

    CaptureHelperOptions m_options;
    const int m_wakeFd;
    std::atomic<bool> m_interrupted{false};
    std::atomic<bool> m_woken{false};
    plat::AutoResetEvent m_idleWake;

    // Capture-thread state.
    pid_t m_pid = -1;
    std::vector<pid_t> m_strays;  // helpers that could not be ended
    int m_socket = -1;
    int m_stderr = -1;
    std::string m_stderrLine;
    size_t m_stderrBytes = 0;  // read of the helper's stderr
    std::set<std::string> m_reportedLines;
    std::vector<uint8_t> m_message;
    AudioCaptureEvents* m_events = nullptr;
    std::string m_defaultSink;
    bool m_streamOpen = false;  // the helper records
    uint32_t m_gatherMs = 0;    // what the helper was told to gather
    PumpResult m_result = PumpResult::Ok;  // of the pump in progress
    uint32_t m_heardTick = 0;   // the helper's last message
    uint32_t m_startedTick = 0;
    bool m_lost = false;        // the helper failed; its end starts the back-off
    bool m_lostUnseen = false;  // the next pump reports the lost connection
    CaptureLogGate m_lossLog{16, CaptureLogGate::Cause::TextButFigures};
    CaptureLogGate m_strayLog{1, CaptureLogGate::Cause::TextButFigures};
    uint32_t m_streamTick = 0;  // when the stream of the moment opened
    // The reads left to the helper, in frames, and when they were counted.
    int64_t m_readCredit = 0;
    uint32_t m_readTick = 0;
    // The frames left to hand on, and when they were counted.
    uint32_t m_deliverCredit = 0;
    uint32_t m_deliverTick = 0;
    CaptureLogGate m_dropLog;  // once for the service's life
    uint32_t m_failures = 0;    // helpers lost in a row
    uint32_t m_pauseMs = 0;     // before the next start, from m_endedTick
    uint32_t m_endedTick = 0;
    std::string m_endText;
};

}  // namespace

std::unique_ptr<AudioCaptureBackend> CreateHelperCaptureBackend(CaptureHelperOptions options) {
    return std::make_unique<HelperCaptureBackend>(std::move(options));
}
