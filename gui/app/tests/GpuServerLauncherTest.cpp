// The start of the graphics-card helper: by its full path in the program
// folder, only while its single-instance lock is free, and reaped when it
// ends. Each test has named objects of its own.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSignalSpy>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "GpuLink.h"
#include "GpuServerLauncher.h"
#include "ScopedObjectNamespace.h"
#include "TempDir.h"
#include "clock/Clock.h"
#include "log/Log.h"
#include "named/NamedMutex.h"

namespace fs = std::filesystem;

namespace {

// A program that notes the name it was started by, then ends.
const char kNotingProgram[] = "#!/bin/sh\necho \"$0\" > \"$(dirname \"$0\")/started\"\n";

void WriteProgram(const std::string& path, const std::string& text) {
    testsupport::WriteFile(path, text);
    fs::permissions(path, fs::perms::owner_all);
}

std::string ExeOf(pid_t pid) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

// Waits, a bounded real while, for something another process does.
template <class F>
bool Eventually(F done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        ::usleep(20 * 1000);
    }
    return done();
}

class GpuServerLauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A program of the same name on the search path, and in the
        // current folder, must never be the one that runs.
        WriteProgram(decoys.File(GpuServerLauncher::kProgramName),
                     "#!/bin/sh\ntouch \"" + decoys.File("decoy-ran") + "\"\n");
        const char* path = std::getenv("PATH");
        m_oldPath = path ? path : "";
        ::setenv("PATH", (decoys.Path() + ":" + m_oldPath).c_str(), 1);
        m_oldCwd = fs::current_path();
        fs::current_path(decoys.Path());
    }
    void TearDown() override {
        fs::current_path(m_oldCwd);
        ::setenv("PATH", m_oldPath.c_str(), 1);
        EXPECT_FALSE(fs::exists(decoys.File("decoy-ran")));
    }
    std::string ProgramPath() const { return programs.File(GpuServerLauncher::kProgramName); }

    testsupport::ScopedObjectNamespace names;
    testsupport::TempDir programs, decoys;
    plat::FakeClock clock;
    plat::ScopedClock scopedClock{clock};

private:
    std::string m_oldPath;
    fs::path m_oldCwd;
};

#ifdef LIRO_GPU_SERVER
TEST_F(GpuServerLauncherTest, TheHelperStartsOnceByItsFullPathAndIsReaped) {
    fs::copy_file(LIRO_GPU_SERVER, ProgramPath());
    GpuServerLauncher launcher(programs.Path());
    EXPECT_EQ(launcher.ProgramPath(), ProgramPath());
    ASSERT_FALSE(GpuServerLauncher::IsServerRunning());

    launcher.Start();
    const pid_t pid = launcher.ChildPid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ExeOf(pid), ProgramPath());
    // The pause while it comes up went by on the clock.
    EXPECT_EQ(clock.TotalSlept(), GpuServerLauncher::kStartWaitMs);
    // Until the helper has set its lock up, a probe waits for it, and that
    // wait runs on this test's clock: it is over only once the lock opens.
    ASSERT_TRUE(Eventually([] {
        plat::NamedMutex lock;
        return lock.Open(gpulink::kServerInstanceLock) && GpuServerLauncher::IsServerRunning();
    })) << "the helper took no lock";

    // While it holds its lock nothing starts and nothing waits.
    clock.ClearSleeps();
    GpuServerLauncher second(programs.Path());
    second.Start();
    EXPECT_EQ(second.ChildPid(), -1);
    launcher.Start();
    EXPECT_EQ(launcher.ChildPid(), pid);
    EXPECT_TRUE(clock.Sleeps().empty());

    // It ends: reaped, and the lock it left behind does not count.
    QSignalSpy ended(&launcher, &GpuServerLauncher::ServerEnded);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(launcher.ChildPid(), -1);
    errno = 0;
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_FALSE(GpuServerLauncher::IsServerRunning());
}
#endif

// A thread that holds the helper's lock until told to let go.
class LockHolder {
public:
    LockHolder()
        : m_thread([this] {
              plat::NamedMutex lock;
              const bool held = lock.CreateOrOpen(gpulink::kServerInstanceLock) &&
                                lock.Lock(0) == plat::WaitResult::Signalled;
              std::unique_lock<std::mutex> l(m_mutex);
              m_held = held;
              m_ready = true;
              m_changed.notify_all();
              m_changed.wait(l, [this] { return m_release; });
              if (held) lock.Unlock();
          }) {
        std::unique_lock<std::mutex> l(m_mutex);
        m_changed.wait(l, [this] { return m_ready; });
    }
    ~LockHolder() { Release(); }
    bool Held() const { return m_held; }
    void Release() {
        {
            std::lock_guard<std::mutex> l(m_mutex);
            m_release = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ready = false, m_held = false, m_release = false;
    std::thread m_thread;
};

TEST_F(GpuServerLauncherTest, AHeldLockStartsNothingAndWaitsForNothing) {
    WriteProgram(ProgramPath(), kNotingProgram);
    GpuServerLauncher launcher(programs.Path());
    {
        LockHolder holder;
        ASSERT_TRUE(holder.Held());
        EXPECT_TRUE(GpuServerLauncher::IsServerRunning());
        launcher.Start();
        EXPECT_EQ(launcher.ChildPid(), -1);
        EXPECT_TRUE(clock.Sleeps().empty());
    }
    // Let go: the next start runs the program of the program folder, which
    // ends at once and is reaped.
    QSignalSpy ended(&launcher, &GpuServerLauncher::ServerEnded);
    launcher.Start();
    ASSERT_TRUE(ended.count() == 1 || ended.wait(10000));
    EXPECT_EQ(launcher.ChildPid(), -1);
    ASSERT_EQ(ended.count(), 1);
    const int status = ended.at(0).at(0).toInt();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(testsupport::ReadFile(programs.File("started")), ProgramPath() + "\n");
}

TEST_F(GpuServerLauncherTest, AMissingProgramStartsNothing) {
    plat::CapturingLogSink log;
    GpuServerLauncher launcher(programs.Path());
    launcher.Start();
    EXPECT_EQ(launcher.ChildPid(), -1);
    EXPECT_TRUE(clock.Sleeps().empty());
    EXPECT_TRUE(log.Contains("not started"));
}

TEST_F(GpuServerLauncherTest, ALockOpenToOthersCountsAsHeld) {
    plat::NamedMutex foreign;
    ASSERT_TRUE(foreign.CreateOrOpen(gpulink::kServerInstanceLock, 0666));
    WriteProgram(ProgramPath(), kNotingProgram);
    GpuServerLauncher launcher(programs.Path());
    launcher.Start();
    EXPECT_EQ(launcher.ChildPid(), -1);
    EXPECT_FALSE(fs::exists(programs.File("started")));
}

}  // namespace
