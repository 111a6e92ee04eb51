// One run of the music effect: the analyser, the three formulas and the
// lighting effect over them, the LEDs it paints and the controllers it
// applies. Built by the music executer for each Start, used by the music
// frame loop, released by the executer once that loop has ended.
#pragma once
#include <memory>
#include <vector>

#include "MusicFormulas.h"

class IndexConvereter;
class LedEntry;
class LiroController;
class MusicAnalyzer;

class MusicEffectContext {
public:
    struct Formulas {
        std::unique_ptr<EffectFormula> hue;
        std::unique_ptr<EffectFormula> saturation;
        std::unique_ptr<EffectFormula> lightness;
    };

    // Creates the colour formula, the constant saturation and the light
    // formula of the genre, in that order, then the composite over them.
    // `table` defaults to the service's genre table.
    MusicEffectContext(IndexConvereter* set, MusicAnalyzer* source, std::vector<LedEntry*> leds, int musicIndex,
                       const GenreJobTable* table = nullptr);
    MusicEffectContext(const MusicEffectContext&) = delete;
    MusicEffectContext& operator=(const MusicEffectContext&) = delete;

    std::vector<LedEntry*> GetLeds() const { return m_leds; }
    // The controllers that take part in synchronised effects.
    std::vector<LiroController*> GetControllers() const;
    MusicLightingEffect* GetLightingEffect() const { return m_lightingEffect.get(); }
    MusicAnalyzer* GetAnalyzer() const { return m_analyzer; }
    const Formulas& GetFormulas() const { return m_formulas; }
    int GetMusicIndex() const { return m_musicIndex; }

private:
    MusicAnalyzer* m_analyzer;
    Formulas m_formulas;
    std::unique_ptr<MusicLightingEffect> m_lightingEffect;
    std::vector<LedEntry*> m_leds;
    IndexConvereter* m_controllerSet;
    int m_musicIndex;
};
