// A test that starts a daemon waits until the daemon takes a connection on
// its socket: the socket file is there from the daemon's bind on, before it
// listens, and a client that comes in between is refused.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ChildProcess.h"
#include "TempDir.h"

namespace {

TEST(SocketListens, OnlyOnceTheDaemonListens) {
    testsupport::TempDir dir;
    const std::string path = dir.File("socket");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_FALSE(testsupport::SocketListens(path)) << "no socket yet";
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_FALSE(testsupport::SocketListens(path)) << "bound, not listening";
    ASSERT_EQ(::listen(fd, 4), 0);
    EXPECT_TRUE(testsupport::SocketListens(path));
    ::close(fd);
    EXPECT_FALSE(testsupport::SocketListens(path)) << "the daemon is gone";
}

}  // namespace
