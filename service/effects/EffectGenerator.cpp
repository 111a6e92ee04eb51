/*
 * Paints a music-driven layered effect onto all LEDs of a device set, frame by frame on a
 * background loop. RetakeLeds gathers the LED entries, arranges them into a layout and builds a
 * program over it; Start prepares the controllers and launches the loop. Each frame then steps the
 * program, evaluates lightness and hue per layout position, and maps those positions back to LED
 * entries before the controllers are applied. Entries, layout and program belong together, so they
 * are replaced as one and only while the loop is stopped.
 */
#include "EffectGenerator.h"

#include "IndexConvereter.h"
#include "LiroController.h"
#include "MusicAnalyzer.h"
#include "ProfileProtocol.h"
#include "clock/Clock.h"

// ------------------------------------------------------------- program

EffectProgram::EffectProgram(LedLayout* layout, MusicAnalyzer* analyzer) : m_analyzer(analyzer), m_layout(layout) {
    m_owned.push_back(std::make_unique<LayeredEffect>(1, m_layout));
    m_staged.push_back(m_owned.back().get());
    // m_staged and m_effects hold plain pointers to effects that m_owned keeps alive, so an effect
    // must not leave m_owned while either list names it.
    if (m_current == 0 && m_effects.empty()) m_effects = m_staged;
}

bool EffectProgram::Step() {
    if (!m_evaluator) {
        if (m_effects.empty()) return false;
        m_evaluator = std::make_unique<LayerEvaluator>(m_effects);
    }
    Arm();
    FeedMusic();
    m_evaluator->SetEffects(m_effects);
    return true;
}

// Turns relative start and end offsets into absolute ticks. One started effect is enough to leave
// them all alone, because adding the tick again would push them out: an offset of 500 armed at
// tick 10000 becomes 10500, and a second pass would take it past 20500.
void EffectProgram::Arm() {
    for (const LayeredEffect* e : m_effects) {
        if (e->started) return;
    }
    const uint32_t now = plat::GetClock().TickMs();
    for (LayeredEffect* e : m_effects) {
        e->start += now;
        e->end += now;
        e->UpdateFlags(now);
    }
}

void EffectProgram::FeedMusic() {
    if (!m_analyzer) return;
    // The level is read once, so every effect of a frame sees that of one
    // whole block.
    const float level = m_analyzer->GetLevel();
    for (LayeredEffect* e : m_effects) e->musicLevel = level;
    // The spectrum is not used by the effects; fetching it (shared, not
    // copied) waits while none has been made, which paces the first frames.
    (void)m_analyzer->ShareNormalizedSpectrum();
}

std::vector<float> EffectProgram::GetLightness() {
    return m_evaluator ? m_evaluator->EvaluateLightness() : std::vector<float>{};
}

std::vector<float> EffectProgram::GetHues() { return m_evaluator ? m_evaluator->EvaluateHues() : std::vector<float>{}; }

// ----------------------------------------------------------- generator

std::vector<std::wstring> EffectGenerator::DeviceOrder() {
    return {proto::kKeyDisplayW, proto::kKeyKeyboardW,        proto::kKeyGSkillDramW,     proto::kKeyMouseW,
            proto::kKeyVgaW,     proto::kKeyMainboardMasterW, proto::kKeyMainboardSlaveW};
}

std::unique_ptr<LedLayout> EffectGenerator::BuildLayout(const std::vector<LedEntry*>& entries,
                                                        const std::vector<float>& x, const std::vector<float>& y,
                                                        const std::vector<float>& z,
                                                        const std::vector<std::wstring>& order) {
    auto layout = std::make_unique<LedLayout>();
    layout->Group(entries, x, y, z, order);
    return layout;
}

// The stop event was the named event "EffectGeneratorThread"; nothing
// outside the generator opens it, so it is the loop's own.
EffectGenerator::EffectGenerator(IndexConvereter* set, MusicAnalyzer* analyzer) : m_analyzer(analyzer), m_set(set) {
    RetakeLeds();
}

void EffectGenerator::RetakeLeds() {
    // The layout's orderedLeds are indices into this list, so a new list needs a new layout.
    m_entries = IndexConvereter::LedEntriesOf(m_set);
    std::vector<float> x, y, z;
    if (m_set) m_set->GetLedMaps(&x, &y, &z);
    // The program's effects point at the layout: the program goes first.
    m_program.reset();
    m_layout = BuildLayout(m_entries, x, y, z, DeviceOrder());
    m_program = std::make_unique<EffectProgram>(m_layout.get(), m_analyzer);
}

EffectGenerator::~EffectGenerator() { m_thread.Stop(); }

void EffectGenerator::Start() {
    if (m_thread.IsRunning() || !m_set) return;
    std::vector<LiroController*> controllers = m_set->GetAllControllers();
    if (controllers.empty()) return;
    for (LiroController* c : controllers) {
        const int n = static_cast<int>(c->GetLedCount());
        for (int i = 0; i < n; ++i) {
            if (LedEntry* e = c->GetLedEntry(i)) e->SetColorSynced(false);
        }
        c->EnterDirectMode();
        c->SetMode(kMode);
    }
    // Capture starts before the thread because the first frames wait in FeedMusic for a spectrum.
    if (m_analyzer) m_analyzer->StartCapture();
    // The callback keeps its own list of controller pointers for the whole run, so the controllers
    // must stay alive until Stop has returned.
    m_thread.Start(kFramePauseMs, [this, controllers = std::move(controllers)](const FrameTime& time) {
        return RunFrame(time, controllers);
    });
}

void EffectGenerator::Stop() { m_thread.Stop(); }

NextFrame EffectGenerator::RunFrame(const FrameTime& /*time*/, const std::vector<LiroController*>& controllers) {
    // A frame with nothing to paint still answers the pause, so the loop carries on and tries
    // again.
    if (!m_program->Step()) return kFramePauseMs;
    const std::vector<float> lightness = m_program->GetLightness();
    const std::vector<float> hues = m_program->GetHues();
    if (lightness.empty() || lightness.size() != hues.size()) return kFramePauseMs;
    // Here i is a place in the layout and j the LED there: with orderedLeds[0] equal to 7, hues[0]
    // and lightness[0] go to m_entries[7].
    for (size_t i = 0; i < lightness.size() && i < m_layout->orderedLeds.size(); ++i) {
        const int j = m_layout->orderedLeds[i];
        if (j < 0 || static_cast<size_t>(j) >= m_entries.size() || !m_entries[static_cast<size_t>(j)]) continue;
        m_entries[static_cast<size_t>(j)]->SetDirectColor(hues[i], 1.0f, lightness[i]);
    }
    for (LiroController* c : controllers) c->Apply();
    return kFramePauseMs;
}
