// The built-in layered music effect on every LED of the machine, laid on one
// line in a fixed device order and painted from the music analyser's level.
// The device manager creates one at every discovery; no request starts it.
#pragma once
#include "LedEffectThread.h"

class IndexConvereter;
class MusicAnalyzer;

class EffectGenerator final : public LedEffectThread {
public:
    // Neither the set nor the analyser is owned; both outlive the generator.
    EffectGenerator(IndexConvereter* set, MusicAnalyzer* analyzer);
    // Stops and joins the thread first.
    ~EffectGenerator() override;

    void Start() override;
    void Stop() override;

private:
    IndexConvereter* m_set;
    MusicAnalyzer* m_analyzer;
    // Last: the thread ends before the fields above go.
    FrameLoop m_thread;
};
