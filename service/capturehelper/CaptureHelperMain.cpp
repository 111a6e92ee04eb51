// LiroCaptureHelper: the music capture's connection to a user's sound
// server, in a process that holds only that user's ids. The service starts
// it (already dropped to the user), and it connects, records and pumps as
// the service asks over descriptor 3, handing on what the server sends.
// Its own messages and libpulse's go to stderr, which the service reads.
//
//   LiroCaptureHelper [--server ADDRESS] [--cookie FILE] [--timeout-ms N]
//
// It ends when the service closes its end, and with a parent-death signal
// that the service set before it ran this program.
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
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

bool Send(uint32_t type, uint32_t a, uint32_t b, const void* payload, size_t bytes) {
    std::vector<uint8_t> message(sizeof(Header) + bytes);
    const Header h{type, a, b};
    std::memcpy(message.data(), &h, sizeof h);
    if (bytes) std::memcpy(message.data() + sizeof h, payload, bytes);
    ssize_t n;
    while ((n = ::send(kHelperSocketFd, message.data(), message.size(), MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(message.size());
}

bool SendText(uint32_t type, const std::string& text) { return Send(type, 0, 0, text.data(), text.size()); }

// What the server delivers during a pump, sent on as it came, or, while the
// service gathers frames for blocks, in as few messages as may be:
// consecutive pieces with the same flags go together.
class Forwarder final : public AudioCaptureEvents {
public:
    void SetJoining(bool join) { m_join = join; }
    void OnBackendPacket(const uint8_t* data, uint32_t frames, uint32_t flags) override {
        if (!m_join) Flush();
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
    // The answer to a pump, with the last frames it gathered: mostly the
    // only message of a pump, so that the service wakes once for it.
    bool Finish(AudioCaptureBackend::PumpResult result) {
        const bool sent = Send(kPumped, static_cast<uint32_t>(result), m_pending.empty() ? 0 : m_flags,
                               m_pending.data(), m_pending.size());
        m_pending.clear();
        return sent;
    }

private:
    uint32_t Frames() const { return static_cast<uint32_t>(m_pending.size() / 4); }

    std::vector<uint8_t> m_pending;
    uint32_t m_flags = 0;
    bool m_join = false;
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
    Forwarder forwarder;
    std::string error;
    if (!backend->Connect(forwarder, server, &error)) {
        SendText(kConnectFailed, error);
        return 1;
    }
    if (!SendText(kConnected, backend->DefaultSink())) return 0;

    std::vector<uint8_t> message(kMaxMessageBytes);
    for (;;) {
        const ssize_t n = ::recv(kHelperSocketFd, message.data(), message.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < static_cast<ssize_t>(sizeof(Header))) return 0;  // the service is gone, or talks nonsense
        Header h;
        std::memcpy(&h, message.data(), sizeof h);
        const std::string text(reinterpret_cast<const char*>(message.data()) + sizeof h, n - sizeof h);
        bool sent = true;
        switch (h.type) {
        case kOpen:
            sent = Send(kOpened, backend->OpenStream(text) ? 1 : 0, 0, nullptr, 0);
            break;
        case kClose:
            backend->CloseStream();
            break;
        case kPump: {
            const bool gather = h.b == static_cast<uint32_t>(AudioCaptureBackend::PumpWait::Gather);
            forwarder.SetJoining(gather);
            sent = forwarder.Finish(
                backend->Pump(h.a, gather ? AudioCaptureBackend::PumpWait::Gather : AudioCaptureBackend::PumpWait::Events));
            break;
        }
        default:
            return 3;
        }
        if (!sent) return 0;
    }
}
