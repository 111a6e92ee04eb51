// The capture connects to a user's sound server as that user. When the
// thread cannot take the user's ids, it must neither read the user's
// cookie nor reach the user's socket under its own ids: a root service
// would read any file the user links there and hand it to a server the
// user runs. A process that is nobody cannot take another user's ids, so
// the connection runs in a child that has become nobody.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "AudioCaptureBackend.h"
#include "ChildProcess.h"
#include "TempDir.h"

namespace {

constexpr uid_t kOtherUser = 4242;

// A listening socket that anyone may connect to; nothing accepts.
class ListeningSocket {
public:
    explicit ListeningSocket(const std::string& path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        m_ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
               ::chmod(path.c_str(), 0777) == 0 && ::listen(m_fd, 8) == 0;
    }
    ~ListeningSocket() {
        if (m_fd >= 0) ::close(m_fd);
    }
    bool Ok() const { return m_ok; }
    // Whether a connection came, even one that has closed again.
    bool Connected() {
        const int fd = ::accept(m_fd, nullptr, nullptr);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }

private:
    int m_fd = -1;
    bool m_ok = false;
};

enum ChildResult { kFailedAsExpected = 0, kNotNobody = 10, kConnected, kOtherError };

TEST(PulseConnectAsUser, AFailedSwitchFailsAtOnceWithoutReadingOrConnecting) {
    if (!testsupport::CanBecomeNobody()) GTEST_SKIP() << "needs root and the user nobody";
    testsupport::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string socketPath = dir.File("native");
    ListeningSocket listening(socketPath);
    ASSERT_TRUE(listening.Ok()) << std::strerror(errno);
    const std::string cookie = dir.File("cookie");
    testsupport::WriteFile(cookie, std::string(256, 'c'));
    ASSERT_EQ(::chmod(cookie.c_str(), 0644), 0);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, cookie.c_str(), IN_OPEN), 0);

    testsupport::ChildProcess child([&] {
        if (!testsupport::BecomeNobody()) return int(kNotNobody);
        SoundServer server;
        server.address = "unix:" + socketPath;
        server.uid = kOtherUser;
        server.gid = kOtherUser;
        server.cookieFile = cookie;
        struct : AudioCaptureEvents {
            void OnBackendPacket(const uint8_t*, uint32_t, uint32_t) override {}
            void OnDefaultDeviceChanged(const std::string&) override {}
        } events;
        std::string error;
        if (CreatePulseCaptureBackend()->Connect(events, server, &error)) return int(kConnected);
        return error == "cannot act as user 4242: Operation not permitted" ? int(kFailedAsExpected)
                                                                            : int(kOtherError);
    });
    EXPECT_EQ(child.Wait(), kFailedAsExpected);
    EXPECT_FALSE(listening.Connected()) << "connected to the user's socket";
    inotify_event event;
    EXPECT_LT(::read(watch, &event, sizeof event), 0) << "opened the user's cookie";
    ::close(watch);
}

}  // namespace
