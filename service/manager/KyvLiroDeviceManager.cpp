// Discovery, the lookup of controllers, the stop-and-redetect step and the
// dispatch of requests by funcid.
#include "KyvLiroDeviceManager.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <mutex>

#include "DeviceSyncExecuter.h"
#include "EffectGenerator.h"
#include "LastProfileFile.h"
#include "ManagerKinds.h"
#include "MusicAnalyzer.h"
#include "MusicEffectExecuter.h"
#include "TemporaryEffectExecuter.h"
#include "ThermalEffectExecuter.h"
#include "clock/Clock.h"
#include "log/Log.h"

namespace {

std::atomic<KyvLiroDeviceManager*> g_instance{nullptr};
std::mutex g_instanceMutex;

// The pause between the end of a blank-out and the restore.
constexpr uint32_t kEndBlankOutPauseMs = 50;

// The parts a manager takes when a test leaves them out.
ManagerParts WithDefaults(ManagerParts parts) {
    if (!parts.makeControllerSet) {
        parts.makeControllerSet = [](uint32_t low, uint32_t high) {
            return std::make_unique<IndexConvereter>(low, high);
        };
    }
    if (!parts.makeAnalyzer) {
        parts.makeAnalyzer = [] { return std::make_unique<MusicAnalyzer>(); };
    }
    return parts;
}

}  // namespace

std::array<bool, proto::kDeviceKindCount> KyvLiroDeviceManager::PresentKinds() const {
    std::array<bool, proto::kDeviceKindCount> present{};
    for (int kind = 0; kind < proto::kDeviceKindCount; ++kind) present[static_cast<size_t>(kind)] = KindPresent(kind);
    return present;
}

bool KyvLiroDeviceManager::KindPresent(int kind) const {
    const IndexConvereter* set = m_indexConverter.get();
    if (!set) return false;
    switch (kind) {
    case proto::kKindMainboardMaster: return set->HasMainboardMaster();
    case proto::kKindMainboardSlave: return set->HasMainboardSlave();
    case proto::kKindVga: return set->HasVga();
    case proto::kKindKeyboard: return set->HasKeyboard();
    case proto::kKindMouse: return set->HasMouse();
    case proto::kKindGSkillDram: return set->HasDram();
    case proto::kKindMicrophone: return set->HasAudio();
    case proto::kKindDisplay: return set->HasDisplay();
    default: return false;
    }
}

bool KyvLiroDeviceManager::KindInGroup(int kind) const {
    const IndexConvereter* set = m_indexConverter.get();
    if (!set) return false;
    switch (kind) {
    case proto::kKindMainboardMaster: return set->HasMainboardMaster();
    case proto::kKindMainboardSlave: return set->HasMainboardSlave();
    case proto::kKindVga: return set->IsVgaInGroup();
    case proto::kKindKeyboard: return set->IsKeyboardInGroup();
    case proto::kKindMouse: return set->IsMouseInGroup();
    case proto::kKindGSkillDram: return set->IsDramInGroup();
    case proto::kKindMicrophone: return set->IsAudioInGroup();
    case proto::kKindDisplay: return set->IsDisplayInGroup();
    default: return false;
    }
}

LiroController* KyvLiroDeviceManager::ControllerOfKind(int kind) const {
    const IndexConvereter* set = m_indexConverter.get();
    if (!set || !KindPresent(kind)) return nullptr;
    switch (kind) {
    case proto::kKindMainboardMaster: return set->GetMainboardMaster();
    case proto::kKindMainboardSlave: return set->GetMainboardSlave();
    case proto::kKindVga: return set->GetVga();
    case proto::kKindKeyboard: return set->GetKeyboard();
    case proto::kKindMouse: return set->GetMouse();
    case proto::kKindGSkillDram: return set->GetDram();
    case proto::kKindMicrophone: return set->GetAudio();
    case proto::kKindDisplay: return set->GetDisplay();
    default: return nullptr;
    }
}

void KyvLiroDeviceManager::Commit() {
    std::wstring status, capability;
    XmlDoc doc;
    GetProfile(doc, ProfileUse::Status);
    doc.Print(status);
    BuildCapability(capability);
    std::lock_guard<std::mutex> lock(m_committedMutex);
    m_committedStatus.swap(status);
    m_committedCapability.swap(capability);
    m_committed = true;
}

bool KyvLiroDeviceManager::CommittedStatus(std::wstring& reply) const {
    std::lock_guard<std::mutex> lock(m_committedMutex);
    reply = m_committedStatus;
    return m_committed;
}

bool KyvLiroDeviceManager::CommittedCapability(std::wstring& reply) const {
    std::lock_guard<std::mutex> lock(m_committedMutex);
    reply = m_committedCapability;
    return m_committed;
}

KyvLiroDeviceManager* KyvLiroDeviceManager::Instance() {
    plat::LogWrite("Into Instance.\n");
    KyvLiroDeviceManager* p = g_instance.load(std::memory_order_acquire);
    if (!p) {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        p = g_instance.load(std::memory_order_relaxed);
        if (!p) {
            p = new KyvLiroDeviceManager();
            g_instance.store(p, std::memory_order_release);
        }
    }
    plat::LogWrite("Out Instance.\n");
    return p;
}

KyvLiroDeviceManager::KyvLiroDeviceManager(ManagerParts parts) : m_parts(WithDefaults(std::move(parts))) {
    Operation operation(*this);
    plat::LogWrite("In KyvLiroDeviceManager()\n");
    FindDevices();
    NoteMissedCards(CardRedo::Start);
    plat::LogWrite("Out KyvLiroDeviceManager()\n");
}

KyvLiroDeviceManager::~KyvLiroDeviceManager() {
    {
        std::lock_guard<std::mutex> l(m_redoMutex);
        m_redoEnding = true;
    }
    m_redoWake.notify_all();
    if (m_redetector.joinable()) m_redetector.join();
    if (m_cardLink) m_cardLink->Unsubscribe(m_cardLinkSubscription);
    std::lock_guard<std::recursive_mutex> lock(m_operation);
    DestroyPass();
}

void KyvLiroDeviceManager::NoteMissedCards(CardRedo redo) {
    const IndexConvereter* set = m_indexConverter.get();
    DeviceLink* link = set && set->VgaMissedForLink() ? set->VgaLink() : nullptr;
    if (link && !m_cardLink) {
        m_cardLink = link;
        m_cardLinkSubscription = link->SubscribeUp([this] {
            // Taken and let go, so that the thread is either before its
            // look at the link or waiting.
            { std::lock_guard<std::mutex> l(m_redoMutex); }
            m_redoWake.notify_all();
        });
        m_redetector = std::thread([this] {
            pthread_setname_np(pthread_self(), "liro-redetect");
            RunRedetector();
        });
    }
    const bool missed = link && link == m_cardLink;
    {
        std::lock_guard<std::mutex> l(m_redoMutex);
        m_cardRedo = missed ? redo : CardRedo::None;
    }
    m_redoWake.notify_all();
    if (missed)
        plat::LogWrite("No graphics card was found while their link is down; they are looked for again when it is "
                       "up.\n");
}

void KyvLiroDeviceManager::RunRedetector() {
    std::unique_lock<std::mutex> l(m_redoMutex);
    for (;;) {
        // No time-out: woken by the link's coming up, a new note, or the end.
        m_redoWake.wait(l, [this] { return m_redoEnding || (m_cardRedo != CardRedo::None && m_cardLink->IsUp()); });
        if (m_redoEnding) return;
        l.unlock();
        RedetectMissedCards();
        l.lock();
    }
}

void KyvLiroDeviceManager::RedetectMissedCards() {
    Operation operation(*this);
    CardRedo redo = CardRedo::None;
    {
        std::lock_guard<std::mutex> l(m_redoMutex);
        if (m_cardLink->IsUp()) redo = std::exchange(m_cardRedo, CardRedo::None);
    }
    if (redo == CardRedo::None) {
        operation.Unchanged();
        return;
    }
    plat::LogWrite("The graphics cards' link is up: the detection that missed them runs again.\n");
    // Each notes again whether it missed them.
    switch (redo) {
    case CardRedo::Start:
        FindDevices();
        RestoreAll();
        NoteMissedCards(CardRedo::Start);
        break;
    case CardRedo::Refresh: RefreshDevices(); break;
    case CardRedo::Resume:
        StopAllAndRedetect();
        RestoreAll();
        break;
    case CardRedo::None: break;
    }
}

bool KyvLiroDeviceManager::FindDevices() {
    Operation operation(*this);
    plat::LogWrite("Into FindDevices.\n");
    CreatePass();
    // The devices differ from those stored: store the default profile of
    // the devices present now and build everything again with its in-group
    // flags. Again while a pass finds other devices than the pass before it
    // (a card whose server came up meanwhile), whose in-group flags would
    // otherwise be those of a profile made without it; a few times at most.
    // When the store cannot be written the same devices are found, and the
    // second pass stays.
    if (!ReadConnectedDevices()) {
        constexpr int kMorePasses = 3;
        for (int pass = 0; pass < kMorePasses; ++pass) {
            const std::array<bool, proto::kDeviceKindCount> before = PresentKinds();
            GetDefaultStateForProfile();
            CreatePass();
            if (PresentKinds() == before) break;
        }
        RenumberSyncOrder();
    }
    plat::LogWrite("Out FindDevices.\n");
    return true;
}

void KyvLiroDeviceManager::CreatePass() {
    // A pass that is still there goes first, so that no executer outlives
    // the controller set it points into.
    DestroyPass();
    uint8_t flags[proto::kDeviceKindCount] = {};
    ReadInGroupDevices(flags);
    uint32_t low = 0, high = 0;
    for (int kind = 0; kind < proto::kDeviceKindCount; ++kind) {
        if (flags[kind]) (kind < 4 ? low : high) |= 1u << (8 * (kind % 4));
    }
    m_indexConverter = m_parts.makeControllerSet(low, high);
    m_musicAnalyzer = m_parts.makeAnalyzer();
    IndexConvereter* set = m_indexConverter.get();
    m_deviceSync = std::make_unique<DeviceSyncExecuter>(set, m_parts.winRing0);
    m_music = std::make_unique<MusicEffectExecuter>(set, m_musicAnalyzer.get());
    m_thermal = std::make_unique<ThermalEffectExecuter>(set, m_parts.temperature);
    m_temporary = std::make_unique<TemporaryEffectExecuter>(set);
    m_effectGenerator = std::make_unique<EffectGenerator>(set, m_musicAnalyzer.get());
    ++m_detectionPasses;
}

void KyvLiroDeviceManager::DestroyPass() {
    // Every thread ends before anything it touches goes: the executers
    // first, then the analyser's capture and frame loop.
    if (m_deviceSync) m_deviceSync->Halt();
    if (m_music) m_music->Halt();
    if (m_thermal) m_thermal->Stop();
    if (m_temporary) m_temporary->Stop();
    if (m_effectGenerator) m_effectGenerator->Stop();
    if (m_musicAnalyzer) m_musicAnalyzer->Stop();
    m_deviceSync.reset();
    m_music.reset();
    m_thermal.reset();
    m_temporary.reset();
    m_effectGenerator.reset();
    m_indexConverter.reset();
    m_musicAnalyzer.reset();
}

void KyvLiroDeviceManager::ReadInGroupDevices(uint8_t flags[proto::kDeviceKindCount]) {
    XmlDoc doc;
    plat::LogWrite("Into GetAllDeviceLastProfile.\n");
    const bool loaded = LastProfileFile::Instance()->Load(doc);
    plat::LogWrite("Out GetAllDeviceLastProfile.\n");
    if (!loaded) {
        for (int kind = 0; kind < proto::kDeviceKindCount; ++kind) {
            flags[kind] = (kind == proto::kKindKeyboard || kind == proto::kKindMouse) ? 0 : 1;
        }
        return;
    }
    for (const std::wstring& key : proto::ReadDeviceKeys(doc.GetRoot(), proto::kInGroupDevice)) {
        const int kind = proto::DeviceKindFromKey(key);
        if (kind >= 0) flags[kind] = 1;
    }
}

bool KyvLiroDeviceManager::ReadConnectedDevices() {
    XmlDoc doc;
    plat::LogWrite("Into GetAllDeviceLastProfile.\n");
    const bool loaded = LastProfileFile::Instance()->Load(doc);
    plat::LogWrite("Out GetAllDeviceLastProfile.\n");
    if (!loaded) return true;
    bool listed[proto::kDeviceKindCount] = {};
    for (const std::wstring& key : proto::ReadDeviceKeys(doc.GetRoot(), proto::kConnectedDevice)) {
        const int kind = proto::DeviceKindFromKey(key);
        if (kind >= 0) listed[kind] = true;
    }
    for (int kind = 0; kind < proto::kDeviceKindCount; ++kind) {
        if (listed[kind] != KindPresent(kind)) return false;
    }
    return true;
}

LiroController* KyvLiroDeviceManager::GetControllerByKey(const std::wstring& key) const {
    return ControllerOfKind(proto::DeviceKindFromKey(key));
}

void KyvLiroDeviceManager::RenumberSyncOrder() {
    Operation operation(*this);
    // Path entry 0 is the board; entries 1..6 are the kinds 2..7.
    auto takesPart = [this](size_t i) {
        return i == 0 ? KindPresent(proto::kKindMainboardMaster) : KindInGroup(static_cast<int>(i) + 1);
    };
    // Counted wide, so that no position can overflow.
    long long next = -1;
    for (int v : m_pathOrder) next = v > next ? v : next;
    ++next;
    for (size_t i = 0; i < m_pathOrder.size() && i < proto::kPathDeviceCount; ++i) {
        if (m_pathOrder[i] != -1) continue;
        if (takesPart(i)) m_pathOrder[i] = next > 0x7FFFFFFF ? static_cast<int>(i) : static_cast<int>(next++);
    }
    // A new position may lie beyond the path's ranks, and the device that
    // held the lowest may have left the group: the positions on the path
    // are fitted as a restore fits what is stored (ReadGroupEffect), so
    // that the status stored here reads back as it is.
    int onPath[proto::kPathDeviceCount];
    for (size_t i = 0; i < proto::kPathDeviceCount; ++i)
        onPath[i] = i < m_pathOrder.size() && takesPart(i) ? m_pathOrder[i] : -1;
    proto::FitPathOrder(onPath, manager_kinds::kPathOwnPlaces, proto::kPathDeviceCount);
    for (size_t i = 0; i < m_pathOrder.size() && i < proto::kPathDeviceCount; ++i)
        if (takesPart(i)) m_pathOrder[i] = onPath[i];
    XmlDoc doc;
    GetProfile(doc, ProfileUse::Store);
    if (!LastProfileFile::Instance()->Save(doc)) plat::LogWrite("LastProfile.xml could not be written.\n");
}

void KyvLiroDeviceManager::StopAllAndRedetect() {
    Operation operation(*this);
    plat::LogWrite("Into StopAllAndRedetect.\n");
    if (m_deviceSync) m_deviceSync->Halt();
    if (m_music) m_music->Halt();
    if (m_thermal) m_thermal->Stop();
    if (m_temporary) m_temporary->Stop();
    // No request starts the generator; stopped all the same before the
    // lists it paints change.
    if (m_effectGenerator) m_effectGenerator->Stop();
    if (m_indexConverter && !m_indexConverter->RedetectDevices()) {
        // Kinds came or went: the set holds new controllers and new LED
        // lists, which every executer takes before it paints again.
        if (m_deviceSync) m_deviceSync->RetakeLeds();
        if (m_music) m_music->RetakeLeds();
        if (m_thermal) m_thermal->RetakeLeds();
        if (m_temporary) m_temporary->RetakeLeds();
        if (m_effectGenerator) m_effectGenerator->RetakeLeds();
    }
    NoteMissedCards(CardRedo::Resume);
    plat::LogWrite("Out StopAllAndRedetect.\n");
}

bool KyvLiroDeviceManager::SetProfile(const std::wstring& /*deviceId*/, const std::wstring& request) {
    Operation operation(*this);
    plat::LogWrite("Into SetProfile.\n");
    XmlDoc doc;
    int funcId = 0;
    const bool parsed = doc.Parse(request) && doc.GetRoot().IsValid();
    if (!parsed || !proto::ReadFuncId(doc.GetRoot(), funcId)) {
        if (!doc.ParseError().empty())
            plat::LogPrintf("SetProfile: the request is refused: %s.\n", doc.ParseError().c_str());
        else
            plat::LogWrite("SetProfile: no funcid in the request.\n");
        plat::LogWrite("Out SetProfile.\n");
        operation.Unchanged();
        return true;
    }
    XmlElem root = doc.GetRoot();
    switch (funcId) {
    case proto::kFuncLedSwitch:
    case proto::kFuncApplyProfile: ApplyProfile(root, funcId); break;
    case proto::kFuncResetAll: ResetAll(); break;
    case proto::kFuncAlignment: SetDeviceAlignment(root); break;
    case proto::kFuncRedetect: RefreshDevices(); break;
    case proto::kFuncBlankOut:
        if (m_deviceSync) m_deviceSync->Halt();
        if (m_music) m_music->Halt();
        if (m_thermal) m_thermal->Stop();
        if (m_temporary) {
            m_temporary->Stop();
            m_temporary->Start();
        }
        break;
    case proto::kFuncEndBlankOut:
        if (m_temporary) m_temporary->Stop();
        plat::GetClock().SleepMs(kEndBlankOutPauseMs);
        RestoreAll();
        break;
    case proto::kFuncStripHue: SetSingleLedColor(root); break;
    case proto::kFuncStripRgbOrder: SetStripRgbOrder(root); break;
    default:
        plat::LogPrintf("SetProfile: funcid %d is not handled.\n", funcId);
        operation.Unchanged();
        break;
    }
    plat::LogWrite("Out SetProfile.\n");
    return true;
}
