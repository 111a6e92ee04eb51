#include "TemporaryEffectExecuter.h"

namespace {

// The stop event is only looked at before the frame: a wait of no time.
constexpr uint32_t kNoWait = 0;

}  // namespace

TemporaryEffectExecuter::TemporaryEffectExecuter(IndexConvereter* set) : m_set(set) { RetakeLeds(); }

void TemporaryEffectExecuter::RetakeLeds() {
    m_entries.clear();
    if (!m_set) return;
    const int total = m_set->GetTotalLedCount();
    for (int i = 0; i < total; ++i) {
        LiroController* owner = m_set->GetControllerOfIndex(i);
        LedEntry* e = owner ? owner->GetLedEntry(m_set->ToLocalIndex(i)) : nullptr;
        if (!e) continue;
        e->SetGlobalIndex(i);
        m_entries.push_back(e);
    }
}

TemporaryEffectExecuter::~TemporaryEffectExecuter() { m_thread.Stop(); }

void TemporaryEffectExecuter::Start() {
    if (m_thread.IsRunning()) return;
    for (LedEntry* e : m_entries) e->EnterDirectMode();
    m_thread.Start(kNoWait, [this](const FrameTime& time) { return RunFrame(time); });
}

void TemporaryEffectExecuter::Stop() { m_thread.Stop(); }

void TemporaryEffectExecuter::Run() {
    m_thread.Run(kNoWait, [this](const FrameTime& time) { return RunFrame(time); });
}

NextFrame TemporaryEffectExecuter::RunFrame(const FrameTime&) {
    for (LedEntry* e : m_entries) e->SetDirectColor(0.0f, 0.0f, 0.0f);
    if (m_set) {
        for (LiroController* c : m_set->GetAllControllers()) c->Apply();
    }
    return kEndThread;
}
