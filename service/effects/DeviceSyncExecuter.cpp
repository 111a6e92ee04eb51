#include "DeviceSyncExecuter.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <unordered_set>
#include <vector>

#include "Liro3572Controller.h"
#include "ProfileProtocol.h"
#include "WinRing0LedHelper.h"
#include "clock/Clock.h"
#include "log/Log.h"

using namespace proto;

int DeviceSyncExecuter::LedKey(XmlElem led) {
    std::wstring key;
    led.GetKey(key);
    const long long v = std::wcstoll(key.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

namespace {

// Every LED entry of a controller.
template <class F>
void ForEachEntry(LiroController* c, F f) {
    if (!c) return;
    const int n = static_cast<int>(c->GetLedCount());
    for (int i = 0; i < n; ++i) {
        if (LedEntry* e = c->GetLedEntry(i)) f(e);
    }
}

bool IsKeyboardOrMouse(const LedEntry* e) { return e->IsOfDevice(kKeyKeyboardW) || e->IsOfDevice(kKeyMouseW); }

// The colour a led element gives the LED's record; one given as "na"
// leaves the record's as it is.
void SetColorOf(LedEntry* e, const LedElement& l) {
    if (!l.NaColor()) e->SetColor(l.hue, l.saturation, l.lightness);
}

void SetEffect(LedEntry* e, const LedElement& l) {
    SetColorOf(e, l);
    e->SetSpeed(l.speed);
    e->SetDirection(l.direction);
}

// Every led element of a mode, in document order: a later one for the
// same sync position sets what it holds on top of an earlier one's.
std::vector<XmlElem> LedElements(XmlElem modeElement) {
    std::vector<XmlElem> out;
    for (XmlElem led = modeElement.FindChild(kLed); led.IsValid(); led = led.NextSibling(kLed)) out.push_back(led);
    return out;
}

}  // namespace

DeviceSyncExecuter::DeviceSyncExecuter(IndexConvereter* set, WinRing0LedHelper* winRing0)
    : m_set(set), m_winRing0(winRing0) {
    RetakeLeds();
}

void DeviceSyncExecuter::RetakeLeds() {
    m_deviceScripts.clear();
    m_recordedModes.clear();
    m_entries = IndexConvereter::LedEntriesOf(m_set);
    BuildSyncDeviceTable();
}

DeviceSyncExecuter::~DeviceSyncExecuter() { m_thread.Stop(); }

bool DeviceSyncExecuter::KindInSync(int kind) const {
    if (!m_set) return false;
    switch (kind) {
        case kKindMainboardMaster: return m_set->HasMainboardMaster();
        case kKindMainboardSlave: return m_set->HasMainboardSlave();
        case kKindVga: return m_set->IsVgaInGroup();
        case kKindKeyboard: return m_set->IsKeyboardInGroup();
        case kKindMouse: return m_set->IsMouseInGroup();
        case kKindGSkillDram: return m_set->IsDramInGroup();
        case kKindMicrophone: return m_set->IsAudioInGroup();
        case kKindDisplay: return m_set->IsDisplayInGroup();
        default: return false;
    }
}

void DeviceSyncExecuter::BuildSyncDeviceTable() {
    m_table.kindCount = SyncDeviceTable::kKinds;
    m_table.keys.clear();
    m_table.pathOrder.clear();
    for (int k = 0; k < SyncDeviceTable::kKinds; ++k) {
        const bool in = KindInSync(k);
        m_table.inSync[static_cast<size_t>(k)] = in ? 1 : 0;
        m_table.ledCount[static_cast<size_t>(k)] = in ? m_set->GetLedCountOfKind(k) : 0;
        m_table.keys.emplace_back(DeviceKeyOfKind(k));
        m_table.pathOrder.push_back(in ? k : -1);
    }
}

// ------------------------------------------------------------ stopping

void DeviceSyncExecuter::Halt() { m_thread.Stop(); }

void DeviceSyncExecuter::HaltAndWait() {
    m_thread.Stop();
    // The thread has ended: nothing renders the items any more.
    m_deviceScripts.clear();
}

void DeviceSyncExecuter::Stop() {
    m_thread.Stop();
    std::lock_guard<std::mutex> lock(m_lock);
    for (LedEntry* e : m_entries) {
        if (e) e->SetDirectColor(0.0f, 0.0f, 0.0f);
    }
    for (LedEntry* e : m_entries) {
        if (e) e->Apply();
    }
}

// ------------------------------------------------------------ the Group effect

void DeviceSyncExecuter::SetSync(XmlElem modeElement, int m, bool restart) {
    if (m <= 0 || m >= 18 || m == 3 || (m >= 14 && m <= 16)) return;
    const bool ec = m == 1 || m == 2 || m == 4;
    plat::LogDebugPrintf(ec ? "In DeviceSyncExecuter SetECSync.\n" : "In DeviceSyncExecuter SetSWSync.\n");
    const bool changed = RecordSync(modeElement, m, false);
    CommitSync(m, false, changed || restart);
    if (!ec && IsSoftwareMode(m)) plat::LogWrite("Out DeviceSyncExecuter SetSWSync.\n");
    plat::LogDebugPrintf(ec ? "Out DeviceSyncExecuter SetECSync.\n" : "Out DeviceSyncExecuter SetSWSync.\n");
}

void DeviceSyncExecuter::CommitSync(int m, bool boardOnly, bool restart) {
    const bool halts = boardOnly ? m >= 1 && m <= 17 : (m == 1 || m == 2 || m == 4) || (IsSoftwareMode(m) && restart);
    if (halts) {
        HaltAndWait();
        if (IsSoftwareMode(m) && !boardOnly) m_lastMode = m;
    }
    ApplyRecordedModes();
}

bool DeviceSyncExecuter::RecordSync(XmlElem modeElement, int m, bool boardOnly) {
    // Every device of the group takes the group's mode, whichever of its
    // LEDs the scene names: the status reports one mode for all of them,
    // and the restore, which names every LED, gives it to each.
    if (boardOnly) {
        if (m < 1 || m > 17) return false;
        m_lastMode = m;
        if (m_set) {
            for (LiroController* c : m_set->GetMainboardControllers()) RecordMode(c, m, false, true);
        }
        for (XmlElem led : LedElements(modeElement)) OnlyMBSyncLed(led, m);
        return true;
    }
    if (m == 1 || m == 2 || m == 4) {
        m_lastMode = m;
        if (m_set) {
            for (LiroController* c : m_set->GetAllControllers()) RecordMode(c, m, false, false);
        }
        for (XmlElem led : LedElements(modeElement)) SetECSyncLed(led, m);
        return true;
    }
    if (!IsSoftwareMode(m)) return false;
    // The scripts run at the speed they were built with, which the status
    // reports as the group's: a scene of another speed (none is 0) builds
    // them afresh, as a change of the other settings does.
    const int speed = m_settings.speed;
    const bool changed = ReadSWSyncSettings(modeElement, m) || m_settings.speed != speed;
    if (changed) m_lastMode = m;
    if (m_set) {
        for (LiroController* controller : m_set->GetAllControllers()) RecordMode(controller, m, true, false);
    }
    return changed;
}

void DeviceSyncExecuter::RecordLedColors(XmlElem modeElement) { RecordLeds(modeElement, true); }

void DeviceSyncExecuter::RecordLedSpeeds(XmlElem modeElement) { RecordLeds(modeElement, false); }

void DeviceSyncExecuter::RecordLeds(XmlElem modeElement, bool colours) {
    if (!m_set) return;
    for (XmlElem led : LedElements(modeElement)) {
        const int p = LedKey(led);
        if (p < 0 || MainboardKindOfSyncPosition(p) >= 0) continue;
        LiroController* c = m_set->GetControllerOfSyncIndex(p);
        LedEntry* entry = c ? c->GetLedEntry(m_set->ToSyncLocalIndex(p)) : nullptr;
        if (!entry) continue;
        const LedElement e = ReadLedElement(led);
        // The speed and direction it names too: a restore gives them to
        // chips that may run others (a run killed after their default
        // command), and the status reports them. What it gives as "na"
        // stays as it is.
        const bool speed = led.FindChild(kSpeed).IsValid() && !e.naSpeed;
        const bool direction = led.FindChild(kDirection).IsValid() && !e.naDirection;
        auto keep = [&](LedEntry* each) {
            if (colours) SetColorOf(each, e);
            if (speed) each->SetSpeed(e.speed);
            if (direction) each->SetDirection(e.direction);
        };
        std::lock_guard<std::mutex> lock(m_lock);
        if (IsKeyboardOrMouse(entry)) {
            ForEachEntry(c, keep);
        } else {
            keep(entry);
        }
    }
}

void DeviceSyncExecuter::RecordMode(LiroController* controller, int mode, bool direct, bool chipEffect) {
    if (!controller) return;
    for (RecordedMode& r : m_recordedModes) {
        if (r.controller != controller) continue;
        r.mode = mode;
        r.direct = r.direct || direct;
        r.chipEffect = chipEffect;
        return;
    }
    m_recordedModes.push_back({controller, mode, direct, chipEffect});
}

bool DeviceSyncExecuter::ApplyRecordedModes() {
    if (m_recordedModes.empty()) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    for (const RecordedMode& r : m_recordedModes) {
        if (r.direct) r.controller->EnterDirectMode();
        if (!r.chipEffect) {
            r.controller->SetMode(r.mode);
        } else if (auto* chip = dynamic_cast<Liro3572Controller*>(r.controller)) {
            chip->SetEcMode(r.mode);
        }
    }
    m_recordedModes.clear();
    return true;
}

int DeviceSyncExecuter::MainboardKindOfSyncPosition(int p) const {
    for (const LedEntry* e : m_entries) {
        if (!e || e->syncIndex != p) continue;
        if (e->IsOfDevice(kKeyMainboardMasterW)) return kKindMainboardMaster;
        if (e->IsOfDevice(kKeyMainboardSlaveW)) return kKindMainboardSlave;
    }
    return -1;
}

int DeviceSyncExecuter::BoardLocalIndex(int kind, int p) const {
    return kind == kKindMainboardMaster ? p : p - m_set->GetMasterLedCount();
}

void DeviceSyncExecuter::SetBoardLed(LiroController* c, int kind, int p, const LedElement& e) {
    if (LedEntry* entry = c->GetLedEntry(BoardLocalIndex(kind, p))) SetEffect(entry, e);
}

void DeviceSyncExecuter::KeepBoardLedHsl(LiroController* c, int kind, int p, const LedElement& e) {
    if (!e.NaColor()) c->KeepHslOfHeldEffectColor(BoardLocalIndex(kind, p), e.hue, e.saturation, e.lightness);
}

void DeviceSyncExecuter::SetECSyncLed(XmlElem led, int m) {
    if (!m_set) return;
    const int p = LedKey(led);
    // Keys come from clients and from the stored profile: one that names no
    // sync position (negative ones included) is not looked up at all.
    int positions = 0;
    for (const LedEntry* e : m_entries) {
        if (e && e->syncIndex >= positions) positions = e->syncIndex + 1;
    }
    if (p < 0 || p >= positions) return;

    const LedElement e = ReadLedElement(led);
    std::lock_guard<std::mutex> lock(m_lock);
    const int board = MainboardKindOfSyncPosition(p);
    if (board >= 0) {
        LiroController* c = board == kKindMainboardMaster ? m_set->GetMainboardMaster() : m_set->GetMainboardSlave();
        if (!c) return;
        // The board's records are what its chips hold, which the colour
        // cycle leaves alone: it keeps only an HSL that gives what they hold.
        if (m == 4) {
            KeepBoardLedHsl(c, board, p, e);
            return;
        }
        SetBoardLed(c, board, p, e);
        return;
    }
    // The other devices keep their records in their LED entries alone: in
    // the colour cycle too they take the colour the element holds, so that
    // what the status reports and the stored profile keeps is what they
    // hold. Their speed and direction stay as they are in it, as the
    // board's do: the group runs one.
    LiroController* c = m_set->GetControllerOfSyncIndex(p);
    if (!c) return;
    LedEntry* entry = c->GetLedEntry(m_set->ToSyncLocalIndex(p));
    if (!entry) return;
    auto set = [&](LedEntry* each) {
        if (m == 4) SetColorOf(each, e);
        else SetEffect(each, e);
    };
    if (IsKeyboardOrMouse(entry)) {
        ForEachEntry(c, set);
    } else {
        set(entry);
    }
}

void DeviceSyncExecuter::OnlyMBSync(XmlElem modeElement, int m) {
    if (m < 1 || m > 17) return;
    plat::LogDebugPrintf("In DeviceSyncExecuter Only MB Sync.\n");
    RecordSync(modeElement, m, true);
    CommitSync(m, true, true);
    plat::LogDebugPrintf("Out DeviceSyncExecuter Only MB Sync.\n");
}

void DeviceSyncExecuter::OnlyMBSyncLed(XmlElem led, int m) {
    if (!m_set) return;
    const std::vector<LiroController*> boards = m_set->GetMainboardControllers();
    if (boards.empty()) return;
    const int p = LedKey(led);
    const int board = MainboardKindOfSyncPosition(p);
    if (p < 0 || board < 0) return;
    const LedElement e = ReadLedElement(led);
    LiroController* c = board == kKindMainboardMaster ? boards[0] : (boards.size() > 1 ? boards[1] : nullptr);
    if (!c) return;
    if (m == 4) {
        KeepBoardLedHsl(c, board, p, e);
        return;
    }
    SetBoardLed(c, board, p, e);
}

void DeviceSyncExecuter::Apply() {
    plat::LogDebugPrintf("In DeviceSyncExecuter Apply.\n");
    if (m_set) {
        std::lock_guard<std::mutex> lock(m_lock);
        for (LiroController* c : m_set->GetAllControllers()) c->Apply();
    }
    plat::LogDebugPrintf("Out DeviceSyncExecuter Apply.\n");
}

void DeviceSyncExecuter::EnableAllLeds() {
    if (!m_set) return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_set->TurnOnBoardLeds();
    for (LiroController* c : m_set->GetUngroupedControllers()) c->ForceApply();
}

void DeviceSyncExecuter::DisableAllLeds() {
    if (!m_set) return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_set->TurnOffAllLeds();
}

// ------------------------------------------------------------ EC sync

bool DeviceSyncExecuter::IsEcFrameSyncNeeded() const {
    if (!m_set || !m_set->HasMasterLeds()) return false;
    LiroController* master = m_set->GetMainboardMaster();
    return master && master->GetEffectCycleFrames() != 0;
}

bool DeviceSyncExecuter::CountSyncedKinds() const {
    if (!m_set) return false;
    int count = m_set->HasMainboardMaster() ? 1 : 0;
    for (int k = kKindVga; k < kDeviceKindCount; ++k) count += KindInSync(k) ? 1 : 0;
    return count > 1;
}

DeviceSyncExecuter::EcSyncPlan DeviceSyncExecuter::MakeEcSyncPlan() {
    EcSyncPlan plan;
    plan.ready = IsEcFrameSyncNeeded();
    if (plan.ready && CountSyncedKinds()) {
        plan.master = m_set->GetMainboardMaster();
        const LiroController* const byKind[] = {m_set->GetVga(),   m_set->GetKeyboard(), m_set->GetMouse(),
                                                m_set->GetDram(),  m_set->GetAudio(),    m_set->GetDisplay()};
        for (int k = kKindVga; k < kDeviceKindCount; ++k) {
            LiroController* c = const_cast<LiroController*>(byKind[k - kKindVga]);
            if (c && KindInSync(k)) plan.receivers.push_back(c);
        }
    }
    plan.winRing0 = m_winRing0 ? m_winRing0 : &WinRing0LedHelper::Instance();
    return plan;
}

NextFrame DeviceSyncExecuter::EcSyncFrame(const EcSyncPlan& plan, const FrameTime&) {
    if (!plan.ready || !plan.master || !CountSyncedKinds()) return kEndThread;
    std::lock_guard<std::mutex> lock(m_lock);
    const int frame = plan.master->GetSyncFrame();
    if (frame != 0) {
        for (LiroController* c : plan.receivers) c->SetSyncFrame(frame);
        if (plan.winRing0) plan.winRing0->SetFrame(static_cast<uint32_t>(frame));
    }
    return kEcPeriodMs;
}

void DeviceSyncExecuter::StartECSync() {
    plat::LogDebugPrintf("In StartECSync.\n");
    if (!m_thread.IsRunning()) {
        EcSyncPlan plan = MakeEcSyncPlan();
        m_thread.Start(kEcPeriodMs, [this, plan](const FrameTime& t) { return EcSyncFrame(plan, t); });
    }
    plat::LogDebugPrintf("Out StartECSync.\n");
}

// ------------------------------------------------------------ software sync

void DeviceSyncExecuter::StartSWSync() {
    plat::LogDebugPrintf("In StartSWSync.\n");
    m_script = std::make_unique<SwSyncScript>(m_set);
    m_script->SetSettings(m_settings, m_table, m_groupLedHues);
    if (!m_thread.IsRunning()) {
        // No thread runs (Start joins one that ended by itself): the items
        // may be replaced.
        m_script->BuildScripts(m_deviceScripts, m_entries);
        PaintLedsOffThePath();
        m_swCycleStart = plat::GetClock().TickMs();
        for (const auto& item : m_deviceScripts) {
            if (ScriptJobs* j = item->ColorJob()) j->Restart(m_swCycleStart);
            if (ScriptJobs* j = item->LightJob()) j->Restart(m_swCycleStart);
        }
        m_thread.Start(kSwPeriodMs, [this](const FrameTime& t) { return SwSyncFrame(t); });
    }
    plat::LogDebugPrintf("Out StartSWSync.\n");
}

// The group's devices went over to direct colours; those that no item
// renders (off the path) are painted black once, so that their chips do
// not keep showing what they ran before.
void DeviceSyncExecuter::PaintLedsOffThePath() {
    if (!m_set) return;
    std::unordered_set<const LedEntry*> rendered;
    for (const auto& item : m_deviceScripts)
        for (const LedEntry* e : item->Leds()) rendered.insert(e);
    const std::vector<LiroController*> group = m_set->GetAllControllers();
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<LedEntry*> painted;
    for (LedEntry* e : m_entries) {
        if (!e || rendered.count(e) || std::find(group.begin(), group.end(), e->owner) == group.end()) continue;
        e->SetDirectColor(0.0f, 0.0f, 0.0f);
        painted.push_back(e);
    }
    for (LedEntry* e : painted) e->Apply();
}

NextFrame DeviceSyncExecuter::SwSyncFrame(const FrameTime& time) {
    std::lock_guard<std::mutex> lock(m_lock);
    plat::Clock& clock = plat::GetClock();
    plat::GetRandom().Seed(time.tickMs);
    auto state = [](const SyncItem& item, uint32_t now, bool* started) {
        ScriptJobs* color = item.ColorJob();
        ScriptJobs* light = item.LightJob();
        *started = color && color->HasStarted(now) && light && light->HasStarted(now);
        return (!color || color->IsFinished(now)) && (!light || light->IsFinished(now));
    };
    for (const auto& item : m_deviceScripts) {
        const uint32_t now = clock.TickMs();
        bool started = false;
        const bool finished = state(*item, now, &started);
        if (started && !finished) item->RenderFrame(now);
    }
    if (!m_deviceScripts.empty()) {
        const uint32_t now = clock.TickMs();
        bool started = false;
        if (state(*m_deviceScripts.back(), now, &started) && started) {
            const uint32_t dt = now - m_swCycleStart;
            for (const auto& item : m_deviceScripts) {
                if (ScriptJobs* j = item->ColorJob()) j->Restart(dt);
                if (ScriptJobs* j = item->LightJob()) j->Restart(dt);
            }
            m_swCycleStart = now;
        }
    }
    return kSwPeriodMs;
}
