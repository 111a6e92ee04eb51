// The channels of an animated LED colour: the hue and the lightness each
// follow a script job; the saturation is fixed at 1.0.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "ColorConversion.h"
#include "ScriptJobs.h"

class HSLEffects {
public:
    virtual ~HSLEffects() = default;
    HSLEffects(const HSLEffects&) = delete;
    HSLEffects& operator=(const HSLEffects&) = delete;

    // The job's value at (tick, p); 0.0 for an effect without a job.
    virtual double Value(uint32_t tick, int p);
    // Value at the tick for each of the positions, in their order, into out.
    void Values(uint32_t tick, const std::vector<int32_t>& positions, std::vector<double>& out);
    ScriptJobs* Job() const { return m_job.get(); }
    ControlParams* Params() const { return m_params.get(); }

protected:
    HSLEffects() = default;
    // The job runs over the parameter set; both are owned here, and the job
    // goes first.
    std::unique_ptr<ControlParams> m_params;
    std::unique_ptr<ScriptJobs> m_job;
};

class ScripedColorEffect final : public HSLEffects {
public:
    explicit ScripedColorEffect(std::unique_ptr<ColorControlParams> params);
};

class ScripedLightnessEffect final : public HSLEffects {
public:
    explicit ScripedLightnessEffect(std::unique_ptr<LightControlParams> params);
};

// Holds no job: the saturation is not scripted.
class ScripedSaturationEffect final : public HSLEffects {
public:
    explicit ScripedSaturationEffect(int value) : m_value(value) {}
    int StoredValue() const { return m_value; }

private:
    int m_value;
};

class HslEffectSet {
public:
    // `saturationValue` is kept by the saturation effect only.
    HslEffectSet(std::unique_ptr<ColorControlParams> color, int saturationValue,
                 std::unique_ptr<LightControlParams> light);

    // Hue at the colour position, saturation 1, lightness at the light
    // position.
    HslColor Evaluate(uint32_t tick, int colorPosition, int lightPosition);

    std::unique_ptr<ScripedColorEffect> hue;
    std::unique_ptr<ScripedSaturationEffect> saturation;
    std::unique_ptr<ScripedLightnessEffect> lightness;
};
