// The formula classes: windows, wraps, offsets by direction, keyboard
// cells, the run formulas and their guards against short windows.
#include "Formula.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "clock/Clock.h"

namespace {

// Compares the formula classes with values worked out by hand or by plain reference code in the
// tests, such as the loops below and the powers of the wave and the glow. A formula object gets
// its constants in the constructor, and Value(t, p) gives a colour or a brightness for time t in
// ms and position p. Exact comparison is used where results must agree to the last bit, a
// tolerance where the expected numbers are rounded decimals. SinF rounds both the argument and the
// sine to float, so that exact comparisons round as the formulas do.
double SinF(double x) { return static_cast<double>(std::sin(static_cast<float>(x))); }

// The loops the one-step wraps replace.
double LoopDown(double v, double limit) {
    while (v > limit) v -= 1.0;
    // Each turn takes off 1 whatever the limit: with limit 2, 2.3 becomes 1.3 and 3.0 becomes 2.0,
    // while 2.0 stays because the comparison is strict. Fit for small finite values only, as
    // infinity less 1 is still infinity.
    return v;
}
double LoopUp(double v) {
    while (v < 0.0) v += 1.0;
    // -2.25 goes through -1.25 and -0.25 to 0.75; a result of exactly 0 also ends the loop.
    return v;
}

TEST(Formula, ToKeyboardCellTable) {
    struct Case {
        int p, row, column;
    };
    // The column is p / 8 and the row is the remainder: 23 = 2 x 8 + 7 gives row 7, column 2.
    // Integer division truncates towards zero, so -3 stays in column 0 with the negative row -3.
    for (const Case& c : {Case{0, 0, 0}, Case{5, 5, 0}, Case{7, 7, 0}, Case{8, 0, 1}, Case{23, 7, 2},
                          Case{63, 7, 7}, Case{-3, -3, 0}}) {
        const KeyboardCell cell = ToKeyboardCell(c.p);
        EXPECT_EQ(cell.row, c.row) << c.p;
        EXPECT_EQ(cell.column, c.column) << c.p;
    }
}

TEST(Formula, WrapsGiveWhatTheLoopsGive) {
    for (int i = -400; i <= 400; ++i) {
        // Runs from -49.4787 to 49.4813, so both signs are covered with up to about 50 turns of
        // the loop.
        const double v = i * 0.1237 + 0.0013;
        EXPECT_EQ(SubtractWhileAbove(v, 1.0), LoopDown(v, 1.0)) << v;
        EXPECT_EQ(SubtractWhileAbove(v, 2.0), LoopDown(v, 2.0)) << v;
        EXPECT_EQ(AddWhileBelowZero(v), LoopUp(v)) << v;
    }
    struct Case {
        double in, limit, out;
    };
    // Whole numbers end at the limit and not at 0. The 2.3 row spells out the subtraction because
    // its result is not the double nearest to 1.3, and the comparison is exact.
    for (const Case& c : {Case{1.0, 1.0, 1.0}, Case{1.25, 1.0, 0.25}, Case{2.5, 1.0, 0.5}, Case{2.0, 1.0, 1.0},
                          Case{2.0, 2.0, 2.0}, Case{2.3, 2.0, 2.3 - 1.0}, Case{3.0, 2.0, 2.0}}) {
        EXPECT_EQ(SubtractWhileAbove(c.in, c.limit), c.out) << c.in;
    }
    EXPECT_EQ(AddWhileBelowZero(-0.3), -0.3 + 1.0);
    EXPECT_EQ(AddWhileBelowZero(-1.0), 0.0);
}

TEST(Formula, WrapsEndForHugeAndNonFiniteValues) {
    // These kept the loops running for ever (or for hours).
    EXPECT_EQ(SubtractWhileAbove(1e300, 1.0), 1.0);
    // Quarters are exact in binary even at this size, so equality can be asked for: 123456789 is
    // taken off here, and 123456790 is added in the next check.
    EXPECT_EQ(SubtractWhileAbove(123456789.25, 1.0), 0.25);
    EXPECT_EQ(AddWhileBelowZero(-123456789.75), 0.25);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double v : {inf, -inf, nan}) {
        EXPECT_EQ(SubtractWhileAbove(v, 1.0), 0.0);
        EXPECT_EQ(AddWhileBelowZero(v), 0.0);
    }
    // A rainbow position far along the path.
    EXPECT_NEAR(RainbowColor(4, 0.001, 0.1).Value(0, 2000000003), 0.3, 1e-6);
}

TEST(Formula, ColourFormulaTable) {
    const double k = 0.001;  // period 1000 ms
    struct Case {
        const char* name;
        double value, expected;
    };
    // The rainbow adds time and position: 500 x 0.001 + 3 x 0.1 = 0.8, and at 900 the sum 1.2
    // wraps to 0.2. Shift_Color starts at its first colour, 0.2, while Shift_And_Back_Color with
    // direction 1 starts at the second, 0.6, and is at the first after half a period. Its
    // direction -1 row expects 1.2, so that formula can return more than 1. The values are
    // computed while the array is built; the loop only compares them and prints the name of a
    // failing row.
    const Case cases[] = {
        {"rainbow t500 p3", RainbowColor(4, k, 0.1).Value(500, 3), 0.8},
        {"rainbow t900 p3 wraps", RainbowColor(4, k, 0.1).Value(900, 3), 0.2},
        {"back plain t0", Shift_And_Back_Color(4, k, 1, 0.0, 0.0).Value(0, 2), 0.0},
        {"back plain t333", Shift_And_Back_Color(4, k, 1, 0.0, 0.0).Value(333, 2), 0.0},
        {"back t0", Shift_And_Back_Color(4, k, 1, 0.2, 0.6).Value(0, 0), 0.6},
        {"back half period", Shift_And_Back_Color(4, k, 1, 0.2, 0.6).Value(500, 0), 0.2},
        {"back dir -1 t0", Shift_And_Back_Color(4, k, -1, 0.2, 0.6).Value(0, 0), 0.2 + 1.0 - 0.6 + 0.6},
        {"shift t0", Shift_Color(4, k, 0.2, 0.6).Value(0, 0), 0.2},
        {"shift random t0", Shift_Color_Random(4, k, 0.2, 0.6, 0.5).Value(0, 0), 0.7},
        {"back random wraps", Shift_And_Back_Color_Random(4, k, 0.2, 0.6, 0.9).Value(0, 0), 0.1},
        {"diff dir 1 p0 t0", Shift_Color_Diff_By_Device(4, k, 1, 0.0, 1.0, 4).Value(0, 0), 0.0},
        {"diff dir 1 p2 wraps up", Shift_Color_Diff_By_Device(4, k, 1, 0.1, 1.0, 4).Value(0, 2), 0.1 - 0.04 + 0.1},
        {"diff other dir", Shift_Color_Diff_By_Device(4, k, 0, 0.0, 1.0, 4).Value(300, 1), 0.0},
        {"device back dir 1", Shift_And_Back_Color_Diff_By_Device(4, k, 0.2, 0.6, 4, 1).Value(0, 0), 0.6},
        {"constant", Constant(0.42).Value(77, 9), 0.42},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.value, c.expected, 1e-6) << c.name;

    // The rainbow hue: 1 - |cos(pi t / 2P)| - 0.02 p, in both directions of
    // the per-position offset.
    Shift_Color_Diff_By_Device rainbow(3, 1.0 / 12000, 1, 0.0, 1.0, 3);
    // 3000 of 12000 ms makes the angle pi / 8, so position 0 gets 1 - 0.924 = 0.076. The last
    // offset, 0.04, still leaves the value above 0, so no wrap interferes.
    for (int p = 0; p < 3; ++p) {
        EXPECT_NEAR(rainbow.Value(3000, p), 1.0 - std::cos(M_PI / 8.0) - 0.02 * p, 1e-6);
    }
    // Dir -1 spreads the positions over the position count instead.
    Shift_Color_Diff_By_Device back(3, 1.0 / 12000, -1, 1.0, 0.0, 4);
    // One position is worth 1 / (2 x 4) of the range, so position 2 sits at 0.75.
    EXPECT_NEAR(back.Value(0, 2), 1.0 - 1.0 / 8.0 * 2, 1e-6);
    // ...and folds what falls below hi or above lo back into the range.
    Shift_Color_Diff_By_Device folded(3, 1.0 / 12000, -1, 0.5, 0.25, 2);
    EXPECT_NEAR(folded.Value(0, 3), 0.5 - 0.25 / 4.0 * 3, 1e-6);
    // 0.5 - 0.3125 = 0.1875 is below 0.25, so the width of the range, 0.25, is added and 0.4375
    // comes out. Position 3, at 0.3125, needed no fold.
    EXPECT_NEAR(folded.Value(0, 5), 0.5 - 0.25 / 4.0 * 5 + 0.25, 1e-6);
    // The per-position phase of the device formula runs against the
    // direction.
    Shift_And_Back_Color_Diff_By_Device ahead(4, k, 0.0, 1.0, 4, 1);
    Shift_And_Back_Color_Diff_By_Device behind(4, k, 0.0, 1.0, 4, -1);
    // The two directions give about 0.973 and 0.923, far more apart than the tolerance, so a
    // swapped sign of the 0.08 would fail.
    EXPECT_NEAR(ahead.Value(100, 1), std::fabs(std::sin(0.1 * 3.1415926 + 1.5707963 - 0.08)), 1e-6);
    EXPECT_NEAR(behind.Value(100, 1), std::fabs(std::sin(0.1 * 3.1415926 + 1.5707963 + 0.08)), 1e-6);
}

TEST(Formula, SineIsSinglePrecisionAndTheRestDouble) {
    const double k = 1.0 / 12000;
    // The factors keep this order because floating-point products depend on it in the last bit,
    // and the result is compared exactly.
    const double arg = k * 1.5707963 * 3000 + 1.5707963;
    const double single = std::fabs(SinF(arg)) * (0.0 - 1.0) + 1.0;
    const double dbl = std::fabs(std::sin(arg)) * (0.0 - 1.0) + 1.0;
    // If both precisions gave the same number here, the check below could not tell which one the
    // formula uses.
    ASSERT_NE(single, dbl);
    EXPECT_EQ(Shift_Color(3, k, 0.0, 1.0).Value(3000, 0), single);
    // Pulse at t = period / 4: the same single-precision sine.
    const double pulseArg = k * 3.1415926 * 3000 + 1.5707963;
    EXPECT_EQ(Pulse(3, k, 0, 0.35, 0.45).Value(3000, 0), std::fabs(std::fabs(SinF(pulseArg)) * (0.35 - 0.45) + 0.45));
}

TEST(Formula, LightFormulaTable) {
    const double k = 0.001;
    struct Case {
        const char* name;
        double value, expected;
    };
    // Pulse follows |sin| x (0.35 - 0.45) + 0.45: the sine is 1 at t = 0, which gives 0.35, and 0
    // at half the period, which gives 0.45. In the keyboard rows position 9 is row 1, column 1,
    // and 3 x 8 is the start of column 3. Levels outside the lit part differ by class: an unknown
    // direction gives 0 in Single_Running but the low level 0.1 in ColumnRun_onlyForKB, and
    // StarryNight shows 0.01 elsewhere, whatever its low level.
    const Case cases[] = {
        {"pulse t0", Pulse(4, k, 0, 0.35, 0.45).Value(0, 0), 0.35},
        {"pulse half period", Pulse(4, k, 0, 0.35, 0.45).Value(500, 3), 0.45},
        {"flash at random led", RandomSingleLedFlash(2, 0.1, 0.9).Value(10, 2), 0.9},
        {"flash elsewhere", RandomSingleLedFlash(2, 0.1, 0.9).Value(10, 1), 0.1},
        {"drift and flash at random led", Monitor_Drift_And_Flash(4, k, 0.1, 0.9, 3).Value(10, 3), 1.1},
        {"drift t0 p0", Monitor_Drift(4, k, 0.2, 0.6).Value(0, 0), 0.2},
        {"two way t0", Monitor_Two_Way_Run(4, k, 0.1, 0.9).Value(0, 0), 0.1},
        {"two way half", Monitor_Two_Way_Run(4, k, 0.1, 0.9).Value(999, 1), 0.9},
        {"two way p5", Monitor_Two_Way_Run(4, k, 0.1, 0.9).Value(999, 5), 0.9},
        {"two way no leds", Monitor_Two_Way_Run(0, k, 0.1, 0.9).Value(999, 5), 0.1},
        {"fade t0", Fade_Light(4, k, 0.2, 0.6).Value(0, 0), 0.6},
        {"fade below zero", Fade_Light(4, k, 0.0, -1.0).Value(0, 0), 0.0},
        {"starry elsewhere", StarryNight(k, 4, 1, 0.1, 0.9).Value(300, 2), 0.01},
        {"starry at random led t0", StarryNight(k, 4, 1, 0.1, 0.9).Value(0, 1), 0.9},
        {"column pulse t0", ColumnPulse_onlyForKB(88, k, 1, 0.1, 0.9).Value(0, 16), 0.1},
        {"row pulse t0", RowPulse_onlyForKB(88, k, 1, 0.1, 0.9).Value(0, 3), 0.1},
        {"column pulse lit", ColumnPulse_onlyForKB(88, k, 1, 0.1, 0.9).Value(100, 8), 0.9},
        {"column pulse beyond column 8", ColumnPulse_onlyForKB(88, k, 1, 0.1, 0.9).Value(100, 72), 0.1},
        {"single running dir 1 t0 p0", Single_Running(10, k, 1, 0.1, 0.9).Value(0, 0), 0.1},
        {"single running dir 1 lit", Single_Running(10, k, 1, 0.1, 0.9).Value(500, 5), 0.9},
        {"single running dir 1 behind", Single_Running(10, k, 1, 0.1, 0.9).Value(500, 3), 0.1},
        {"single running other dir", Single_Running(10, k, 0, 0.1, 0.9).Value(500, 5), 0.0},
        {"column run dir 1", ColumnRun_onlyForKB(88, k, 1, 0.1, 0.9).Value(100, 3 * 8), 0.9},
        {"column run dir -1", ColumnRun_onlyForKB(88, k, -1, 0.1, 0.9).Value(100, 19 * 8), 0.9},
        {"column run other dir", ColumnRun_onlyForKB(88, k, 0, 0.1, 0.9).Value(100, 24), 0.1},
        {"row run dir 1", RowRun_onlyForKB_Light(88, k, 1, 0.1, 0.9).Value(100, 9), 0.9},
        {"vibration t0", Vibration_Flash(4, k, 1, 0.1, 0.5).Value(0, 0), 0.95},
        {"circling full at centre", CirclingFlashToFull(k, 1, 88, 0.1, 0.9, 0, 0).Value(0, 0), 0.9},
        {"circling full far", CirclingFlashToFull(k, 1, 88, 0.1, 0.9, 0, 0).Value(0, 9), 0.1},
        {"circling ring", CirclingFlash(k, 1, 88, 0.1, 0.9, 0, 0).Value(100, 9), 0.9},
        {"circling inside ring", CirclingFlash(k, 1, 88, 0.1, 0.9, 0, 0).Value(900, 9), 0.1},
        {"circling inwards", CirclingFlashToFull(k, -1, 88, 0.1, 0.9, 0, 0).Value(999, 0), 0.9},
        {"circling VB t0", CirclingFlashToFull_VB(k, 1, 88, 0.1, 0.9, 0, 0).Value(0, 0), 0.9},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.value, c.expected, 1e-6) << c.name;
}

TEST(Formula, WaveNearAndFar) {
    const int duration = 60000;
    const double k = 1.0 / duration;
    // The LED at the start of the wave (x = 0) follows the sine.
    Wave wave(duration, k, 1, 10);
    const double v = wave.Value(500, 9);
    EXPECT_GE(v, 0.05);
    EXPECT_LE(v, 1.0);
    // Far from the start A and B are close to 0 or 0.5: 0.05 except where
    // sin(phi) > 0.25 and sin(phi - 0.628) < 0.25, close to 1 there.
    Wave far(duration, k, -1, 200);
    int lit = 0;
    // A tenth of the duration is one full cycle of phi, so this covers every phase in steps of 37
    // ms.
    for (int t = 0; t < duration / 10; t += 37) {
        const double phi = k * 10.0 * 6.2831852 * t;
        const double w = far.Value(t, 150);
        // The switch lies at 0.25 because (0.25 + 1) x 0.8 = 1, where a high power turns from
        // vanishing to growing. Sines between 0.2 and 0.3 are left out, as the power there need
        // not have settled yet.
        const bool inside = std::sin(phi) > 0.3 && std::sin(phi - 0.62831852) < 0.2;
        const bool outside = std::sin(phi) < 0.2 || std::sin(phi - 0.62831852) > 0.3;
        if (inside) {
            EXPECT_NEAR(w, 1.0, 1e-3) << t;
            ++lit;
        } else if (outside) {
            EXPECT_EQ(w, 0.05) << t;
        }
    }
    // Without a lit sample the check for 1 would never have run.
    EXPECT_GT(lit, 0);
}

// The wave and the glow take their far positions from the time's terms
// instead of their powers; every position still gets what the power gives
// it, at every time of the period and on both sides of a base of 1.
TEST(Formula, FarPositionsOfTheWaveAndTheGlowAreTheirPowers) {
    const int n = 2000;
    const double k = 1.0 / 6000;
    auto wave = [&](int t, int x) {
        // The wave runs ten times in the 6000 ms period, so it repeats every 600 ms.
        const int u = t % 600;
        const double phi = k * 10.0 * 6.2831852 * u;
        const float sa = static_cast<float>(SinF(phi)) + 1.0f;
        const float sb = static_cast<float>(SinF(phi - 0.62831852)) + 1.0f;
        // At phi = 30 degrees the bases are 1.2 and 0.716. Position 2 raises them to the power 4:
        // 2.07 is cut to 0.5, the other gives 0.263, and twice the difference is about 0.473.
        double a = std::pow(static_cast<double>(sa) * 0.8, x * 1.5 + 1.0);
        double b = std::pow(static_cast<double>(sb) * 0.8, x * 1.5 + 1.0);
        a = a > 0.5 ? 0.5 : std::fabs(a);
        b = b > 0.5 ? 0.5 : std::fabs(b);
        const double v = (a - b) * 2.0;
        return v < 0.05 ? 0.05 : v;
    };
    auto glow = [&](int t, int x) {
        const float b = static_cast<float>(SinF(k * 6.2831852 * t - 3.1415926)) + 1.0f;
        // The base lies between 0 and 1, so distance can only darken the glow. With base 0.5,
        // position 0 gets 0.4, position 2 gets 0.05, and position 4 would get 0.00625 and is
        // raised to 0.01.
        double g = std::pow(static_cast<double>(b) * 0.5, x * 1.5 + 1.0) * 0.8;
        return g > 0.5 ? 0.5 : (g < 0.01 ? 0.01 : g);
    };
    // Without runs, what GlowingYOYO returns is the glow alone.
    const RunProgram none;
    int darkTails = 0, litTails = 0, floors = 0;
    // 7 shares no factor with 600, so these 858 times meet every one of the wave's 600 phases.
    for (int t = 0; t < 6000; t += 7) {
        Wave waves(6000, k, 0, n);
        // Bound before the first Value() call but read after the loop over the positions, when the
        // terms belong to time t.
        const WaveTimeTerms& waveTerms = waves.Terms();
        // A new GlowingYOYO is made for every position, so this cache is what carries the terms of
        // one time from position to position.
        RunEnvelopeCache glowTerms;
        for (int p = 0; p < n; ++p) {
            const double w = waves.Value(t, p);
            // ASSERT stops at the first difference; EXPECT could print one for each of the 1.7
            // million pairs.
            ASSERT_EQ(w, wave(t, p)) << t << " " << p;
            const double g = GlowingYOYO(k, n, 1, 0.0, 0.0, 0, 0, none, &glowTerms).Value(t, p);
            ASSERT_EQ(g, glow(t, p)) << t << " " << p;
        }
        if (waveTerms.tailFrom < n) ++(waveTerms.tail == 1.0 ? litTails : darkTails);
        if (glowTerms.glowFloorFrom < n) ++floors;
    }
    // Most times have far positions: dark and lit ones of the wave, and the
    // glow's floor.
    EXPECT_GT(darkTails, 300);
    // These counts make sure that the far branch really ran for both kinds of tail; otherwise the
    // equality above would prove nothing about it.
    EXPECT_GT(litTails, 30);
    EXPECT_GT(floors, 600);
}

TEST(Formula, ShortWindowsAndFewLedsDoNotDivideByZero) {
    // Each of these divided an integer by 0 and ended the effect thread.
    for (int duration : {0, 1, 9}) {
        // Integer division makes a tenth of 0, 1 or 9 ms equal to 0.
        const double w = Wave(duration, 1.0 / 9, 1, 3).Value(5, 1);
        EXPECT_GE(w, 0.05) << duration;
    }
    for (int period : {0, 1, 4}) {
        for (int dir : {0, 1, 2}) {
            // Only the three levels the formula knows are asked for, since which of them applies
            // to such a short period is of no interest.
            const double f = FlashAndDash_Light(period, dir, 3, 0.0, 0.0).Value(3, 1);
            EXPECT_TRUE(f == 0.0 || f == 0.05 || f == 0.5) << period << " " << dir;
        }
    }
    for (int dir : {0, 1, 2}) {
        const double f = FlashAndDash_Light(1000, dir, 0, 0.0, 0.0).Value(120, 0);
        EXPECT_TRUE(f == 0.0 || f == 0.05 || f == 0.5) << dir;
    }
    RunProgram quick;
    // GlowingYOYO shortens a step to 0.3 of its length, and 0.3 x 3 = 0.9 is 0 as a whole number,
    // so all three steps come to nothing.
    for (int step : {0, 1, 3}) quick.AddRun(step, 0, 0, 0.5, 0, 0.5);
    const double g = GlowingYOYO(1.0 / 3, 3, 1, 0.1, 0.3, 0, 0, quick, nullptr).Value(1, 1);
    EXPECT_GE(g, 0.0);
    EXPECT_LE(g, 1.0);
    RunProgram random;
    random.AddRun(100, 0, 0, 0.5, 3, 0.5);
    // Kind 3 draws a random position, and with 0 LEDs there is none to draw from.
    EXPECT_EQ(SinGum(0.001, 0, 1, 0.2, 0.5, 0, 0, random, nullptr).Value(0, 0), 0.0);
}

TEST(Formula, FlashAndDashDirections) {
    // Period 1000, 4 LEDs: q = 1000 / 50 = 20, F = 200.
    FlashAndDash_Light forward(1000, 0, 4, 0.0, 0.0);
    EXPECT_EQ(forward.Value(40, 1), 0.5);   // (1 + 1) x 20 <= 40 < 60
    // The window of position 1 is open at its end: lit at 40, over at 60. A known direction leaves
    // 0.05 between flashes, while the unknown direction 7 below gives 0.
    EXPECT_EQ(forward.Value(60, 1), 0.05);
    EXPECT_EQ(forward.Value(240, 1), 0.5);  // 240 mod 200
    FlashAndDash_Light backward(1000, 1, 4, 0.0, 0.0);
    EXPECT_EQ(backward.Value(60, 1), 0.5);  // (4 - 1) x 20 <= 60 < 80
    EXPECT_EQ(backward.Value(40, 1), 0.05);
    EXPECT_EQ(FlashAndDash_Light(1000, 7, 4, 0.0, 0.0).Value(40, 1), 0.0);
}

TEST(Formula, CometMarks) {
    // Period 1000, 4 LEDs: g = 100, s = 0.08 / 0.004 = 20.
    Comet_Light comet(4, 0.001, 0, 0.0, 0.0);
    // Position 1 has the head for 20 < x <= 40, then 0.3 up to 60 and 0.1 up to 80. The head has
    // not yet reached position 3 at x = 30, so that one stays dark.
    EXPECT_EQ(comet.Value(30, 1), 0.5);   // 20 < 30 <= 40
    EXPECT_EQ(comet.Value(50, 1), 0.3);   // the next step behind
    EXPECT_EQ(comet.Value(70, 1), 0.1);
    EXPECT_EQ(comet.Value(130, 1), 0.5);  // 130 reduced by 100
    EXPECT_EQ(comet.Value(30, 3), 0.0);
    Comet_Light back(4, 0.001, 1, 0.0, 0.0);
    EXPECT_EQ(back.Value(70, 1), 0.5);  // x = 100 - 70
    EXPECT_EQ(Comet_Light(4, 0.001, 5, 0.0, 0.0).Value(30, 1), 0.0);
}

// The run program of one run, as the edge cases give it.
RunProgram OneRun(int kind, int step = 100, int start = 0, double weight = 0.5) {
    RunProgram p;
    p.AddRun(step, 0, start, 0.5, kind, weight);
    return p;
}

TEST(Formula, SinGumRuns) {
    const RunProgram forward = OneRun(0);
    SinGum gum(0.001, 4, 1, 0.2, 0.5, 0, 0, forward, nullptr);
    // 0.5 x (4 x 0.2 + 0.3 x sin(2 pi x 0.5 / 100 x 50)) = 0.55.
    EXPECT_NEAR(gum.Value(150, 1), 0.55, 1e-6);
    // At 150 ms the run is 50 ms into its second step, so only position 1 is lit.
    EXPECT_EQ(gum.Value(150, 0), 0.0);
    EXPECT_EQ(gum.Value(150, 2), 0.0);
    // Past the run's end (t > 400) only the base is left.
    RunProgram based = forward;
    // Four positions of 100 ms end the run at 400, so 399 still shows position 3 above the base
    // and 401 shows the base exactly.
    based.base = 0.125;
    EXPECT_EQ(SinGum(0.001, 4, 1, 0.2, 0.5, 0, 0, based, nullptr).Value(401, 3), 0.125);
    EXPECT_GT(SinGum(0.001, 4, 1, 0.2, 0.5, 0, 0, based, nullptr).Value(399, 3), 0.125);
    // Before its start time the run lights nothing.
    const RunProgram late = OneRun(0, 100, 200);
    EXPECT_EQ(SinGum(0.001, 4, 1, 0.2, 0.5, 0, 0, late, nullptr).Value(150, 0), 0.0);
    EXPECT_GT(SinGum(0.001, 4, 1, 0.2, 0.5, 0, 0, late, nullptr).Value(250, 0), 0.0);

    // Backward: at step 1 the second position from the end.
    const RunProgram backward = OneRun(1);
    SinGum back(0.001, 4, 1, 0.2, 0.5, 0, 0, backward, nullptr);
    // Step 1 counted from the end is position 4 - 1 - 1 = 2, at the same brightness as forward.
    EXPECT_NEAR(back.Value(150, 2), 0.55, 1e-6);
    EXPECT_EQ(back.Value(150, 1), 0.0);
    // Both ways: both positions, and where they meet the mask is 2.
    const RunProgram both = OneRun(2);
    SinGum twoWays(0.001, 4, 1, 0.2, 0.5, 0, 0, both, nullptr);
    EXPECT_NEAR(twoWays.Value(150, 1), 0.55, 1e-6);
    EXPECT_NEAR(twoWays.Value(150, 2), 0.55, 1e-6);
    // With 3 LEDs both ways are at position 1 in step 1, so 0.5 x (0.6 + 0.3) = 0.45 counts twice
    // and gives 0.9.
    EXPECT_NEAR(SinGum(0.001, 3, 1, 0.2, 0.5, 0, 0, both, nullptr).Value(150, 1), 2 * 0.5 * (3 * 0.2 + 0.3), 1e-6);
    // Above 1 the value is clamped.
    RunProgram heavy = both;
    // A weight of 2 instead of 0.5 would make that 3.6.
    heavy.weight[0] = 2.0;
    EXPECT_EQ(SinGum(0.001, 3, 1, 0.2, 0.5, 0, 0, heavy, nullptr).Value(150, 1), 1.0);
    // Blinking: the forward run while sin(t / L x 5.0265) is not negative.
    const RunProgram blink = OneRun(4);
    SinGum blinking(0.001, 4, 1, 0.2, 0.5, 0, 0, blink, nullptr);
    // At 50 ms the blink sine is sin(2.51), above 0, so the run shows as in the plain forward
    // case.
    EXPECT_NEAR(blinking.Value(50, 0), 0.5 * (0.8 + 0.3 * SinF(0.5 / 100 * 6.2831852 * 50)), 1e-6);
    EXPECT_EQ(blinking.Value(70, 0), 0.0);  // sin(3.52) < 0
    // Any other kind lights every position.
    const RunProgram all = OneRun(9);
    EXPECT_GT(SinGum(0.001, 4, 1, 0.2, 0.5, 0, 0, all, nullptr).Value(150, 3), 0.0);
}

TEST(Formula, SinGumRandomRunDrawsEveryEvaluation) {
    plat::FakeRandom random({1, 61});  // mod 60: positions 1, then 1 again
    plat::ScopedRandom scoped(random);
    const RunProgram program = OneRun(3);
    SinGum gum(0.001, 4, 1, 0.2, 0.5, 0, 0, program, nullptr);
    EXPECT_NEAR(gum.Value(150, 0), 0.55, 1e-6);
    plat::FakeRandom other({2});
    plat::ScopedRandom scopedOther(other);
    // The same object goes dark with a draw of 2 where a draw of 1 lit it, so it keeps no position
    // from the earlier call. The inner ScopedRandom must be destroyed before the outer one, which
    // the order of the locals ensures.
    EXPECT_EQ(gum.Value(150, 0), 0.0);
}

TEST(Formula, GlowingYoyoOutsideTheRunsIsTheGlow) {
    RunProgram program;
    program.AddRun(100, 200, 200, 0.5, 0, 0.5);
    for (int p = 0; p < 4; ++p) {
        GlowingYOYO yoyo(0.001, 4, 1, 0.15, 0.35, 0, 0, program, nullptr);
        const double v = yoyo.Value(100, p);  // before the run's start
        // Exact, as neither the run nor the base, still 0, may add anything here.
        EXPECT_EQ(v, yoyo.Glow(100, p));
        EXPECT_GE(v, 0.01);
        EXPECT_LE(v, 0.5);
    }
    program.base = 0.25;
    GlowingYOYO based(0.001, 4, -1, 0.15, 0.35, 0, 0, program, nullptr);
    EXPECT_EQ(based.Value(100, 1), 0.25 * 0.8 + based.Glow(100, 1));
    // Under the run: steps of 0.3 x L = 30 ms.
    GlowingYOYO lit(0.001, 4, 1, 0.15, 0.35, 0, 0, program, nullptr);
    // 235 is 35 ms after the start at 200, which is step 1 of 30 ms: position 1 is lit, and
    // position 0 is already back to base and glow.
    EXPECT_GT(lit.Value(235, 1), 0.25 * 0.8 + lit.Glow(235, 1));
    EXPECT_EQ(lit.Value(235, 0), 0.25 * 0.8 + lit.Glow(235, 0));
}

TEST(Formula, CachedEnvelopeGivesTheSameValues) {
    RunProgram program;
    // The starts are 85, 125, 165, 205 and 245 and each run lasts 30 x 85 = 2550 ms, so the times
    // below cover before all runs, the very start of the first, and all five overlapping.
    for (int r = 0; r < 5; ++r) program.AddRun(85, 100 + r, 85 + 40 * r, 0.5, 0, r == 0 ? 0.5 : 0.1);
    // One cache serves both classes in turn and all the times, so it has to notice each change of
    // time by itself.
    RunEnvelopeCache cache;
    for (int t : {0, 85, 300, 1234, 2000}) {
        for (int p = 0; p < 30; ++p) {
            const double plain = SinGum(0.0005, 30, 1, 0.2, 0.5, 0, 0, program, nullptr).Value(t, p);
            EXPECT_EQ(SinGum(0.0005, 30, 1, 0.2, 0.5, 0, 0, program, &cache).Value(t, p), plain) << t << " " << p;
            const double glow = GlowingYOYO(0.0005, 30, 1, 0.2, 0.5, 0, 0, program, nullptr).Value(t, p);
            EXPECT_EQ(GlowingYOYO(0.0005, 30, 1, 0.2, 0.5, 0, 0, program, &cache).Value(t, p), glow);
        }
    }
    // A cache filled for other constants is not reused.
    const double before = SinGum(0.0005, 30, 1, 0.2, 0.5, 0, 0, program, &cache).Value(300, 2);
    // Time and program are the same as in the line above; only the two constants 0.2 and 0.5
    // differ.
    const double other = SinGum(0.0005, 30, 1, 0.0, 0.9, 0, 0, program, &cache).Value(300, 2);
    EXPECT_EQ(other, SinGum(0.0005, 30, 1, 0.0, 0.9, 0, 0, program, nullptr).Value(300, 2));
    // At 300 ms the first two runs are both at position 2, so the constants matter there. If the
    // two values were equal, a wrongly reused cache would go unnoticed.
    EXPECT_NE(before, other);
}

}  // namespace
