#include "MusicEffectExecuter.h"

#include "IndexConvereter.h"
#include "LiroController.h"
#include "MusicAnalyzer.h"

MusicEffectExecuter::MusicEffectExecuter(IndexConvereter* set, MusicAnalyzer* analyzer, const GenreJobTable* table)
    : m_analyzer(analyzer), m_controllerSet(set), m_table(table) {
    RetakeLeds();
}

void MusicEffectExecuter::RetakeLeds() { m_leds = IndexConvereter::LedEntriesOf(m_controllerSet); }

MusicEffectExecuter::~MusicEffectExecuter() {
    if (m_context && m_analyzer && m_analyzer->IsRunning() && m_analyzer->GetContext() == m_context.get())
        m_analyzer->Halt();
}

void MusicEffectExecuter::Start() {
    if (m_controllerSet) {
        for (LiroController* c : m_controllerSet->GetAllControllers()) {
            const int n = static_cast<int>(c->GetLedCount());
            for (int i = 0; i < n; ++i) {
                if (LedEntry* e = c->GetLedEntry(i)) e->SetColorSynced(false);
            }
            c->EnterDirectMode();
            c->SetMode(kMode);
        }
    }
    if (!m_analyzer) return;
    // A running loop keeps the run it was started with; a new one would be
    // released unused.
    if (m_analyzer->IsRunning()) return;
    // The analyser is not running, so the loop of the previous run has
    // ended (Halt and Stop join it).
    m_context = std::make_unique<MusicEffectContext>(m_controllerSet, m_analyzer, m_leds, m_musicIndex, m_table);
    m_analyzer->Start(m_context.get());
}

void MusicEffectExecuter::Stop() {
    if (m_analyzer) m_analyzer->Stop();
    m_context.reset();
}

void MusicEffectExecuter::Halt() {
    if (m_analyzer) m_analyzer->Halt();
    m_context.reset();
}
