/*
 * Checks the carry in AddMs with fixed times, the strict order of Before, and that a fresh
 * deadline is not already past.
 */
#include "named/Deadline.h"

#include <gtest/gtest.h>

namespace {

TEST(Deadline, MillisecondsCarryIntoSeconds) {
    struct Case {
        timespec from;
        uint32_t ms;
        timespec to;
    } cases[] = {
        {{5, 0}, 0, {5, 0}},
        {{5, 0}, 1500, {6, 500000000L}},
        {{5, 999999999L}, 1, {6, 999999L}},
        {{5, 400000000L}, 600, {6, 0}},
        {{0, 0}, 0xFFFFFFFEu, {4294967, 294000000L}},
    };
    // 999999999 ns plus 1 ms is 1000999999 ns, which carries to 6 s and 999999 ns; a sum of
    // exactly 1000000000 carries too.
    for (const Case& c : cases) {
        const timespec t = plat::detail::AddMs(c.from, c.ms);
        EXPECT_EQ(t.tv_sec, c.to.tv_sec) << c.ms;
        EXPECT_EQ(t.tv_nsec, c.to.tv_nsec) << c.ms;
    }
    EXPECT_TRUE(plat::detail::Before({5, 1}, {5, 2}));
    EXPECT_TRUE(plat::detail::Before({4, 999999999L}, {5, 0}));
    EXPECT_FALSE(plat::detail::Before({5, 0}, {5, 0}));
    const timespec now = plat::detail::MonotonicNow();
    EXPECT_FALSE(plat::detail::Before(plat::detail::MonotonicDeadline(50), now));
}

}  // namespace
