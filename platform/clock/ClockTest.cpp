#include "clock/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

TEST(FakeClock, SleepAdvancesTickAndIsRecorded) {
    plat::FakeClock clock(0xFFFFFFF0u);
    plat::ScopedClock scope(clock);
    plat::GetClock().SleepMs(50);
    plat::GetClock().SleepMs(1500);
    EXPECT_EQ(plat::GetClock().TickMs(), static_cast<uint32_t>(0xFFFFFFF0u + 1550u));  // wraps
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{50, 1500}));
    EXPECT_EQ(clock.TotalSlept(), 1550u);
}

TEST(FakeClock, SleepsOfMicrosecondsAddUpToTicks) {
    plat::FakeClock clock(100);
    EXPECT_EQ(clock.TickUs(), 100000u);
    clock.SleepUs(400);
    clock.SleepUs(400);
    EXPECT_EQ(clock.TickMs(), 100u);
    EXPECT_EQ(clock.TickUs(), 100800u);
    clock.SleepUs(400);  // the tick follows once a millisecond is full
    EXPECT_EQ(clock.TickMs(), 101u);
    clock.Advance(2);
    EXPECT_EQ(clock.TickUs(), 103200u);
    EXPECT_EQ(clock.SleepsUs(), (std::vector<uint32_t>{400, 400, 400}));
    EXPECT_TRUE(clock.Sleeps().empty());
}

// After an advance, a test asks whether the thread under test waits again
// or is about to end its wait. A waiter that the advance woke but that has
// not yet looked at its deadline answers neither; it must not be taken for
// one that waits on. Holding the waiter's own mutex keeps it from looking.
TEST(FakeClockThreads, AWaiterTheAdvanceWokeCountsOnlyOnceItWaitsAgain) {
    struct Case {
        uint32_t boundMs;
        bool waitsOn;  // after an advance of 499 ms
    } cases[] = {{500, true}, {499, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boundMs);
        plat::FakeClock clock;
        std::mutex mutex;
        std::condition_variable_any cv;
        std::atomic<bool> ended{false};
        std::thread waiter([&] {
            std::unique_lock<std::mutex> lock(mutex);
            clock.WaitFor(lock, cv, c.boundMs, [] { return false; });
            ended = true;
        });
        ASSERT_TRUE(clock.AwaitWaiters(1));
        {
            std::lock_guard<std::mutex> hold(mutex);
            clock.Advance(499);
            EXPECT_EQ(clock.Waiters(), 1u);  // still blocked, not yet awake
            EXPECT_FALSE(clock.AwaitWaiters(1, std::chrono::milliseconds(50)));
        }
        EXPECT_EQ(clock.AwaitWaiters(1, std::chrono::milliseconds(c.waitsOn ? 10000 : 200)), c.waitsOn);
        if (c.waitsOn) {
            EXPECT_FALSE(ended);
            clock.Advance(1);
        }
        waiter.join();
        EXPECT_TRUE(ended);
    }
}

TEST(Random, LcgMatchesTheClassicSequenceAndRange) {
    plat::LcgRandom r;
    r.Seed(1);
    // The generator the service was written against yields 41, 18467, 6334
    // for seed 1.
    EXPECT_EQ(r.Next(), 41);
    EXPECT_EQ(r.Next(), 18467);
    EXPECT_EQ(r.Next(), 6334);
    for (int i = 0; i < 1000; ++i) {
        int v = r.Next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, plat::Random::kMax);
    }
}

TEST(FakeClock, WallSecondsFollowSleepsAndAdvances) {
    plat::FakeClock clock(0, 1700000000);
    clock.SleepMs(999);
    EXPECT_EQ(clock.WallSeconds(), 1700000000);
    clock.Advance(1);
    EXPECT_EQ(clock.WallSeconds(), 1700000001);
    clock.Advance(60000);
    EXPECT_EQ(clock.WallSeconds(), 1700000061);
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{999}));  // Advance is no sleep
    clock.ClearSleeps();
    EXPECT_TRUE(clock.Sleeps().empty());
    EXPECT_EQ(clock.TickMs(), 61000u);
}

TEST(ScopedOverride, RestoresWhatWasInstalledBefore) {
    plat::Clock* system = &plat::GetClock();
    plat::Random* systemRandom = &plat::GetRandom();
    plat::FakeClock outer, inner;
    plat::FakeRandom random({1});
    {
        plat::ScopedClock a(outer);
        {
            plat::ScopedClock b(inner);
            plat::ScopedRandom r(random);
            EXPECT_EQ(&plat::GetClock(), &inner);
            EXPECT_EQ(&plat::GetRandom(), &random);
        }
        EXPECT_EQ(&plat::GetClock(), &outer);
        EXPECT_EQ(&plat::GetRandom(), systemRandom);
    }
    EXPECT_EQ(&plat::GetClock(), system);
}

TEST(Random, FakeReplaysItsScriptThenRepeatsTheLastValue) {
    plat::FakeRandom r({5, 7, 9});
    plat::ScopedRandom scope(r);
    plat::GetRandom().Seed(123);
    plat::GetRandom().Seed(456);
    std::vector<int> got;
    for (int i = 0; i < 5; ++i) got.push_back(plat::GetRandom().Next());
    EXPECT_EQ(got, (std::vector<int>{5, 7, 9, 9, 9}));
    EXPECT_EQ(r.Seeds(), (std::vector<uint32_t>{123, 456}));
    EXPECT_EQ(plat::FakeRandom({}).Next(), 0);
}

TEST(Random, UnseededActsAsSeedOneAndReseedingRestarts) {
    plat::LcgRandom fresh;
    EXPECT_EQ(fresh.Next(), 41);
    plat::LcgRandom r;
    r.Seed(0xDEADBEEF);
    std::vector<int> first{r.Next(), r.Next(), r.Next()};
    r.Seed(0xDEADBEEF);
    std::vector<int> second{r.Next(), r.Next(), r.Next()};
    EXPECT_EQ(first, second);
}

}  // namespace
