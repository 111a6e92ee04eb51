// One desktop program per session: the lock in the session's runtime
// folder, held across processes and given back by the kernel when its
// holder dies.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "ScopedObjectNamespace.h"
#include "SingleInstance.h"
#include "TempDir.h"

namespace {

using State = SingleInstance::State;

// XDG_RUNTIME_DIR set to a folder of the test's own (or to what the test
// says) for the fixture's lifetime.
class RuntimeFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* previous = std::getenv("XDG_RUNTIME_DIR")) m_previous = std::make_unique<std::string>(previous);
        Set(folder.Path().c_str());
    }
    void TearDown() override {
        if (m_previous)
            ::setenv("XDG_RUNTIME_DIR", m_previous->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    static void Set(const char* value) {
        if (value)
            ::setenv("XDG_RUNTIME_DIR", value, 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    testsupport::ScopedObjectNamespace ns;
    testsupport::TempDir folder;

private:
    std::unique_ptr<std::string> m_previous;
};

TEST_F(RuntimeFolder, TheLockFileLivesInTheSessionsRuntimeFolder) {
    SingleInstance first;
    ASSERT_EQ(first.GetState(), State::First) << first.Message();
    EXPECT_EQ(first.Path(), folder.File("liro." + ns.Namespace() + SingleInstance::kName + ".lock"));
    struct stat st {};
    ASSERT_EQ(::stat(first.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RuntimeFolder, ASecondProcessFindsTheFirstRunningUntilItIsKilled) {
    testsupport::Pipe locked;
    testsupport::ChildProcess first([&] {
        SingleInstance instance;
        if (instance.GetState() != State::First) return 1;
        locked.Send();
        for (;;) ::pause();
    });
    ASSERT_TRUE(locked.Receive());

    {
        SingleInstance second;
        EXPECT_EQ(second.GetState(), State::AlreadyRunning);
        EXPECT_TRUE(second.Message().empty());
    }
    // A third process sees the same while the first still runs.
    testsupport::ChildProcess third([] { return SingleInstance().GetState() == State::AlreadyRunning ? 0 : 1; });
    EXPECT_EQ(third.Wait(), 0);

    first.Kill(SIGKILL);
    EXPECT_EQ(first.Wait(), 128 + SIGKILL);
    SingleInstance next;
    EXPECT_EQ(next.GetState(), State::First) << next.Message();
}

TEST_F(RuntimeFolder, AProgramThatTheFirstStartsDoesNotKeepTheLock) {
    testsupport::Pipe started;
    testsupport::ChildProcess first([&] {
        SingleInstance instance;
        if (instance.GetState() != State::First) return 1;
        // A program started by the first instance, still running after the
        // first has gone.
        // Until its exec the forked child still shares the lock's open
        // file; the exec closes it, and with it the write end of this pipe,
        // so the end of the pipe tells when the helper runs as itself.
        int exec_seen[2];
        if (::pipe2(exec_seen, O_CLOEXEC) != 0) return 2;
        const pid_t helper = ::fork();
        if (helper == 0) {
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(exec_seen[1]);
        char byte;
        while (::read(exec_seen[0], &byte, 1) < 0 && errno == EINTR) {
        }
        ::close(exec_seen[0]);
        testsupport::WriteFile(folder.File("helper.pid"), std::to_string(helper));
        started.Send();
        for (;;) ::pause();
    });
    ASSERT_TRUE(started.Receive());
    first.Kill(SIGKILL);
    first.Wait();
    SingleInstance next;
    EXPECT_EQ(next.GetState(), State::First) << next.Message();
    const pid_t helper = std::stoi(testsupport::ReadFile(folder.File("helper.pid")));
    ASSERT_EQ(::kill(helper, 0), 0) << "the started program should still run";
    ::kill(helper, SIGKILL);
}

TEST_F(RuntimeFolder, OneInstancePerNamespaceAndName) {
    SingleInstance first;
    ASSERT_EQ(first.GetState(), State::First);
    SingleInstance other("another-program");
    EXPECT_EQ(other.GetState(), State::First);
    testsupport::ChildProcess elsewhere([] {
        ::setenv("LIRO_OBJECT_NAMESPACE", "entry-test-elsewhere.", 1);
        return SingleInstance().GetState() == State::First ? 0 : 1;
    });
    EXPECT_EQ(elsewhere.Wait(), 0);
}

TEST_F(RuntimeFolder, WithoutAUsableRuntimeFolderThereIsAClearMessage) {
    testsupport::WriteFile(folder.File("file"), "");
    const std::string file = folder.File("file");
    const std::string missing = folder.File("missing");
    struct Case {
        const char* value;
        State state;
    } cases[] = {
        {nullptr, State::NoRuntimeFolder},       {"", State::NoRuntimeFolder},
        {"relative/run", State::NoRuntimeFolder}, {missing.c_str(), State::NoRuntimeFolder},
        {file.c_str(), State::NoRuntimeFolder},
    };
    for (const Case& c : cases) {
        Set(c.value);
        SingleInstance instance;
        EXPECT_EQ(instance.GetState(), c.state) << (c.value ? c.value : "(unset)");
        EXPECT_TRUE(instance.Path().empty());
        EXPECT_NE(instance.Message().find("XDG_RUNTIME_DIR"), std::string::npos) << instance.Message();
    }
}

}  // namespace
