#include "AudioEffect.h"

#include "LiroController.h"
#include "MusicEffectContext.h"
#include "MusicFormulas.h"

AudioEffect::~AudioEffect() { m_thread.Stop(); }

EasyEffect::~EasyEffect() = default;

void AudioEffect::Prepare(MusicEffectContext* context) {
    m_context = context;
    m_leds = context ? context->GetLeds() : std::vector<LedEntry*>{};
    m_controllers = context ? context->GetControllers() : std::vector<LiroController*>{};
    m_lightingEffect = context ? context->GetLightingEffect() : nullptr;
}

void AudioEffect::Start(MusicEffectContext* context) {
    if (m_thread.IsRunning()) return;
    // The previous run's thread has been joined by Halt or Stop, so nothing
    // reads these while they change.
    Prepare(context);
    // The stop request belongs to the loop: Start clears it, so a Stop with
    // no loop running does not end this one.
    m_thread.Start(kFramePauseMs, [this](const FrameTime& time) { return RunFrame(time); });
}

void AudioEffect::Halt() {
    m_thread.Stop();
    // The context goes with the run; the executer frees it after this.
    Prepare(nullptr);
}

void AudioEffect::Stop() {
    m_thread.Stop();
    const std::vector<LedEntry*> leds = m_leds;
    for (LedEntry* e : leds) {
        if (e) e->SetDirectColor(0.0f, 0.0f, 0.0f);
    }
    for (LedEntry* e : leds) {
        if (e) e->Apply();
    }
    Prepare(nullptr);
}

NextFrame AudioEffect::RunFrame(const FrameTime& /*time*/) {
    const int n = static_cast<int>(m_leds.size());
    if (m_lightingEffect) {
        for (int i = 0; i < n; ++i) {
            const HslColor c = m_lightingEffect->GetColor(m_frame, i, n - 1);
            if (m_leds[static_cast<size_t>(i)])
                m_leds[static_cast<size_t>(i)]->SetDirectColor(c.hue, c.saturation, c.lightness);
        }
    }
    for (LiroController* c : m_controllers) {
        if (c) c->Apply();
    }
    ++m_frame;
    return kFramePauseMs;
}
