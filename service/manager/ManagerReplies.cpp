// The capability and status replies, the status document that is also
// stored as LastProfile.xml, and the default profile.
#include "KyvLiroDeviceManager.h"

#include "DeviceSyncExecuter.h"
#include "LastProfileFile.h"
#include "MusicEffectExecuter.h"
#include "log/Log.h"

namespace {

// The kinds that get the default profile's ingroupdevice entries, in order.
constexpr int kDefaultGroupKinds[] = {
    proto::kKindMainboardMaster, proto::kKindMainboardSlave, proto::kKindVga,
    proto::kKindGSkillDram,      proto::kKindMicrophone,     proto::kKindDisplay,
};

// Any value other than gradient or cycle, even an unknown one, is written as the plain type.
const wchar_t* ColorTypeText(int colorType) {
    switch (colorType) {
    case proto::kColorGradient: return proto::kColorTypeGradientW;
    case proto::kColorCycle: return proto::kColorTypeCycleW;
    default: return proto::kColorTypePlainW;
    }
}

// The two scenes of the Group element; the S0 mode only when asked for.
void WriteGroupScenes(XmlElem group, bool withMode, int mode) {
    XmlElem s0 = group.GetOrAddChildByKey(proto::kScene, proto::kStateS0);
    s0.GetOrAddChild(proto::kState).SetText(proto::kStateS0);
    // Without withMode no mode element is made here, so WriteGroupEffect has a place to write only
    // if a controller adds one under S0.
    if (withMode) s0.GetOrAddChildByKey(proto::kMode, IntToString(mode).c_str());
    XmlElem nonS0 = group.GetOrAddChildByKey(proto::kScene, proto::kStateNonS0);
    nonS0.GetOrAddChild(proto::kState).SetText(proto::kStateNonS0);
}

}  // namespace

bool KyvLiroDeviceManager::QueryAllDeviceCap(std::wstring& reply) {
    std::lock_guard<std::recursive_mutex> lock(m_operation);
    BuildCapability(reply);
    return true;
}

// Controllers in the group write into the shared group part and the others write device elements
// of their own. The profile head goes in only when at least one controller is grouped; without a
// controller set the reply is just the printed new document.
void KyvLiroDeviceManager::BuildCapability(std::wstring& reply) {
    plat::LogWrite("Into QueryAllDeviceCap.\n");
    XmlDoc doc;
    doc.Create();
    XmlElem root = doc.GetRoot();
    if (m_indexConverter) {
        const std::vector<LiroController*> grouped = m_indexConverter->GetAllControllers();
        if (!grouped.empty()) {
            // The head comes before the controllers' parts because, without a master board, it
            // also writes the group capability.
            WriteHeader(root);
            for (LiroController* c : grouped) c->GetGroupCapability(root);
        }
        for (LiroController* c : m_indexConverter->GetUngroupedControllers()) c->GetDeviceCapability(root);
    }
    doc.Print(reply);
    plat::LogWrite("Out QueryAllDeviceCap.\n");
}

void KyvLiroDeviceManager::WriteHeader(XmlElem root) {
    proto::WriteProfileHead(root, nullptr, proto::kFuncCapability);
    // With no master board to describe the group, the manager fills m_groupCapability with the
    // defaults on each call and writes that.
    if (!KindPresent(proto::kKindMainboardMaster)) {
        LedCapability::MakeDefaultGroup(m_groupCapability);
        m_groupCapability.WriteGroupCapability(root);
    }
}

// The stored profile is loaded only to find out whether it can be read; the reply itself comes
// from the members and the controllers through GetProfile.
bool KyvLiroDeviceManager::QueryAllDeviceStatus(std::wstring& reply) {
    Operation operation(*this);
    plat::LogWrite("Into QueryAllDeviceStatus.\n");
    XmlDoc stored;
    plat::LogWrite("Into GetAllDeviceLastProfile.\n");
    const bool loaded = LastProfileFile::Instance()->Load(stored);
    plat::LogWrite("Out GetAllDeviceLastProfile.\n");
    // With no readable profile, the devices go to their default state and a default profile is
    // stored before the status is built, so a later query has a file to load.
    if (!loaded) {
        SetToDefaultECState();
        GetDefaultStateForProfile();
    }
    XmlDoc doc;
    GetProfile(doc, ProfileUse::Status);
    doc.Print(reply);
    plat::LogWrite("Out QueryAllDeviceStatus.\n");
    return true;
}

// Unlike QueryAllDeviceStatus, this neither loads nor stores LastProfile.xml. It returns false
// only when the document prints as empty text.
bool KyvLiroDeviceManager::GetProfileText(std::wstring& reply) {
    std::lock_guard<std::recursive_mutex> lock(m_operation);
    XmlDoc doc;
    GetProfile(doc, ProfileUse::Status);
    doc.Print(reply);
    return !reply.empty();
}

// Builds the document from the current state, for a reply or for storage as use says. The lock is
// recursive because callers such as GetProfileText already hold it.
void KyvLiroDeviceManager::GetProfile(XmlDoc& doc, ProfileUse use) {
    std::lock_guard<std::recursive_mutex> lock(m_operation);
    plat::LogWrite("Into GetProfile.\n");
    // Whatever the caller's document held is dropped, so nothing of an earlier profile mixes with
    // this one.
    doc.Free();
    doc.Create();
    XmlElem root = doc.GetRoot();
    proto::WriteProfileHead(root, m_version.c_str(), m_funcId);
    WriteConnectedDevices(root);
    WriteInGroupDevices(root);

    if (!KindPresent(proto::kKindMainboardMaster)) {
        WriteGroupStatus(root);
    } else {
        for (int kind : {proto::kKindMainboardMaster, proto::kKindMainboardSlave}) {
            // A master without a slave board is normal, so a null controller is skipped.
            if (LiroController* c = ControllerOfKind(kind)) {
                c->GetGroupProfile(root);
                c->GetDeviceProfile(root);
            }
        }
    }
    // Every other device writes its part of the group, or outside the group
    // its own element. The status lists the graphics card, the keyboard and
    // the mouse only in the group; the stored profile holds their own
    // elements too, so that a start gives them what the last request gave.
    for (int kind = proto::kKindVga; kind < proto::kDeviceKindCount; ++kind) {
        LiroController* c = ControllerOfKind(kind);
        if (!c) continue;
        // For example, a keyboard outside the group is left out for Status and written for Store,
        // while a monitor outside the group is written for both.
        const bool onlyInGroup = kind == proto::kKindVga || kind == proto::kKindKeyboard || kind == proto::kKindMouse;
        if (KindInGroup(kind)) {
            c->GetGroupProfile(root);
        } else if (use == ProfileUse::Store || !onlyInGroup) {
            c->GetDeviceProfile(root);
        }
    }
    // This comes last because it adds to the S0 mode element that the group writers above must
    // have made.
    WriteGroupEffect(root);
    plat::LogWrite("Out GetProfile.\n");
}

void KyvLiroDeviceManager::WriteConnectedDevices(XmlElem root) {
    for (int kind = 0; kind < proto::kDeviceKindCount; ++kind) {
        if (!KindPresent(kind)) continue;
        root.GetOrAddChildByKey(proto::kConnectedDevice, proto::kDeviceKinds[kind].key)
            .SetInt(proto::kDeviceKinds[kind].code);
    }
}

void KyvLiroDeviceManager::WriteInGroupDevices(XmlElem root) {
    for (int kind = 0; kind < proto::kDeviceKindCount; ++kind) {
        if (!KindPresent(kind)) continue;
        const char* key = proto::kDeviceKinds[kind].key;
        if (KindInGroup(kind)) {
            root.GetOrAddChildByKey(proto::kInGroupDevice, key).SetInt(proto::kDeviceKinds[kind].code);
        } else {
            // Clears an entry that the document already holds for a present device outside the
            // group; entries of absent kinds are not touched.
            root.RemoveChildByKey(proto::kInGroupDevice, key);
        }
    }
}

void KyvLiroDeviceManager::WriteGroupStatus(XmlElem root) {
    if (KindPresent(proto::kKindMainboardMaster)) return;
    XmlElem group = root.GetOrAddChildByKey(proto::kDevice, proto::kKeyGroup);
    // An m_isEnabled of -1 is reported as 1; other values go out unchanged.
    group.GetOrAddChild(proto::kIsEnabled).SetInt(m_isEnabled == -1 ? 1 : m_isEnabled);
    WriteGroupScenes(group, true, m_groupMode);
}

// Unlike WriteGroupStatus, this also runs with a master board, and it writes the group as enabled
// whatever m_isEnabled holds.
void KyvLiroDeviceManager::WriteDefaultGroupStatus(XmlElem root) {
    XmlElem group = root.GetOrAddChildByKey(proto::kDevice, proto::kKeyGroup);
    group.GetOrAddChild(proto::kIsEnabled).SetInt(1);
    // With a master board, the board writes the mode its chip runs.
    WriteGroupScenes(group, !KindPresent(proto::kKindMainboardMaster), m_groupMode);
}

void KyvLiroDeviceManager::WriteGroupEffect(XmlElem root) {
    XmlElem mode = root.FindChildByKey(proto::kDevice, proto::kKeyGroup)
                       .FindChildByKey(proto::kScene, proto::kStateS0)
                       .FindChild(proto::kMode);
    // The lookups are chained without checks between them, so this one test covers a missing
    // group, scene or mode; nothing is added then.
    if (!mode.IsValid()) return;
    mode.GetOrAddChild(proto::kColorType).SetText(ColorTypeText(m_colorType));
    mode.GetOrAddChild(proto::kCycleStart).SetText(FloatToWstring(m_cycleStart));
    mode.GetOrAddChild(proto::kCycleRange).SetText(FloatToWstring(m_cycleRange));
    mode.GetOrAddChild(proto::kCycleEnd).SetText(FloatToWstring(m_cycleEnd));
    mode.GetOrAddChild(proto::kStartToEnd).SetInt(m_startToEnd ? 1 : 0);
    WritePathOrder(mode);
    mode.GetOrAddChild(proto::kEffectSpeed).SetInt(m_effectSpeed);
    mode.GetOrAddChild(proto::kMusicIndex).SetInt(m_musicIndex);
}

// Also used by StorePathOrder on a loaded profile, where the values replace those already there.
void KyvLiroDeviceManager::WritePathOrder(XmlElem mode) {
    XmlElem path = mode.GetOrAddChild(proto::kEffectPathOrder);
    for (int i = 0; i < proto::kPathDeviceCount; ++i) {
        // Entry 0 is the board; entries 1..6 are the kinds 2..7.
        const bool onPath = i == 0 ? KindPresent(proto::kKindMainboardMaster) : KindInGroup(i + 1);
        // With m_pathOrder {0, 2, 1}, entry 1 (the graphics card) gets 2 while in the group and -1
        // outside it; entries 3 to 6 get -1 because the list is too short.
        const int value = onPath && static_cast<size_t>(i) < m_pathOrder.size() ? m_pathOrder[static_cast<size_t>(i)] : -1;
        path.GetOrAddChildByKey(proto::kOrderW, proto::kPathDeviceKeys[i]).SetInt(value);
    }
}

// The group list comes from kDefaultGroupKinds, not from the current group, so the keyboard and
// the mouse are never listed in it.
void KyvLiroDeviceManager::GetProfileFromDefaultECState(XmlDoc& doc) {
    std::lock_guard<std::recursive_mutex> lock(m_operation);
    plat::LogWrite("In GetProfileFromDefaultECState.\n");
    doc.Free();
    doc.Create();
    XmlElem root = doc.GetRoot();
    proto::WriteProfileHead(root, m_version.c_str(), proto::kFuncNone);
    WriteConnectedDevices(root);
    int position = 0;
    for (int kind : kDefaultGroupKinds) {
        if (!KindPresent(kind)) continue;
        // The value is a running position, not the device code that WriteInGroupDevices writes.
        // With only a master, a graphics card and a monitor present, they get 1, 2 and 3.
        root.GetOrAddChildByKey(proto::kInGroupDevice, proto::kDeviceKinds[kind].key).SetInt(++position);
    }
    std::vector<LiroController*> present;
    for (int kind = 0; kind < proto::kDeviceKindCount; ++kind) {
        if (LiroController* c = ControllerOfKind(kind)) present.push_back(c);
    }
    // With no controller there is no group element either, and WriteGroupEffect below then adds
    // nothing.
    if (!present.empty()) {
        WriteDefaultGroupStatus(root);
        for (LiroController* c : present) c->GetDefaultProfile(root);
    }
    // The path order written here follows the current group, not the default list above, which is
    // why ResetAll calls StorePathOrder after changing the group.
    WriteGroupEffect(root);
    plat::LogWrite("Out GetProfileFromDefaultECState.\n");
}

// Replaces the stored profile with the default one. A failed save is only logged and the caller is
// not told.
void KyvLiroDeviceManager::GetDefaultStateForProfile() {
    Operation operation(*this);
    plat::LogWrite("In GetDefaultStateForProfile.\n");
    XmlDoc doc;
    GetProfileFromDefaultECState(doc);
    if (!LastProfileFile::Instance()->Save(doc)) plat::LogWrite("LastProfile.xml could not be written.\n");
    plat::LogWrite("Out GetDefaultStateForProfile.\n");
}

// Changes the devices only and stores nothing; callers that want the file to match call
// GetDefaultStateForProfile afterwards.
void KyvLiroDeviceManager::SetToDefaultECState() {
    Operation operation(*this);
    // The effects are halted before the controllers are reset, so that a running one does not draw
    // over the default state. Either executer may be null.
    if (m_deviceSync) m_deviceSync->Halt();
    if (m_music) m_music->Halt();
    plat::LogWrite("In SetToDefaultECState.\n");
    for (int kind = 0; kind < proto::kDeviceKindCount; ++kind) {
        if (LiroController* c = ControllerOfKind(kind)) c->SetToDefaultState();
    }
    plat::LogWrite("Out SetToDefaultECState.\n");
}
