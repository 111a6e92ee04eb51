#include "Formula.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "clock/Clock.h"

namespace {

// Sine, cosine and square root in single precision.
double SinF(double x) { return static_cast<double>(std::sin(static_cast<float>(x))); }
double CosF(double x) { return static_cast<double>(std::cos(static_cast<float>(x))); }
double SqrtF(double x) { return static_cast<double>(std::sqrt(static_cast<float>(x))); }

// t reduced by m while it is at least m; a reduction by nothing (m <= 0)
// leaves t as it is.
int ReduceInt(int t, int m) {
    if (m <= 0 || t < m) return t;
    return t % m;
}

double ReduceDouble(double t, double m) {
    if (!(m > 0.0) || !std::isfinite(m)) return t;
    while (t >= m) t -= m;
    return t;
}

// The run of a "p <= step < trunc(p + w)" test.
double ForwardMask(int step, int p, double w) { return (p <= step && step < TruncToInt(p + w)) ? 1.0 : 0.0; }

// The three comet tests: later hits overwrite earlier ones.
void CometMarks(double& v, double x, double s, int p) {
    const double a = p * s;
    const double b = (p + 1) * s;
    if (a < x && x <= b) v = 0.5;
    if (a < x - s && x - s <= b) v = 0.3;
    if (a < x - 2.0 * s && x - 2.0 * s <= b) v = 0.1;
}

}  // namespace

KeyboardCell ToKeyboardCell(int p) {
    if (p < 8) return {p, 0};
    return {p % 8, p / 8};
}

// ------------------------------------------------------- colour formulas

double Constant::Value(int, int) { return m_value; }

double RainbowColor::Value(int t, int p) { return SubtractWhileAbove(t * m_k + p * m_spread, 1.0); }

double Shift_Color::Value(int t, int) {
    const double s = std::fabs(SinF(m_k * 1.5707963 * t + 1.5707963));
    return s * (m_lo - m_hi) + m_hi;
}

double Shift_Color_Random::Value(int t, int) {
    const double s = std::fabs(SinF(m_k * 1.5707963 * t + 1.5707963));
    return s * (m_lo - m_hi) + m_hi + m_r;
}

double Shift_And_Back_Color::Value(int t, int) {
    const double s = std::fabs(SinF(m_k * 3.1415926 * t + 1.5707963));
    if (m_dir == 1) return s * (m_hi - m_lo) + m_lo;
    return s * (m_lo + 1.0 - m_hi) + m_hi;
}

double Shift_And_Back_Color_Random::Value(int t, int) {
    const double s = std::fabs(SinF(m_k * 3.1415926 * t + 1.5707963));
    return SubtractWhileAbove(s * (m_lo - m_hi) + m_hi + m_r, 1.0);
}

double Shift_Color_Diff_By_Device::Value(int t, int p) {
    const double s = std::fabs(SinF(m_k * 1.5707963 * t + 1.5707963));
    if (m_dir == 1) {
        double v = s * (m_lo - m_hi) + m_hi - p * 0.02;
        if (v > m_hi) v -= m_hi;
        if (m_lo > v) v += m_lo;
        return v;
    }
    if (m_dir == -1) {
        const double d = m_lo - m_hi;
        double v = s * d + m_hi - d / (m_c * 2.0) * p;
        if (m_hi > v) v += m_hi;
        if (v > m_lo) v -= m_lo;
        return v;
    }
    return 0.0;
}

double Shift_And_Back_Color_Diff_By_Device::Value(int t, int p) {
    double a = m_k * 3.1415926 * t + 1.5707963;
    if (m_dir == 1) {
        a -= p * 0.08;
    } else {
        a += p * 0.08;
    }
    return std::fabs(SinF(a)) * (m_hi - m_lo) + m_lo;
}

// ---------------------------------------- formulas of both factories

namespace {

// The powers of the wave and the glow: base^(1.5x + 1).
double Power(double base, int x) { return std::pow(base, x * 1.5 + 1.0); }

// The first x from which the power stays below `limit`, or INT_MAX. With a
// base below 1 the power falls as x grows, so past the first x whose
// computed power is below the limit every computed power is too, but for
// a few units in the last place; callers choose a limit that leaves room
// for those.
int PowerBelowFrom(double base, double limit) {
    if (!(base >= 0.0 && base < 1.0)) return INT_MAX;
    const double estimate = base == 0.0 ? 0.0 : (std::log(limit) / std::log(base) - 1.0) / 1.5;
    if (!(estimate < 1e9)) return INT_MAX;
    int x = estimate > 0.0 ? static_cast<int>(std::ceil(estimate)) : 0;
    for (int tries = 0; tries < 4 && !(Power(base, x) < limit); ++tries) ++x;
    return Power(base, x) < limit ? x : INT_MAX;
}

}  // namespace

double Wave::Value(int t, int p) {
    WaveTimeTerms& c = m_terms;
    if (!(c.valid && c.t == t)) {
        // A window shorter than 10 ms has no sub-period; the time is then
        // used as it is instead of dividing by zero.
        const int q = m_duration / 10;
        const int u = q != 0 ? t % q : t;
        const double phi = m_k * 10.0 * 6.2831852 * u;
        const float sa = static_cast<float>(SinF(phi)) + 1.0f;
        const float sb = static_cast<float>(SinF(phi - 0.62831852)) + 1.0f;
        c = {true, t, static_cast<double>(sa) * 0.8, static_cast<double>(sb) * 0.8, INT_MAX, 0.0};
        // Far out the value no longer depends on x. A power of a base of at
        // least 1 is at least 1, so it is cut to 0.5. A power of A below
        // 0.025 makes (A - B) × 2 less than 0.05, whatever B; one of B below
        // 2^-55 leaves 0.5 - B at 0.5. The limits leave room for rounding.
        if (c.baseA < 1.0) {
            c.tailFrom = PowerBelowFrom(c.baseA, 0.0125);
            c.tail = 0.05;
        } else if (c.baseB >= 1.0) {
            c.tailFrom = 0;
            c.tail = 0.05;
        } else {
            c.tailFrom = PowerBelowFrom(c.baseB, 0x1p-58);
            c.tail = 1.0;
        }
    }
    const int x = m_dir == 1 ? m_n - p - 1 : p;
    if (x >= c.tailFrom) return c.tail;
    double a = Power(c.baseA, x);
    double b = Power(c.baseB, x);
    a = a > 0.5 ? 0.5 : std::fabs(a);
    b = b > 0.5 ? 0.5 : std::fabs(b);
    const double v = (a - b) * 2.0;
    return v < 0.05 ? 0.05 : v;
}

double CirclingBase::Distance(int p) const {
    const KeyboardCell cell = ToKeyboardCell(p);
    const int dr = cell.row - m_centerRow;
    const int dc = cell.column - m_centerColumn;
    return SqrtF(4.52 * (dr * dr) + (dc * dc)) * 0.47036;
}

double CirclingFlash::Value(int t, int p) {
    const double d = Distance(p);
    if (m_dir == 1) {
        const double r = t * m_k * 1.1 * 12.3;
        return (r >= d && d >= 0.75 * r) ? m_hi : m_lo;
    }
    const double r = 17.22 - t * m_k * 1.1 * 12.3;
    return (r >= d && d > 0.4 * r) ? m_hi : m_lo;
}

double CirclingFlashToFull::Value(int t, int p) {
    const double d = Distance(p);
    const double r = m_dir == 1 ? t * m_k * 1.1 * 12.3 : 17.22 - t * m_k * 1.1 * 12.3;
    return r >= d ? m_hi : m_lo;
}

double CirclingFlashToFull_VB::Value(int t, int p) {
    const double d = Distance(p);
    double r;
    if (m_dir == 1) {
        const double f = SinF(m_k * 10.05309632 * t);
        r = (f * 0.45 + f * 0.5) * (t * m_k * 1.1 * 12.3);
    } else {
        r = 17.22 - t * m_k * 1.1 * 12.3;
    }
    return r >= d ? m_hi : m_lo;
}

double ColumnPulse_onlyForKB::Value(int t, int p) {
    const int c = ToKeyboardCell(p).column;
    // At t = 0 this is 0 / 0: not below 1, so lo.
    const double v = c / (std::fabs(SinF(m_k * 6.2831852 * t)) * (t * m_k * 15.0 * 1.5));
    return (1.0 > v && v > 0.3 && c < 9) ? m_hi : m_lo;
}

namespace {

// The keyboard runs: a band of width one cell that sweeps `span` cells
// 1.5 times per period, forwards (dir 1) or backwards (dir -1).
double KeyboardRun(int cell, int t, double k, int dir, double span, double lo, double hi) {
    const double inv = t == 0 ? 0.0 : 1.0 / t;
    if (dir == 1) {
        const double bound = t == 0 ? 0.0 : (k * span * 1.5 - inv) * t;
        return (cell <= k * t * span * 1.5 && cell > bound) ? hi : lo;
    }
    if (dir == -1) {
        const double bound = t == 0 ? 0.0 : span - (k * span * 1.5 - inv) * t;
        return (cell > span - k * t * span * 1.5 && cell <= bound) ? hi : lo;
    }
    return lo;
}

}  // namespace

double ColumnRun_onlyForKB::Value(int t, int p) {
    return KeyboardRun(ToKeyboardCell(p).column, t, m_k, m_dir, 22.0, m_lo, m_hi);
}

double Monitor_Two_Way_Run::Value(int t, int p) {
    const double a = SinF(m_k * 6.2831852 * t * 0.5 - 1.5707963);
    const double step = m_n == 0 ? 0.0 : 6.2831852 / m_n * p;
    const double b = SinF(step + 1.5707963);
    return a >= b ? m_hi : m_lo;
}

// -------------------------------------------------------- light formulas

double Pulse::Value(int t, int) {
    const double s = std::fabs(SinF(m_k * 3.1415926 * t + 1.5707963));
    return std::fabs(s * (m_lo - m_hi) + m_hi);
}

double RandomSingleLedFlash::Value(int, int p) { return p == m_randomLed ? m_hi : m_lo; }

double Monitor_Drift::Drift(int n, double k, double lo, double hi, int t, int p) {
    const double d = hi - lo;
    const double a = (SinF(62.831852 / n * p + t * 0.5 * k * 2.0 * 3.1415926) * d + lo) * 0.5;
    const double b = (SinF(k * 6.2831852 * t) * d + lo) * 0.5;
    return std::fabs(a + b);
}

double Monitor_Drift::Value(int t, int p) { return Drift(m_n, m_k, m_lo, m_hi, t, p); }

double Monitor_Drift_And_Flash::Value(int t, int p) {
    if (p == m_randomLed) return 1.1;
    return Monitor_Drift::Drift(m_n, m_k, m_lo, m_hi, t, p);
}

double Fade_Light::Value(int t, int) {
    const double v = CosF(m_k * 1.5707963 * t * 1.2) * (m_hi - m_lo) + m_lo;
    return v < 0.0 ? 0.0 : v;
}

double Single_Running::Value(int t, int p) {
    const double inv = t == 0 ? 0.0 : 1.0 / t;
    if (m_dir == 1) {
        const double bound = t == 0 ? 0.0 : (m_n * m_k - inv) * t;
        return (p <= m_n * m_k * t && p > bound) ? m_hi : m_lo;
    }
    if (m_dir == -1) {
        const double bound = t == 0 ? 0.0 : m_n - (m_k * 1.5 * m_n - inv) * t;
        return (p > m_n - m_k * t * 1.5 * m_n && p <= bound) ? m_hi : m_lo;
    }
    return 0.0;
}

double RowRun_onlyForKB_Light::Value(int t, int p) {
    return KeyboardRun(ToKeyboardCell(p).row, t, m_k, m_dir, 7.0, m_lo, m_hi);
}

double RowPulse_onlyForKB::Value(int t, int p) {
    const int w = ToKeyboardCell(p).row;
    const double v = w / (std::fabs(SinF(m_k * 6.2831852 * t)) * (t * m_k * 7.0 * 1.5));
    return (1.0 > v && v > 0.3) ? m_hi : m_lo;
}

double Vibration_Flash::Value(int t, int) {
    const float a = static_cast<float>(m_k * 12.5663704 * t);
    const double v = CosF(a) * 0.45 + SinF(a) * (t * m_k * 0.5);
    return v >= 0.0 ? m_hi + v : m_lo + v;
}

double Comet_Light::Value(int t, int p) {
    const double big = 1.0 / m_k;
    double v = 0.0;
    if (m_dir == 0 || m_dir == 1) {
        const double g = big * 0.1;
        const double u = ReduceDouble(t, g);
        const double s = 0.08 / (m_n * m_k);
        CometMarks(v, m_dir == 0 ? u : g - u, s, p);
        return v;
    }
    if (m_dir == 2) {
        double g2 = big * 0.2;
        double s2 = 0.2 / (m_n * m_k);
        const double u = ReduceDouble(t, g2);
        const double w = ReduceDouble(t, 2.0 * g2);
        if (g2 > w) {
            s2 *= 0.6;
            g2 *= 0.6;
            CometMarks(v, u, s2, p);
        }
        if (w >= g2) {
            s2 *= 0.6;
            CometMarks(v, g2 * 0.6 - u, s2, p);
        }
        return v;
    }
    return 0.0;
}

double FlashAndDash_Light::Value(int t, int p) {
    const int n = m_n;
    const int period = m_period;
    // A short period or no LEDs make some of these lengths 0; a reduction by
    // 0 then leaves the time as it is instead of dividing by zero.
    const int rowCells = n * 10 + 10;
    const int q = rowCells != 0 ? period / rowCells : 0;
    const int f = period / 5;
    const int u = f != 0 ? t % f : t;
    if (m_dir == 0) return ((p + 1) * q <= u && u < (p + 2) * q) ? 0.5 : 0.05;
    if (m_dir == 1) return ((n - p) * q <= u && u < (n - p + 1) * q) ? 0.5 : 0.05;
    if (m_dir == 2) {
        const int q2 = n != 0 ? period / (n * 10) : 0;
        int f2 = 2 * f;
        int bigQ = 2 * q2;
        const int u2 = ReduceInt(t, f2);
        const double w = ReduceDouble(static_cast<double>(t), period * 0.2 * 2.0);
        double v = 0.0;
        if (f2 > w) {
            f2 = TruncToInt(f2 * 0.6);
            bigQ = TruncToInt(bigQ * 0.6);
            v = (bigQ * p < u2 && u2 <= (p + 1) * bigQ) ? 0.5 : 0.05;
        }
        if (w >= f2) {
            const int x = TruncToInt(f2 * 0.6) - u2;
            const int q3 = TruncToInt(bigQ * 0.6);
            if (q3 * p >= x) {
                v = 0.05;
            } else if ((p + 1) * q3 >= x) {
                v = 0.5;
            } else {
                v = 0.05;
            }
        }
        return v;
    }
    return 0.0;
}

double StarryNight::Value(int t, int p) {
    if (p != m_randomLed) return 0.01;
    const int period = TruncToInt(1.0 / m_k);
    const int u = period > 0 ? t % period : t;
    const double v = CosF(u * m_k * 1.25663704 * 2.0) * (m_hi - m_lo) + m_lo;
    return v < 0.0 ? 0.0 : v;
}

// ---------------------------------------------------- the run formulas

double RunFormula::Envelope(int run, int t) const {
    const size_t i = static_cast<size_t>(run);
    const int l = m_program.stepLength[i];
    const double w = m_program.width[i];
    const double f = m_program.pulseRate[i] * w / l * 6.2831852;
    const double phase = m_program.pulsePhase[i];
    const double span = m_hi - m_lo;
    double sum = 0.0;
    for (int j = 0; j < m_n; ++j) {
        // A step outside t contributes 0 x sine: the sine is not needed.
        float in = 0.0f;
        if (static_cast<int64_t>(j) * l <= t && t < TruncToInt((j + w) * l)) {
            in = static_cast<float>(SinF(f * (t - static_cast<double>(j) * l) + phase));
        }
        sum += static_cast<double>(in) * span + m_lo;
    }
    return sum;
}

const RunEnvelopeCache& RunFormula::At(int t) {
    RunEnvelopeCache& c = *m_cache;
    if (c.valid && c.formula == Code() && c.time == t && c.n == m_n && c.dir == m_dir && c.k == m_k &&
        c.lo == m_lo && c.hi == m_hi) {
        return c;
    }
    const int runs = m_program.UsableRuns();
    c.runs.resize(static_cast<size_t>(runs));
    for (int i = 0; i < runs; ++i) {
        RunTimeTerms& r = c.runs[static_cast<size_t>(i)];
        r = Terms(i, t);
        r.envelope = Envelope(i, t);
    }
    TimeTerms(t, c);
    c.valid = true;
    c.formula = Code();
    c.time = t;
    c.n = m_n;
    c.dir = m_dir;
    c.k = m_k;
    c.lo = m_lo;
    c.hi = m_hi;
    return c;
}

namespace {

// The time after which run i has passed the last position.
bool OutsideRun(int t, int start, int n, double w, int l) {
    return t < start || t > TruncToInt((n + w - 1.0) * l) + start;
}

double ClampLight(double v) {
    if (v > 1.0) return 1.0;
    if (v < 0.0) return 0.0;
    return v;
}

}  // namespace

RunTimeTerms SinGum::Terms(int run, int t) const {
    const size_t i = static_cast<size_t>(run);
    const int l = m_program.stepLength[i];
    const int s = m_program.startTime[i];
    RunTimeTerms terms;
    terms.inside = !OutsideRun(t, s, m_n, m_program.width[i], l);
    if (!terms.inside) return terms;
    // A step shorter than 1 ms moves one position per millisecond.
    terms.step = (t - s) / (l > 0 ? l : 1);
    if (m_program.kind[i] == 4) {
        const float inv = static_cast<float>(1.0 / l);
        terms.gate = SinF(static_cast<double>(inv) * 5.02654816 * t) < 0.0 ? 0.0 : 1.0;
    }
    return terms;
}

void SinGum::TimeTerms(int, RunEnvelopeCache& cache) const {
    for (size_t i = 0; i < cache.runs.size(); ++i) {
        RunTimeTerms& r = cache.runs[i];
        r.skipsUnlit = std::isfinite(r.envelope) && std::isfinite(m_program.weight[i]);
        if (!r.inside) continue;
        // A run one position wide lights the position of its step going
        // forward, the one as far from the end going back, or both.
        const int kind = m_program.kind[i];
        const int back = m_n - 1 - r.step;
        if (m_program.width[i] != 1.0 || kind < 0 || kind > 4 || kind == 3) {
            r.skipsUnlit = false;
        } else if (kind == 1) {
            r.litFrom = r.litTo = back;
        } else if (kind == 2) {
            r.litFrom = std::min(r.step, back);
            r.litTo = std::max(r.step, back);
        } else {
            r.litFrom = r.litTo = r.step;
        }
    }
}

double SinGum::Value(int t, int p) {
    const std::vector<RunTimeTerms>& runs = At(t).runs;
    double sum = 0.0;
    for (size_t i = 0; i < runs.size(); ++i) {
        // M_i(t, p); kind 3 draws from the process-wide random source.
        const RunTimeTerms& terms = runs[i];
        if (terms.skipsUnlit && !(terms.litFrom <= p && p <= terms.litTo)) continue;
        double mask = 0.0;
        if (terms.inside) {
            const double w = m_program.width[i];
            const int step = terms.step;
            switch (m_program.kind[i]) {
                case 0:
                    mask = ForwardMask(step, p, w);
                    break;
                case 1:
                case 2: {
                    const int m = m_n - p;
                    const double back = step >= m ? 0.0 : (step >= TruncToInt(m - w) ? 1.0 : 0.0);
                    mask = m_program.kind[i] == 1 ? back : ForwardMask(step, p, w) + back;
                    break;
                }
                case 3: {
                    const int range = m_n * 15;
                    const int r = range > 0 ? plat::GetRandom().Next() % range : 0;
                    mask = (r <= step && step < TruncToInt(r + w)) ? 1.0 : 0.0;
                    break;
                }
                case 4:
                    mask = ForwardMask(step, p, w) * terms.gate;
                    break;
                default:
                    mask = 1.0;
                    break;
            }
        }
        sum += mask * terms.envelope * m_program.weight[i];
    }
    return ClampLight(m_program.base + sum);
}

RunTimeTerms GlowingYOYO::Terms(int run, int t) const {
    const size_t i = static_cast<size_t>(run);
    const int l = m_program.stepLength[i];
    const int s = m_program.startTime[i];
    RunTimeTerms terms;
    terms.inside = !OutsideRun(t, s, m_n, m_program.width[i], l);
    if (!terms.inside || m_program.kind[i] != 0) return terms;
    // A step below 4 ms would make the divisor 0: it moves one position
    // per millisecond instead.
    const int slow = TruncToInt(l * 0.3);
    terms.step = (t - s) / (slow > 0 ? slow : 1);
    return terms;
}

double GlowingYOYO::RunMask(const RunTimeTerms& terms, int run, int p) const {
    if (!terms.inside) return 0.0;
    const size_t i = static_cast<size_t>(run);
    if (m_program.kind[i] != 0) return 1.0;
    return ForwardMask(terms.step, p, m_program.width[i]);
}

double GlowingYOYO::GlowBase(int t) const {
    const float b = static_cast<float>(SinF(m_k * 6.2831852 * t - 3.1415926)) + 1.0f;
    return static_cast<double>(b) * 0.5;
}

double GlowingYOYO::GlowOf(double base, int p) const {
    double g = Power(base, GlowX(p)) * 0.8;
    if (g > 0.5) g = 0.5;
    if (g < 0.01) g = 0.01;
    return g;
}

double GlowingYOYO::Glow(int t, int p) const { return GlowOf(GlowBase(t), p); }

void GlowingYOYO::TimeTerms(int t, RunEnvelopeCache& cache) const {
    cache.glowBase = GlowBase(t);
    // Where the power is below 0.00625, 0.8 of it is below the floor of
    // 0.01 with room for rounding: those positions get the floor.
    cache.glowFloorFrom = PowerBelowFrom(cache.glowBase, 0.00625);
}

double GlowingYOYO::Value(int t, int p) {
    const RunEnvelopeCache& at = At(t);
    double sum = 0.0;
    for (size_t i = 0; i < at.runs.size(); ++i) {
        sum += RunMask(at.runs[i], static_cast<int>(i), p) * at.runs[i].envelope * m_program.weight[i];
    }
    const double glow = GlowX(p) >= at.glowFloorFrom ? 0.01 : GlowOf(at.glowBase, p);
    return ClampLight((m_program.base + sum) * 0.8 + glow);
}
