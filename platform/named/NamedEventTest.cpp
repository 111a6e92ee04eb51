#include "named/NamedEvent.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "ScopedObjectNamespace.h"
#include "log/Log.h"
#include "named/ProcessIdentity.h"

namespace {

using plat::WaitResult;
using testsupport::ChildProcess;
using testsupport::Pipe;
using testsupport::ScopedObjectNamespace;

constexpr const char* kName = "Global\\TestEvent";
// Long enough never to run out in a sound run; the tests do not wait for it.
constexpr uint32_t kPatience = 30000;

int ExitCodeFor(WaitResult r) { return static_cast<int>(r); }

class NamedEventTest : public ::testing::Test {
protected:
    ScopedObjectNamespace scope;
};

TEST_F(NamedEventTest, InitialStateAndKindApplyOnlyWhenCreated) {
    plat::NamedEvent created;
    ASSERT_TRUE(created.CreateOrOpen(kName, false, true));
    EXPECT_FALSE(created.AlreadyExisted());
    EXPECT_FALSE(created.IsManualReset());

    // A later CreateOrOpen gets the existing event as it is.
    plat::NamedEvent opened;
    ASSERT_TRUE(opened.CreateOrOpen(kName, true, false));
    EXPECT_TRUE(opened.AlreadyExisted());
    EXPECT_FALSE(opened.IsManualReset());
    EXPECT_EQ(opened.Wait(0), WaitResult::Signalled);
    EXPECT_EQ(created.Wait(0), WaitResult::TimedOut);  // auto-reset: taken
}

TEST_F(NamedEventTest, AutoResetKeepsOnePendingSignalAcrossProcesses) {
    plat::NamedEvent event;
    ASSERT_TRUE(event.CreateOrOpen(kName, false, false));
    ChildProcess setter([] {
        plat::NamedEvent e;
        return e.Open(kName) && e.Set() && e.Set() ? 0 : 1;
    });
    ASSERT_EQ(setter.Wait(), 0);
    EXPECT_EQ(event.Wait(0), WaitResult::Signalled);
    EXPECT_EQ(event.Wait(0), WaitResult::TimedOut);
}

TEST_F(NamedEventTest, ResetClearsAndTimeOutsExpire) {
    plat::NamedEvent event;
    ASSERT_TRUE(event.CreateOrOpen(kName, true, true));
    EXPECT_EQ(event.Wait(0), WaitResult::Signalled);
    EXPECT_EQ(event.Wait(0), WaitResult::Signalled);  // manual: stays set
    EXPECT_TRUE(event.Reset());
    EXPECT_EQ(event.Wait(0), WaitResult::TimedOut);
    EXPECT_EQ(event.Wait(30), WaitResult::TimedOut);
}

TEST_F(NamedEventTest, SetReleasesAWaiterInAnotherProcess) {
    plat::NamedEvent event;
    ASSERT_TRUE(event.CreateOrOpen(kName, false, false));
    Pipe ready;
    ChildProcess waiter([&] {
        plat::NamedEvent e;
        if (!e.Open(kName)) return 99;
        if (e.Wait(0) != WaitResult::TimedOut) return 98;
        ready.Send();
        return ExitCodeFor(e.Wait(kPatience));
    });
    ASSERT_TRUE(ready.Receive());
    EXPECT_TRUE(event.Set());
    EXPECT_EQ(waiter.Wait(), ExitCodeFor(WaitResult::Signalled));
    EXPECT_EQ(event.Wait(0), WaitResult::TimedOut) << "the waiter took the signal";
}

TEST_F(NamedEventTest, ManualResetReleasesEveryWaitingProcess) {
    plat::NamedEvent event;
    ASSERT_TRUE(event.CreateOrOpen(kName, true, false));
    Pipe ready;
    std::vector<std::unique_ptr<ChildProcess>> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.push_back(std::make_unique<ChildProcess>([&] {
            plat::NamedEvent e;
            if (!e.Open(kName)) return 99;
            ready.Send();
            return ExitCodeFor(e.Wait(kPatience));
        }));
    for (size_t i = 0; i < waiters.size(); ++i) ASSERT_TRUE(ready.Receive());
    EXPECT_TRUE(event.Set());
    for (auto& w : waiters) EXPECT_EQ(w->Wait(), ExitCodeFor(WaitResult::Signalled));
    EXPECT_EQ(event.Wait(0), WaitResult::Signalled);
}

TEST_F(NamedEventTest, AutoResetHandsEachSignalToOneThread) {
    constexpr int kWaiters = 4;
    plat::NamedEvent event;
    ASSERT_TRUE(event.CreateOrOpen(kName, false, false));
    plat::AutoResetEvent returned;
    std::vector<std::thread> threads;
    std::vector<WaitResult> results(kWaiters, WaitResult::Error);
    for (int i = 0; i < kWaiters; ++i)
        threads.emplace_back([&, i] {
            plat::NamedEvent own;  // a handle of its own, as another module would have
            results[i] = own.Open(kName) ? own.Wait(kPatience) : WaitResult::Error;
            returned.Set();
        });
    // One Set, one waiter back, and so on: a Set that released two waiters,
    // or none, would show as a waiter left over or one too many.
    for (int i = 0; i < kWaiters; ++i) {
        EXPECT_TRUE(event.Set());
        ASSERT_TRUE(returned.Wait(plat::kInfinite));
    }
    for (auto& t : threads) t.join();
    for (auto r : results) EXPECT_EQ(r, WaitResult::Signalled);
    EXPECT_EQ(event.Wait(0), WaitResult::TimedOut);
}

// A Set that finds nobody asleep in the event makes no wake-up call; a
// waiter asleep in it is still woken by the next Set.
class NamedEventThreads : public NamedEventTest {};

TEST_F(NamedEventThreads, ASetWakesOnlyWhenSomeoneWaits) {
    plat::NamedEvent event;
    ASSERT_TRUE(event.CreateOrOpen(kName, false, false));
    const uint64_t before = plat::NamedEvent::WakeCount();
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(event.Set());
        EXPECT_EQ(event.Wait(0), WaitResult::Signalled);
    }
    EXPECT_EQ(plat::NamedEvent::WakeCount(), before);

    WaitResult result = WaitResult::Error;
    std::thread waiter([&] {
        plat::NamedEvent own;
        result = own.Open(kName) ? own.Wait(kPatience) : WaitResult::Error;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // most likely asleep by now
    EXPECT_TRUE(event.Set());
    waiter.join();
    EXPECT_EQ(result, WaitResult::Signalled);
    EXPECT_LE(plat::NamedEvent::WakeCount(), before + 1);
}

TEST_F(NamedEventTest, ClosedHandleReportsErrors) {
    plat::NamedEvent event;
    EXPECT_EQ(event.Wait(0), WaitResult::Error);
    EXPECT_FALSE(event.Set());
    EXPECT_FALSE(event.Reset());
    ASSERT_TRUE(event.CreateOrOpen(kName, false, true));
    plat::NamedEvent moved = std::move(event);
    EXPECT_FALSE(event.IsOpen());
    EXPECT_EQ(moved.Wait(0), WaitResult::Signalled);
    moved.Close();
    EXPECT_EQ(moved.Wait(0), WaitResult::Error);
}

// A child that takes the lock, says so, and then keeps it until killed (or,
// with release set, until told to let go).
int HoldLock(Pipe& taken, Pipe* release) {
    plat::NamedLockEvent lock;
    if (!lock.Open(kName)) return 99;
    if (lock.Take(kPatience) != WaitResult::Signalled) return 98;
    taken.Send();
    if (release) {
        release->Receive();
        return lock.Release() ? 0 : 97;
    }
    for (;;) ::pause();
}

class NamedLockEventTest : public NamedEventTest {
protected:
    void SetUp() override { ASSERT_TRUE(lock.CreateOrOpen(kName)); }
    plat::NamedLockEvent lock;
};

TEST_F(NamedLockEventTest, AnotherProcessWaitsWhileOneHoldsIt) {
    Pipe taken, release;
    ChildProcess holder([&] { return HoldLock(taken, &release); });
    ASSERT_TRUE(taken.Receive());
    EXPECT_EQ(lock.Take(0), WaitResult::TimedOut);
    EXPECT_EQ(lock.Take(30), WaitResult::TimedOut);
    release.Send();
    EXPECT_EQ(lock.Take(kPatience), WaitResult::Signalled);
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_EQ(lock.Take(0), WaitResult::TimedOut) << "held by this process now";
    EXPECT_TRUE(lock.Release());
    EXPECT_EQ(lock.Take(0), WaitResult::Signalled);
}

// A holder that keeps the lock past the bound costs one wait, not one per
// operation: the next bounded takes of this process, through any handle,
// only try, until one gets the lock again. (Waits for real: the bound is
// what is under test.)
TEST_F(NamedLockEventTest, AHolderThatKeepsItPastTheBoundCostsOneWait) {
    constexpr uint32_t kBoundMs = 300;
    using Clock = std::chrono::steady_clock;
    auto msSince = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
    };
    Pipe taken, release;
    ChildProcess holder([&] { return HoldLock(taken, &release); });
    ASSERT_TRUE(taken.Receive());
    plat::NamedLockEvent other;
    ASSERT_TRUE(other.Open(kName));

    plat::CapturingLogSink log;
    auto start = Clock::now();
    EXPECT_EQ(lock.TakeBounded(kBoundMs), WaitResult::TimedOut);
    EXPECT_GE(msSince(start), kBoundMs);
    start = Clock::now();
    for (int i = 0; i < 20; ++i) EXPECT_EQ((i % 2 ? lock : other).TakeBounded(kBoundMs), WaitResult::TimedOut);
    EXPECT_LT(msSince(start), kBoundMs) << "twenty more takes cost less than one bound";
    const auto lines = log.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("for more than 300 ms") != std::string::npos; }),
              1);

    release.Send();
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_EQ(other.TakeBounded(kBoundMs), WaitResult::Signalled);
    EXPECT_TRUE(log.Contains("free again"));
    // From now on a holder is waited for again.
    ChildProcess releaser([] {
        plat::NamedLockEvent l;
        if (!l.Open(kName)) return 1;
        ::usleep(50 * 1000);
        return l.Release() ? 0 : 2;
    });
    EXPECT_EQ(lock.TakeBounded(kPatience), WaitResult::Signalled);
    EXPECT_EQ(releaser.Wait(), 0);
    EXPECT_TRUE(lock.Release());
}

TEST_F(NamedLockEventTest, KilledHolderDoesNotBlockOthers) {
    Pipe taken;
    ChildProcess holder([&] { return HoldLock(taken, nullptr); });
    ASSERT_TRUE(taken.Receive());
    EXPECT_EQ(lock.Take(0), WaitResult::TimedOut);

    holder.Kill(SIGKILL);
    holder.WaitUntilEnded();  // a zombie still: its pid is not free yet
    plat::CapturingLogSink log;
    EXPECT_EQ(lock.Take(0), WaitResult::Signalled);
    EXPECT_TRUE(log.Contains("died holding it"));

    // The lock is now really this process's: others wait for it again.
    ChildProcess other([] {
        plat::NamedLockEvent l;
        return l.Open(kName) ? ExitCodeFor(l.Take(0)) : 99;
    });
    EXPECT_EQ(other.Wait(), ExitCodeFor(WaitResult::TimedOut));
    EXPECT_TRUE(lock.Release());
}

TEST_F(NamedLockEventTest, BlockedWaiterRecoversWhenTheHolderIsKilled) {
    Pipe taken, waiting, result;
    ChildProcess holder([&] { return HoldLock(taken, nullptr); });
    ASSERT_TRUE(taken.Receive());
    ChildProcess waiter([&]() -> int {
        plat::NamedLockEvent l;
        if (!l.Open(kName) || l.Take(0) != WaitResult::TimedOut) return 99;
        waiting.Send();
        result.Send(static_cast<char>(l.Take(kPatience)));
        for (;;) ::pause();  // keeps the lock
    });
    ASSERT_TRUE(waiting.Receive());
    holder.Kill(SIGKILL);
    EXPECT_EQ(holder.Wait(), 128 + SIGKILL);
    char got = -1;
    ASSERT_TRUE(result.Receive(&got));
    EXPECT_EQ(got, static_cast<char>(WaitResult::Signalled));
    EXPECT_EQ(lock.Take(0), WaitResult::TimedOut) << "the waiter took it over and holds it";
}

// Recovery replaces a release that never came; it must not add a signal to
// one that did.
TEST_F(NamedLockEventTest, ReleasedLockOfADeadTakerHoldsOneSignal) {
    Pipe taken;
    ChildProcess holder([&] { return HoldLock(taken, nullptr); });
    ASSERT_TRUE(taken.Receive());
    EXPECT_TRUE(lock.Release());  // released on the holder's behalf
    holder.Kill(SIGKILL);
    holder.Wait();
    EXPECT_EQ(lock.Take(0), WaitResult::Signalled);
    EXPECT_EQ(lock.Take(0), WaitResult::TimedOut);
}

TEST_F(NamedLockEventTest, PlainEventsKeepPlainSemantics) {
    Pipe taken;
    ChildProcess holder([&] {
        plat::NamedEvent e;
        if (!e.Open(kName) || e.Wait(kPatience) != WaitResult::Signalled) return 99;
        taken.Send();
        for (;;) ::pause();
    });
    ASSERT_TRUE(taken.Receive());
    holder.Kill(SIGKILL);
    holder.Wait();
    // Taken through a plain event: nobody recorded, nothing to recover.
    EXPECT_EQ(lock.Take(0), WaitResult::TimedOut);
    plat::NamedEvent plain;
    ASSERT_TRUE(plain.Open(kName));
    EXPECT_EQ(plain.Wait(0), WaitResult::TimedOut);
}

// --- a process killed in the middle of a take or a give --------------------

int g_stopAtStep = 0;
int g_stepsSeen = 0;
Pipe* g_stepReport = nullptr;

// Tells which step it is and stops the process there, at its
// g_stopAtStep-th step.
void StopAtStep(plat::LockStep step) {
    if (++g_stepsSeen != g_stopAtStep) return;
    g_stepReport->Send(static_cast<char>(step));
    ::raise(SIGSTOP);
}

// A child stops itself at one step of a take or a give and is killed
// there, at each step in turn and once after the last: every time the next
// taker has the lock at once, and has it alone.
TEST_F(NamedLockEventTest, AProcessKilledAtAnyStepOfATakeOrAGiveLeavesTheLockToTheNextTaker) {
    const struct {
        const char* name;
        bool takerDied;  // a holder was killed before the child came
        bool gives;      // the child takes the lock, and is stopped in its give
    } cases[] = {
        {"a take of the free lock", false, false},
        {"a take-over from a taker that died", true, false},
        {"a give", false, true},
    };
    for (const auto& c : cases) {
        bool through = false;
        int n = 1;
        for (; !through && n < 16; ++n) {
            SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(n));
            if (c.takerDied) {
                Pipe taken;
                ChildProcess holder([&] { return HoldLock(taken, nullptr); });
                ASSERT_TRUE(taken.Receive());
                holder.Kill(SIGKILL);
                holder.Wait();
            }
            Pipe report;
            ChildProcess child([&]() -> int {
                plat::NamedLockEvent l;
                if (!l.Open(kName)) return 90;
                if (c.gives && l.Take(0) != WaitResult::Signalled) return 91;
                g_stopAtStep = n;
                g_stepReport = &report;
                plat::SetLockStepHook(&StopAtStep);
                const bool done = c.gives ? l.Release() : l.Take(0) == WaitResult::Signalled;
                return done ? 0 : 92;
            });
            const bool stopped = child.WaitUntilStoppedOrEnded();
            through = !stopped;
            char step = -1;
            if (stopped) {
                ASSERT_TRUE(report.Receive(&step));
                child.Kill(SIGKILL);
                EXPECT_EQ(child.Wait(), 128 + SIGKILL);
            } else {
                EXPECT_EQ(child.Wait(), 0);
            }
            EXPECT_EQ(lock.Take(0), WaitResult::Signalled) << "killed at step " << int(step);
            ChildProcess other([] {
                plat::NamedLockEvent l;
                return l.Open(kName) ? ExitCodeFor(l.Take(0)) : 99;
            });
            EXPECT_EQ(other.Wait(), ExitCodeFor(WaitResult::TimedOut)) << "killed at step " << int(step);
            ASSERT_TRUE(lock.Release());
        }
        EXPECT_TRUE(through) << c.name;
        EXPECT_GE(n, 5) << c.name << ": killed at too few steps";
    }
}

TEST_F(NamedEventTest, LockEventsMustBeAutoReset) {
    plat::NamedEvent manual;
    ASSERT_TRUE(manual.CreateOrOpen(kName, true, true));
    plat::CapturingLogSink log;
    plat::NamedLockEvent lock;
    EXPECT_FALSE(lock.Open(kName));
    EXPECT_EQ(lock.LastError(), EINVAL);
    EXPECT_FALSE(lock.CreateOrOpen(kName));
    EXPECT_FALSE(lock.IsOpen());
}

TEST(ProcessIdentity, TellsLiveProcessesFromGoneOnes) {
    plat::ProcessIdentity self = plat::CurrentProcessIdentity();
    EXPECT_EQ(self.pid, ::getpid());
    EXPECT_NE(self.startTime, 0u);
    EXPECT_FALSE(plat::ProcessIsGone(self));
    // The same pid with another start time is a new process.
    EXPECT_TRUE(plat::ProcessIsGone({self.pid, self.startTime + 1}));
    EXPECT_TRUE(plat::ProcessIsGone({}));

    Pipe report;
    ChildProcess child([&]() -> int {
        plat::ProcessIdentity id = plat::CurrentProcessIdentity();
        // A forked child is a process of its own.
        report.Send(id.pid == ::getpid() ? 1 : 0);
        report.Send(plat::ProcessIsGone(id) ? 0 : 1);
        for (;;) ::pause();
    });
    char pidOk = 0, aliveOk = 0;
    ASSERT_TRUE(report.Receive(&pidOk));
    ASSERT_TRUE(report.Receive(&aliveOk));
    EXPECT_EQ(pidOk, 1);
    EXPECT_EQ(aliveOk, 1);
    plat::ProcessIdentity childId{child.Pid(), 0};
    EXPECT_FALSE(plat::ProcessIsGone(childId));  // no start time recorded: the pid decides
    child.Kill(SIGKILL);
    child.WaitUntilEnded();
    EXPECT_TRUE(plat::ProcessIsGone(childId)) << "a zombie counts as gone";
    child.Wait();
    EXPECT_TRUE(plat::ProcessIsGone(childId));
}

}  // namespace
