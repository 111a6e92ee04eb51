// The long run connects to its private bus thousands of times; a connect
// that fails (a busy daemon refuses one now and then) must leave nothing
// allocated, or the run ends with LeakSanitizer's report.
#include <gtest/gtest.h>
#include <unistd.h>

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

}  // namespace
