// The time-windowed jobs behind the music formulas, and the table that picks
// a genre's colour and light job.
//
// A job computes one value (a hue or a lightness) for a frame and an LED.
// It covers a window of frames [start, end); the formula that holds it moves
// the window on by one duration each time it has passed (MusicJobFormula).
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class IndexConvereter;
class MusicAnalyzer;
struct ChannelSamples;
struct LedLayout;

class FormulaJobs {
public:
    virtual ~FormulaJobs() = default;
    FormulaJobs(const FormulaJobs&) = delete;
    FormulaJobs& operator=(const FormulaJobs&) = delete;

    // The job's value for frame t and the LED at that index of the global
    // order. Frames count up from 0 and wrap at 2^32.
    virtual double Value(uint32_t t, int led) = 0;
    // The window length in frames.
    virtual int Duration() = 0;
    virtual void Reset() = 0;

    // The mean of the slice of the last block's waveform that belongs to
    // the LED (slices of n / (lastLed + 1) samples, the last LED first),
    // halved and clamped to [0, 1]; 0 without samples.
    double SegmentMean(uint32_t t, int led, int lastLed) const;
    // A pulse from the slice of the waveform that belongs to the keyboard
    // column pair of the LED, from 0.1 (silence) up to 0.8, clamped to
    // [0, 1].
    double KeyboardPulse(int led, int keyboardFirst, int lastLed) const;
    struct Position {
        float x = 0.0f, y = 0.0f, z = 0.0f;
    };
    // The LED's position from the job's maps; 0, 0, 0 beyond them.
    Position GetLedPosition(int led) const;

    // Fills keyboardFirstLed from the layout and the three position maps
    // from the controller set (either may be null).
    void ReadLayout(const IndexConvereter* set, const LedLayout* layout);

    // The window and the last value of the formula's evaluation.
    uint32_t start = 0;
    uint32_t end = 0;
    bool finished = false;
    int duration = 0;
    double lastValue = 0.0;

    MusicAnalyzer* analyzer = nullptr;
    // Global index of the first LED of the last "Keyboard" group of the
    // layout; -1 when that group has no LED (or there is none).
    int keyboardFirstLed = -1;
    // Positions by global LED index.
    std::vector<float> xMap, yMap, zMap;
    double frameStep = 1.0 / 150.0;

protected:
    // A window of `frames` frames from t.
    FormulaJobs(uint32_t t, int frames, MusicAnalyzer* source);

private:
    // The analyser's last samples (none without an analyser). They are
    // kept and fetched again only when the analyser has published others.
    const ChannelSamples& Samples() const;
    mutable std::shared_ptr<const ChannelSamples> m_samples;
    mutable uint32_t m_samplesGeneration = 0;
};

// The hue of the default style: one turn of the colour wheel every 1000
// frames, the same on every LED.
class MusicEffect_color_Jobs final : public FormulaJobs {
public:
    static constexpr int kDuration = 11;
    MusicEffect_color_Jobs(uint32_t t, float level, MusicAnalyzer* source);
    double Value(uint32_t t, int led) override;
    int Duration() override { return kDuration; }
    void Reset() override {}
};

// The lightness of the default style: 0.45 of the broadband level, read at
// every call.
class MusicEffect_Light_Jobs final : public FormulaJobs {
public:
    static constexpr int kDuration = 30;
    MusicEffect_Light_Jobs(uint32_t t, float level, MusicAnalyzer* source, int lastLed);
    double Value(uint32_t t, int led) override;
    int Duration() override { return kDuration; }
    void Reset() override {}
    int lastLed;
};

// The job of a genre index without jobs: 0 everywhere, so every LED shows
// black.
class MusicEffect_base_job final : public FormulaJobs {
public:
    static constexpr int kDuration = 2;
    MusicEffect_base_job(uint32_t t, MusicAnalyzer* source);
    double Value(uint32_t t, int led) override;
    int Duration() override { return kDuration; }
    void Reset() override { targetLed = -1; }
    int targetLed = -1;
};

// How far an LED's column in a grid of `half` columns (9 when half is above
// 20) lies from the grid's centre column, as a fraction of the width; 0 for
// a width of 0.
double GridDistance(int led, int half);

// ----------------------------------------------------------- genre jobs
//
// Every genre job covers 150 frames. t is the frame, led the LED's global
// index and lastLed (N) the LED count - 1.

class GenreJob : public FormulaJobs {
public:
    static constexpr int kDuration = 150;
    int Duration() override { return kDuration; }
    void Reset() override {}
    int lastLed;

protected:
    GenreJob(uint32_t t, MusicAnalyzer* source, int last) : FormulaJobs(t, kDuration, source), lastLed(last) {}
    float Level() const;
};

class MusicEffect_Color_Sleep_Jobs final : public GenreJob {
public:
    MusicEffect_Color_Sleep_Jobs(uint32_t t, float level, MusicAnalyzer* source, int lastLed);
    double Value(uint32_t t, int led) override;
};

class MusicEffect_Light_Sleep_Jobs final : public GenreJob {
public:
    MusicEffect_Light_Sleep_Jobs(uint32_t t, float level, MusicAnalyzer* source, int lastLed);
    double Value(uint32_t t, int led) override;
};

class MusicEffect_Color_Jazz_Jobs final : public FormulaJobs {
public:
    static constexpr int kDuration = 150;
    MusicEffect_Color_Jazz_Jobs(uint32_t t, float level, MusicAnalyzer* source);
    double Value(uint32_t t, int led) override;
    int Duration() override { return kDuration; }
    void Reset() override {}
};

class MusicEffect_Light_Jazz_Jobs final : public GenreJob {
public:
    MusicEffect_Light_Jazz_Jobs(uint32_t t, float level, MusicAnalyzer* source, int lastLed);
    double Value(uint32_t t, int led) override;
};

class MusicEffect_Color_Rock_Jobs final : public GenreJob {
public:
    MusicEffect_Color_Rock_Jobs(uint32_t t, float level, MusicAnalyzer* source, int lastLed);
    double Value(uint32_t t, int led) override;
    // The per-LED music term of both Rock jobs.
    static double RockPulse(const FormulaJobs& job, int led, int lastLed);
};

class MusicEffect_Light_Rock_Jobs final : public GenreJob {
public:
    MusicEffect_Light_Rock_Jobs(uint32_t t, float level, MusicAnalyzer* source, int lastLed);
    double Value(uint32_t t, int led) override;
};

// The two Romance jobs pick a keyboard LED as their target every 80 frames.
class RomanceJob : public GenreJob {
public:
    // Draws the target LED: a random keyboard LED, or the middle LED
    // without a keyboard.
    void Reset() override;
    LedLayout* layout;
    int keyboardFirst = -1;
    int keyboardLast = -1;
    double targetLed = 0.0;

protected:
    RomanceJob(uint32_t t, MusicAnalyzer* source, int last, LedLayout* lay);
    bool OnKeyboard(int led) const { return keyboardFirst != -1 && led >= keyboardFirst && led <= keyboardLast; }
};

class MusicEffect_Color_Romance_Jobs final : public RomanceJob {
public:
    MusicEffect_Color_Romance_Jobs(uint32_t t, float level, MusicAnalyzer* source, int lastLed, LedLayout* layout);
    double Value(uint32_t t, int led) override;
};

class MusicEffect_Light_Romance_Jobs final : public RomanceJob {
public:
    MusicEffect_Light_Romance_Jobs(uint32_t t, float level, MusicAnalyzer* source, int lastLed, LedLayout* layout);
    double Value(uint32_t t, int led) override;
};

// The two Party jobs find the keyboard's centre column and extent at their
// first evaluation.
class PartyJob : public GenreJob {
public:
    LedLayout* layout;
    bool setUp = false;
    int centre = 0;
    int extent = 0;
    int keyboardFirst = -1;
    int keyboardLast = -1;

protected:
    PartyJob(uint32_t t, MusicAnalyzer* source, int last, LedLayout* lay) : GenreJob(t, source, last), layout(lay) {}
    void SetUp();
    bool OnKeyboard(int led) const { return keyboardFirst != -1 && led >= keyboardFirst && led <= keyboardLast; }
    // (centre - x)^2 / (extent - centre)^2, the squares in single precision.
    double Ratio(float x) const;
};

class MusicEffect_Color_Party_Jobs final : public PartyJob {
public:
    MusicEffect_Color_Party_Jobs(uint32_t t, float level, MusicAnalyzer* source, int lastLed, LedLayout* layout);
    double Value(uint32_t t, int led) override;
};

class MusicEffect_Light_Party_Jobs final : public PartyJob {
public:
    MusicEffect_Light_Party_Jobs(uint32_t t, float level, MusicAnalyzer* source, int lastLed, LedLayout* layout);
    double Value(uint32_t t, int led) override;
};

class MusicEffect_Color_HipHop_Jobs final : public GenreJob {
public:
    MusicEffect_Color_HipHop_Jobs(uint32_t t, float level, MusicAnalyzer* source, int lastLed);
    double Value(uint32_t t, int led) override;
};

class MusicEffect_Light_HipHop_Jobs final : public GenreJob {
public:
    MusicEffect_Light_HipHop_Jobs(uint32_t t, float level, MusicAnalyzer* source, int lastLed);
    double Value(uint32_t t, int led) override;
};

class MusicEffect_Color_Funk_Jobs final : public GenreJob {
public:
    MusicEffect_Color_Funk_Jobs(uint32_t t, float level, MusicAnalyzer* source, int lastLed, LedLayout* layout);
    double Value(uint32_t t, int led) override;
    LedLayout* layout;
    int keyboardFirst = -1;
    int keyboardLast = -1;
};

class MusicEffect_Light_Funk_Jobs final : public GenreJob {
public:
    MusicEffect_Light_Funk_Jobs(uint32_t t, float level, MusicAnalyzer* source, int lastLed);
    double Value(uint32_t t, int led) override;
};

// The hue follows the LED's x position, one turn per 52 columns.
class MusicEffect_Color_XYZ_Jobs_XYZ_Peak_Pulse final : public GenreJob {
public:
    MusicEffect_Color_XYZ_Jobs_XYZ_Peak_Pulse(uint32_t t, float level, MusicAnalyzer* source, int lastLed);
    double Value(uint32_t t, int led) override;
};

// Each LED lights with the spectrum entry five times its x position.
class MusicEffect_Light_XYZ_Jobs_XYZ_Peak_Pulse final : public GenreJob {
public:
    MusicEffect_Light_XYZ_Jobs_XYZ_Peak_Pulse(uint32_t t, float level, MusicAnalyzer* source, int lastLed);
    double Value(uint32_t t, int led) override;

private:
    // The spectrum of frame m_spectrumFrame, fetched at its first LED; an
    // empty one is fetched again at every LED.
    std::shared_ptr<const std::vector<float>> m_spectrum;
    uint32_t m_spectrumFrame = 0;
};

// What a job constructor of the genre table is given.
struct JobArgs {
    uint32_t t = 0;
    float level = 0.0f;
    MusicAnalyzer* analyzer = nullptr;
    int lastLed = -1;
    LedLayout* layout = nullptr;
};

using JobFactory = std::function<std::unique_ptr<FormulaJobs>(const JobArgs&)>;

// The colour and light job of each genre index 0..8 (0 the default style, 1
// Sleep, 2 Jazz, 3 Rock, 4 Romance, 5 Party, 6 HipHop, 7 Funk, 8
// XYZ_Peak_Pulse). An index outside 0..8, or one whose job is not given,
// gets the base job in both.
class GenreJobTable {
public:
    static constexpr int kGenreCount = 9;

    // Every genre's colour and light job.
    GenreJobTable();
    // The table of the service.
    static const GenreJobTable& Default();

    void Set(int musicIndex, JobFactory color, JobFactory light);
    std::unique_ptr<FormulaJobs> MakeColorJob(int musicIndex, const JobArgs& args) const;
    std::unique_ptr<FormulaJobs> MakeLightJob(int musicIndex, const JobArgs& args) const;
    // The style's name ("Default", "Sleep"...); "" outside 0..8.
    static const char* Name(int musicIndex);

private:
    struct Entry {
        JobFactory color;
        JobFactory light;
    };
    std::array<Entry, kGenreCount> m_entries;
};
