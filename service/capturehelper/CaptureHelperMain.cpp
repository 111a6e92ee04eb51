// LiroCaptureHelper: the music capture's connection to a user's sound
// server, in a process that holds only that user's ids. The service starts
// it (already dropped to the user), and it connects and records as the
// service asks over descriptor 3, handing on what the server sends.
// Its own messages and libpulse's go to stderr, which the service reads.
//
//   LiroCaptureHelper [--server ADDRESS] [--cookie FILE] [--timeout-ms N]
//
// It ends when the service closes its end, and with a parent-death signal
// that the service set before it ran this program. It can start no process
// of its own (the service left it a process limit of none).
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AudioCaptureBackend.h"
#include "AudioCaptureHelperProtocol.h"

namespace {

using namespace capturehelper;

using SteadyClock = std::chrono::steady_clock;

// When the helper last sent the service anything.
SteadyClock::time_point g_lastSent = SteadyClock::now();

// The header and the payload go out as one message, from where they are.
bool Send(uint32_t type, uint32_t a, uint32_t b, const void* payload, size_t bytes) {
    g_lastSent = SteadyClock::now();
    Header h{type, a, b};
    iovec parts[2] = {{&h, sizeof h}, {const_cast<void*>(payload), bytes}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = bytes ? 2 : 1;
    ssize_t n;
    while ((n = ::sendmsg(kHelperSocketFd, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(sizeof h + bytes);
}

bool SendText(uint32_t type, const std::string& text) { return Send(type, 0, 0, text.data(), text.size()); }

// What the server delivers during a pump, sent on as it came, or, while the
// service gathers frames for blocks, in as few messages as may be:
// consecutive pieces with the same flags go together.
class Forwarder final : public AudioCaptureEvents {
public:
    void SetJoining(bool join) { m_join = join; }
    // The frames that complete the service's next block, counted from the
    // last round's end (0: none awaited).
    void SetWanted(uint64_t frames) { m_wanted = frames; }
    bool WantsMoreFrames() const override { return m_wanted == 0 || m_gathered < m_wanted; }
    void OnBackendPacket(const uint8_t* data, uint32_t frames, uint32_t flags) override {
        if (!m_join) Flush();
        m_gathered += frames;
        m_largest = std::max(m_largest, frames);
        while (frames > 0) {
            if (!m_pending.empty() && (flags != m_flags || Frames() == kMaxMessageFrames)) Flush();
            m_flags = flags;
            const uint32_t n = std::min(frames, kMaxMessageFrames - Frames());
            m_pending.insert(m_pending.end(), data, data + static_cast<size_t>(n) * 4);
            data += static_cast<size_t>(n) * 4;
            frames -= n;
        }
    }
    void OnDefaultDeviceChanged(const std::string& sink) override {
        Flush();
        SendText(kDefaultChanged, sink);
    }
    void Flush() {
        if (m_pending.empty()) return;
        Send(kPacket, Frames(), m_flags, m_pending.data(), m_pending.size());
        m_pending.clear();
    }
    bool Pending() const { return !m_pending.empty(); }
    // Frames since the last round's end.
    uint64_t Gathered() const { return m_gathered; }
    // The frames of the largest piece since the last round's end; 0 for
    // none.
    uint32_t LargestPiece() const { return m_largest; }
    // The end of a round of the main loop, with the last frames it
    // gathered: mostly the only message of a round, so that the service
    // wakes once for it.
    bool Finish(AudioCaptureBackend::PumpResult result) {
        const bool sent = Send(kPumped, static_cast<uint32_t>(result), m_pending.empty() ? 0 : m_flags,
                               m_pending.data(), m_pending.size());
        m_pending.clear();
        m_gathered = 0;
        m_largest = 0;
        return sent;
    }

private:
    uint32_t Frames() const { return static_cast<uint32_t>(m_pending.size() / 4); }

    std::vector<uint8_t> m_pending;
    uint32_t m_flags = 0;
    bool m_join = false;
    uint64_t m_wanted = 0;
    uint64_t m_gathered = 0;
    uint32_t m_largest = 0;
};

// Runs the server's main loop and does what the service says. While the
// stream records for a service that gathers blocks, the helper sleeps until
// the frames that complete the service's next block should be there (a
// message of the service ends the sleep), takes what the server sent
// meanwhile, waits in the server's loop for the last piece while it is
// missing, and sends them in one message; else it waits for the server's
// events and sends each piece as it comes.
class Runner {
public:
    Runner(AudioCaptureBackend& backend, Forwarder& forwarder) : m_backend(backend), m_forwarder(forwarder) {}

    // The helper's exit code once the service is gone.
    int Run() {
        for (;;) {
            if (m_lost) {
                // The connection is gone: the service ends the helper.
                if (!Take(-1)) return m_exitCode;
                continue;
            }
            if (m_streaming && m_gatherMs > 0) {
                const SteadyClock::time_point now = SteadyClock::now();
                if (now < m_due) {
                    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_due - now).count();
                    if (!Take(static_cast<int>(left))) return m_exitCode;
                    continue;
                }
                // When the helper meant to look.
                const SteadyClock::time_point planned = m_due;
                bool woken = false;  // by the server's piece
                m_forwarder.SetJoining(true);
                // Once the block is there, the server is asked for nothing
                // more: no look that would find nothing.
                m_forwarder.SetWanted(m_needFrames);
                AudioCaptureBackend::PumpResult result = m_backend.Pump(0, AudioCaptureBackend::PumpWait::Gather);
                if (m_forwarder.LargestPiece() != 0) m_piece = m_forwarder.LargestPiece();
                const uint64_t missing = m_needFrames - std::min(m_needFrames, m_forwarder.Gathered());
                const bool lastPiece = missing > 0 && missing <= m_piece;
                if (result == AudioCaptureBackend::PumpResult::Ok && lastPiece) {
                    // The piece with the block's end is late and comes
                    // soon: the helper waits for it in the server's loop
                    // and wakes as it comes, instead of looking again and
                    // again. A message of the service ends the wait too.
                    const uint64_t before = m_forwarder.Gathered();
                    result = m_backend.Pump(static_cast<uint32_t>(MsFor(missing) + m_gatherMs),
                                            AudioCaptureBackend::PumpWait::Events);
                    woken = true;
                    // What came at once: a burst of the server's.
                    m_burst = std::max(m_burst, m_forwarder.Gathered() - before);
                    const uint64_t heard = m_heard;
                    if (!Take(0)) return m_exitCode;
                    if (m_heard != heard) {
                        // The service said something meanwhile: what
                        // counts now is what it said.
                        m_forwarder.SetWanted(0);
                        continue;
                    }
                }
                m_forwarder.SetWanted(0);
                const uint64_t gathered = m_forwarder.Gathered();
                if (m_forwarder.LargestPiece() != 0) m_piece = m_forwarder.LargestPiece();
                if (result == AudioCaptureBackend::PumpResult::Ok && gathered < m_needFrames) {
                    // More than one piece missing come when they should;
                    // the last is waited for as it comes.
                    const uint64_t still = m_needFrames - gathered;
                    const uint64_t later = still > m_piece ? still - m_piece : 0;
                    m_due = SteadyClock::now() + std::chrono::milliseconds(MsFor(later));
                    continue;
                }
                // What went beyond the block counts for the next.
                const uint64_t block = FramesFor(m_gatherMs);
                const uint64_t beyond = gathered - std::min(gathered, m_needFrames);
                m_needFrames = block - beyond % block;
                // The server renders at the stream's rate and sends in
                // pieces or bursts of its own rhythm, which repeats with
                // the blocks: the next block's end comes a block's time
                // after this one's. That came now when the helper woke for
                // it, else about when the helper meant to look; taken a
                // little earlier each time, so that a rhythm that has
                // moved ends in a look too early and a wake for the piece,
                // which sets it right.
                SteadyClock::time_point came = woken ? SteadyClock::now() : planned - kLookAfter - kDrift;
                // Frames beyond the block's end past what one burst brings
                // with it came later: a look that late had missed the end
                // by at least their time.
                const uint64_t burst = std::max(m_burst, m_piece);
                if (!woken && beyond > burst) came = std::min(came, SteadyClock::now() - UsFor(beyond - burst));
                m_due = came + UsFor(beyond + m_needFrames) + kLookAfter;
                if (!EndRound(result)) return 0;
                continue;
            }
            m_forwarder.SetJoining(false);
            if (!EndRound(m_backend.Pump(kHeartbeatMs / 2, AudioCaptureBackend::PumpWait::Events))) return 0;
            if (!Take(0)) return m_exitCode;
        }
    }

private:
    // Sends the round's end when it brought frames or news, or when the
    // service has heard nothing for a while; false when the service is gone.
    bool EndRound(AudioCaptureBackend::PumpResult result) {
        using Result = AudioCaptureBackend::PumpResult;
        if (result == Result::ConnectionLost) {
            m_lost = true;
        } else if (result == Result::StreamEnded) {
            // Once for a stream; a stream not asked for ends nothing.
            if (!m_streaming) result = Result::Ok;
            m_streaming = false;
        }
        if (result == Result::Ok && !m_forwarder.Pending() &&
            SteadyClock::now() - g_lastSent < std::chrono::milliseconds(kHeartbeatMs / 2))
            return true;
        return m_forwarder.Finish(result);
    }

    // Does what the service says, waiting at most waitMs (-1: until it says
    // something) for the first message and taking all that came; false
    // when the service is gone or talks nonsense (m_exitCode then says
    // which).
    bool Take(int waitMs) {
        for (;;) {
            pollfd fd{kHelperSocketFd, POLLIN, 0};
            const int ready = ::poll(&fd, 1, waitMs);
            if (ready < 0 && errno == EINTR) return true;
            if (ready == 0) return true;
            waitMs = 0;
            const ssize_t n = ::recv(kHelperSocketFd, m_message.data(), m_message.size(), MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            m_exitCode = 0;
            if (n < static_cast<ssize_t>(sizeof(Header))) return false;  // the service is gone, or talks nonsense
            ++m_heard;
            Header h;
            std::memcpy(&h, m_message.data(), sizeof h);
            const std::string text(reinterpret_cast<const char*>(m_message.data()) + sizeof h, n - sizeof h);
            switch (h.type) {
            case kOpen:
                m_streaming = !m_lost && m_backend.OpenStream(text);
                m_gatherMs = 0;
                m_piece = 0;
                m_burst = 0;
                if (!Send(kOpened, m_streaming ? 1 : 0, 0, nullptr, 0)) return false;
                break;
            case kClose:
                m_backend.CloseStream();
                m_streaming = false;
                m_gatherMs = 0;
                break;
            case kGather:
                m_gatherMs = std::min(h.b, kMaxGatherMs);
                m_needFrames = FramesFor(std::min(h.a, m_gatherMs));
                m_due = SteadyClock::now() + std::chrono::milliseconds(std::min(h.a, m_gatherMs));
                break;
            default:
                m_exitCode = 3;
                return false;
            }
        }
    }

    static constexpr uint64_t kRate = 48000;
    // How long after the block's end should be there the helper looks (its
    // sleeps end up to a millisecond later still), and how much earlier it
    // takes a block's end each time it did not see it come.
    static constexpr std::chrono::microseconds kLookAfter{250};
    static constexpr std::chrono::microseconds kDrift{100};
    static uint64_t FramesFor(uint64_t ms) { return ms * kRate / 1000; }
    static std::chrono::microseconds UsFor(uint64_t frames) {
        return std::chrono::microseconds(frames * 1000000 / kRate);
    }
    static uint64_t MsFor(uint64_t frames) { return (frames * 1000 + kRate - 1) / kRate; }

    AudioCaptureBackend& m_backend;
    Forwarder& m_forwarder;
    uint64_t m_needFrames = 0;  // to the end of the service's next block
    uint64_t m_piece = 0;       // the frames of the server's pieces, as last seen
    uint64_t m_burst = 0;       // the most frames seen to come at once
    std::vector<uint8_t> m_message = std::vector<uint8_t>(kMaxMessageBytes);
    bool m_streaming = false;
    bool m_lost = false;
    uint32_t m_gatherMs = 0;
    SteadyClock::time_point m_due{};
    int m_exitCode = 0;
    uint64_t m_heard = 0;  // messages of the service taken
};

}  // namespace

// libpulse asks the kernel for the process id on every call into a stream,
// to notice a fork: a system call for every piece the server renders. The
// helper never forks, so it asks once.
extern "C" pid_t getpid() noexcept {
    static const pid_t pid = static_cast<pid_t>(::syscall(SYS_getpid));
    return pid;
}

int main(int argc, char** argv) {
    // First of all: the user whose ids it holds may neither trace it nor
    // read its memory. The service has dropped to those ids before it ran
    // this program, and a change of ids after it would clear this again.
    ::prctl(PR_SET_DUMPABLE, 0);
    SoundServer server;
    uint32_t timeoutMs = 5000;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--server")
            server.address = argv[i + 1];
        else if (option == "--cookie")
            server.cookieFile = argv[i + 1];
        else if (option == "--timeout-ms")
            timeoutMs = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    }
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(kHelperSocketFd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET) {
        ::dprintf(2, "LiroCaptureHelper: descriptor 3 is not the service's socket\n");
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<AudioCaptureBackend> backend = CreatePulseCaptureBackend(timeoutMs);
    // A message of the service ends the wait for the server.
    backend->WakeOnInput(kHelperSocketFd);
    Forwarder forwarder;
    std::string error;
    if (!backend->Connect(forwarder, server, &error)) {
        SendText(kConnectFailed, error);
        return 1;
    }
    if (!SendText(kConnected, backend->DefaultSink())) return 0;

    Runner runner(*backend, forwarder);
    return runner.Run();
}
