// Script jobs and their parameter sets: windows and ticks, the channel
// wraps and offsets, the factories, the random pick and restarts.
#include "ScriptJobs.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "clock/Clock.h"

namespace {

// A fixed clock and random source, so that phases and picks repeat.
class ScriptJobsTest : public ::testing::Test {
protected:
    // The fakes are declared before the scoped guards that refer to them. Members are built in
    // this order and destroyed in reverse, so each guard is gone before its fake. The tick of 5000
    // also matters to RandomLedPick, whose first pick needs more than 50 ms since tick 0.
    plat::FakeClock clock{5000};
    plat::ScopedClock scopedClock{clock};
    // A parameter set draws its phase while it is constructed, so the source must be in place
    // before a test body makes one. A draw of 4 gives phase 4, which the factories test uses as r
    // = 1 / (1 + 4) = 0.2.
    plat::FakeRandom random{{4}};
    plat::ScopedRandom scopedRandom{random};

    // The offsets are zero, so a channel returns the bare formula value after its wrap. With type
    // 0 that value is high at every time and position, which lets a test choose the channel's
    // input through the last argument alone.
    static ControlSetting Setting(int typeCode, int duration, double low = 0.0, double high = 0.0) {
        ControlSetting s;
        s.typeCode = typeCode;
        s.duration = duration;
        s.low = low;
        s.high = high;
        s.ledCount = 3;
        s.positions = {0, 1, 2};
        s.offsets = {0.0, 0.0, 0.0};
        return s;
    }
};

TEST_F(ScriptJobsTest, ColourJobWindow) {
    ControlSetting s = Setting(3, 500, 0.3, 0.7);  // Shift_Color: lo at time 0
    // The window is half open: with start 1000 and duration 500 it covers ticks 1000 to 1499.
    // Outside it the job returns 0, so 999 and 1500 are the nearest ticks that must give nothing.
    s.start = 1000;
    ColorControlParams params(s);
    ColorControlJob job(&params);
    EXPECT_EQ(job.Value(999, 0), 0.0);
    EXPECT_EQ(job.Value(1500, 0), 0.0);
    EXPECT_NEAR(job.Value(1000, 0), 0.3, 1e-7);
    // The job hands the formula the time since the start, 1250 - 1000 = 250, and not the tick. The
    // rate is one over the duration, and the LED count of 3 comes from Setting.
    EXPECT_EQ(job.Value(1250, 1), Shift_Color(3, 1.0 / 500, 0.3, 0.7).Value(250, 1));

    EXPECT_FALSE(job.HasStarted(999));
    EXPECT_TRUE(job.HasStarted(1000));
    EXPECT_FALSE(job.IsFinished(1499));
    EXPECT_TRUE(job.IsFinished(1500));
}

TEST_F(ScriptJobsTest, LightJobHalvesTheValue) {
    ControlSetting s = Setting(0, 500, 0.0, 2.0);
    LightControlParams params(s);
    LightControlJob job(&params);
    EXPECT_EQ(params.Value(10, 1), 2.0);  // 2.0 stays 2.0
    EXPECT_EQ(job.Value(10, 1), 1.0);
    // The set reads its fields at each evaluation, so a change after construction takes effect at
    // once. A value of 2.3 comes back as 1.3, while 2.0 above was left whole; the light channel
    // thus has a wider range than the colour channel, and the job's halving brings 2.0 down to
    // 1.0.
    params.high = 2.3;
    EXPECT_NEAR(params.Value(10, 1), 1.3, 1e-12);
    // Tick 600 lies past the window of 0 to 499, so the job returns 0 although the parameter set
    // itself would still give a value.
    EXPECT_EQ(job.Value(600, 1), 0.0);
}

TEST_F(ScriptJobsTest, WindowsAcrossTheTickWrapAndPastTheSignedLimit) {
    // start + duration once overflowed a signed 32-bit tick after 24.8
    // days, and the window then never ended; the tick itself wraps at 2^32.
    for (uint32_t start : {0x7FFFFE00u, 0xFFFFFF00u}) {
        ControlSetting s = Setting(0, 1000, 0.0, 0.5);
        ColorControlParams params(s);
        ColorControlJob job(&params);
        // Restart adds its argument to the present start. The first call moves it on from 0 and so
        // sets it to the tick; the later call with 1000 moves it by one full duration, to start +
        // 1000.
        job.Restart(start);
        ASSERT_EQ(params.start, start);
        // One tick before the start, the unsigned difference is 2^32 - 1. It has to count as -1,
        // or the job would seem to have started long ago.
        EXPECT_FALSE(job.HasStarted(start - 1));
        EXPECT_EQ(job.Value(start - 1, 0), 0.0);
        EXPECT_TRUE(job.HasStarted(start));
        EXPECT_EQ(job.Value(start + 512, 0), 0.5);
        EXPECT_FALSE(job.IsFinished(start + 999));
        EXPECT_EQ(job.Value(start + 999, 0), 0.5);
        EXPECT_TRUE(job.IsFinished(start + 1000));
        EXPECT_EQ(job.Value(start + 1000, 0), 0.0);
        // The next cycle, moved on by the time since this one began.
        job.Restart(1000);
        EXPECT_TRUE(job.HasStarted(start + 1000));
        EXPECT_FALSE(job.IsFinished(start + 1999));
    }
}

TEST_F(ScriptJobsTest, ZeroDurationIsFinishedAtOnceAndNeverEvaluated) {
    // An empty window has started and finished at the same tick. A caller that asks IsFinished
    // first never needs a value, and Value returns 0 without reaching the formula, whose rate
    // would be one over a duration of 0.
    ControlSetting s = Setting(21, 0, 0.2, 0.5);
    s.program.AddRun(0, 0, 0, 0.5, 0, 0.5);
    LightControlParams params(s);
    LightControlJob job(&params);
    EXPECT_TRUE(job.HasStarted(0));
    EXPECT_TRUE(job.IsFinished(0));
    EXPECT_EQ(job.Value(0, 0), 0.0);
    // Asked directly, the formula still does not divide by the period.
    EXPECT_GE(params.Value(7, 0), 0.0);
}

TEST_F(ScriptJobsTest, ColourWrapTable) {
    struct Case {
        double value, expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The wrap keeps 1.0 as full scale instead of folding it to 0. Larger values lose their whole
    // part, as 1.25 becomes 0.25, and negative ones come up from below, as -0.3 becomes 0.7. A
    // huge whole number such as 1e300 ends at 1.0, and infinities give 0 rather than NaN.
    for (const Case& c : {Case{1.0, 1.0}, Case{1.25, 0.25}, Case{-0.3, 0.7}, Case{2.5, 0.5}, Case{0.0, 0.0},
                          Case{1e300, 1.0}, Case{inf, 0.0}, Case{-inf, 0.0}}) {
        ColorControlParams params(Setting(0, 1000, 0.0, c.value));
        EXPECT_NEAR(params.Value(0, 1), c.expected, 1e-12) << c.value;
    }
}

TEST_F(ScriptJobsTest, OffsetsByDirection) {
    // Colour: dir 1 adds offsets[p], otherwise offsets[m - 1 - p]; outside
    // the list nothing is added.
    ControlSetting s = Setting(0, 1000, 0.0, 0.0);
    s.offsets = {0.1, 0.2, 0.3};
    ColorControlParams forward(s);
    EXPECT_NEAR(forward.Value(0, 0), 0.1, 1e-12);
    s.direction = -1;
    ColorControlParams backward(s);
    EXPECT_NEAR(backward.Value(0, 0), 0.3, 1e-12);
    EXPECT_NEAR(backward.Value(0, 2), 0.1, 1e-12);
    // A base of 0.05 tells "nothing added" from "value dropped", which would both be 0 with a zero
    // base. The direction is still -1, so position 3 looks up index 3 - 1 - 3 = -1 and position -1
    // looks up index 3, one step past either end.
    s.high = 0.05;
    ColorControlParams outside(s);
    EXPECT_NEAR(outside.Value(0, 3), 0.05, 1e-12);
    EXPECT_NEAR(outside.Value(0, -1), 0.05, 1e-12);

    // Light: dir -1 with 3 LEDs and 5 offsets takes offsets[m - n + p];
    // outside the list the value is dropped.
    ControlSetting l = Setting(0, 1000, 0.0, 0.5);
    l.direction = -1;
    l.ledCount = 3;
    // Each offset differs from the others, so a wrong index shows in the sum. With m = 5 and n =
    // 3, position 0 takes index 5 - 3 + 0 = 2, position 2 takes index 4, and position 3 takes
    // index 5, which is past the end.
    l.offsets = {0.01, 0.02, 0.04, 0.08, 0.16};
    LightControlParams light(l);
    EXPECT_NEAR(light.Value(0, 0), 0.5 + 0.04, 1e-12);
    EXPECT_NEAR(light.Value(0, 2), 0.5 + 0.16, 1e-12);
    EXPECT_EQ(light.Value(0, 3), 0.0);
    l.direction = 1;
    LightControlParams lightForward(l);
    // Forwards the index is the position itself, and the list's length is its limit, not the LED
    // count: position 4 still finds an offset although there are only 3 LEDs.
    EXPECT_NEAR(lightForward.Value(0, 4), 0.5 + 0.16, 1e-12);
    EXPECT_EQ(lightForward.Value(0, 5), 0.0);
}

TEST_F(ScriptJobsTest, PositionCount) {
    struct Case {
        std::vector<int32_t> positions;
        int32_t count;
    };
    // The count is of runs of equal neighbours, not of distinct values. {0, 1, 0} has two distinct
    // values but three runs, so a position that comes back later counts again.
    for (const Case& c : {Case{{0, 0, 1, 1, 1, 2}, 3}, Case{{0, 1, 0}, 3}, Case{{}, 0}, Case{{5}, 1},
                          Case{{0, 0, 0}, 1}}) {
        ControlSetting s = Setting(0, 100);
        s.positions = c.positions;
        EXPECT_EQ(ColorControlParams(s).positionCount, c.count);
    }
}

TEST_F(ScriptJobsTest, PhaseIsDrawnAtConstructionAndRestart) {
    // The phase is the last decimal digit of the draw: 14 gives 4 and 23 gives 3. The second value
    // is used only when Restart draws afresh, which moves r from 1 / 5 to 1 / 4.
    plat::FakeRandom phases({14, 23});
    plat::ScopedRandom scoped(phases);
    ColorControlParams params(Setting(13, 1000, 0.0, 0.0));
    EXPECT_EQ(params.phase, 4.0);
    // Type 13 with phase 4: r = 1 / 5.
    EXPECT_NEAR(params.Value(0, 0), 0.2, 1e-12);
    ColorControlJob job(&params);
    job.Restart(250);
    EXPECT_EQ(params.start, 250u);
    EXPECT_EQ(params.phase, 3.0);
    EXPECT_NEAR(params.Value(250, 0), 0.25, 1e-12);
}

TEST_F(ScriptJobsTest, UnknownTypeCodesGiveZero) {
    // Colour codes run from 0 to 14, so 15 is the first one past the table; light codes run to 21,
    // hence 22 below. Both bounds are 0.5 so that falling through to some formula would be likely
    // to show as a value other than 0.
    for (int code : {-1, 15, 99}) {
        EXPECT_EQ(ColorControlParams(Setting(code, 100, 0.5, 0.5)).Value(0, 0), 0.0) << code;
    }
    for (int code : {-1, 22, 99}) {
        EXPECT_EQ(LightControlParams(Setting(code, 100, 0.5, 0.5)).Value(0, 0), 0.0) << code;
    }
}

TEST_F(ScriptJobsTest, RandomLedPick) {
    plat::FakeRandom picks({7, 8, 9});
    plat::ScopedRandom scoped(picks);
    ControlSetting s = Setting(0, 1000);
    s.ledCount = 5;
    LightControlParams params(s);  // draws the phase: 7
    params.PickRandomLed(50);       // tick 5000: more than 50 ms since 0
    EXPECT_EQ(params.randomLed, 8 % 5);
    EXPECT_EQ(params.randomLedTick, 5000u);
    clock.Advance(50);
    // The time since the last pick is exactly 50 ms. The LED is kept and no number is drawn, which
    // is why the next pick gets 9, yet the generator is seeded here too: 5050 appears in the list
    // of seeds below.
    params.PickRandomLed(50);  // 50 is not more than 50: kept
    EXPECT_EQ(params.randomLed, 3);
    clock.Advance(1);
    params.PickRandomLed(50);
    EXPECT_EQ(params.randomLed, 9 % 5);
    EXPECT_EQ(params.randomLedTick, 5051u);
    // Every pick reseeds the generator with the tick.
    EXPECT_EQ(picks.Seeds(), (std::vector<uint32_t>{5000, 5050, 5051}));

    ControlSetting none = Setting(0, 1000);
    // Without LEDs there is nothing to take the remainder by, so the index must stay 0. The
    // interval of 0 has passed by now, so it is not the interval that holds the pick back.
    none.ledCount = 0;
    LightControlParams empty(none);
    empty.PickRandomLed(0);
    EXPECT_EQ(empty.randomLed, 0);
}

// The time since the last pick is a wrapped difference of ticks: a pick
// also comes at ticks of 2^31 and above (24.8 days of uptime), and across
// the wrap of the tick only the milliseconds that passed count.
TEST_F(ScriptJobsTest, RandomLedPickAtEveryTick) {
    struct Case {
        uint32_t lastPick;
        uint32_t now;
        int interval;
        bool picks;
    } cases[] = {
        {0, 0x80000000u, 50, true},
        {0, 0xFFFFFFF0u, 1000, true},
        {0x7FFFFF00u, 0xFFFFFFFFu, 50, true},
        {0xFFFFFFF0u, 0x00000010u, 50, false},  // 32 ms across the wrap
        {0xFFFFFFF0u, 0x00000030u, 50, true},   // 64 ms
        {0x80000000u, 0x80000010u, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.lastPick << " -> " << c.now);
        plat::FakeClock at(c.now);
        plat::ScopedClock scoped(at);
        plat::FakeRandom picks({7, 8});
        plat::ScopedRandom scopedPicks(picks);
        ControlSetting s = Setting(0, 1000);
        s.ledCount = 5;
        LightControlParams params(s);  // draws the phase: 7
        // The pick would give 8 % 5 = 3, so an earlier LED of 4 shows whether one took place. Both
        // fields are set after construction so that each case starts from its own last tick.
        params.randomLed = 4;
        params.randomLedTick = c.lastPick;
        params.PickRandomLed(c.interval);
        EXPECT_EQ(params.randomLed, c.picks ? 8 % 5 : 4);
        EXPECT_EQ(params.randomLedTick, c.picks ? c.now : c.lastPick);
    }
}

// Every type code builds its formula from the parameter set's fields in
// the order of the formula's constructor.
TEST_F(ScriptJobsTest, FactoriesBuildTheirFormulas) {
    // The values differ wherever formulas take several of the same kind: 7 LEDs against 4 position
    // runs, low against high, centre row 1 against column 2. Two arguments passed in the wrong
    // order then change the result.
    ControlSetting s;
    s.ledCount = 7;
    s.positions = {0, 0, 1, 2, 2, 3, 3};  // 4 position runs
    s.offsets = std::vector<double>(7, 0.0);
    s.duration = 2000;
    s.low = 0.15;
    s.high = 0.65;
    s.centerRow = 1;
    s.centerColumn = 2;
    s.program.AddRun(90, 10, 20, 0.5, 0, 0.5);
    s.program.AddRun(90, 10, 200, 0.5, 1, 0.25);
    s.program.base = 0.05;
    // Both sides have to do the same arithmetic, because the results are compared exactly. The
    // rate is therefore written as the same division and not as 0.0005.
    const double k = 1.0 / 2000;
    const double lo = 0.15, hi = 0.65;
    const int n = 7, c = 4;
    const std::vector<int> times = {0, 1, 333, 999, 1500, 1999};

    for (int dir : {1, -1}) {
        s.direction = dir;
        ColorControlParams color(s);  // phase 4: r = 0.2
        using F = std::function<double(int, int)>;
        const std::vector<F> colour = {
            [&](int t, int p) { return Constant(hi).Value(t, p); },
            [&](int t, int p) { return RainbowColor(n, k, 0.1).Value(t, p); },
            [&](int t, int p) { return Wave(2000, k, dir, n).Value(t, p); },
            [&](int t, int p) { return Shift_Color(n, k, lo, hi).Value(t, p); },
            [&](int t, int p) { return Shift_And_Back_Color(n, k, dir, lo, hi).Value(t, p); },
            [&](int t, int p) { return CirclingFlashToFull(k, dir, n, lo, hi, 1, 2).Value(t, p); },
            [&](int t, int p) { return ColumnPulse_onlyForKB(n, k, dir, lo, hi).Value(t, p); },
            [&](int t, int p) { return ColumnRun_onlyForKB(n, k, dir, lo, hi).Value(t, p); },
            [&](int t, int p) { return Monitor_Two_Way_Run(n, k, lo, hi).Value(t, p); },
            [&](int t, int p) { return CirclingFlash(k, dir, n, lo, hi, 1, 2).Value(t, p); },
            [&](int t, int p) { return CirclingFlashToFull_VB(k, dir, n, lo, hi, 1, 2).Value(t, p); },
            [&](int t, int p) { return Shift_Color_Diff_By_Device(n, k, dir, lo, hi, c).Value(t, p); },
            [&](int t, int p) { return Shift_And_Back_Color_Diff_By_Device(n, k, lo, hi, c, dir).Value(t, p); },
            [&](int t, int p) { return Shift_And_Back_Color_Random(n, k, lo, hi, 0.2).Value(t, p); },
            [&](int t, int p) { return Shift_Color_Random(n, k, lo, hi, 0.2).Value(t, p); },
        };
        // The index in the table is the type code, so an entry's place matters: one inserted in
        // the middle would shift each code after it. Positions go up to 15, well past the 7 LEDs,
        // to compare the formulas outside the LED range as well.
        for (int code = 0; code < static_cast<int>(colour.size()); ++code) {
            for (int t : times) {
                for (int p = 0; p < 16; p += 3) {
                    EXPECT_EQ(color.MakeFormula(code, t, p), colour[static_cast<size_t>(code)](t, p))
                        << "colour " << code << " dir " << dir << " t " << t << " p " << p;
                }
            }
        }

        LightControlParams light(s);
        const RunProgram& program = s.program;
        const std::vector<F> lights = {
            [&](int t, int p) { return Constant(hi).Value(t, p); },
            [&](int t, int p) { return Wave(2000, k, dir, n).Value(t, p); },
            [&](int t, int p) { return Pulse(n, k, 0, lo, hi).Value(t, p); },
            [&](int t, int p) { return RandomSingleLedFlash(light.randomLed, lo, hi).Value(t, p); },
            [&](int t, int p) { return Monitor_Drift(n, k, lo, hi).Value(t, p); },
            [&](int t, int p) { return Monitor_Drift_And_Flash(n, k, lo, hi, light.randomLed).Value(t, p); },
            [&](int t, int p) { return ColumnRun_onlyForKB(n, k, dir, lo, hi).Value(t, p); },
            [&](int t, int p) { return Single_Running(n, k, dir, lo, hi).Value(t, p); },
            [&](int t, int p) { return RowRun_onlyForKB_Light(n, k, dir, lo, hi).Value(t, p); },
            [&](int t, int p) { return CirclingFlashToFull(k, dir, n, lo, hi, 1, 2).Value(t, p); },
            [&](int t, int p) { return ColumnPulse_onlyForKB(n, k, dir, lo, hi).Value(t, p); },
            [&](int t, int p) { return Vibration_Flash(n, k, dir, lo, hi).Value(t, p); },
            [&](int t, int p) { return Monitor_Two_Way_Run(n, k, lo, hi).Value(t, p); },
            [&](int t, int p) { return Fade_Light(n, k, lo, hi).Value(t, p); },
            [&](int t, int p) { return CirclingFlash(k, dir, n, lo, hi, 1, 2).Value(t, p); },
            [&](int t, int p) { return RowPulse_onlyForKB(n, k, dir, lo, hi).Value(t, p); },
            [&](int t, int p) { return CirclingFlashToFull_VB(k, dir, n, lo, hi, 1, 2).Value(t, p); },
            [&](int t, int p) { return Comet_Light(n, k, dir, lo, hi).Value(t, p); },
            [&](int t, int p) { return FlashAndDash_Light(2000, dir, n, lo, hi).Value(t, p); },
            [&](int t, int p) { return GlowingYOYO(k, n, dir, lo, hi, 1, 2, program, nullptr).Value(t, p); },
            [&](int t, int p) { return StarryNight(k, n, light.randomLed, lo, hi).Value(t, p); },
            [&](int t, int p) { return SinGum(k, n, dir, lo, hi, 1, 2, program, nullptr).Value(t, p); },
        };
        int picks = 0;
        for (int code = 0; code < static_cast<int>(lights.size()); ++code) {
            for (int t : times) {
                for (int p = 0; p < 16; p += 3) {
                    // MakeFormula must run before the expected value is worked out. For the random
                    // types it may change light.randomLed, which the table's lambdas read by
                    // reference; inside EXPECT_EQ the order of the two calls would not be fixed.
                    const double got = light.MakeFormula(code, t, p);
                    EXPECT_EQ(got, lights[static_cast<size_t>(code)](t, p))
                        << "light " << code << " dir " << dir << " t " << t << " p " << p;
                    if (code == 3 || code == 5 || code == 20) ++picks;
                }
            }
        }
        // The three random formulas pick before each evaluation.
        EXPECT_GT(picks, 0);
        EXPECT_EQ(light.randomLedTick, clock.TickMs());
        // The second direction then runs at tick 5001, so its pick has to record a new tick.
        clock.Advance(1);
    }
}

}  // namespace
