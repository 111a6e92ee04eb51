/*
 * Wires one music run together so that a single owner keeps alive both the formulas and the
 * composite that reads them.
 */
#include "MusicEffectContext.h"

#include "IndexConvereter.h"

MusicEffectContext::MusicEffectContext(IndexConvereter* set, MusicAnalyzer* source, std::vector<LedEntry*> leds,
                                       int musicIndex, const GenreJobTable* table)
    : m_analyzer(source), m_leds(std::move(leds)), m_controllerSet(set), m_musicIndex(musicIndex) {
    m_formulas.hue = std::make_unique<MusicColorEffect>(set, source, musicIndex, table);
    m_formulas.saturation = std::make_unique<ConstantOneFormula>();
    m_formulas.lightness = std::make_unique<MusicLightEffect>(set, source, musicIndex, table);
    // The composite keeps raw pointers into m_formulas, which is declared before it and so is
    // destroyed after it.
    m_lightingEffect = std::make_unique<MusicEffectComposite>(m_formulas.hue.get(), m_formulas.saturation.get(),
                                                              m_formulas.lightness.get());
}

// Asks the set again at each call; without a set the list is empty.
std::vector<LiroController*> MusicEffectContext::GetControllers() const {
    return m_controllerSet ? m_controllerSet->GetAllControllers() : std::vector<LiroController*>{};
}
