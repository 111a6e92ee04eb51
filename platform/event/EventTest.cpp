#include "event/Event.h"

#include <gtest/gtest.h>

#include <atomic>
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
    EXPECT_FALSE(manualSet.Wait(0));
    autoSet.Reset();
    EXPECT_FALSE(autoSet.Wait(0));
}

TEST(Event, AutoResetKeepsOnePendingSignalNotACount) {
    plat::AutoResetEvent e;
    e.Set();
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
            returned.Set();
        });
    for (int i = 0; i < kWaiters; ++i) {
        e.Set();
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
    e.Set();
    for (auto& t : waiters) t.join();
    EXPECT_EQ(done.load(), kWaiters);
    EXPECT_TRUE(e.IsSet());
}

}  // namespace
