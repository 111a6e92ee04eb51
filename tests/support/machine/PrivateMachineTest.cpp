// The machine of a test's own: what a program run through
// liro_private_machine does as root to /etc and /run stays with it.
#include <grp.h>
#include <sched.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "ChildProcess.h"
#include "PrivateMachine.h"
#include "TempDir.h"

TEST(PrivateMachine, AGroupAFileInEtcAndAFolderInRunStayWithTheProgram) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, whose changes the machine of its own takes";
    // Where the wrapper cannot make a machine of its own, the group would
    // reach the machine itself.
    if (!testsupport::InPrivateMachine()) GTEST_SKIP() << "no right to mount here";
    const std::string probe = "liro-probe-" + std::to_string(::getpid());
    const std::string script = "/usr/sbin/groupadd --system " + probe + " && getent group " + probe +
                               " >/dev/null && touch /etc/" + probe + " && mkdir /run/" + probe + " && test -d /etc";
    testsupport::TempDir dir;
    const std::string out = dir.File("out");
    ASSERT_EQ(testsupport::RunProgram({testsupport::BuildDir() + "/tests/liro_private_machine", "/bin/sh", "-c", script},
                                      out),
              0)
        << testsupport::ReadFile(out);
    EXPECT_EQ(::getgrnam(probe.c_str()), nullptr);
    EXPECT_NE(::access(("/etc/" + probe).c_str(), F_OK), 0);
    EXPECT_NE(::access(("/run/" + probe).c_str(), F_OK), 0);
}

// The tests that change the machine as root run only where it is their own.
TEST(PrivateMachine, TheTestsRunInOne) {
    if (::geteuid() != 0) GTEST_SKIP() << "a user other than root runs on the machine itself";
    if (testsupport::InPrivateMachine()) return;
    // Not in one: right only where a mount namespace cannot be had at all.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(::unshare(CLONE_NEWNS) == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0) << "the test runs on the machine itself although it may have a machine of its own";
}
