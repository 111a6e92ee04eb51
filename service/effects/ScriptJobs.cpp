/*
 * Computes the colour and light values of scripted jobs over time. A job checks its window at each
 * request and turns to its parameter set, which reduces the elapsed time to one period, picks a
 * formula by typeCode, adds the position's offset and passes the sum through a range step. A list
 * of positions takes the same path but shares work that does not depend on the position. Restart
 * shifts the start that both the finish test and the formulas read, so they move together.
 */
#include "ScriptJobs.h"

#include <cmath>

#include "clock/Clock.h"
#include "clock/WrappedDiff.h"

namespace {

double DrawPhase() { return static_cast<double>(plat::GetRandom().Next() % 10); }

}  // namespace

// Counts groups of equal neighbours, not distinct values: 0, 0, 1, 1, 0 gives 3. As previous
// begins at -1, a leading group of -1 is not counted; an empty list gives 0.
int32_t CountRuns(const std::vector<int32_t>& values) {
    int32_t count = 0;
    int32_t previous = -1;
    for (int32_t v : values) {
        if (v != previous) ++count;
        previous = v;
    }
    return count;
}

// ---------------------------------------------------------- parameter sets

ControlParams::ControlParams(const ControlSetting& s)
    : ledCount(s.ledCount),
      offsets(s.offsets),
      direction(s.direction),
      typeCode(s.typeCode),
      start(static_cast<uint32_t>(s.start)),
      duration(s.duration),
      period(s.duration),
      frequency(1.0 / s.duration),
      positionCount(CountRuns(s.positions)),
      phase(DrawPhase()),
      low(s.low),
      high(s.high),
      centerRow(s.centerRow),
      centerColumn(s.centerColumn),
      program(s.program) {}

ColorControlParams::ColorControlParams(const ControlSetting& setting) : ControlParams(setting) {}

double ColorControlParams::Value(uint32_t tick, int p) { return Evaluate(plat::WrappedDiff(tick, start), p); }

// Works out the time in the period once for the whole list. The early return is needed because
// positions[0] is read below.
void ColorControlParams::Values(uint32_t tick, const std::vector<int32_t>& positions, std::vector<double>& out) {
    out.resize(positions.size());
    if (positions.empty()) return;
    const int t = TimeInPeriod(plat::WrappedDiff(tick, start));
    // These formulas give every position the same value.
    const bool same = typeCode == 0 || typeCode == 3 || typeCode == 4 || typeCode == 13 || typeCode == 14;
    const double shared = same ? MakeFormula(typeCode, t, positions[0]) : 0.0;
    for (size_t i = 0; i < positions.size(); ++i) {
        const int p = positions[i];
        out[i] = WithOffset(same ? shared : MakeFormula(typeCode, t, p), p);
    }
}

double ColorControlParams::Evaluate(int u, int p) { return WithOffset(MakeFormula(typeCode, TimeInPeriod(u), p), p); }

// For direction 1 the offsets are read from the front, otherwise from the back: with 5 offsets,
// position 1 takes entry 1 or entry 3. A position outside the list keeps the formula's value
// without an offset.
double ColorControlParams::WithOffset(double v, int p) const {
    const int m = static_cast<int>(offsets.size());
    double x = v;
    if (p >= 0 && p < m) x = v + (direction == 1 ? offsets[static_cast<size_t>(p)] : offsets[static_cast<size_t>(m - 1 - p)]);
    return AddWhileBelowZero(SubtractWhileAbove(x, 1.0));
}

double ColorControlParams::MakeFormula(int code, int t, int p) {
    // Turns the drawn phase into a fraction: phase 0 gives 1, phase 4 gives 0.2. Only codes 13 and
    // 14 use it.
    const double r = 1.0 / std::trunc(phase + 1.0);
    const double k = frequency;
    const int n = ledCount;
    const int c = positionCount;
    switch (code) {
        case 0: return Constant(high).Value(t, p);
        case 1: return RainbowColor(n, k, 0.1).Value(t, p);
        case 2: return Wave(duration, k, direction, n).Value(t, p);
        case 3: return Shift_Color(n, k, low, high).Value(t, p);
        case 4: return Shift_And_Back_Color(n, k, direction, low, high).Value(t, p);
        case 5: return CirclingFlashToFull(k, direction, n, low, high, centerRow, centerColumn).Value(t, p);
        case 6: return ColumnPulse_onlyForKB(n, k, direction, low, high).Value(t, p);
        case 7: return ColumnRun_onlyForKB(n, k, direction, low, high).Value(t, p);
        case 8: return Monitor_Two_Way_Run(n, k, low, high).Value(t, p);
        case 9: return CirclingFlash(k, direction, n, low, high, centerRow, centerColumn).Value(t, p);
        case 10: return CirclingFlashToFull_VB(k, direction, n, low, high, centerRow, centerColumn).Value(t, p);
        case 11: return Shift_Color_Diff_By_Device(n, k, direction, low, high, c).Value(t, p);
        case 12: return Shift_And_Back_Color_Diff_By_Device(n, k, low, high, c, direction).Value(t, p);
        case 13: return Shift_And_Back_Color_Random(n, k, low, high, r).Value(t, p);
        case 14: return Shift_Color_Random(n, k, low, high, r).Value(t, p);
        default: return Constant(0.0).Value(t, p);
    }
}

LightControlParams::LightControlParams(const ControlSetting& setting) : ControlParams(setting) {}

double LightControlParams::Value(uint32_t tick, int p) { return Evaluate(plat::WrappedDiff(tick, start), p); }

void LightControlParams::Values(uint32_t tick, const std::vector<int32_t>& positions, std::vector<double>& out) {
    out.resize(positions.size());
    if (positions.empty()) return;
    const int t = TimeInPeriod(plat::WrappedDiff(tick, start));
    // One formula object for all positions keeps what they share.
    const auto each = [&](Formula&& formula) {
        for (size_t i = 0; i < positions.size(); ++i) out[i] = WithOffset(formula.Value(t, positions[i]), positions[i]);
    };
    switch (typeCode) {
        case 1: return each(WaveFormula());
        case 19: return each(YoyoFormula());
        case 21: return each(GumFormula());
        case 0:
        case 2:
        case 11:
        case 13: {
            // These formulas give every position the same value.
            const double shared = MakeFormula(typeCode, t, positions[0]);
            for (size_t i = 0; i < positions.size(); ++i) out[i] = WithOffset(shared, positions[i]);
            return;
        }
        default:
            // The random picks come at every evaluation.
            for (size_t i = 0; i < positions.size(); ++i) {
                // Codes 3, 5 and 20 read the clock again for each position, so the picked LED can
                // change partway through a list, as it can between separate Value calls.
                out[i] = WithOffset(MakeFormula(typeCode, t, positions[i]), positions[i]);
            }
    }
}

Wave LightControlParams::WaveFormula() const { return Wave(duration, frequency, direction, ledCount); }

// Built anew for each use; m_envelopes belongs to this parameter set and so outlives the formula
// that is given its address.
GlowingYOYO LightControlParams::YoyoFormula() {
    return GlowingYOYO(frequency, ledCount, direction, low, high, centerRow, centerColumn, program, &m_envelopes);
}

SinGum LightControlParams::GumFormula() {
    return SinGum(frequency, ledCount, direction, low, high, centerRow, centerColumn, program, &m_envelopes);
}

double LightControlParams::Evaluate(int u, int p) { return WithOffset(MakeFormula(typeCode, TimeInPeriod(u), p), p); }

// Direction 1 reads the offsets from the first entry; otherwise the list is aligned with the last
// LED: with 10 LEDs and 4 offsets, position 9 takes entry 3 and position 6 entry 0. A position
// without an entry drops v and starts from 0, unlike in the colour set, so the length of the list
// matters here.
double LightControlParams::WithOffset(double v, int p) const {
    const int m = static_cast<int>(offsets.size());
    const int n = ledCount;
    double x = 0.0;
    if (direction == 1) {
        if (p >= 0 && p < m) x = v + offsets[static_cast<size_t>(p)];
    } else if (n - p - 1 >= 0 && n - p - 1 < m) {
        x = v + offsets[static_cast<size_t>(m - n + p)];
    }
    return AddWhileBelowZero(SubtractWhileAbove(x, 2.0));
}

double LightControlParams::MakeFormula(int code, int t, int p) {
    const double k = frequency;
    const int n = ledCount;
    switch (code) {
        case 0: return Constant(high).Value(t, p);
        case 1: return WaveFormula().Value(t, p);
        case 2: return Pulse(n, k, static_cast<int>(start), low, high).Value(t, p);
        case 3:
            PickRandomLed(0);
            return RandomSingleLedFlash(randomLed, low, high).Value(t, p);
        case 4: return Monitor_Drift(n, k, low, high).Value(t, p);
        case 5:
            PickRandomLed(50);
            return Monitor_Drift_And_Flash(n, k, low, high, randomLed).Value(t, p);
        case 6: return ColumnRun_onlyForKB(n, k, direction, low, high).Value(t, p);
        case 7: return Single_Running(n, k, direction, low, high).Value(t, p);
        case 8: return RowRun_onlyForKB_Light(n, k, direction, low, high).Value(t, p);
        case 9: return CirclingFlashToFull(k, direction, n, low, high, centerRow, centerColumn).Value(t, p);
        case 10: return ColumnPulse_onlyForKB(n, k, direction, low, high).Value(t, p);
        case 11: return Vibration_Flash(n, k, direction, low, high).Value(t, p);
        case 12: return Monitor_Two_Way_Run(n, k, low, high).Value(t, p);
        case 13: return Fade_Light(n, k, low, high).Value(t, p);
        case 14: return CirclingFlash(k, direction, n, low, high, centerRow, centerColumn).Value(t, p);
        case 15: return RowPulse_onlyForKB(n, k, direction, low, high).Value(t, p);
        case 16: return CirclingFlashToFull_VB(k, direction, n, low, high, centerRow, centerColumn).Value(t, p);
        case 17: return Comet_Light(n, k, direction, low, high).Value(t, p);
        case 18: return FlashAndDash_Light(period, direction, n, low, high).Value(t, p);
        case 19: return YoyoFormula().Value(t, p);
        case 20:
            // The reciprocal of frequency is the duration again, so a pick lasts about one period,
            // such as 2000 ms at a duration of 2000.
            PickRandomLed(TruncToInt(1.0 / k));
            return StarryNight(k, n, randomLed, low, high).Value(t, p);
        case 21: return GumFormula().Value(t, p);
        default: return Constant(0.0).Value(t, p);
    }
}

// Seeds the shared generator from the tick at each call, even when no pick follows; randomLed
// keeps its value until more than interval ms have passed.
void LightControlParams::PickRandomLed(int interval) {
    const uint32_t now = plat::GetClock().TickMs();
    plat::Random& random = plat::GetRandom();
    random.Seed(now);
    // The time since the last pick, as the unsigned difference of the ticks:
    // the first pick comes also at ticks of 2^31 and above.
    const uint32_t elapsed = now - randomLedTick;
    // In 64 bits an elapsed time above 2^31 stays positive and interval keeps its sign. The strict
    // test means that interval 0 allows a new pick only once the tick has moved on.
    if (static_cast<int64_t>(elapsed) > interval) {
        randomLed = ledCount > 0 ? random.Next() % ledCount : 0;
        randomLedTick = now;
    }
}

// -------------------------------------------------------------------- jobs

bool ScriptJobs::IsFinished(uint32_t tick) const {
    // The end is exclusive: with start 1000 and duration 500 the job is unfinished at 1499 and
    // finished at 1500.
    return plat::WrappedDiff(tick, m_params->start) >= m_params->duration;
}

bool ScriptJobs::HasStarted(uint32_t tick) const { return plat::WrappedDiff(tick, m_params->start) >= 0; }

// Moves the start on by the given amount, not to the current tick, so the caller decides where the
// next window begins: 1000 with 500 becomes 1500. The new phase changes the fraction in colour
// codes 13 and 14.
void ScriptJobs::Restart(uint32_t elapsed) {
    m_params->start += elapsed;
    m_params->phase = DrawPhase();
}

double ColorControlJob::Value(uint32_t tick, int p) { return InWindow(tick) ? m_params->Value(tick, p) : 0.0; }

// Either way out ends with one entry per position; outside the window these are zeros and no
// formula runs, so no random LED is picked either.
void ScriptJobs::WindowValues(uint32_t tick, const std::vector<int32_t>& positions, std::vector<double>& out,
                              double scale) const {
    if (!InWindow(tick)) {
        out.assign(positions.size(), 0.0);
        return;
    }
    m_params->Values(tick, positions, out);
    for (double& v : out) v *= scale;
}

void ColorControlJob::Values(uint32_t tick, const std::vector<int32_t>& positions, std::vector<double>& out) {
    WindowValues(tick, positions, out, 1.0);
}

// The light range step has a limit of 2.0, and halving brings that to 1.0: 1.5 becomes 0.75. The
// list version must use the same factor.
double LightControlJob::Value(uint32_t tick, int p) {
    return InWindow(tick) ? m_params->Value(tick, p) * 0.5 : 0.0;
}

void LightControlJob::Values(uint32_t tick, const std::vector<int32_t>& positions, std::vector<double>& out) {
    WindowValues(tick, positions, out, 0.5);
}
