// The two channels of a scripted effect. A parameter set (ControlParams)
// names a formula by its type code and carries its constants; a job
// (ScriptJobs) limits it to a time window that the software-sync thread
// moves on when it has passed.
//
// Ticks are the clock's milliseconds, which wrap at 2^32; every comparison
// of ticks is made on their wrapped difference, so a window stays right
// across the wrap as long as it lies within 24.8 days of its start.
#pragma once
#include <cstdint>
#include <vector>

#include "Formula.h"
#include "RunProgram.h"

// The description of one channel, as the mode-to-script table builds it.
struct ControlSetting {
    std::vector<int32_t> leds;       // global LED indexes, in path order
    std::vector<int32_t> positions;  // position of each of those LEDs
    int32_t ledCount = 0;
    int32_t typeCode = 0;
    int32_t direction = 1;
    int32_t start = 0;     // ms
    int32_t duration = 0;  // ms; also the formula's period
    std::vector<double> offsets;
    double low = 0.0;
    double high = 0.0;
    int32_t centerRow = 0;
    int32_t centerColumn = 0;
    RunProgram program;
};

// The number of runs of equal consecutive values (0 for an empty list).
int32_t CountRuns(const std::vector<int32_t>& values);

class ControlParams {
public:
    explicit ControlParams(const ControlSetting& setting);
    virtual ~ControlParams() = default;

    // The channel's value at tick t for position p: the evaluation at the
    // time since start.
    virtual double Value(uint32_t tick, int p) = 0;
    // Value at tick t for each of the positions, in their order, into out.
    virtual void Values(uint32_t tick, const std::vector<int32_t>& positions, std::vector<double>& out) = 0;

    int32_t ledCount;
    std::vector<double> offsets;
    int32_t direction;
    int32_t typeCode;
    uint32_t start;  // tick
    int32_t duration;
    int32_t period;
    double frequency;  // 1 / duration, per ms
    int32_t positionCount;
    double phase;  // 0..9, drawn anew at every restart
    double low, high;
    int32_t centerRow, centerColumn;
    RunProgram program;

protected:
    // u reduced to the period (the remainder truncating); a period of 0
    // leaves u as it is.
    int TimeInPeriod(int u) const { return period != 0 ? u % period : u; }
};

// The hue channel.
class ColorControlParams final : public ControlParams {
public:
    explicit ColorControlParams(const ControlSetting& setting);
    double Value(uint32_t tick, int p) override;
    void Values(uint32_t tick, const std::vector<int32_t>& positions, std::vector<double>& out) override;
    // u: ms since start. The hue with the position's offset, within 0..1.
    double Evaluate(int u, int p);
    // One evaluation of the formula of the type code at t within the period.
    double MakeFormula(int code, int t, int p);

private:
    // The formula's value v with the position's offset, within 0..1.
    double WithOffset(double v, int p) const;
};

// The lightness channel (0..2 before the job halves it).
class LightControlParams final : public ControlParams {
public:
    explicit LightControlParams(const ControlSetting& setting);
    double Value(uint32_t tick, int p) override;
    void Values(uint32_t tick, const std::vector<int32_t>& positions, std::vector<double>& out) override;
    double Evaluate(int u, int p);
    double MakeFormula(int code, int t, int p);
    // Reseeds the random source with the tick; picks a new random position
    // once more than `interval` ms have passed since the last pick (up to
    // 49.7 days, the wrap of the tick).
    void PickRandomLed(int interval);

    int32_t randomLed = 0;
    uint32_t randomLedTick = 0;

private:
    // The formula's value v with the position's offset, within 0..2.
    double WithOffset(double v, int p) const;
    // The formulas of the codes 1, 19 and 21.
    Wave WaveFormula() const;
    GlowingYOYO YoyoFormula();
    SinGum GumFormula();
    RunEnvelopeCache m_envelopes;
};

class ScriptJobs {
public:
    explicit ScriptJobs(ControlParams* params) : m_params(params) {}
    virtual ~ScriptJobs() = default;
    // The parameter set's value while start <= t < start + duration, else 0.
    virtual double Value(uint32_t tick, int p) = 0;
    // Value at the tick for each of the positions, in their order, into out.
    virtual void Values(uint32_t tick, const std::vector<int32_t>& positions, std::vector<double>& out) = 0;
    bool IsFinished(uint32_t tick) const;
    bool HasStarted(uint32_t tick) const;
    // Moves the window on by `elapsed` ms and draws a new phase.
    void Restart(uint32_t elapsed);
    ControlParams* Params() const { return m_params; }

protected:
    bool InWindow(uint32_t tick) const {
        return m_params->duration > 0 && tick - m_params->start < static_cast<uint32_t>(m_params->duration);
    }
    // Values for the jobs: the parameter set's, times `scale` (exact for
    // 1), inside the window; zeros outside it.
    void WindowValues(uint32_t tick, const std::vector<int32_t>& positions, std::vector<double>& out,
                      double scale) const;
    ControlParams* m_params;
};

class ColorControlJob final : public ScriptJobs {
public:
    explicit ColorControlJob(ColorControlParams* params) : ScriptJobs(params) {}
    double Value(uint32_t tick, int p) override;
    void Values(uint32_t tick, const std::vector<int32_t>& positions, std::vector<double>& out) override;
};

// Halves the light value, so that the lightness lies in 0..1.
class LightControlJob final : public ScriptJobs {
public:
    explicit LightControlJob(LightControlParams* params) : ScriptJobs(params) {}
    double Value(uint32_t tick, int p) override;
    void Values(uint32_t tick, const std::vector<int32_t>& positions, std::vector<double>& out) override;
};
