/*
 * Wraps script jobs as per-tick value sources and combines hue and lightness into one HslColor.
 * Value and Values forward to the job and give 0.0 without one. HslEffectSet builds the three
 * channels, but Evaluate asks only hue and lightness.
 */
#include "HslEffects.h"

double HSLEffects::Value(uint32_t tick, int p) { return m_job ? m_job->Value(tick, p) : 0.0; }

void HSLEffects::Values(uint32_t tick, const std::vector<int32_t>& positions, std::vector<double>& out) {
    if (m_job) {
        m_job->Values(tick, positions, out);
    } else {
        out.assign(positions.size(), 0.0);
    }
}

ScripedColorEffect::ScripedColorEffect(std::unique_ptr<ColorControlParams> params) {
    // The job gets the plain pointer before the move below empties `params`. Moving the unique_ptr
    // leaves the object in place, so the pointer stays good under m_params.
    m_job = std::make_unique<ColorControlJob>(params.get());
    m_params = std::move(params);
}

ScripedLightnessEffect::ScripedLightnessEffect(std::unique_ptr<LightControlParams> params) {
    m_job = std::make_unique<LightControlJob>(params.get());
    m_params = std::move(params);
}

HslEffectSet::HslEffectSet(std::unique_ptr<ColorControlParams> color, int saturationValue,
                           std::unique_ptr<LightControlParams> light)
    : hue(std::make_unique<ScripedColorEffect>(std::move(color))),
      saturation(std::make_unique<ScripedSaturationEffect>(saturationValue)),
      lightness(std::make_unique<ScripedLightnessEffect>(std::move(light))) {}

HslColor HslEffectSet::Evaluate(uint32_t tick, int colorPosition, int lightPosition) {
    const double h = hue->Value(tick, colorPosition);
    const double l = lightness->Value(tick, lightPosition);
    return HslColor(static_cast<float>(h), 1.0f, static_cast<float>(l));
}
