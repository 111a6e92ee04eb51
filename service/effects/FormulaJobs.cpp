#include "FormulaJobs.h"

#include <algorithm>

#include "IndexConvereter.h"
#include "LedLayout.h"
#include "MusicAnalyzer.h"
#include "ProfileProtocol.h"

FormulaJobs::FormulaJobs(int t, int frames, MusicAnalyzer* source)
    : start(t), end(t + frames), duration(frames), analyzer(source) {}

void FormulaJobs::ReadLayout(const IndexConvereter* set, const LedLayout* layout) {
    keyboardFirstLed = -1;
    if (layout) {
        const auto& order = layout->deviceOrder;
        for (size_t g = order.size(); g-- > 0;) {
            if (order[g] != proto::kKeyKeyboardW) continue;
            if (g < layout->groupLeds.size() && !layout->groupLeds[g].empty())
                keyboardFirstLed = layout->groupLeds[g].front();
            break;
        }
    }
    if (set) set->GetLedMaps(&xMap, &yMap, &zMap);
}

// ------------------------------------------------------- default style

MusicEffect_color_Jobs::MusicEffect_color_Jobs(int t, float /*level*/, MusicAnalyzer* source)
    : FormulaJobs(t, kDuration, source) {}

double MusicEffect_color_Jobs::Value(int t, int /*led*/) {
    // The remainder keeps the sign of t; t counts up from 0.
    return static_cast<double>(t % 1000) * 0.001;
}

MusicEffect_Light_Jobs::MusicEffect_Light_Jobs(int t, float /*level*/, MusicAnalyzer* source, int last)
    : FormulaJobs(t, kDuration, source), lastLed(last) {}

double MusicEffect_Light_Jobs::Value(int /*t*/, int /*led*/) {
    const double level = analyzer ? static_cast<double>(analyzer->GetLevel()) : 0.0;
    return 0.45 * std::min(std::max(level, 0.0), 1.0);
}

MusicEffect_base_job::MusicEffect_base_job(int t, MusicAnalyzer* source) : FormulaJobs(t, kDuration, source) {}

double MusicEffect_base_job::Value(int /*t*/, int /*led*/) { return 0.0; }

// --------------------------------------------------------- genre table

GenreJobTable::GenreJobTable() {
    Set(
        0,
        [](const JobArgs& a) { return std::make_unique<MusicEffect_color_Jobs>(a.t, a.level, a.analyzer); },
        [](const JobArgs& a) {
            return std::make_unique<MusicEffect_Light_Jobs>(a.t, a.level, a.analyzer, a.lastLed);
        });
}

const GenreJobTable& GenreJobTable::Default() {
    static const GenreJobTable table;
    return table;
}

void GenreJobTable::Set(int musicIndex, JobFactory color, JobFactory light) {
    if (musicIndex < 0 || musicIndex >= kGenreCount) return;
    m_entries[static_cast<size_t>(musicIndex)] = Entry{std::move(color), std::move(light)};
}

namespace {
std::unique_ptr<FormulaJobs> Make(const JobFactory& factory, const JobArgs& args) {
    if (factory) {
        if (std::unique_ptr<FormulaJobs> job = factory(args)) return job;
    }
    return std::make_unique<MusicEffect_base_job>(args.t, args.analyzer);
}
}  // namespace

std::unique_ptr<FormulaJobs> GenreJobTable::MakeColorJob(int musicIndex, const JobArgs& args) const {
    if (musicIndex < 0 || musicIndex >= kGenreCount) return Make(nullptr, args);
    return Make(m_entries[static_cast<size_t>(musicIndex)].color, args);
}

std::unique_ptr<FormulaJobs> GenreJobTable::MakeLightJob(int musicIndex, const JobArgs& args) const {
    if (musicIndex < 0 || musicIndex >= kGenreCount) return Make(nullptr, args);
    return Make(m_entries[static_cast<size_t>(musicIndex)].light, args);
}

const char* GenreJobTable::Name(int musicIndex) {
    static const char* const kNames[kGenreCount] = {"Default", "Sleep",  "Jazz", "Rock",          "Romance",
                                                    "Party",   "HipHop", "Funk", "XYZ_Peak_Pulse"};
    if (musicIndex < 0 || musicIndex >= kGenreCount) return "";
    return kNames[musicIndex];
}
