#include "named/NamedMutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "ChildProcess.h"
#include "ScopedObjectNamespace.h"

namespace {

using plat::WaitResult;
using testsupport::ChildProcess;
using testsupport::Pipe;
using testsupport::ScopedObjectNamespace;

constexpr const char* kName = "Global\\TestMutex";
constexpr uint32_t kPatience = 30000;

class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(mutex.CreateOrOpen(kName)); }
    ScopedObjectNamespace scope;
    plat::NamedMutex mutex;
};

// A child that locks the mutex, says so, then unlocks when told (or never).
int HoldMutex(Pipe& locked, Pipe* release) {
    plat::NamedMutex m;
    if (!m.Open(kName) || m.Lock(kPatience) != WaitResult::Signalled) return 99;
    locked.Send();
    if (!release) for (;;) ::pause();
    release->Receive();
    return m.Unlock() ? 0 : 98;
}

TEST_F(NamedMutexTest, OtherProcessesWaitForTheOwner) {
    Pipe locked, release;
    ChildProcess owner([&] { return HoldMutex(locked, &release); });
    ASSERT_TRUE(locked.Receive());
    EXPECT_EQ(mutex.Lock(0), WaitResult::TimedOut);
    EXPECT_EQ(mutex.Lock(30), WaitResult::TimedOut);
    release.Send();
    EXPECT_EQ(mutex.Lock(kPatience), WaitResult::Signalled);
    EXPECT_EQ(owner.Wait(), 0);
    EXPECT_TRUE(mutex.Unlock());
}

TEST_F(NamedMutexTest, KilledOwnerLeavesItAbandonedButAcquired) {
    Pipe locked;
    ChildProcess owner([&] { return HoldMutex(locked, nullptr); });
    ASSERT_TRUE(locked.Receive());
    ChildProcess waiter([] {
        plat::NamedMutex m;
        if (!m.Open(kName)) return 99;
        WaitResult r = m.Lock(kPatience);
        // Owned now: a second process cannot have it too.
        ChildProcess third([] {
            plat::NamedMutex other;
            return other.Open(kName) ? static_cast<int>(other.Lock(0)) : 99;
        });
        if (third.Wait() != static_cast<int>(WaitResult::TimedOut)) return 97;
        return m.Unlock() ? static_cast<int>(r) : 98;
    });
    owner.Kill(SIGKILL);
    EXPECT_EQ(waiter.Wait(), static_cast<int>(WaitResult::Abandoned));
    // Handed on in a consistent state: plain locking from here on.
    EXPECT_EQ(mutex.Lock(0), WaitResult::Signalled);
    EXPECT_TRUE(mutex.Unlock());
}

TEST_F(NamedMutexTest, OwnerThreadMayLockAgainAndOnlyItMayUnlock) {
    EXPECT_EQ(mutex.Lock(0), WaitResult::Signalled);
    EXPECT_EQ(mutex.Lock(kPatience), WaitResult::Signalled);
    bool strangerUnlocked = true;
    WaitResult strangerLock = WaitResult::Error;
    std::thread stranger([&] {
        strangerUnlocked = mutex.Unlock();
        strangerLock = mutex.Lock(0);
    });
    stranger.join();
    EXPECT_FALSE(strangerUnlocked);
    EXPECT_EQ(strangerLock, WaitResult::TimedOut);
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_FALSE(mutex.Unlock()) << "unlocked once more than locked";
}

TEST_F(NamedMutexTest, ThreadEndingWhileOwningAbandonsIt) {
    std::thread owner([&] { EXPECT_EQ(mutex.Lock(0), WaitResult::Signalled); });
    owner.join();
    EXPECT_EQ(mutex.Lock(0), WaitResult::Abandoned);
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_EQ(mutex.Lock(0), WaitResult::Signalled);
    EXPECT_TRUE(mutex.Unlock());
}

// A program that holds its mutex for its whole life and ends normally (its
// handle closed on the way out, as a static's or a local's destructor does)
// leaves the mutex free for the next one, as a program that is killed does.
TEST_F(NamedMutexTest, AnOwnerThatClosesItsHandleAndEndsLeavesItFree) {
    static plat::NamedMutex kept;
    const struct {
        const char* how;
        int (*run)();
    } cases[] = {
        {"a local that goes out of scope",
         [] {
             plat::NamedMutex m;
             return m.CreateOrOpenAndLock(kName, 0) && m.Lock(0) == WaitResult::Signalled ? 0 : 99;
         }},
        {"a handle that is closed",
         [] {
             plat::NamedMutex m;
             if (!m.CreateOrOpenAndLock(kName, 0)) return 99;
             m.Close();
             return 0;
         }},
        {"a static destroyed at exit",
         [] {
             if (!kept.CreateOrOpenAndLock(kName, 0)) return 99;
             std::exit(0);
         }},
    };
    for (const auto& c : cases) {
        ChildProcess owner(c.run);
        ASSERT_EQ(owner.Wait(), 0) << c.how;
        const WaitResult r = mutex.Lock(0);
        EXPECT_EQ(r, WaitResult::Signalled) << c.how;
        if (r == WaitResult::Signalled || r == WaitResult::Abandoned) {
            EXPECT_TRUE(mutex.Unlock()) << c.how;
        }
    }
}

TEST_F(NamedMutexTest, ClosedHandleReportsErrors) {
    plat::NamedMutex closed;
    EXPECT_EQ(closed.Lock(0), WaitResult::Error);
    EXPECT_FALSE(closed.Unlock());
    plat::NamedMutex second;
    ASSERT_TRUE(second.CreateOrOpen(kName));
    EXPECT_TRUE(second.AlreadyExisted());
}

// Threads that take turns through one handle: each counts its hold off the
// handle while another may already have the mutex, which ThreadSanitizer
// sees when the count is not kept safe.
using NamedMutexThreads = NamedMutexTest;
TEST_F(NamedMutexThreads, ThreadsMayShareOneHandle) {
    constexpr int kTurns = 2000;
    auto turns = [&] {
        for (int i = 0; i < kTurns; ++i) {
            if (mutex.Lock(plat::kInfinite) != WaitResult::Signalled || !mutex.Unlock()) return false;
        }
        return true;
    };
    bool first = false;
    std::thread other([&] { first = turns(); });
    const bool second = turns();
    other.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

}  // namespace
