// The in-process capture connects to a server only as the user it runs as:
// another user's server is the capture helper's. Asked for one, it must
// neither read that user's cookie nor reach that user's socket under its
// own ids: a root process would read any file the user links there and
// hand it to a server the user runs. The connection runs in a child that
// has become nobody, asked for another user's server.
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
#include "SilentServer.h"
#include "TempDir.h"

namespace {

constexpr uid_t kOtherUser = 4242;

enum ChildResult { kFailedAsExpected = 0, kNotNobody = 10, kConnected, kOtherError };

TEST(PulseConnectAsUser, AnotherUsersServerFailsAtOnceWithoutReadingOrConnecting) {
    if (!testsupport::CanBecomeNobody()) GTEST_SKIP() << "needs root and the user nobody";
    testsupport::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string socketPath = dir.File("native");
    testsupport::SilentServer listening(socketPath);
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
        return error == "the sound server of user 4242 is not reached as user 65534" ? int(kFailedAsExpected)
                                                                                     : int(kOtherError);
    });
    EXPECT_EQ(child.Wait(), kFailedAsExpected);
    EXPECT_FALSE(listening.Accept()) << "connected to the user's socket";
    inotify_event event;
    EXPECT_LT(::read(watch, &event, sizeof event), 0) << "opened the user's cookie";
    ::close(watch);
}

}  // namespace
