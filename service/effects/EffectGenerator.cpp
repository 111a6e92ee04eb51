#include "EffectGenerator.h"

EffectGenerator::EffectGenerator(IndexConvereter* set, MusicAnalyzer* analyzer)
    : m_set(set), m_analyzer(analyzer) {}

EffectGenerator::~EffectGenerator() { m_thread.Stop(); }

void EffectGenerator::Start() {}

void EffectGenerator::Stop() { m_thread.Stop(); }
