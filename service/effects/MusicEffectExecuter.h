// The music effect (mode 19): the LEDs follow the music that the PC plays,
// in one of nine styles (the genre index). The executer prepares the
// controllers and hands one run of the effect to the music analyser, which
// captures the audio and runs the frame loop.
#pragma once
#include <memory>
#include <vector>

#include "LedEffectThread.h"
#include "MusicEffectContext.h"

class IndexConvereter;
class LedEntry;
class MusicAnalyzer;

class MusicEffectExecuter final : public LedEffectThread {
public:
    static constexpr int kMode = 19;

    // Copies the set's LED list; genre index 0. Neither the set nor the
    // analyser is owned. `table` (the service's genre table by default)
    // outlives the executer.
    MusicEffectExecuter(IndexConvereter* set, MusicAnalyzer* analyzer, const GenreJobTable* table = nullptr);
    // When the analyser's frame loop still runs this executer's effect, it
    // is halted first, so that the loop never reads a freed run.
    ~MusicEffectExecuter() override;

    // Set while the effect is stopped; the next Start uses it.
    void SetMusicIndex(int index) { m_musicIndex = index; }
    int GetMusicIndex() const { return m_musicIndex; }

    // Every LED loses its colour-synced flag, every controller goes to
    // direct mode and mode 19; then, unless the analyser runs already, a
    // new run is built and the analyser started with it (capture, then the
    // frame loop). Returns at once.
    void Start() override;
    // The analyser stopped: capture and frame loop end, every LED black.
    void Stop() override;
    // The analyser halted: capture and frame loop end, the LEDs keep their
    // last colours.
    void Halt();
    // Copies the set's LED list again, after the set re-detected its
    // devices. Only while stopped or halted; the next Start paints them.
    void RetakeLeds();

    // The run handed to the analyser; null when none is kept.
    MusicEffectContext* Context() const { return m_context.get(); }
    const std::vector<LedEntry*>& Entries() const { return m_leds; }

private:
    MusicAnalyzer* m_analyzer;
    std::vector<LedEntry*> m_leds;
    IndexConvereter* m_controllerSet;
    int m_musicIndex = 0;
    const GenreJobTable* m_table;
    // The current run; freed only once the analyser's loop has ended.
    std::unique_ptr<MusicEffectContext> m_context;
};
