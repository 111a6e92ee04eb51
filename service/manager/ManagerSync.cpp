// The sync group (alignment), reset, refresh and the direct LED requests
// of the strip calibration.
#include <algorithm>
#include <cwchar>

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

// Whole decimal text (an optional sign, then digits only) that fits an int.
bool ReadDecimal(const std::wstring& text, int& value) {
    if (text.empty()) return false;
    wchar_t* end = nullptr;
    const long long v = std::wcstoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != L'\0' || text[0] == L' ' || text[0] == L'\t') return false;
    if (v < -0x7FFFFFFFLL || v > 0x7FFFFFFFLL) return false;
    value = static_cast<int>(v);
    return true;
}

bool IsStripLocation(LiroController* c, int local) {
    const LedCapability* cap = c->GetLedCapability();
    if (local < 0 || local >= static_cast<int>(cap->locationIds.size())) return false;
    const int code = cap->locationIds[static_cast<size_t>(local)];
    return code == 6 || code == 7;
}

// The LED of a strip request: the first device, keyed "Mainboard", with
// its led whose key is a global LED index of a board controller. The hue
// request takes the led under the first mode and any LED of the boards
// (the strips from there on take the hue); the order request takes the
// led directly under the device and only a strip header of the master,
// which keeps the order. Null when any of it is missing.
struct BoardLed {
    LiroController* controller = nullptr;
    int local = -1;
    XmlElem led;
};

BoardLed FindBoardLed(const IndexConvereter* set, XmlElem root, bool forOrder) {
    BoardLed out;
    if (!set || !set->HasMainboardMaster()) return out;
    XmlElem device = root.FindChild(proto::kDevice);
    std::wstring key;
    device.GetKey(key);
    if (!device.IsValid() || key != proto::kKeyMainboardW) return out;
    XmlElem led = (forOrder ? device : device.FindChild(proto::kMode)).FindChild(proto::kLed);
    if (!led.IsValid()) return out;
    std::wstring ledKey;
    led.GetKey(ledKey);
    int index = -1;
    if (!ReadDecimal(ledKey, index)) return out;
    LiroController* c = set->GetControllerOfIndex(index);
    const bool board = c && (c == set->GetMainboardMaster() || (!forOrder && c == set->GetMainboardSlave()));
    const int local = set->ToLocalIndex(index);
    if (!board || (forOrder && !IsStripLocation(c, local))) return out;
    out.controller = c;
    out.local = local;
    out.led = led;
    return out;
}

// The order text: three decimal digits, hundreds first, that name the
// positions 0, 1 and 2 once each ("21" is 0, 2, 1).
bool ReadStripOrder(XmlElem led, std::vector<int>& order) {
    std::wstring text;
    if (!led.GetText(text)) return false;
    int n = -1;
    if (!ReadDecimal(text, n) || n < 0 || n > 999) return false;
    order = {n / 100 % 10, n / 10 % 10, n % 10};
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    return sorted == std::vector<int>{0, 1, 2};
}

}  // namespace

void KyvLiroDeviceManager::RebuildSyncExecuters() {
    RebuildSyncExecuters(false, [] {});
}

void KyvLiroDeviceManager::RebuildSyncExecuters(bool removeOrder, const std::function<void()>& changeGroup) {
    if (m_music) m_music->Stop();
    if (m_thermal) m_thermal->Stop();
    if (removeOrder) {
        if (m_deviceSync) m_deviceSync->Stop();
        if (m_temporary) m_temporary->Stop();
    } else {
        if (m_temporary) m_temporary->Stop();
        if (m_deviceSync) m_deviceSync->Stop();
    }
    plat::GetClock().SleepMs(1000);
    m_music.reset();
    m_thermal.reset();
    m_temporary.reset();
    m_deviceSync.reset();
    // The set rebuilds its LED lists itself, so the executers below copy
    // the lists of the new group.
    changeGroup();
    IndexConvereter* set = m_indexConverter.get();
    m_deviceSync = std::make_unique<DeviceSyncExecuter>(set, m_parts.winRing0);
    m_music = std::make_unique<MusicEffectExecuter>(set, m_musicAnalyzer.get());
    m_thermal = std::make_unique<ThermalEffectExecuter>(set, m_parts.temperature);
    m_temporary = std::make_unique<TemporaryEffectExecuter>(set);
}

void KyvLiroDeviceManager::SetDeviceAlignment(XmlElem root) {
    plat::LogWrite("Into SetDeviceAlignment.\n");
    XmlElem list = root.FindChild(proto::kDeviceList);
    if (list.IsValid()) RemoveSyncDevices(list);
    XmlDoc status;
    GetProfile(status, ProfileUse::Store);
    if (status.HasDocument()) LastProfileFile::Instance()->Save(status);
    plat::LogWrite("Out SetDeviceAlignment.\n");
}

bool KyvLiroDeviceManager::RemoveSyncDevices(XmlElem devicelist) {
    plat::LogWrite("In RemoveSyncDevices. For new UI.\n");
    bool result = false;
    RebuildSyncExecuters(true, [&] {
        if (m_indexConverter) result = m_indexConverter->UpdateSyncGroupFromXml(devicelist);
    });
    RenumberSyncOrder();
    RestoreAll();
    return result;
}

void KyvLiroDeviceManager::ResetAll() {
    plat::LogWrite("Into ResetAll.\n");
    SetToDefaultECState();
    // The default profile lists the microphone and the monitor in the group
    // but holds none of their group LEDs, so no restore below reaches their
    // records, and a new start has them as a fresh controller makes them.
    // Their default state gave the records its red; the speed and direction
    // are those of a fresh record too, so that the status reports what a
    // restart then reports.
    const LedEntry fresh(nullptr, 0);
    for (int kind : {proto::kKindMicrophone, proto::kKindDisplay}) {
        LiroController* c = ControllerOfKind(kind);
        if (!c) continue;
        for (int i = 0; i < static_cast<int>(c->GetLedCount()); ++i) {
            if (LedEntry* led = c->GetLedEntry(i)) {
                led->SetSpeed(fresh.speed);
                led->SetDirection(fresh.direction);
            }
        }
    }
    GetDefaultStateForProfile();
    // The default profile holds the identity colour order of the master's
    // strip headers: the master takes it before the restores below place
    // the colours through it, so that the status and the next start show
    // the order stored.
    if (LiroController* master = m_indexConverter ? m_indexConverter->GetMainboardMaster() : nullptr) {
        for (int i = 0; i < static_cast<int>(master->GetLedCount()); ++i)
            if (IsStripLocation(master, i)) master->SetStripRgbOrder(i, {0, 1, 2});
    }
    // Each change of the group restores the default profile; without one,
    // the restore below does, so that the devices show the default profile
    // that the status reports (their own default state may differ from it).
    bool changed = false;
    if (IndexConvereter* set = m_indexConverter.get()) {
        // The default profile just stored lists the modules, the
        // microphone and the monitor in the group, and holds no settings of
        // their own: those outside it join it again, once for all, so that
        // the status and the next start find them where the profile has
        // them. The restore below, or that of the next change, shows it.
        std::vector<int> join;
        for (int kind : {proto::kKindGSkillDram, proto::kKindMicrophone, proto::kKindDisplay})
            if (KindPresent(kind) && !KindInGroup(kind)) join.push_back(proto::DeviceCodeOfKind(kind));
        if (!join.empty()) {
            RebuildSyncExecuters(false, [&] {
                for (int code : join) set->AddToSyncGroup(code);
            });
        }
        const bool vga = set->HasVga() && !set->IsVgaInGroup();
        const bool keyboard = set->HasKeyboard() && set->IsKeyboardInGroup();
        const bool mouse = set->HasMouse() && set->IsMouseInGroup();
        if (vga) AddSyncDevices(proto::DeviceCodeOfKind(proto::kKindVga));
        if (keyboard) DropSyncDevice(proto::DeviceCodeOfKind(proto::kKindKeyboard));
        if (mouse) DropSyncDevice(proto::DeviceCodeOfKind(proto::kKindMouse));
        changed = vga || keyboard || mouse;
    }
    if (!changed) RestoreAll();
    // The default profile was stored with the group as it was before the
    // changes above; the restore then read the path of the group as it is
    // now, which is what the status reports and the next start must find.
    StorePathOrder();
    plat::LogWrite("Out ResetAll.\n");
}

void KyvLiroDeviceManager::StorePathOrder() {
    XmlDoc doc;
    if (!LoadStoredProfile(doc)) return;
    XmlElem mode = doc.GetRoot()
                       .FindChildByKey(proto::kDevice, proto::kKeyGroup)
                       .FindChildByKey(proto::kScene, proto::kStateS0)
                       .FindChild(proto::kMode);
    if (!mode.IsValid()) return;
    std::wstring before, after;
    doc.Print(before);
    WritePathOrder(mode);
    doc.Print(after);
    if (after != before) LastProfileFile::Instance()->Save(doc);
}

void KyvLiroDeviceManager::AddSyncDevices(int kind) {
    plat::LogWrite("In AddSyncDevices.\n");
    RebuildSyncExecuters(false, [&] {
        if (m_indexConverter) m_indexConverter->AddToSyncGroup(kind);
    });
    if (const wchar_t* key = proto::DeviceKeyOfKind(proto::DeviceKindFromCode(kind))) UpdateLastProfile(key);
    RestoreAll();
    plat::LogWrite("Out AddSyncDevices.\n");
}

void KyvLiroDeviceManager::DropSyncDevice(int kind) {
    RebuildSyncExecuters(false, [&] {
        if (m_indexConverter) m_indexConverter->RemoveFromSyncGroup(kind);
    });
    if (const wchar_t* key = proto::DeviceKeyOfKind(proto::DeviceKindFromCode(kind))) UpdateLastProfileDevices(key);
    RestoreAll();
}

void KyvLiroDeviceManager::UpdateLastProfile(const std::wstring& key) {
    XmlDoc doc;
    if (!LoadStoredProfile(doc)) return;
    LiroController* c = GetControllerByKey(key);
    if (!c || !doc.GetRoot().IsValid()) return;
    c->GetGroupProfile(doc.GetRoot());
    LastProfileFile::Instance()->Save(doc);
}

void KyvLiroDeviceManager::UpdateLastProfileDevices(const std::wstring& key) {
    XmlDoc doc;
    if (!LoadStoredProfile(doc)) return;
    LiroController* c = GetControllerByKey(key);
    if (!c || !doc.GetRoot().IsValid()) return;
    // The device's own element is written afresh: one that the default
    // profile left there would keep its mode ahead of the one written now,
    // and the restore below would read that one.
    while (doc.GetRoot().RemoveChildByKey(proto::kDevice, WstringToMultiByte(key).c_str())) {
    }
    c->GetDeviceProfile(doc.GetRoot());
    LastProfileFile::Instance()->Save(doc);
}

void KyvLiroDeviceManager::RefreshDevices() {
    plat::LogWrite("Into RefreshDevices.\n");
    if (m_deviceSync) m_deviceSync->Halt();
    if (m_music) m_music->Halt();
    if (m_thermal) m_thermal->Stop();
    if (m_temporary) m_temporary->Stop();
    DestroyPass();
    FindDevices();
    SetToDefaultECState();
    GetDefaultStateForProfile();
    RenumberSyncOrder();
    // The devices show the default profile that the status now reports.
    RestoreAll();
    NoteMissedCards(CardRedo::Refresh);
    plat::LogWrite("Out RefreshDevices.\n");
}

void KyvLiroDeviceManager::SetSingleLedColor(XmlElem root) {
    plat::LogWrite("Into SetSingleLedColor.\n");
    // Checked before anything changes: a rejected request keeps the stored
    // colour order of the strips.
    const BoardLed target = FindBoardLed(m_indexConverter.get(), root, false);
    if (!target.controller) {
        plat::LogWrite("Out SetSingleLedColor.\n");
        return;
    }
    // The other board may still show the test colours of an earlier
    // request: the stored profile ends them there, as a restore does,
    // before this one lights its own. Nothing is stored meanwhile.
    const int kind = target.controller == m_indexConverter->GetMainboardMaster() ? proto::kKindMainboardMaster
                                                                                 : proto::kKindMainboardSlave;
    if (m_testColourKind != -1 && m_testColourKind != kind) {
        XmlDoc stored;
        if (LoadStoredProfile(stored)) SetAllDeviceProfile(stored);
    }
    m_indexConverter->GetMainboardMaster()->ResetStripRgbOrder();
    if (m_deviceSync) m_deviceSync->Halt();
    if (m_music) m_music->Halt();
    if (m_thermal) m_thermal->Stop();
    if (m_temporary) m_temporary->Stop();

    float hue = 0.0f;
    ReadFloatElement(target.led, proto::kHueW, hue);
    LiroController* c = target.controller;
    c->EnterDirectMode();
    c->SetMode(99);
    const int count = static_cast<int>(c->GetLedCount());
    for (int i = target.local; i < count; ++i) {
        LedEntry* e = c->GetLedEntry(i);
        if (!e) continue;
        if (IsStripLocation(c, i))
            e->SetDirectColor(hue, 1.0f, 0.5f);
        else
            e->SetDirectColor(0.0f, 0.0f, 0.0f);
    }
    c->Apply();
    m_testColourKind = kind;
    plat::LogWrite("Out SetSingleLedColor.\n");
}

void KyvLiroDeviceManager::SetStripRgbOrder(XmlElem root) {
    plat::LogWrite("Into SetStripRgbOrder.\n");
    // Only the master keeps the order of its strips in LastProfile.xml.
    const BoardLed target = FindBoardLed(m_indexConverter.get(), root, true);
    std::vector<int> order;
    if (target.controller && ReadStripOrder(target.led, order)) target.controller->SetStripRgbOrder(target.local, order);
    RestoreAll();
    plat::LogWrite("Out SetStripRgbOrder.\n");
}
