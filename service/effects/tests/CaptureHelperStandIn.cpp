// A capture helper as its user may make it: speaks the helper's protocol on
// descriptor 3, and does what a test names, as fast as it can or as a real
// stream would. The service's test runs it from a script that stands where
// the helper would.
//
//   CaptureHelperStandIn stream [FLAG]       greets, records and sends 10 ms of
//                                            frames every 10 ms; once the file
//                                            FLAG is there (and it has streamed
//                                            a fifth of a second), garbage,
//                                            then nothing
//   CaptureHelperStandIn flood FRAMES COUNT  greets, records, and sends packets
//                                            of FRAMES frames without a pause,
//                                            writing how many went to COUNT
//   CaptureHelperStandIn chatter             greets with a long name full of
//                                            control characters, then names a
//                                            new default output without a pause
//   CaptureHelperStandIn refuse              says it cannot connect, in such a
//                                            name, and waits
//   CaptureHelperStandIn shout FLAG          greets, records, and writes to its
//                                            stderr without a pause until the
//                                            service stops reading it, then
//                                            makes the file FLAG and streams
//   CaptureHelperStandIn spawn N PIDS        starts N processes as children of
//                                            its parent (CLONE_PARENT) and one
//                                            that lingers as its own, writes the
//                                            ids of those that came to PIDS, then
//                                            streams
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "AudioCaptureHelperProtocol.h"

namespace {

using namespace capturehelper;

bool Send(uint32_t type, uint32_t a, uint32_t b, const std::string& payload, bool wait = true) {
    std::string message(sizeof(Header), '\0');
    const Header h{type, a, b};
    std::memcpy(message.data(), &h, sizeof h);
    message += payload;
    return ::send(kHelperSocketFd, message.data(), message.size(), MSG_NOSIGNAL | (wait ? 0 : MSG_DONTWAIT)) ==
           static_cast<ssize_t>(message.size());
}

// Answers what the service said meanwhile; false once it is gone. *opened
// goes true once the service has opened the stream.
bool Answer(bool* opened = nullptr) {
    std::vector<uint8_t> message(kMaxMessageBytes);
    for (;;) {
        const ssize_t n = ::recv(kHelperSocketFd, message.data(), message.size(), MSG_DONTWAIT);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (n < static_cast<ssize_t>(sizeof(Header))) return false;
        Header h;
        std::memcpy(&h, message.data(), sizeof h);
        if (h.type != kOpen) continue;
        if (!Send(kOpened, 1, 0, {})) return false;
        if (opened) *opened = true;
    }
}

// A name as a hostile helper gives it: a forged log line behind a newline,
// an escape sequence, and far more than any output's name.
std::string HostileName(int n) {
    return "liro" + std::to_string(n) + "\nLiroService: FORGED LINE as root\x1b[31m" + std::string(400, 'x');
}

std::string Frames(uint32_t frames) { return std::string(static_cast<size_t>(frames) * 4, '\x10'); }

// Once the stream is open (it may be already); garbage after a fifth of a
// second of it once the flag is there.
int Stream(const char* flag, bool opened = false) {
    const std::string block = Frames(480);
    for (int sent = 0;; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        if (!Answer(&opened)) return 0;
        if (!opened) continue;
        struct stat st;
        if (flag && sent >= 20 && ::stat(flag, &st) == 0) {
            ::send(kHelperSocketFd, "junk!", 5, MSG_NOSIGNAL);
            for (;;) ::pause();
        }
        if (!Send(kPumped, 0, 0, block, false) && errno != EAGAIN) return 0;
        ++sent;
    }
}

int Flood(uint32_t frames, const char* countFile) {
    const int count = ::open(countFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string packet = Frames(frames);
    for (uint64_t sent = 1;; ++sent) {
        if (!Answer() || !Send(kPacket, frames, 0, packet)) return 0;
        if (sent % 16 == 0 && count >= 0) {
            const std::string text = std::to_string(sent) + "\n";
            [[maybe_unused]] ssize_t w = ::pwrite(count, text.data(), text.size(), 0);
        }
    }
}

int Shout(const char* flag) {
    const std::string line = "LiroCaptureHelper: " + std::string(200, 'a') + "\n";
    bool opened = false;
    for (int n = 0;; ++n) {
        if (n % 64 == 0 && !Answer(&opened)) return 0;
        if (::write(2, line.data(), line.size()) < 0 && errno == EPIPE) break;
    }
    ::close(::open(flag, O_WRONLY | O_CREAT, 0644));
    return Stream(nullptr, opened);
}

int Spawn(int count, const char* pidFile) {
    std::string pids;
    for (int i = 0; i < count; ++i) {
        const long pid = ::syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
        if (pid == 0) ::_exit(0);
        if (pid > 0) pids += std::to_string(pid) + "\n";
    }
    const pid_t lingering = ::fork();
    if (lingering == 0) {
        for (;;) ::pause();
    }
    if (lingering > 0) pids += std::to_string(lingering) + "\n";
    const int out = ::open(pidFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) {
        [[maybe_unused]] ssize_t w = ::write(out, pids.data(), pids.size());
        ::close(out);
    }
    return Stream(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    ::signal(SIGPIPE, SIG_IGN);
    if (mode == "refuse") {
        Send(kConnectFailed, 0, 0, HostileName(0));
        for (;;) ::pause();
    }
    if (mode == "spawn" && argc > 3) {
        const int count = std::atoi(argv[2]);
        if (!Send(kConnected, 0, 0, "liro")) return 0;
        return Spawn(count, argv[3]);
    }
    if (!Send(kConnected, 0, 0, mode == "chatter" ? HostileName(0) : "liro")) return 0;
    if (mode == "stream") return Stream(argc > 2 ? argv[2] : nullptr);
    if (mode == "shout" && argc > 2) return Shout(argv[2]);
    if (mode == "flood" && argc > 3) return Flood(static_cast<uint32_t>(std::atoi(argv[2])), argv[3]);
    if (mode == "chatter") {
        for (int n = 1;; ++n) {
            if (!Answer() || !Send(kDefaultChanged, 0, 0, HostileName(n))) return 0;
        }
    }
    return 2;
}
