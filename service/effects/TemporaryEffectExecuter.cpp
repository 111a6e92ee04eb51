#include "TemporaryEffectExecuter.h"

namespace {

// The stop event is only looked at before the frame: a wait of no time.
constexpr uint32_t kNoWait = 0;

}  // namespace

TemporaryEffectExecuter::TemporaryEffectExecuter(IndexConvereter* set) : m_set(set) { RetakeLeds(); }

void TemporaryEffectExecuter::RetakeLeds() {
    m_entries = IndexConvereter::LedEntriesOf(m_set);
    // The devices outside the group whose own settings the status reports
    // and the restore gives back (the modules, the microphone, the
    // monitor) go dark too. The graphics card, keyboard and mouse keep no
    // settings of their own there, so nothing would light them again.
    m_outside.clear();
    m_outsideEntries.clear();
    if (!m_set) return;
    const struct {
        bool present, inGroup;
        LiroController* controller;
    } kinds[] = {
        {m_set->HasDram(), m_set->IsDramInGroup(), m_set->GetDram()},
        {m_set->HasAudio(), m_set->IsAudioInGroup(), m_set->GetAudio()},
        {m_set->HasDisplay(), m_set->IsDisplayInGroup(), m_set->GetDisplay()},
    };
    for (const auto& k : kinds) {
        if (!k.present || k.inGroup || !k.controller || k.controller->GetLedCount() == 0) continue;
        m_outside.push_back(k.controller);
        for (int i = 0; i < static_cast<int>(k.controller->GetLedCount()); ++i)
            if (LedEntry* e = k.controller->GetLedEntry(i)) m_outsideEntries.push_back(e);
    }
}

TemporaryEffectExecuter::~TemporaryEffectExecuter() { m_thread.Stop(); }

void TemporaryEffectExecuter::Start() {
    if (m_thread.IsRunning()) return;
    for (LedEntry* e : m_entries) e->EnterDirectMode();
    for (LedEntry* e : m_outsideEntries) e->EnterDirectMode();
    m_thread.Start(kNoWait, [this](const FrameTime& time) { return RunFrame(time); });
}

void TemporaryEffectExecuter::Stop() { m_thread.Stop(); }

void TemporaryEffectExecuter::Run() {
    m_thread.Run(kNoWait, [this](const FrameTime& time) { return RunFrame(time); });
}

NextFrame TemporaryEffectExecuter::RunFrame(const FrameTime&) {
    for (LedEntry* e : m_entries) e->SetDirectColor(0.0f, 0.0f, 0.0f);
    for (LedEntry* e : m_outsideEntries) e->SetDirectColor(0.0f, 0.0f, 0.0f);
    if (m_set) {
        for (LiroController* c : m_set->GetAllControllers()) c->Apply();
    }
    for (LiroController* c : m_outside) c->Apply();
    return kEndThread;
}
