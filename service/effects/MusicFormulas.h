// The formulas of the music effect, one per colour channel, and the
// lighting effect that turns a frame and an LED into an HSL colour.
//
// All of them are used by the music frame loop's thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "ColorConversion.h"
#include "FormulaJobs.h"

class IndexConvereter;
class MusicAnalyzer;
struct LedLayout;

class EffectFormula {
public:
    virtual ~EffectFormula() = default;
    virtual double Value(uint32_t t, int led) = 0;
    virtual void Refresh() = 0;
};

class ConstantOneFormula final : public EffectFormula {
public:
    double Value(uint32_t, int) override { return 1.0; }
    void Refresh() override {}
};

// A formula over the jobs of one genre: the job is made lazily at the first
// evaluation, its window is re-armed as frames pass, and the value is the
// sum of the jobs whose window is current.
class MusicJobFormula : public EffectFormula {
public:
    enum class Channel { Color, Light };

    double Value(uint32_t t, int led) override;
    // Reads the controller set's layout again.
    void Refresh() override;

    const std::vector<std::unique_ptr<FormulaJobs>>& Jobs() const { return jobs; }

protected:
    // `table` defaults to the service's genre table; it outlives the
    // formula.
    MusicJobFormula(Channel channel, IndexConvereter* set, MusicAnalyzer* source, int musicIndex,
                    const GenreJobTable* table);

private:
    void CreateJob(uint32_t t);

    Channel channel;
    std::vector<std::unique_ptr<FormulaJobs>> jobs;
    IndexConvereter* controllerSet;
    MusicAnalyzer* analyzer;
    int ledCount;
    int musicIndex;
    LedLayout* layout;
    const GenreJobTable* table;
};

// The hue, from the genre's colour job.
class MusicColorEffect final : public MusicJobFormula {
public:
    MusicColorEffect(IndexConvereter* set, MusicAnalyzer* source, int musicIndex,
                     const GenreJobTable* table = nullptr)
        : MusicJobFormula(Channel::Color, set, source, musicIndex, table) {}
};

// The lightness, from the genre's light job.
class MusicLightEffect final : public MusicJobFormula {
public:
    MusicLightEffect(IndexConvereter* set, MusicAnalyzer* source, int musicIndex,
                     const GenreJobTable* table = nullptr)
        : MusicJobFormula(Channel::Light, set, source, musicIndex, table) {}
};

class MusicLightingEffect {
public:
    virtual ~MusicLightingEffect() = default;
    // The colour of the LED at index `led` (of 0..lastLed) in frame t.
    virtual HslColor GetColor(uint32_t t, int led, int lastLed) = 0;
};

// Hue and lightness from their formulas, saturation always 1.0 (the
// saturation formula is not evaluated).
class MusicEffectComposite final : public MusicLightingEffect {
public:
    // The formulas are not owned.
    MusicEffectComposite(EffectFormula* hue, EffectFormula* saturation, EffectFormula* lightness)
        : m_hue(hue), m_saturation(saturation), m_lightness(lightness) {}
    HslColor GetColor(uint32_t t, int led, int lastLed) override;

private:
    EffectFormula* m_hue;
    // Kept for the record of the three channels; never evaluated.
    [[maybe_unused]] EffectFormula* m_saturation;
    EffectFormula* m_lightness;
};
