#include "clock/Clock.h"

#include <gtest/gtest.h>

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

}  // namespace
