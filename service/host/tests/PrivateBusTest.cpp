// The private bus of a test: ready when made, however slowly its daemon
// comes up on a loaded machine. The long run connects to its private bus
// thousands of times; a connect that fails (a busy daemon refuses one now
// and then) must leave nothing allocated, or the run ends with
// LeakSanitizer's report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <sdbus-c++/sdbus-c++.h>

#include "PrivateBus.h"
#include "TempDir.h"

namespace {

// The dbus-daemon of PATH, found before a test puts its own in front.
std::string RealDaemon() {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string dir; std::getline(path, dir, ':');)
        if (!dir.empty() && ::access((dir + "/dbus-daemon").c_str(), X_OK) == 0) return dir + "/dbus-daemon";
    return {};
}

// A dbus-daemon in front of the real one on PATH that is slow to listen, as
// a loaded machine makes the real one: its socket is bound but refuses
// connections for a while before the real daemon takes its place.
class SlowDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string real = RealDaemon();
        if (real.empty()) GTEST_SKIP() << "no dbus-daemon";
        const std::string program = m_programs.File("dbus-daemon");
        testsupport::WriteFile(program,
                               "#!/bin/sh\n"
                               "config=${1#--config-file=}\n"
                               "socket=$(sed -n 's|.*<listen>unix:path=\\(.*\\)</listen>.*|\\1|p' \"$config\")\n"
                               "perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => "
                               "$ARGV[0]) or die \"$!\"; sleep 2' \"$socket\" || exit 1\n"
                               "exec " + real + " \"$@\"\n");
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
        m_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (m_programs.Path() + ":" + m_path).c_str(), 1);
    }
    void TearDown() override {
        if (!m_path.empty()) ::setenv("PATH", m_path.c_str(), 1);
    }

    testsupport::TempDir m_programs;
    std::string m_path;
};

TEST_F(SlowDaemon, TheBusIsReadyOnceItListens) {
    testsupport::TempDir root;
    testsupport::PrivateBus bus(root.Path());
    ASSERT_TRUE(bus.Running()) << testsupport::ReadFile(bus.Log());
    // At once, with no retry: the first connection of a test is served.
    EXPECT_GT(bus.OwnerPid("org.freedesktop.DBus"), 0) << testsupport::ReadFile(bus.Log());
    EXPECT_NO_THROW(bus.Connect());
}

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

}  // namespace
