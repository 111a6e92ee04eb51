// The long run connects to its private bus thousands of times; a connect
// that fails (a busy daemon refuses one now and then) must leave nothing
// allocated, or the run ends with LeakSanitizer's report.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <sdbus-c++/sdbus-c++.h>

#include "PrivateBus.h"
#include "TempDir.h"

namespace {

TEST(PrivateBusConnections, AFailedConnectLeavesNothingAllocated) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "needs the AddressSanitizer build";
#else
    testsupport::TempDir root;
    testsupport::PrivateBus bus(root.Path());
    ASSERT_TRUE(bus.Running());
    // The socket goes: every connect fails.
    ASSERT_EQ(::unlink((bus.Folder() + "/bus").c_str()), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bus.OwnerPid("org.freedesktop.DBus"), -1);
    EXPECT_THROW(bus.Connect(), std::exception);
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

// A daemon binds its socket a moment before it listens on it: a connect
// in between is refused, so the bus is not yet running.
TEST(PrivateBusConnections, ASocketThatListensNotYetTakesNoConnection) {
    testsupport::TempDir dir;
    const std::string path = dir.File("socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_FALSE(testsupport::PrivateBus::Accepts(path));
    ASSERT_EQ(::listen(fd, 4), 0);
    EXPECT_TRUE(testsupport::PrivateBus::Accepts(path));
    ::close(fd);
}

}  // namespace
