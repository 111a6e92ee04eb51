// The time-windowed jobs behind the music formulas, and the table that picks
// a genre's colour and light job.
//
// A job computes one value (a hue or a lightness) for a frame and an LED.
// It covers a window of frames [start, end); the formula that holds it moves
// the window on by one duration each time it has passed (MusicJobFormula).
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class IndexConvereter;
class MusicAnalyzer;
struct LedLayout;

class FormulaJobs {
public:
    virtual ~FormulaJobs() = default;
    FormulaJobs(const FormulaJobs&) = delete;
    FormulaJobs& operator=(const FormulaJobs&) = delete;

    // The job's value for frame t and the LED at that index of the global
    // order.
    virtual double Value(int t, int led) = 0;
    // The window length in frames.
    virtual int Duration() = 0;
    virtual void Reset() = 0;

    // Fills keyboardFirstLed from the layout and the three position maps
    // from the controller set (either may be null).
    void ReadLayout(const IndexConvereter* set, const LedLayout* layout);

    // The window and the last value of the formula's evaluation.
    int start = 0;
    int end = 0;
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
    FormulaJobs(int t, int frames, MusicAnalyzer* source);
};

// The hue of the default style: one turn of the colour wheel every 1000
// frames, the same on every LED.
class MusicEffect_color_Jobs final : public FormulaJobs {
public:
    static constexpr int kDuration = 11;
    MusicEffect_color_Jobs(int t, float level, MusicAnalyzer* source);
    double Value(int t, int led) override;
    int Duration() override { return kDuration; }
    void Reset() override {}
};

// The lightness of the default style: 0.45 of the broadband level, read at
// every call.
class MusicEffect_Light_Jobs final : public FormulaJobs {
public:
    static constexpr int kDuration = 30;
    MusicEffect_Light_Jobs(int t, float level, MusicAnalyzer* source, int lastLed);
    double Value(int t, int led) override;
    int Duration() override { return kDuration; }
    void Reset() override {}
    int lastLed;
};

// The job of a genre index without jobs: 0 everywhere, so every LED shows
// black.
class MusicEffect_base_job final : public FormulaJobs {
public:
    static constexpr int kDuration = 2;
    MusicEffect_base_job(int t, MusicAnalyzer* source);
    double Value(int t, int led) override;
    int Duration() override { return kDuration; }
    void Reset() override { targetLed = -1; }
    int targetLed = -1;
};

// What a job constructor of the genre table is given.
struct JobArgs {
    int t = 0;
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

    // The default style at index 0; the others empty.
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
