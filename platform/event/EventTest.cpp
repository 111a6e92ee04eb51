/*
 * Tests events with real threads, first on the system clock and then on a fake one. The fake-clock
 * tests install the clock before they start a waiting thread, then call AwaitWaiters so that the
 * wait has begun before time moves or the event is set.
 */
#include "event/Event.h"

#include "clock/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

TEST(Event, InitialStateAndReset) {
    plat::AutoResetEvent autoSet(true);
    plat::ManualResetEvent manualSet(true);
    plat::AutoResetEvent autoClear;
    EXPECT_TRUE(autoSet.IsSet());
    EXPECT_TRUE(manualSet.IsSet());
    EXPECT_FALSE(autoClear.IsSet());
    manualSet.Reset();
    // A time-out of 0 only polls the state.
    EXPECT_FALSE(manualSet.Wait(0));
    autoSet.Reset();
    EXPECT_FALSE(autoSet.Wait(0));
}

TEST(Event, AutoResetKeepsOnePendingSignalNotACount) {
    plat::AutoResetEvent e;
    e.Set();
    // The second Set finds the flag already set and adds nothing, so the second wait below fails.
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0));
    EXPECT_FALSE(e.IsSet());
}

TEST(Event, ManualResetStaysSetForEveryWait) {
    plat::ManualResetEvent e;
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.Wait(0));
    // Returns at once even without a time limit, because the earlier waits did not clear the
    // event.
    EXPECT_TRUE(e.Wait(plat::kInfinite));
}

TEST(Event, WaitTimesOutWhenNobodySets) {
    plat::AutoResetEvent e;
    EXPECT_FALSE(e.Wait(0));
    EXPECT_FALSE(e.Wait(20));
}

// Each Set releases one waiter and is used up by it: after as many Sets as
// waiters, every waiter has returned and nothing is left pending.
TEST(Event, AutoResetReleasesOneWaiterPerSet) {
    constexpr int kWaiters = 4;
    plat::AutoResetEvent e;
    plat::AutoResetEvent returned;
    std::atomic<int> done{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i)
        waiters.emplace_back([&] {
            ASSERT_TRUE(e.Wait(plat::kInfinite));
            ++done;
            // Signalled after the count goes up, so the main thread goes on only once this waiter
            // is counted.
            returned.Set();
        });
    for (int i = 0; i < kWaiters; ++i) {
        e.Set();
        // Waits for one thread to return before the next Set; two Sets in a row could merge into
        // one signal and leave a waiter blocked for ever.
        ASSERT_TRUE(returned.Wait(plat::kInfinite));
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(done.load(), kWaiters);
    EXPECT_FALSE(e.IsSet());
}

TEST(Event, ManualResetReleasesAllWaiters) {
    constexpr int kWaiters = 6;
    plat::ManualResetEvent e;
    std::atomic<int> done{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i)
        waiters.emplace_back([&] {
            EXPECT_TRUE(e.Wait(plat::kInfinite));
            ++done;
        });
    // No need to wait for the threads to block first: one that comes late finds the event still
    // set.
    e.Set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(done.load(), kWaiters);
    EXPECT_TRUE(e.IsSet());
}

// Timed waits run on the injected clock: a fake clock ends them when the test
// advances it, and real time passing does not.
TEST(EventOnFakeClock, TimesOutOnlyWhenTheClockHasAdvancedFarEnough) {
    plat::FakeClock clock;
    plat::ScopedClock scope(clock);
    plat::AutoResetEvent e;
    auto result = std::async(std::launch::async, [&] { return e.Wait(50); });
    // The deadline is taken when the wait begins. Were the clock advanced by 49 first, it would
    // lie at 99, and the last step to 50 would not end the wait.
    ASSERT_TRUE(clock.AwaitWaiters(1));
    clock.Advance(49);
    // Not up yet: real time passing changes nothing.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // 49 + 1 reaches the bound of 50 exactly, which is enough to time out.
    clock.Advance(1);
    EXPECT_FALSE(result.get());
    EXPECT_EQ(clock.Waiters(), 0u);
}

TEST(EventOnFakeClock, SetWakesTheWaiterWithoutTimeMoving) {
    plat::FakeClock clock;
    plat::ScopedClock scope(clock);
    for (uint32_t timeout : {1000u, plat::kInfinite}) {
        plat::AutoResetEvent e;
        auto result = std::async(std::launch::async, [&] { return e.Wait(timeout); });
        ASSERT_TRUE(clock.AwaitWaiters(1));
        e.Set();
        EXPECT_TRUE(result.get()) << timeout;
        EXPECT_FALSE(e.IsSet()) << "the wait takes the auto-reset signal";
    }
    // Still the fake clock's default start, so it was Set that ended both waits.
    EXPECT_EQ(clock.TickMs(), 1000u);
}

TEST(EventOnFakeClock, EachWaiterEndsAtItsOwnDeadline) {
    plat::FakeClock clock;
    plat::ScopedClock scope(clock);
    plat::ManualResetEvent e;
    const uint32_t timeouts[] = {33, 50, 1000, 15000};
    std::vector<std::future<uint32_t>> ended;
    for (uint32_t t : timeouts)
        ended.push_back(std::async(std::launch::async, [&e, &clock, t] {
            EXPECT_FALSE(e.Wait(t));
            return clock.TickMs();
        }));
    // All four must have taken their deadlines at elapsed time 0 before the first step.
    ASSERT_TRUE(clock.AwaitWaiters(4));
    // Step through time; every waiter sees the tick at which it was due.
    for (int i = 0; i < 15000; ++i) clock.Advance(1);
    // At least, not exactly: the 33 ms waiter is due at tick 1033, but the loop may have moved on
    // before its thread reads the clock.
    for (size_t i = 0; i < ended.size(); ++i) EXPECT_GE(ended[i].get(), 1000u + timeouts[i]);
}

TEST(EventOnFakeClock, SleepOnTheClockAlsoEndsWaits) {
    plat::FakeClock clock;
    plat::ScopedClock scope(clock);
    plat::AutoResetEvent e;
    auto result = std::async(std::launch::async, [&] { return e.Wait(100); });
    ASSERT_TRUE(clock.AwaitWaiters(1));
    // Returns at once on a fake clock and moves time by the full 100 ms, just as Advance would.
    clock.SleepMs(100);
    EXPECT_FALSE(result.get());
}

}  // namespace
