#include "TemporaryEffectExecuter.h"

namespace {

// The stop event is only looked at before the frame: a wait of no time.
constexpr uint32_t kNoWait = 0;

}  // namespace

TemporaryEffectExecuter::TemporaryEffectExecuter(IndexConvereter* set) : m_set(set) { RetakeLeds(); }

void TemporaryEffectExecuter::RetakeLeds() { m_entries = IndexConvereter::LedEntriesOf(m_set); }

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
