// The rig's account of its own time: each hold of the rig's lock counts
// once however deeply nested, a hold too long to be the model's work is
// counted apart, a scope counts processor time (not sleep), the threads of
// a process add up, and a process named a folder keeps its totals in a file
// of its own there; a call into the rig's libraries counts as a hold does,
// without the wait for a lock another thread holds.
#include <atomic>
#include <ctime>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "Rig.h"
#include "RigCpu.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;

uint64_t Ns(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Keeps the processor busy for `ns` of the given clock.
void Spin(clockid_t clock, uint64_t ns) {
    const uint64_t end = Ns(clock) + ns;
    while (Ns(clock) < end) {
    }
}

struct Delta {
    sim::RigCpuTotals from = sim::RigCpu();
    sim::RigCpuTotals Now() const {
        const sim::RigCpuTotals to = sim::RigCpu();
        return {to.ns - from.ns, to.entries - from.entries, to.longHolds - from.longHolds, to.longNs - from.longNs};
    }
};

TEST(RigCpu, NestedHoldsCountOnceWithTheirTime) {
    sim::Rig rig;
    const Delta d;
    {
        std::lock_guard<sim::RigMutex> outer(rig.Mutex());
        std::lock_guard<sim::RigMutex> inner(rig.Mutex());
        rig.Ports().In(0x80, 1);  // a port nobody claimed, under the hold
        Spin(CLOCK_MONOTONIC, 30'000);
    }
    const sim::RigCpuTotals t = d.Now();
    // Put off the processor meanwhile, the hold counts apart; either way once.
    EXPECT_EQ(t.entries + t.longHolds, 1u);
    EXPECT_GE(t.ns + t.longNs, 30'000u);
}

TEST(RigCpu, EachModelAccessIsOneEntry) {
    sim::Rig rig;
    const Delta d;
    for (int i = 0; i < 10; ++i) rig.Ports().Out(0xED, 1, 0);  // the delay port
    const sim::RigCpuTotals t = d.Now();
    EXPECT_EQ(t.entries + t.longHolds, 10u);
}

TEST(RigCpu, AHoldLongerThanAModelAnswersIsCountedApart) {
    sim::Rig rig;
    const Delta d;
    {
        std::lock_guard<sim::RigMutex> l(rig.Mutex());
        Spin(CLOCK_MONOTONIC, sim::kLongHoldNs + 100'000);
    }
    const sim::RigCpuTotals t = d.Now();
    EXPECT_EQ(t.entries, 0u);
    EXPECT_EQ(t.ns, 0u);
    EXPECT_EQ(t.longHolds, 1u);
    EXPECT_GE(t.longNs, sim::kLongHoldNs + 100'000);
}

TEST(RigCpu, AScopeCountsProcessorTimeAndTheHoldsInsideAddNothing) {
    sim::Rig rig;
    const Delta d;
    {
        sim::RigCpuScope scope;
        std::this_thread::sleep_for(20ms);
        for (int i = 0; i < 5; ++i) rig.Ports().In(0xED, 1);
        std::lock_guard<sim::RigMutex> l(rig.Mutex());
        Spin(CLOCK_THREAD_CPUTIME_ID, 2'000'000);  // longer than a hold may be
    }
    const sim::RigCpuTotals t = d.Now();
    EXPECT_EQ(t.entries, 1u);
    EXPECT_EQ(t.longHolds, 0u);
    EXPECT_GE(t.ns, 2'000'000u);
    EXPECT_LT(t.ns, 2'000'000u + 15'000'000u);  // the sleep is not in it
}

TEST(RigCpu, AProcessKeepsItsTotalsInAFileOfTheFolderNamed) {
    testsupport::TempDir dir;
    sim::Rig parentRig;
    parentRig.Ports().In(0xED, 1);  // the parent has counted before it forks
    testsupport::ChildProcess child([&] {
        // Forked, the child counts from zero.
        if (sim::RigCpu().entries + sim::RigCpu().longHolds != 0) return 1;
        ::setenv("LIRO_RIG_CPU_DIR", dir.Path().c_str(), 1);
        sim::Rig rig;
        const sim::RigCpuTotals before = sim::RigCpu();
        for (int i = 0; i < 7; ++i) rig.Ports().In(0xED, 1);
        const sim::RigCpuTotals t = sim::RigCpu();
        if (t.entries + t.longHolds - before.entries - before.longHolds != 7) return 2;
        // The file holds what the process counted, from its first count on.
        const sim::RigCpuTotals file = sim::ReadRigCpuFile(dir.File(std::to_string(::getpid())));
        return file.entries == t.entries && file.longHolds == t.longHolds && file.ns == t.ns ? 0 : 3;
    });
    const pid_t pid = child.Pid();
    ASSERT_EQ(child.Wait(), 0);
    const sim::RigCpuTotals t = sim::ReadRigCpuFile(dir.File(std::to_string(pid)));
    EXPECT_GE(t.entries + t.longHolds, 7u);
    EXPECT_GT(t.ns + t.longNs, 0u);
}

// A call into the rig's libraries counts from its start to its end, and
// the wait for the lock that another thread holds meanwhile is not in it:
// the rig does no work for the caller then.
TEST(RigCpuThreads, ACallCountsWithoutItsWaitForTheLock) {
    sim::Rig rig;
    std::atomic<bool> held{false};
    std::thread holder([&] {
        // Its processor time only: next to nothing.
        sim::RigCpuScope scope;
        std::lock_guard<sim::RigMutex> l(rig.Mutex());
        held.store(true);
        std::this_thread::sleep_for(300ms);
    });
    while (!held.load()) std::this_thread::yield();
    const Delta d;
    {
        sim::RigCall call;
        rig.Ports().In(0xED, 1);  // waits for the holder
    }
    holder.join();
    const sim::RigCpuTotals t = d.Now();
    EXPECT_EQ(t.entries + t.longHolds, 2u);  // the holder's and the call
    EXPECT_LT(t.ns + t.longNs, 250'000'000u);
}

TEST(RigCpuThreads, TheThreadsOfAProcessAddUp) {
    sim::Rig rig;
    const Delta d;
    std::vector<std::thread> threads;
    for (int n = 0; n < 4; ++n)
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) rig.Ports().In(0xED, 1);
        });
    for (std::thread& t : threads) t.join();
    const sim::RigCpuTotals t = d.Now();
    EXPECT_EQ(t.entries + t.longHolds, 2000u);
}

}  // namespace
