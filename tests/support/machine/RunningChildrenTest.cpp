// The children of a test on a busy machine: processes start and end while
// they are listed (the files of one that has just gone give ESRCH), and the
// list holds every child that runs without failing on those that went.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "ChildProcess.h"

namespace {

TEST(RunningChildren, ListsTheChildThatRunsWhileOthersComeAndGo) {
    testsupport::ChildProcess stays([] {
        for (;;) ::pause();
        return 0;
    });
    std::atomic<bool> done{false};
    std::thread churn([&] {
        while (!done) {
            const pid_t pid = ::fork();
            if (pid == 0) ::_exit(0);
            if (pid > 0) ::waitpid(pid, nullptr, 0);
        }
    });
    int missed = 0;
    for (int i = 0; i < 300; ++i) {
        bool seen = false;
        for (const auto& [pid, program] : testsupport::RunningChildren(::getpid())) {
            seen = seen || pid == stays.Pid();
            EXPECT_FALSE(program.empty());
        }
        if (!seen) ++missed;
    }
    done = true;
    churn.join();
    EXPECT_EQ(missed, 0);
}

}  // namespace
