// Profile application (the LED switch and apply requests) and the restore
// of LastProfile.xml.
#include <algorithm>
#include <mutex>

#include "DeviceSyncExecuter.h"
#include "GroupProfile.h"
#include "KyvLiroDeviceManager.h"
#include "LastProfileFile.h"
#include "ManagerKinds.h"
#include "MusicEffectExecuter.h"
#include "TemporaryEffectExecuter.h"
#include "ThermalEffectExecuter.h"
#include "clock/Clock.h"
#include "log/Log.h"

namespace {

using manager_kinds::ControllerOf;
using manager_kinds::InSync;
using manager_kinds::kPathOwnPlaces;
using manager_kinds::Present;
using proto::FitPathOrder;

// The kinds whose own device element is handed to their controller while
// they are outside the sync group, in this order.
constexpr int kOwnElementKinds[] = {
    proto::kKindVga,        proto::kKindKeyboard,   proto::kKindMouse,
    proto::kKindGSkillDram, proto::kKindMicrophone, proto::kKindDisplay,
};

std::wstring KeyOf(XmlElem elem) {
    std::wstring key;
    elem.GetKey(key);
    return key;
}

// The key of a mode element as an effect id: "na" is -1, text that is no
// number 0.
int ModeId(XmlElem mode) {
    const std::wstring key = KeyOf(mode);
    if (key == proto::kNotApplicableW) return -1;
    wchar_t* end = nullptr;
    const long v = std::wcstol(key.c_str(), &end, 10);
    if (end == key.c_str()) return 0;
    if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
    if (v < -0x7FFFFFFF) return -0x7FFFFFFF;
    return static_cast<int>(v);
}

// The Group mode starts the synchronised effect: a thread of it, or the
// boards' chips when they are all there is.
bool StartsSyncEffect(int mode, bool boardOnly) {
    if (boardOnly) return mode >= 1 && mode <= 17;
    return mode == 1 || mode == 2 || mode == 4 || DeviceSyncExecuter::IsSoftwareMode(mode);
}

// The Group mode that a stored scene runs in the group as it is now. The
// boards' chips alone run the strobe as 3; a group of more devices has no
// 3 and runs the same strobe as 17, in software, as the boards alone run
// 17 as 3. A profile stored while the boards were alone, restored once
// the others have joined them, runs (and reports, and stores) the strobe
// that all of them run.
int RunnableStoredMode(int mode, bool boardOnly) { return mode == 3 && !boardOnly ? 17 : mode; }

// The whole number of mode's child of that name; `fallback` without the
// child or its text.
int IntChildOr(XmlElem mode, const char* name, int fallback) {
    int value = fallback;
    XmlElem child = mode.FindChild(name);
    if (child.IsValid()) child.GetInt(value);
    return value;
}

}  // namespace

bool KyvLiroDeviceManager::LoadStoredProfile(XmlDoc& doc) {
    plat::LogWrite("Into GetAllDeviceLastProfile.\n");
    const bool loaded = LastProfileFile::Instance()->Load(doc);
    plat::LogWrite("Out GetAllDeviceLastProfile.\n");
    return loaded;
}

void KyvLiroDeviceManager::StopAllExecuters() {
    if (m_temporary) m_temporary->Stop();
    if (m_thermal) m_thermal->Stop();
    if (m_music) m_music->Stop();
    if (m_deviceSync) m_deviceSync->Stop();
}

std::vector<LiroController*> KyvLiroDeviceManager::ControllersOfElement(const std::wstring& key) const {
    std::vector<LiroController*> out;
    if (!m_indexConverter) return out;
    const IndexConvereter& set = *m_indexConverter;
    if (key == proto::kKeyGroupW) {
        if (set.HasMainboardMaster()) {
            out.push_back(set.GetMainboardMaster());
            if (set.HasMainboardSlave()) out.push_back(set.GetMainboardSlave());
        }
        return out;
    }
    for (int kind : kOwnElementKinds) {
        if (key == proto::DeviceKeyOfKind(kind) && Present(set, kind) && !InSync(set, kind))
            out.push_back(ControllerOf(set, kind));
    }
    return out;
}

// What the walk of a request leaves for its hardware pass.
struct KyvLiroDeviceManager::RequestPass {
    explicit RequestPass(int enabled, bool restore = false) : enabledBefore(enabled), restore(restore) {}
    // m_isEnabled when the request came.
    const int enabledBefore;
    // A stored profile is walked (a restore), not a request.
    const bool restore;
    // Some element switched the LEDs off, or on.
    bool switchedOff = false;
    bool switchedOn = false;
    // The last applied Group scene: its effect runs at the end, when it
    // starts one.
    bool started = false;
    int startMode = -1;
    XmlElem startElem;
    // The last applied scene that starts the synchronised effect: a later
    // scene whose mode starts no effect leaves it running.
    bool effectStarted = false;
    int effectMode = -1;
    XmlElem effectElem;
    // A thermal or music scene gave the records what it named, and no scene
    // that starts the synchronised effect came after it.
    bool painterNamed = false;
    // A scene before it ended the synchronised effect or changed its
    // settings, so that it starts afresh.
    bool restartSync = false;
    // The controllers that read an element, in the order of the first one,
    // and those among them that show it (outside the sync group).
    std::vector<LiroController*> saved;
    std::vector<LiroController*> shown;
    // LastProfile.xml as it was when the request came (the request stores
    // the status only at its end), loaded once when a switch-on needs it.
    XmlDoc stored;
    int storedLoaded = 0;  // 0 not tried, 1 loaded, -1 does not load
    // The stored elements were handed to the controllers outside the group.
    bool storedHanded = false;
    // The controllers the request has elements for, found once.
    bool targetsKnown = false;
    std::vector<LiroController*> requestTargets;
    // The BIOS LED switch, asked once: -1 not asked.
    int biosOn = -1;
    // The scene that the sync records took last, and how: each switch-on
    // walks the stored Group again, and while no other scene reached the
    // records since, they hold what its last walk left.
    const void* syncScene = nullptr;
    int syncMode = 0;
    bool syncBoardOnly = false;
};

namespace {

void AddOnce(std::vector<LiroController*>& list, LiroController* c) {
    if (std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
}

}  // namespace

void KyvLiroDeviceManager::HandElement(RequestPass& pass, XmlElem device, const std::vector<LiroController*>& except,
                                       bool stored) {
    const bool ownElement = KeyOf(device) != proto::kKeyGroupW;
    for (LiroController* c : ControllersOfElement(KeyOf(device))) {
        if (!c || std::find(except.begin(), except.end(), c) != except.end()) continue;
        if (stored) {
            // A software sync that keeps running renders the LEDs meanwhile.
            std::unique_lock<std::mutex> lock;
            if (m_deviceSync) lock = std::unique_lock<std::mutex>(m_deviceSync->FrameLock());
            c->RestoreDeviceProfile(device);
        } else {
            c->SetDeviceProfile(device);
        }
        AddOnce(pass.saved, c);
        // Nothing of the group's effect reaches a controller outside the
        // group: it shows its own settings, as the status reports them.
        if (ownElement) AddOnce(pass.shown, c);
    }
}

void KyvLiroDeviceManager::ApplyProfile(XmlElem root, int funcId) {
    plat::LogWrite(funcId == proto::kFuncLedSwitch ? "Into ApplyProfile (LED switch).\n" : "Into ApplyProfile.\n");
    RequestPass pass(m_isEnabled);
    for (XmlElem device = root.FindChild(proto::kDevice); device.IsValid(); device = device.NextSibling(proto::kDevice)) {
        if (KeyOf(device) == proto::kKeyGroupW) WalkSwitchAndScenes(pass, device, root);
        HandElement(pass, device, {}, false);
    }
    FinishRequest(pass);
    XmlDoc status;
    GetProfile(status, ProfileUse::Store);
    if (status.HasDocument()) LastProfileFile::Instance()->Save(status);
    plat::LogWrite("Out ApplyProfile.\n");
}

void KyvLiroDeviceManager::ApplyGroup(XmlElem device, XmlElem request) {
    RequestPass pass(m_isEnabled);
    WalkSwitchAndScenes(pass, device, request);
    FinishRequest(pass);
}

void KyvLiroDeviceManager::WalkSwitchAndScenes(RequestPass& pass, XmlElem device, XmlElem request) {
    const bool isGroup = KeyOf(device) == proto::kKeyGroupW;
    int enabled = -1;
    XmlElem isEnabled = device.FindChild(proto::kIsEnabled);
    if (isEnabled.IsValid()) {
        isEnabled.GetInt(enabled);
        // The switch is 1 (on) or 0 (off); another number leaves it as it
        // is. Kept as the state, it would start no effect while the LEDs
        // stay on and the board reports them on.
        if (enabled != 0 && enabled != 1) enabled = -1;
    } else if (isGroup && m_indexConverter) {
        // Only the Group carries the LED switch; another element without
        // one leaves the switch as it is.
        if (pass.biosOn == -1) {
            uint8_t on = 1;
            if (!m_indexConverter->GetBiosLedEnabled(&on)) on = 1;
            pass.biosOn = on ? 1 : 0;
        }
        enabled = pass.biosOn;
    }

    XmlElem walked = device;
    bool walksStored = pass.restore;
    if (enabled != -1 && enabled != m_isEnabled) {
        if (enabled == 1) {
            pass.switchedOn = true;
            if (pass.storedLoaded == 0) pass.storedLoaded = LoadStoredProfile(pass.stored) ? 1 : -1;
            if (pass.storedLoaded == 1) {
                XmlElem group = pass.stored.GetRoot().FindChildByKey(proto::kDevice, proto::kKeyGroup);
                if (group.IsValid()) {
                    walked = group;
                    walksStored = true;
                }
                // The devices outside the group were painted black when the
                // LEDs went off; they show their stored settings again,
                // unless the profile being applied has elements of its own
                // for them.
                // The stored elements leave those controllers the same
                // each time (nothing else of the request reaches them), so
                // they are handed over once.
                if (m_isEnabled == 0 && !pass.storedHanded) {
                    pass.storedHanded = true;
                    if (!pass.targetsKnown) {
                        pass.requestTargets = ControllersOfElement(proto::kKeyGroupW);
                        // An element that names no mode (every scene "na")
                        // changes nothing of its device: the device shows
                        // its stored settings as the others do, not the
                        // black of the switch-off.
                        for (XmlElem e = request.FindChild(proto::kDevice); e.IsValid(); e = e.NextSibling(proto::kDevice)) {
                            if (!NamesAnyMode(e)) continue;
                            for (LiroController* c : ControllersOfElement(KeyOf(e))) AddOnce(pass.requestTargets, c);
                        }
                        pass.targetsKnown = true;
                    }
                    XmlElem storedRoot = pass.stored.GetRoot();
                    for (XmlElem e = storedRoot.FindChild(proto::kDevice); e.IsValid(); e = e.NextSibling(proto::kDevice))
                        HandElement(pass, e, pass.requestTargets, true);
                }
                if (m_isEnabled == 0) m_isEnabled = 1;
            }
        } else {
            pass.switchedOff = true;
        }
    }
    if (enabled != -1) m_isEnabled = enabled;
    if (!isGroup) return;

    int mode = -1;
    for (XmlElem scene = walked.FindChild(proto::kScene); scene.IsValid(); scene = scene.NextSibling(proto::kScene)) {
        std::wstring state;
        scene.FindChild(proto::kState).GetText(state);
        XmlElem modeElem = scene.FindChild(proto::kMode);
        if (modeElem.IsValid()) {
            mode = ModeId(modeElem);
            if (walksStored) mode = RunnableStoredMode(mode, m_indexConverter && m_indexConverter->IsMainboardOnly());
            m_groupMode = mode;
        }
        if (state == proto::kStateNonS0W) continue;
        RecordGroupScene(pass, mode, modeElem, pass.restore || walked.Element() != device.Element());
    }
}

void KyvLiroDeviceManager::RecordGroupScene(RequestPass& pass, int mode, XmlElem modeElem, bool stored) {
    // Every applied scene starts the group effect afresh; what each leaves
    // in the records is kept now, the last one's effect is started once
    // the walk is over.
    if (mode < ThermalEffectExecuter::kMode) {
        const int speedBefore = m_effectSpeed;
        ReadGroupEffect(modeElem);
        const bool boardOnly = m_indexConverter && m_indexConverter->IsMainboardOnly();
        // A scene that starts no effect leaves the effect that runs at its
        // own speed, which the status reports, whatever speed it names.
        if (!StartsSyncEffect(mode, boardOnly)) m_effectSpeed = speedBefore;
        // Taking the same scene again in the same way would leave the
        // records as they are, and ask for the restart that the first time
        // asked for already: it is left out.
        const bool again = modeElem.IsValid() && pass.syncScene == modeElem.Element() && pass.syncMode == mode &&
                           pass.syncBoardOnly == boardOnly;
        if (m_deviceSync && !again) {
            if (m_deviceSync->RecordSync(modeElem, mode, boardOnly)) pass.restartSync = true;
            // The stored scene holds the speed and direction each LED of the
            // devices besides the boards ran, as the status reported them:
            // they take them back, also where the mode leaves them as they
            // are (the colour cycle) or gives every LED the first one's (a
            // software effect, whose first stored LED is the board's).
            if (stored && modeElem.IsValid()) m_deviceSync->RecordLedSpeeds(modeElem);
            pass.syncScene = modeElem.Element();
            pass.syncMode = mode;
            pass.syncBoardOnly = boardOnly;
        }
        // The software sync runs at the scene's effect speed, 0 when it
        // names none: the status reports that one, not an earlier scene's,
        // and a restart restores what runs.
        ReportSoftwareEffectSpeed(mode, boardOnly);
        if (StartsSyncEffect(mode, boardOnly)) {
            pass.effectStarted = true;
            pass.effectMode = mode;
            pass.effectElem = modeElem;
            pass.painterNamed = false;
        }
    } else if (mode == ThermalEffectExecuter::kMode) {
        m_effectSpeed = IntChildOr(modeElem, proto::kEffectSpeed, 0);
        pass.restartSync = true;
    } else if (mode == MusicEffectExecuter::kMode) {
        m_musicIndex = IntChildOr(modeElem, proto::kMusicIndex, 7);
        pass.restartSync = true;
    }
    // An id beyond the music effect's starts nothing: the devices keep
    // what they run, and their records the colours they run.
    const bool paintsItself = mode == ThermalEffectExecuter::kMode || mode == MusicEffectExecuter::kMode;
    if (paintsItself && m_deviceSync && modeElem.IsValid()) {
        m_deviceSync->RecordLedColors(modeElem);
        pass.painterNamed = true;
        // The records no longer hold what the last walk of a scene left.
        pass.syncScene = nullptr;
    }
    pass.started = true;
    pass.startMode = mode;
    pass.startElem = modeElem;
}

void KyvLiroDeviceManager::FinishRequest(RequestPass& pass) {
    const bool off = m_isEnabled == 0;
    // Switched off at the end: every effect stops once, and the LEDs are
    // disabled last, after the controllers' writes. Switched off and on
    // again: the effects end, and the start below begins the last scene's
    // afresh (stopping them would paint over its settings before it).
    const bool disable = off && (pass.switchedOff || pass.switchedOn || pass.enabledBefore != 0);
    if (disable || (pass.switchedOff && !pass.started)) {
        StopAllExecuters();
    } else if (pass.switchedOff) {
        if (m_temporary) m_temporary->Stop();
        if (m_deviceSync) m_deviceSync->Halt();
        pass.restartSync = true;
    }
    if (disable) plat::GetClock().SleepMs(50);
    if (!off && pass.switchedOn && pass.enabledBefore != 1 && m_deviceSync) m_deviceSync->EnableAllLeds();

    // A last scene whose mode starts no effect (0, 3, an id without one)
    // leaves the synchronised effect of the scene before it running, with
    // the modes that scene gave the devices: it starts now, and ends a
    // synchronised effect that ran before the request as it would have.
    const bool boardOnly = m_indexConverter && m_indexConverter->IsMainboardOnly();
    const bool lastStartsNone = !StartsSyncEffect(pass.startMode, boardOnly) &&
                                pass.startMode != ThermalEffectExecuter::kMode &&
                                pass.startMode != MusicEffectExecuter::kMode;
    if (pass.started && lastStartsNone && pass.effectStarted) {
        StartGroupEffect(pass.effectMode, pass.effectElem, pass.restartSync);
        // At its own scene's speed, not the one the later scene named.
        ReportSoftwareEffectSpeed(pass.effectMode, boardOnly);
    } else if (pass.started) {
        StartGroupEffect(pass.startMode, pass.startElem, pass.restartSync);
        // An id beyond the music effect's leaves the devices' chips as they
        // are. A thermal or music scene before it, which it ends before it
        // ran, gave the records the colours, speeds and directions it
        // named, and the status reports them: the chips take them.
        if (pass.painterNamed && pass.startMode > MusicEffectExecuter::kMode && m_deviceSync) m_deviceSync->Apply();
    }
    else if (m_deviceSync)
        m_deviceSync->ApplyRecordedModes();
    for (LiroController* c : pass.saved) {
        c->Save();
        if (std::find(pass.shown.begin(), pass.shown.end(), c) == pass.shown.end()) continue;
        if (!off) {
            c->Apply();
        } else if (m_indexConverter && c == m_indexConverter->GetDram()) {
            // The modules' chips keep their settings while their LED switch
            // keeps them dark: they take what the status reports (a start
            // gave them their default command), and the switch goes off
            // again behind the apply.
            c->Apply();
            m_indexConverter->TurnOffDramLeds();
        }
    }
    if (disable && m_deviceSync) m_deviceSync->DisableAllLeds();
    // Left off, the LEDs stay dark. The switch holds the chips of the
    // boards and the modules off; the other devices have no switch of
    // their own, and the modes and colours the walk gave them would light
    // them while the status and the stored profile say the LEDs are off.
    // They are switched off again, as the restore switches them off before
    // its walk.
    const bool wrote = pass.started || !pass.saved.empty();
    if (off && !disable && wrote) {
        for (int kind = proto::kKindVga; kind < proto::kDeviceKindCount; ++kind) {
            if (kind == proto::kKindGSkillDram) continue;
            if (LiroController* c = ControllerOfKind(kind)) c->SetEnabled(false);
        }
    }
}

void KyvLiroDeviceManager::ReportSoftwareEffectSpeed(int mode, bool boardOnly) {
    if (m_deviceSync && !boardOnly && DeviceSyncExecuter::IsSoftwareMode(mode))
        m_effectSpeed = m_deviceSync->Settings().speed;
}

bool KyvLiroDeviceManager::PrepareEffectStart(int effectId, XmlElem mode) {
    if (m_temporary) m_temporary->Stop();
    if (m_thermal) m_thermal->Stop();
    if (effectId >= 18) {
        if (effectId != MusicEffectExecuter::kMode && m_music) m_music->Stop();
        // The modes that earlier scenes gave the devices reach them first,
        // and are applied: an id above 19 starts nothing that would, and
        // the chips would keep running what they ran while the status
        // reports the mode of the earlier scene.
        if (m_deviceSync && m_deviceSync->ApplyRecordedModes()) m_deviceSync->Apply();
        if (effectId == ThermalEffectExecuter::kMode) StartThermalEffect(effectId, mode);
        if (effectId == MusicEffectExecuter::kMode) StartMusicEffect(effectId, mode);
        return false;
    }
    if (m_music) m_music->Stop();
    return true;
}

void KyvLiroDeviceManager::StartGroupEffect(int effectId, XmlElem mode, bool restart) {
    if (!m_indexConverter || !m_deviceSync) return;
    if (m_indexConverter->IsMainboardOnly()) {
        StartMainboardOnlyEffect(effectId, mode);
        return;
    }
    if (!PrepareEffectStart(effectId, mode)) return;
    m_deviceSync->CommitSync(effectId, false, restart);
    m_deviceSync->Apply();
    if (m_isEnabled != 1) return;
    if (effectId == 1 || effectId == 2 || effectId == 4) {
        m_deviceSync->StartECSync();
    } else if (DeviceSyncExecuter::IsSoftwareMode(effectId)) {
        m_deviceSync->StartSWSync();
    }
}

void KyvLiroDeviceManager::StartMainboardOnlyEffect(int effectId, XmlElem mode) {
    if (!PrepareEffectStart(effectId, mode)) return;
    if (!m_deviceSync) return;
    m_deviceSync->CommitSync(effectId, true, true);
    m_deviceSync->Apply();
}

void KyvLiroDeviceManager::StartMusicEffect(int, XmlElem mode) {
    StopAllExecuters();
    const int index = IntChildOr(mode, proto::kMusicIndex, 7);
    m_musicIndex = index;
    if (!m_music) return;
    if (index != m_music->GetMusicIndex()) {
        plat::GetClock().SleepMs(100);
        m_music->Stop();
        plat::GetClock().SleepMs(100);
        m_music->SetMusicIndex(index);
    }
    if (m_isEnabled == 1) m_music->Start();
}

void KyvLiroDeviceManager::StartThermalEffect(int, XmlElem mode) {
    StopAllExecuters();
    const int speed = IntChildOr(mode, proto::kEffectSpeed, 0);
    m_effectSpeed = speed;
    if (!m_thermal) return;
    if (speed != m_thermal->GetSpeed()) {
        m_thermal->Stop();
        plat::GetClock().SleepMs(500);
        m_thermal->SetSpeed(speed);
    }
    if (m_deviceSync) m_deviceSync->Stop();
    if (m_isEnabled == 1) m_thermal->Start();
}

void KyvLiroDeviceManager::ReadGroupEffect(XmlElem mode) {
    if (!mode.IsValid()) return;
    std::wstring text;
    if (mode.FindChild(proto::kColorType).GetText(text)) {
        if (text == proto::kColorTypePlainW) m_colorType = proto::kColorPlain;
        if (text == proto::kColorTypeGradientW) m_colorType = proto::kColorGradient;
        if (text == proto::kColorTypeCycleW) m_colorType = proto::kColorCycle;
    }
    if (mode.FindChild(proto::kCycleStart).IsValid()) ReadFloatElement(mode, proto::kCycleStartW, m_cycleStart);
    if (mode.FindChild(proto::kCycleRange).IsValid()) ReadFloatElement(mode, proto::kCycleRangeW, m_cycleRange);
    if (mode.FindChild(proto::kCycleEnd).IsValid()) ReadFloatElement(mode, proto::kCycleEndW, m_cycleEnd);
    XmlElem startToEnd = mode.FindChild(proto::kStartToEnd);
    if (startToEnd.IsValid()) {
        int value = 1;
        startToEnd.GetInt(value);
        m_startToEnd = value != 0;
    }
    XmlElem path = mode.FindChild(proto::kEffectPathOrder);
    if (path.IsValid() && m_indexConverter) {
        m_pathOrder.resize(proto::kPathDeviceCount, -1);
        for (int i = 0; i < proto::kPathDeviceCount; ++i) {
            // Path entry 0 is the board (its master), entries 1..6 the kinds
            // from the graphics card to the monitor.
            const bool onPath = i == 0 ? m_indexConverter->HasMainboardMaster() : InSync(*m_indexConverter, i + 1);
            XmlElem order = path.FindChildByKey(proto::kOrder, WstringToMultiByte(proto::kPathDeviceKeys[i]).c_str());
            int& entry = m_pathOrder[static_cast<size_t>(i)];
            if (!onPath || !order.IsValid()) {
                entry = -1;
                continue;
            }
            order.GetInt(entry);
        }
        // Checked once, here: what is stored is a position of the path.
        FitPathOrder(m_pathOrder.data(), kPathOwnPlaces, proto::kPathDeviceCount);
    }
    XmlElem effectSpeed = mode.FindChild(proto::kEffectSpeed);
    if (effectSpeed.IsValid()) effectSpeed.GetInt(m_effectSpeed);
    XmlElem musicIndex = mode.FindChild(proto::kMusicIndex);
    if (musicIndex.IsValid()) musicIndex.GetInt(m_musicIndex);
}

void KyvLiroDeviceManager::ReadGroupEffectFromProfile(XmlElem groupDevice) {
    XmlElem scene = groupDevice.FindChildByKey(proto::kScene, proto::kStateS0);
    if (scene.IsValid()) ReadGroupEffect(scene.FindChild(proto::kMode));
}

void KyvLiroDeviceManager::RestoreAll() {
    Operation operation(*this);
    plat::LogWrite("Into RestoreAll.\n");
    XmlDoc doc;
    if (LoadStoredProfile(doc)) {
        GetBiosEnabled();
        XmlDoc again;
        if (LoadStoredProfile(again) && again.GetRoot().IsValid()) SetAllDeviceProfile(again);
        plat::LogWrite("Out RestoreAll.\n");
        return;
    }
    SetToDefaultECState();
    GetDefaultStateForProfile();
    XmlDoc defaults;
    if (LoadStoredProfile(defaults)) SetAllDeviceProfile(defaults);
}

void KyvLiroDeviceManager::GetBiosEnabled() {
    XmlDoc doc;
    if (!LoadStoredProfile(doc)) {
        m_isEnabled = 1;
    } else {
        plat::LogWrite("In GetBiosEnabled.\n");
        uint8_t on = 0;
        const bool answered = m_indexConverter && m_indexConverter->GetBiosLedEnabled(&on);
        plat::LogWrite("Out GetBiosEnabled.\n");
        XmlElem group = doc.GetRoot().FindChildByKey(proto::kDevice, proto::kKeyGroup);
        if (answered) {
            m_isEnabled = on ? 1 : 0;
            if (group.IsValid()) {
                group.GetOrAddChild(proto::kIsEnabled).SetInt(m_isEnabled);
                LastProfileFile::Instance()->Save(doc);
            }
        } else {
            int stored = 0;
            group.FindChild(proto::kIsEnabled).GetInt(stored);
            m_isEnabled = stored == 1 ? 1 : 0;
        }
    }
    if (m_indexConverter) m_indexConverter->SetAllEnabled(m_isEnabled != 0);
}

void KyvLiroDeviceManager::SetAllDeviceProfile(XmlDoc& profile) {
    plat::LogWrite("Into SetAllDeviceProfile.\n");
    XmlElem root = profile.GetRoot();
    if (!root.IsValid()) return;
    std::wstring version;
    root.FindChild(proto::kVersion).GetText(version);
    int funcId = 0;
    root.FindChild(proto::kFuncId).GetInt(funcId);
    // The effects that paint the LEDs on threads of their own end before the
    // controllers take the stored settings, which the start of the stored
    // effect would end them for anyway.
    if (m_temporary) m_temporary->Stop();
    if (m_thermal) m_thermal->Stop();
    if (m_music) m_music->Stop();
    RequestPass pass(m_isEnabled, true);
    for (XmlElem device = root.FindChild(proto::kDevice); device.IsValid(); device = device.NextSibling(proto::kDevice)) {
        if (KeyOf(device) == proto::kKeyGroupW) ReadGroupEffectFromProfile(device);
        WalkSwitchAndScenes(pass, device, root);
        HandElement(pass, device, {}, true);
    }
    FinishRequest(pass);
    // The boards show the stored profile again, not the header test colours.
    m_testColourKind = -1;
    m_funcId = funcId;
    m_version = version;
    plat::LogWrite("Out SetAllDeviceProfile.\n");
}
