// Profile application (the LED switch and apply requests) and the restore
// of LastProfile.xml.
#include <algorithm>

#include "DeviceSyncExecuter.h"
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
using manager_kinds::Present;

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

std::vector<std::pair<XmlElem, LiroController*>> KyvLiroDeviceManager::ElementTargets(XmlElem root) const {
    std::vector<std::pair<XmlElem, LiroController*>> targets;
    for (XmlElem device = root.FindChild(proto::kDevice); device.IsValid(); device = device.NextSibling(proto::kDevice)) {
        for (LiroController* c : ControllersOfElement(KeyOf(device)))
            if (c) targets.emplace_back(device, c);
    }
    return targets;
}

void KyvLiroDeviceManager::HandToControllers(XmlElem root, const std::vector<LiroController*>& except) {
    // An element sets everything of its controller, so the last one that
    // names it is what handing them over one after another would leave;
    // it alone is handed over.
    const auto targets = ElementTargets(root);
    for (auto it = targets.begin(); it != targets.end(); ++it) {
        const XmlElem device = it->first;
        LiroController* const c = it->second;
        if (std::find(except.begin(), except.end(), c) != except.end()) continue;
        if (std::any_of(it + 1, targets.end(), [c](const auto& later) { return later.second == c; })) continue;
        c->SetDeviceProfile(device);
        c->Save();
        // Nothing of the group's effect reaches a controller outside the
        // group: it shows its own settings now, as the status reports them.
        if (KeyOf(device) != proto::kKeyGroupW && m_isEnabled != 0) c->Apply();
    }
}

void KyvLiroDeviceManager::ApplyProfile(XmlElem root, int funcId) {
    plat::LogWrite(funcId == proto::kFuncLedSwitch ? "Into ApplyProfile (LED switch).\n" : "Into ApplyProfile.\n");
    // The last Group element is what the LED switch and the group effect
    // end as. It goes first, so that the device elements are shown as the
    // switch leaves the LEDs, wherever they stand in the request.
    XmlElem group;
    for (XmlElem device = root.FindChild(proto::kDevice); device.IsValid(); device = device.NextSibling(proto::kDevice)) {
        if (KeyOf(device) == proto::kKeyGroupW) group = device;
    }
    if (group.IsValid()) ApplyGroup(group, root);
    HandToControllers(root, {});
    XmlDoc status;
    GetProfile(status);
    if (status.HasDocument()) LastProfileFile::Instance()->Save(status);
    plat::LogWrite("Out ApplyProfile.\n");
}

void KyvLiroDeviceManager::ApplyGroup(XmlElem device, XmlElem request) {
    const bool isGroup = KeyOf(device) == proto::kKeyGroupW;
    int enabled = -1;
    XmlElem isEnabled = device.FindChild(proto::kIsEnabled);
    if (isEnabled.IsValid()) {
        isEnabled.GetInt(enabled);
    } else if (isGroup && m_indexConverter) {
        // Only the Group carries the LED switch; another element without
        // one leaves the switch as it is.
        uint8_t on = 1;
        if (!m_indexConverter->GetBiosLedEnabled(&on)) on = 1;
        enabled = on ? 1 : 0;
    }

    XmlDoc stored;
    XmlElem walked = device;
    if (enabled != -1 && enabled != m_isEnabled) {
        if (enabled == 1) {
            if (m_deviceSync) m_deviceSync->EnableAllLeds();
            if (LoadStoredProfile(stored)) {
                XmlElem group = stored.GetRoot().FindChildByKey(proto::kDevice, proto::kKeyGroup);
                if (group.IsValid()) walked = group;
                // The devices outside the group were painted black when the
                // LEDs went off; they show their stored settings again,
                // unless the profile being applied has elements of its own
                // for them.
                if (m_isEnabled == 0) {
                    m_isEnabled = 1;
                    std::vector<LiroController*> keep = ControllersOfElement(proto::kKeyGroupW);
                    for (const auto& [element, c] : ElementTargets(request)) keep.push_back(c);
                    HandToControllers(stored.GetRoot(), keep);
                }
            }
        } else {
            StopAllExecuters();
            plat::GetClock().SleepMs(50);
            if (m_deviceSync) m_deviceSync->DisableAllLeds();
        }
    }
    if (enabled != -1) m_isEnabled = enabled;
    if (!isGroup) return;

    // Every scene that is applied starts the group effect afresh, so the
    // last one alone is started: what starting them in turn would leave.
    int mode = -1;
    bool start = false;
    int startMode = -1;
    XmlElem startElem;
    for (XmlElem scene = walked.FindChild(proto::kScene); scene.IsValid(); scene = scene.NextSibling(proto::kScene)) {
        std::wstring state;
        scene.FindChild(proto::kState).GetText(state);
        XmlElem modeElem = scene.FindChild(proto::kMode);
        if (modeElem.IsValid()) {
            mode = ModeId(modeElem);
            m_groupMode = mode;
        }
        if (state == proto::kStateNonS0W) continue;
        start = true;
        startMode = mode;
        startElem = modeElem;
    }
    if (start) StartGroupEffect(startMode, startElem);
}

bool KyvLiroDeviceManager::PrepareEffectStart(int effectId, XmlElem mode) {
    if (m_temporary) m_temporary->Stop();
    if (m_thermal) m_thermal->Stop();
    if (effectId >= 18) {
        if (effectId != MusicEffectExecuter::kMode && m_music) m_music->Stop();
        if (effectId == ThermalEffectExecuter::kMode) StartThermalEffect(effectId, mode);
        if (effectId == MusicEffectExecuter::kMode) StartMusicEffect(effectId, mode);
        return false;
    }
    if (m_music) m_music->Stop();
    ReadGroupEffect(mode);
    return true;
}

void KyvLiroDeviceManager::StartGroupEffect(int effectId, XmlElem mode) {
    if (!m_indexConverter || !m_deviceSync) return;
    if (m_indexConverter->IsMainboardOnly()) {
        StartMainboardOnlyEffect(effectId, mode);
        return;
    }
    if (!PrepareEffectStart(effectId, mode)) return;
    m_deviceSync->SetSync(mode, effectId);
    m_deviceSync->Apply();
    if (m_isEnabled != 1) return;
    if (effectId == 1 || effectId == 2 || effectId == 4) {
        m_deviceSync->StartECSync();
    } else if ((effectId >= 5 && effectId <= 13) || effectId == 17) {
        m_deviceSync->StartSWSync();
    }
}

void KyvLiroDeviceManager::StartMainboardOnlyEffect(int effectId, XmlElem mode) {
    if (!PrepareEffectStart(effectId, mode)) return;
    if (!m_deviceSync) return;
    m_deviceSync->OnlyMBSync(mode, effectId);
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
    std::lock_guard<std::recursive_mutex> lock(m_operation);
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
    for (XmlElem device = root.FindChild(proto::kDevice); device.IsValid(); device = device.NextSibling(proto::kDevice)) {
        if (KeyOf(device) == proto::kKeyGroupW) ReadGroupEffectFromProfile(device);
        ApplyGroup(device, root);
    }
    HandToControllers(root, {});
    m_funcId = funcId;
    m_version = version;
    plat::LogWrite("Out SetAllDeviceProfile.\n");
}
