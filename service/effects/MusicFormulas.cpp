/*
 * Turns a frame time and an LED index into hue and lightness. The composite asks one formula per
 * channel; a formula makes its job at the first request, moves the job's time window along and
 * adds up what its jobs give. The window is kept between calls, so a result depends on earlier
 * calls as well as on t.
 */
#include "MusicFormulas.h"

#include "IndexConvereter.h"
#include "LiroController.h"
#include "MusicAnalyzer.h"
#include "ProfileProtocol.h"
#include "clock/Clock.h"
#include "clock/WrappedDiff.h"

MusicJobFormula::MusicJobFormula(Channel ch, IndexConvereter* set, MusicAnalyzer* source, int index,
                                 const GenreJobTable* jobTable)
    : channel(ch),
      controllerSet(set),
      analyzer(source),
      ledCount(set ? set->GetTotalLedCount() : 0),
      musicIndex(index),
      layout(set ? set->GetLedLayout() : nullptr),
      table(jobTable ? jobTable : &GenreJobTable::Default()) {}

// Renews only the pointer that a later CreateJob uses; ledCount and a job already made are not
// updated here.
void MusicJobFormula::Refresh() { layout = controllerSet ? controllerSet->GetLedLayout() : nullptr; }

void MusicJobFormula::CreateJob(uint32_t t) {
    JobArgs args;
    args.t = t;
    args.level = analyzer ? analyzer->GetLevel() : 0.0f;
    args.analyzer = analyzer;
    args.lastLed = ledCount - 1;
    args.layout = layout;
    // The genre jobs draw from the process's generator.
    plat::GetRandom().Seed(static_cast<uint32_t>(plat::GetClock().WallSeconds()));
    std::unique_ptr<FormulaJobs> job =
        channel == Channel::Color ? table->MakeColorJob(musicIndex, args) : table->MakeLightJob(musicIndex, args);
    job->ReadLayout(controllerSet, layout);
    jobs.push_back(std::move(job));

    // In the default style keyboards and mice show one colour per device.
    if (channel == Channel::Light && musicIndex == 0 && controllerSet) {
        for (LiroController* c : controllerSet->GetAllControllers()) {
            const int n = static_cast<int>(c->GetLedCount());
            for (int i = 0; i < n; ++i) {
                LedEntry* e = c->GetLedEntry(i);
                if (!e) continue;
                const std::wstring key = e->GetName();
                // The executer's Start clears these flags, and only the light formula sets them,
                // so this happens once per run.
                if (key == proto::kKeyKeyboardW || key == proto::kKeyMouseW) e->SetColorSynced(true);
            }
        }
    }
}

double MusicJobFormula::Value(uint32_t t, int led) {
    if (jobs.empty()) CreateJob(t);
    for (auto& job : jobs) {
        job->finished = plat::WrappedDiff(t, job->end) >= 0;
        // Moves on by one window per call at most, and the next starts where the last ended: at t
        // = 1500, 1000 to 1500 becomes 1500 to 1500 plus Duration. After a long gap the job gives
        // 0 until later calls have caught up.
        if (job->finished && plat::WrappedDiff(t, job->start) > 0) {
            job->start = job->end;
            job->end = job->start + static_cast<uint32_t>(job->Duration());
            job->finished = false;
        }
    }
    double sum = 0.0;
    for (auto& job : jobs) {
        if (job->finished) continue;
        const bool inWindow = plat::WrappedDiff(t, job->start) >= 0 && plat::WrappedDiff(t, job->end) < 0;
        job->lastValue = inWindow ? job->Value(t, led) : 0.0;
        sum += job->lastValue;
    }
    return sum;
}

HslColor MusicEffectComposite::GetColor(uint32_t t, int led, int /*lastLed*/) {
    const double hue = m_hue ? m_hue->Value(t, led) : 0.0;
    const double lightness = m_lightness ? m_lightness->Value(t, led) : 0.0;
    return HslColor(static_cast<float>(hue), 1.0f, static_cast<float>(lightness));
}
