// The curves of the scripted effects. Each formula maps a time within its
// period (ms, 0 <= t < period) and an LED position to a hue (colour
// formulas) or a light value (light formulas). A formula is built for one
// evaluation and holds only the values it was built from.
//
// Precision: the argument of every sine, cosine and square root is narrowed
// to float and so is its result; everything else is double. The constants
// are the ones the effects were tuned with (3.1415926, not pi).
#pragma once
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "RunProgram.h"

class Formula {
public:
    virtual ~Formula() = default;
    virtual double Value(int t, int p) = 0;
};

// A keyboard's LEDs run column by column, eight rows to a column.
struct KeyboardCell {
    int row;
    int column;
};
KeyboardCell ToKeyboardCell(int p);

// The wraps of the formulas and the channel evaluation, done in one step:
// "while v > limit subtract 1.0" and "while v < 0 add 1.0". They give what
// the loops give for every finite value; a value that is not finite gives
// 0.0.
// Repeated subtraction of 1 from a value above 1 is exact, so one step
// gives the same value as the loop, and it also ends for huge values.
inline double SubtractWhileAbove(double v, double limit) {
    if (!std::isfinite(v)) return 0.0;
    if (!(v > limit)) return v;
    const double r = v - std::ceil(v - limit);
    return r > limit - 1.0 ? r : r + 1.0;
}
inline double AddWhileBelowZero(double v) {
    if (!std::isfinite(v)) return 0.0;
    if (!(v < 0.0)) return v;
    return v - std::floor(v);
}
// Truncation towards zero, saturating outside int (NaN gives 0).
inline int TruncToInt(double x) {
    if (std::isnan(x)) return 0;
    if (!(x > -2147483648.0)) return INT32_MIN;
    if (!(x < 2147483648.0)) return INT32_MAX;
    return static_cast<int>(x);
}

// ------------------------------------------------------- colour formulas

class Constant final : public Formula {
public:
    explicit Constant(double value) : m_value(value) {}
    double Value(int t, int p) override;

private:
    double m_value;
};

class RainbowColor final : public Formula {
public:
    RainbowColor(int n, double k, double spread) : m_n(n), m_k(k), m_spread(spread) {}
    double Value(int t, int p) override;

private:
    int m_n;
    double m_k;
    double m_spread;
};

class Shift_Color final : public Formula {
public:
    Shift_Color(int n, double k, double lo, double hi) : m_n(n), m_k(k), m_lo(lo), m_hi(hi) {}
    double Value(int t, int p) override;

private:
    int m_n;
    double m_k, m_lo, m_hi;
};

class Shift_Color_Random final : public Formula {
public:
    Shift_Color_Random(int n, double k, double lo, double hi, double r) : m_n(n), m_k(k), m_lo(lo), m_hi(hi), m_r(r) {}
    double Value(int t, int p) override;

private:
    int m_n;
    double m_k, m_lo, m_hi, m_r;
};

class Shift_And_Back_Color final : public Formula {
public:
    Shift_And_Back_Color(int n, double k, int dir, double lo, double hi)
        : m_n(n), m_k(k), m_dir(dir), m_lo(lo), m_hi(hi) {}
    double Value(int t, int p) override;

private:
    int m_n;
    double m_k;
    int m_dir;
    double m_lo, m_hi;
};

class Shift_And_Back_Color_Random final : public Formula {
public:
    Shift_And_Back_Color_Random(int n, double k, double lo, double hi, double r)
        : m_n(n), m_k(k), m_lo(lo), m_hi(hi), m_r(r) {}
    double Value(int t, int p) override;

private:
    int m_n;
    double m_k, m_lo, m_hi, m_r;
};

// The hue of every position sweeps from hi to lo once per period; each
// position lags the one before it.
class Shift_Color_Diff_By_Device final : public Formula {
public:
    Shift_Color_Diff_By_Device(int n, double k, int dir, double lo, double hi, int positionCount)
        : m_n(n), m_k(k), m_dir(dir), m_lo(lo), m_hi(hi), m_c(positionCount) {}
    double Value(int t, int p) override;

private:
    int m_n;
    double m_k;
    int m_dir;
    double m_lo, m_hi;
    int m_c;
};

class Shift_And_Back_Color_Diff_By_Device final : public Formula {
public:
    Shift_And_Back_Color_Diff_By_Device(int n, double k, double lo, double hi, int positionCount, int dir)
        : m_n(n), m_k(k), m_lo(lo), m_hi(hi), m_c(positionCount), m_dir(dir) {}
    double Value(int t, int p) override;

private:
    int m_n;
    double m_k, m_lo, m_hi;
    int m_c;
    int m_dir;
};

// ---------------------------------------- formulas of both factories

// What the wave gives every position alike at one time: the bases of its
// two powers, and the x from which every position has the same value.
struct WaveTimeTerms {
    bool valid = false;
    // The time the terms were worked out for.
    int t = 0;
    double baseA = 0.0, baseB = 0.0;
    int tailFrom = 0;
    double tail = 0.0;
};

class Wave final : public Formula {
public:
    // The wave keeps its terms for the positions of one time, so that a
    // caller that evaluates many positions at one time uses one wave.
    Wave(int duration, double k, int dir, int n) : m_duration(duration), m_k(k), m_dir(dir), m_n(n) {}
    double Value(int t, int p) override;
    const WaveTimeTerms& Terms() const { return m_terms; }

private:
    int m_duration;
    double m_k;
    int m_dir;
    int m_n;
    WaveTimeTerms m_terms;
};

// The three circling formulas share their distance from the circle centre.
class CirclingBase : public Formula {
public:
    CirclingBase(double k, int dir, int n, double lo, double hi, int centerRow, int centerColumn)
        : m_k(k), m_dir(dir), m_n(n), m_lo(lo), m_hi(hi), m_centerRow(centerRow), m_centerColumn(centerColumn) {}

protected:
    double Distance(int p) const;
    double m_k;
    int m_dir;
    int m_n;
    double m_lo, m_hi;
    int m_centerRow, m_centerColumn;
};

class CirclingFlash final : public CirclingBase {
public:
    using CirclingBase::CirclingBase;
    double Value(int t, int p) override;
};

class CirclingFlashToFull final : public CirclingBase {
public:
    using CirclingBase::CirclingBase;
    double Value(int t, int p) override;
};

class CirclingFlashToFull_VB final : public CirclingBase {
public:
    using CirclingBase::CirclingBase;
    double Value(int t, int p) override;
};

// Formulas built from (n, k, dir, lo, hi).
class DirectedBase : public Formula {
public:
    DirectedBase(int n, double k, int dir, double lo, double hi) : m_n(n), m_k(k), m_dir(dir), m_lo(lo), m_hi(hi) {}

protected:
    int m_n;
    double m_k;
    int m_dir;
    double m_lo, m_hi;
};

class ColumnPulse_onlyForKB final : public DirectedBase {
public:
    using DirectedBase::DirectedBase;
    double Value(int t, int p) override;
};

// Defined for dir 1 and -1; any other direction gives lo.
class ColumnRun_onlyForKB final : public DirectedBase {
public:
    using DirectedBase::DirectedBase;
    double Value(int t, int p) override;
};

class Monitor_Two_Way_Run final : public Formula {
public:
    Monitor_Two_Way_Run(int n, double k, double lo, double hi) : m_n(n), m_k(k), m_lo(lo), m_hi(hi) {}
    double Value(int t, int p) override;

private:
    int m_n;
    double m_k, m_lo, m_hi;
};

// -------------------------------------------------------- light formulas

class Pulse final : public Formula {
public:
    Pulse(int n, double k, int start, double lo, double hi) : m_n(n), m_k(k), m_start(start), m_lo(lo), m_hi(hi) {}
    double Value(int t, int p) override;

private:
    int m_n;
    double m_k;
    int m_start;
    double m_lo, m_hi;
};

class RandomSingleLedFlash final : public Formula {
public:
    RandomSingleLedFlash(int randomLed, double lo, double hi) : m_randomLed(randomLed), m_lo(lo), m_hi(hi) {}
    double Value(int t, int p) override;

private:
    int m_randomLed;
    double m_lo, m_hi;
};

class Monitor_Drift final : public Formula {
public:
    Monitor_Drift(int n, double k, double lo, double hi) : m_n(n), m_k(k), m_lo(lo), m_hi(hi) {}
    double Value(int t, int p) override;
    static double Drift(int n, double k, double lo, double hi, int t, int p);

private:
    int m_n;
    double m_k, m_lo, m_hi;
};

class Monitor_Drift_And_Flash final : public Formula {
public:
    Monitor_Drift_And_Flash(int n, double k, double lo, double hi, int randomLed)
        : m_n(n), m_k(k), m_lo(lo), m_hi(hi), m_randomLed(randomLed) {}
    double Value(int t, int p) override;

private:
    int m_n;
    double m_k, m_lo, m_hi;
    int m_randomLed;
};

class Fade_Light final : public Formula {
public:
    Fade_Light(int n, double k, double lo, double hi) : m_n(n), m_k(k), m_lo(lo), m_hi(hi) {}
    double Value(int t, int p) override;

private:
    int m_n;
    double m_k, m_lo, m_hi;
};

class Single_Running final : public DirectedBase {
public:
    using DirectedBase::DirectedBase;
    double Value(int t, int p) override;
};

// Defined for dir 1 and -1; any other direction gives lo.
class RowRun_onlyForKB_Light final : public DirectedBase {
public:
    using DirectedBase::DirectedBase;
    double Value(int t, int p) override;
};

class RowPulse_onlyForKB final : public DirectedBase {
public:
    using DirectedBase::DirectedBase;
    double Value(int t, int p) override;
};

class Vibration_Flash final : public DirectedBase {
public:
    using DirectedBase::DirectedBase;
    double Value(int t, int p) override;
};

class Comet_Light final : public DirectedBase {
public:
    using DirectedBase::DirectedBase;
    double Value(int t, int p) override;
};

class FlashAndDash_Light final : public Formula {
public:
    FlashAndDash_Light(int period, int dir, int n, double lo, double hi)
        : m_period(period), m_dir(dir), m_n(n), m_lo(lo), m_hi(hi) {}
    double Value(int t, int p) override;

private:
    int m_period;
    int m_dir;
    int m_n;
    double m_lo, m_hi;
};

class StarryNight final : public Formula {
public:
    StarryNight(double k, int n, int randomLed, double lo, double hi)
        : m_k(k), m_n(n), m_randomLed(randomLed), m_lo(lo), m_hi(hi) {}
    double Value(int t, int p) override;

private:
    double m_k;
    int m_n;
    int m_randomLed;
    double m_lo, m_hi;
};

// ---------------------------------------------------- the run formulas

// What one run gives every position alike at one time.
struct RunTimeTerms {
    double envelope = 0.0;  // S_i
    bool inside = false;    // the run has started and not passed the last position
    int step = 0;           // the position the run has reached
    double gate = 1.0;      // a blinking run: 0 while its sine is below 0
    // The positions outside [litFrom, litTo] get a mask of 0 from the run,
    // so that it adds 0 × its envelope to them, which leaves their sum as it
    // is (when the envelope and the weight are numbers): they skip it.
    bool skipsUnlit = false;
    int litFrom = 1, litTo = 0;
};

// The terms of the runs depend on the time only, not on the position. A
// parameter set that evaluates many positions at one time keeps them here
// so that they are worked out once per time instead of once per position.
struct RunEnvelopeCache {
    bool valid = false;
    // What the terms were worked out for; the program is the parameter
    // set's own and does not change.
    int formula = 0;  // the light type code of the formula
    int time = 0;
    int n = 0;
    int dir = 0;
    double k = 0.0, lo = 0.0, hi = 0.0;
    std::vector<RunTimeTerms> runs;  // one per usable run
    // GlowingYOYO: the base of the glow's power, and the first x from which
    // the glow is at its floor (INT_MAX: none).
    double glowBase = 0.0;
    int glowFloorFrom = INT_MAX;
};

class RunFormula : public Formula {
public:
    // The program and the cache (which may be null) must outlive the
    // formula; both belong to the parameter set that builds it.
    RunFormula(double k, int n, int dir, double lo, double hi, int centerRow, int centerColumn,
               const RunProgram& program, RunEnvelopeCache* cache)
        : m_k(k),
          m_n(n),
          m_dir(dir),
          m_lo(lo),
          m_hi(hi),
          m_centerRow(centerRow),
          m_centerColumn(centerColumn),
          m_program(program),
          m_cache(cache ? cache : &m_local) {}
    RunFormula(const RunFormula&) = delete;
    RunFormula& operator=(const RunFormula&) = delete;

    // S_i: the sum over the n steps of run i of the sine of the step that
    // contains t, scaled into lo..hi.
    double Envelope(int run, int t) const;

protected:
    // The light type code of the formula.
    virtual int Code() const = 0;
    // What run i gives every position at t, but the envelope.
    virtual RunTimeTerms Terms(int run, int t) const = 0;
    // What the formula gives every position at t, beyond the runs.
    virtual void TimeTerms(int, RunEnvelopeCache&) const {}
    // The terms of every usable run at t, from the cache when it holds t.
    const RunEnvelopeCache& At(int t);
    double m_k;
    int m_n;
    int m_dir;
    double m_lo, m_hi;
    int m_centerRow, m_centerColumn;
    const RunProgram& m_program;
    RunEnvelopeCache m_local;
    RunEnvelopeCache* m_cache;
};

class SinGum final : public RunFormula {
public:
    using RunFormula::RunFormula;
    double Value(int t, int p) override;

private:
    int Code() const override { return 21; }
    RunTimeTerms Terms(int run, int t) const override;
    void TimeTerms(int t, RunEnvelopeCache& cache) const override;
};

class GlowingYOYO final : public RunFormula {
public:
    using RunFormula::RunFormula;
    double Value(int t, int p) override;
    double Glow(int t, int p) const;

private:
    int Code() const override { return 19; }
    RunTimeTerms Terms(int run, int t) const override;
    void TimeTerms(int t, RunEnvelopeCache& cache) const override;
    double RunMask(const RunTimeTerms& terms, int run, int p) const;
    // The base of the glow's power at t.
    double GlowBase(int t) const;
    // The glow of position p for that base.
    double GlowOf(double base, int p) const;
    // The x of position p in the glow.
    int GlowX(int p) const { return m_dir == 1 ? p : m_n - p - 1; }
};
