/*
 * Keeps the model of the lighting devices, built from two XML documents that the service client
 * delivers. LoadCapability replaces the whole model: the group with its children, the devices,
 * their LEDs and their modes. LoadStatus then lays settings on the objects it finds there, so it
 * has to run after a capability load; entries for unknown devices or LEDs are passed over. A
 * change of group membership is sent to the service as XML, after which both documents are loaded
 * again. The objects belong to the aggregator, and the pointers it hands out end with the next
 * rebuild.
 */
#include "DeviceAggregator.h"

#include <tinyxml2.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "LiroXmlProfileHelper.h"
#include "ModelText.h"
#include "ServiceMediatorClient.h"
#include "log/Log.h"
#include "progdir/ProgramDir.h"
#include "strings/Strings.h"

using tinyxml2::XMLElement;
using liro_model::DecimalFractionOrZero;
using liro_model::DecimalIntOrZero;

namespace {

// Shared by all aggregators of the process. They are atomic so that one thread may switch the dump
// while another loads.
std::atomic<bool> g_dumpCapability{false};
std::atomic<bool> g_dumpStatus{false};

// Devices that are members of the synchronized tab only; their own
// elements are read neither from the capability nor from the status.
const char* const kMemberOnlyKeys[] = {
    "Vga", "Keyboard", "Mouse", "GSkillDram", "KyvAudioDevices_Headset", "KyvAudioDevices_Microphone", "KyvDisplay",
};

bool IsMemberOnlyKey(const std::string& key) {
    return std::any_of(std::begin(kMemberOnlyKeys), std::end(kMemberOnlyKeys),
                       [&](const char* k) { return key == k; });
}

// Location names that give the group one child per reload, whatever the
// number of their LEDs.
bool IsOnceOnlyLocation(const std::string& name) {
    return name == "GSkillDram" || name == "KyvDisplay" || name == "Vga";
}

// A missing attribute, element or text reads as an empty text.
std::string KeyOf(const XMLElement* element) {
    const char* key = element->Attribute("key");
    return key ? key : "";
}

// Accepts null, so ChildText can pass on the result of FirstChildElement without checking it.
std::string TextOf(const XMLElement* element) {
    const char* text = element ? element->GetText() : nullptr;
    return text ? text : "";
}

std::string ChildText(const XMLElement* parent, const char* name) { return TextOf(parent->FirstChildElement(name)); }

// Answers null for a device that has no mode list yet, so callers must be ready for a setting
// without a mode.
EcMode* FindMode(const DeviceMaster* device, const std::string& key) {
    const EcModeList* list = device->GetModeList();
    return list ? list->FindByKey(key) : nullptr;
}

}  // namespace

// Creates the shared aggregator on first use, from whichever thread comes first. The release store
// pairs with the acquire load, so a thread that sees the pointer also sees the finished object.
// The second load can be relaxed because the mutex already orders it after another thread's
// creation; without that second look, two threads waiting on the lock would each create one.
DeviceAggregator* DeviceAggregator::instance() {
    static std::mutex creation;
    static std::atomic<DeviceAggregator*> aggregator{nullptr};
    DeviceAggregator* current = aggregator.load(std::memory_order_acquire);
    if (!current) {
        std::lock_guard<std::mutex> lock(creation);
        current = aggregator.load(std::memory_order_relaxed);
        if (!current) {
            current = new DeviceAggregator();
            aggregator.store(current, std::memory_order_release);
        }
    }
    return current;
}

DeviceAggregator::DeviceAggregator(ServiceMediatorClient* client, QObject* parent)
    : QObject(parent), m_client(client ? client : ServiceMediatorClient::instance()) {}

DeviceAggregator::~DeviceAggregator() = default;

void DeviceAggregator::SetDumpCapabilityXml(bool dump) { g_dumpCapability = dump; }
void DeviceAggregator::SetDumpStatusXml(bool dump) { g_dumpStatus = dump; }

// The devices in document order, without the group. The pointers are borrowed and dangle once
// ClearModel has run, so take the list anew after each CapabilityModelChanged.
std::vector<DeviceMaster*> DeviceAggregator::GetDevices() const {
    std::vector<DeviceMaster*> out;
    out.reserve(m_devices.size());
    for (const auto& d : m_devices) out.push_back(d.get());
    return out;
}

bool DeviceAggregator::IsGroupEnabled() const { return m_group && m_group->IsEnabled(); }

// Counts the group's children, not the entries of GetDevices: the two are separate objects, even
// under the same key.
int DeviceAggregator::CountDevicesInGroup() const {
    if (!m_group) return 0;
    int count = 0;
    for (const DeviceMaster* child : m_group->GetChildren()) {
        if (child->GetInGroup() != 0) ++count;
    }
    return count;
}

// True when each mainboard LED has type "1", and so also for a mainboard without LEDs. Without a
// mainboard the answer is false.
bool DeviceAggregator::IsMainboardHeaderOnly() const {
    auto it = m_devicesByKey.find("Mainboard");
    if (it == m_devicesByKey.end()) return false;
    for (const DeviceLed* led : it->second->GetLeds()) {
        if (led->GetType() != "1") return false;
    }
    return true;
}

// Gets one of the two documents and parses it. False means that there was no text or that it did
// not parse. Callers then return before they touch the model and without a signal, so the last
// good state stays on show.
bool DeviceAggregator::FetchDocument(bool capability, tinyxml2::XMLDocument* document) {
    const char* what = capability ? "capability" : "status";
    std::wstring text;
    if (capability) {
        m_client->QueryAllDeviceCap(text);
    } else {
        m_client->QueryAllDeviceStatus(text);
    }
    if (text.empty()) return false;
    // tinyxml2 parses bytes, so the client's wide text is narrowed first.
    const std::string bytes = liro_model::KeepLowBytes(text);
    if (document->Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) {
        plat::LogPrintf("DeviceAggregator: the %s document does not parse (%s); the model stays as it was\n", what,
                        document->ErrorStr());
        return false;
    }
    // The dump is written after the parse, so a document that does not parse is not saved. A
    // failed save is only logged, and the load goes on.
    if (capability ? g_dumpCapability.load() : g_dumpStatus.load()) {
        const std::string path = plat::ProgramDir() + (capability ? "/CapabilityModel.xml" : "/Status.xml");
        if (document->SaveFile(path.c_str(), false) != tinyxml2::XML_SUCCESS) {
            plat::LogPrintf("DeviceAggregator: could not save the %s document to %s: %s\n", what, path.c_str(),
                            document->ErrorStr());
        }
    }
    return true;
}

// Empties the model for a rebuild. The index holds plain pointers into m_devices, so it goes
// first. The two records of children already added must be reset as well, or the next load would
// leave those children out of the new group.
void DeviceAggregator::ClearModel() {
    m_devicesByKey.clear();
    m_devices.clear();
    m_group.reset();
    m_mainboardChildAdded = false;
    m_onceChildAdded.clear();
}

// Rebuilds everything from the capability document. The order of its elements matters: a device
// that comes before the Group element finds no group and does not become one of its children.
void DeviceAggregator::LoadCapability() {
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (!FetchDocument(true, &document)) return;
    // Cleared only once the new document is in hand. From here on, all earlier device, LED and
    // mode pointers are invalid.
    ClearModel();
    const XMLElement* root = document.FirstChildElement("root");
    for (const XMLElement* element = root ? root->FirstChildElement("device") : nullptr; element;
         element = element->NextSiblingElement("device")) {
        const std::string key = KeyOf(element);
        DeviceMaster* device = nullptr;
        bool isGroup = false;
        if (key == "Group") {
            m_group = std::make_unique<DeviceMaster>(key, key);
            // The group is no member of itself, so it gets -1 where the other devices carry 0 or
            // 1.
            m_group->SetInGroup(-1);
            m_group->SetGroupLocked(-1);
            device = m_group.get();
            isGroup = true;
        } else if (key == "Mainboard") {
            m_devices.push_back(std::make_unique<DeviceMaster>(key, key));
            device = m_devices.back().get();
            device->SetInGroup(1);
            device->SetGroupLocked(1);
            m_devicesByKey[key] = device;
        } else {
            // A member of the synchronized tab; without a group there is
            // no tab to show it on.
            if (m_group) {
                // A separate object for the synchronized tab. The device made below for its own
                // page has the same key but shares nothing with this one, so a change to one does
                // not show in the other.
                auto member = std::make_unique<DeviceMaster>(key, key);
                member->SetInGroup(0);
                member->SetGroupLocked(0);
                m_group->AddChild(std::move(member));
            }
            // A member-only device ends here: it is neither listed in m_devices nor indexed, and
            // its LEDs and modes are not read.
            if (IsMemberOnlyKey(key)) continue;
            m_devices.push_back(std::make_unique<DeviceMaster>(key, key));
            device = m_devices.back().get();
            device->SetInGroup(0);
            device->SetGroupLocked(0);
            // If a key comes twice, both devices stay in the list and the index points to the
            // later one.
            m_devicesByKey[key] = device;
        }
        // For the group this also adds children, beside those that the other device elements
        // bring.
        ReadLedList(device, element, isGroup);
        ReadModeList(device, element);
    }
    // Sent also when the document has no root or no devices, since the model was emptied by then.
    emit CapabilityModelChanged();
}

// Adds the element's LEDs to the device. For the group, each LED's location also tells which
// device it stands for, and a child is added to match.
void DeviceAggregator::ReadLedList(DeviceMaster* device, const XMLElement* deviceElement, bool isGroup) {
    const XMLElement* list = deviceElement->FirstChildElement("ledlist");
    for (const XMLElement* element = list ? list->FirstChildElement("led") : nullptr; element;
         element = element->NextSiblingElement("led")) {
        const std::string location = ChildText(element, "location");
        const std::string locationName = ChildText(element, "locationname");
        // Only the label gets the line break; locationName stays as it was, and the child's key
        // and the once-only test below depend on that.
        auto led = std::make_unique<DeviceLed>(KeyOf(element), locationName == "GSkillDram" ? "GSkill\nDram" : locationName);
        led->SetLocation(location);
        led->SetType(ChildText(element, "type"));
        device->AddLed(std::move(led));
        if (!isGroup) continue;

        // The devices the synchronized tab shows. A location that is no
        // number names neither a mainboard zone nor a device.
        int32_t number = 0;
        if (!liro_model::ParseDecimalInt(location, &number)) continue;
        // Numbers up to 1000 are zones of the mainboard and share a single child: locations 3 and
        // 7 add one "Mainboard". From 1001 on, the child is named after the location.
        if (number < 1001) {
            if (m_mainboardChildAdded) continue;
            m_mainboardChildAdded = true;
            auto child = std::make_unique<DeviceMaster>("Mainboard", "Mainboard");
            child->SetInGroup(1);
            child->SetGroupLocked(1);
            device->AddChild(std::move(child));
        } else {
            if (IsOnceOnlyLocation(locationName)) {
                // The first lookup creates the entry as false, so the first "Vga" LED passes and a
                // second one stops here.
                if (m_onceChildAdded[locationName]) continue;
                m_onceChildAdded[locationName] = true;
            }
            auto child = std::make_unique<DeviceMaster>(locationName, locationName);
            child->SetInGroup(1);
            // In the group like the mainboard's child, but not locked to it.
            child->SetGroupLocked(0);
            device->AddChild(std::move(child));
        }
    }
}

// The list is set even when the document names no modes, so after a load FindMode meets an empty
// list rather than none.
void DeviceAggregator::ReadModeList(DeviceMaster* device, const XMLElement* deviceElement) {
    auto modes = std::make_unique<EcModeList>(device);
    const XMLElement* list = deviceElement->FirstChildElement("ecmodelist");
    for (const XMLElement* element = list ? list->FirstChildElement("mode") : nullptr; element;
         element = element->NextSiblingElement("mode")) {
        modes->Add(std::make_unique<EcMode>(KeyOf(element), ChildText(element, "name")));
    }
    device->SetModeList(std::move(modes));
}

// Lays the status on the model that LoadCapability built and creates no devices or LEDs itself. A
// failed fetch leaves the earlier settings in place.
void DeviceAggregator::LoadStatus() {
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (!FetchDocument(false, &document)) return;
    // Only the group and its LEDs are cleared. The LEDs of the other devices keep their settings
    // until an entry of the new status replaces them.
    if (m_group) {
        m_group->ClearSettings();
        for (DeviceLed* led : m_group->GetLeds()) led->ClearSettings();
    }
    const XMLElement* root = document.FirstChildElement("root");
    for (const XMLElement* element = root ? root->FirstChildElement("device") : nullptr; element;
         element = element->NextSiblingElement("device")) {
        const std::string key = KeyOf(element);
        if (key == "Group") {
            const std::string enabled = ChildText(element, "isenabled");
            // "1" enables the group. "0", "na", a negative number and a missing element all
            // disable it.
            if (m_group) m_group->SetEnabled(!liro_model::IsNa(enabled) && DecimalIntOrZero(enabled) > 0);
        } else if (key == "Mainboard" || IsMemberOnlyKey(key)) {
            // The mainboard's own element is passed over, so what it gets from the status is the
            // setting with state index 1 that ReadScenes assigns.
            continue;
        }
        ReadScenes(key, element);
    }
    emit StatusModelChanged();
}

// Sends each scene to the right reader by its state. The Group's S0 scene sets both the group
// itself and the group's LEDs at index 0; its other scene goes to the mainboard's LEDs at index 1.
// A scene without a mode is skipped.
void DeviceAggregator::ReadScenes(const std::string& deviceKey, const XMLElement* deviceElement) {
    for (const XMLElement* scene = deviceElement->FirstChildElement("scene"); scene;
         scene = scene->NextSiblingElement("scene")) {
        // Any other text counts as the power-off scene, and so does a missing state.
        const bool s0 = ChildText(scene, "state") == "S0";
        const XMLElement* mode = scene->FirstChildElement("mode");
        if (!mode) continue;
        const std::string modeKey = KeyOf(mode);
        if (s0) {
            if (deviceKey == "Group") ReadGroupSetting(mode, modeKey);
            ReadLedSettings(deviceKey, 0, mode, modeKey);
        } else {
            // The power-off lighting of the motherboard comes with the
            // Group element's Non-S0 scene.
            ReadLedSettings("Mainboard", 1, mode, modeKey);
        }
    }
}

// Reads the effect that the whole group plays. Each value is set only if its element is there, so
// an absent one keeps the default of ModeSetting; an element that is there but holds no number
// gives 0.
void DeviceAggregator::ReadGroupSetting(const XMLElement* modeElement, const std::string& modeKey) {
    if (!m_group) return;
    auto setting = std::make_unique<ModeSetting>();
    setting->stateIndex = 0;
    setting->mode = FindMode(m_group.get(), modeKey);
    if (const XMLElement* e = modeElement->FirstChildElement("color_type")) {
        const std::string type = TextOf(e);
        // "Gradient" is 1 and "Cycle" is 2; any other text is 0.
        setting->colorType = type == "Gradient" ? 1 : type == "Cycle" ? 2 : 0;
    }
    if (const XMLElement* e = modeElement->FirstChildElement("start_end_color_cycle_start")) {
        setting->cycleStart = DecimalFractionOrZero(TextOf(e));
    }
    if (const XMLElement* e = modeElement->FirstChildElement("start_end_color_cycle_end")) {
        setting->cycleEnd = DecimalFractionOrZero(TextOf(e));
    }
    if (const XMLElement* e = modeElement->FirstChildElement("start_end_color_cycle_range")) {
        setting->cycleRange = DecimalFractionOrZero(TextOf(e));
    }
    if (const XMLElement* e = modeElement->FirstChildElement("start_to_end_or_end_to_start")) {
        // Only the number 1 means forward. Any other content counts as reversed.
        setting->reversed = DecimalIntOrZero(TextOf(e)) != 1;
    }
    if (const XMLElement* e = modeElement->FirstChildElement("music_index")) {
        setting->musicIndex = DecimalIntOrZero(TextOf(e));
    }
    if (const XMLElement* e = modeElement->FirstChildElement("effect_speed")) {
        setting->effectSpeed = DecimalIntOrZero(TextOf(e));
    }
    if (const XMLElement* path = modeElement->FirstChildElement("effect_path_order")) {
        for (const XMLElement* order = path->FirstChildElement("order"); order;
             order = order->NextSiblingElement("order")) {
            // "na", a negative place or a text without a number: not on the
            // path.
            const std::string text = TextOf(order);
            int32_t place = 0;
            if (liro_model::IsNa(text) || !liro_model::ParseDecimalInt(text, &place) || place < 0) continue;
            // Keyed by the order element's key; if a key comes twice, the later place stands.
            setting->pathOrder[KeyOf(order)] = place;
        }
    }
    // The copy has to be made before the next line moves the setting away. The group then holds
    // two separate records of the same values, whose mode pointers both lead to the group's own
    // mode list.
    m_group->SetLoadedSetting(std::make_unique<ModeSetting>(*setting));
    m_group->SetSetting(std::move(setting));
}

// Gives each LED named under the mode its own setting for the state index. Unlike in
// ReadGroupSetting, a missing element is not told apart from a zero.
void DeviceAggregator::ReadLedSettings(const std::string& deviceKey, int stateIndex, const XMLElement* modeElement,
                                       const std::string& modeKey) {
    DeviceMaster* device = nullptr;
    if (deviceKey == "Group") {
        // The group is not in m_devicesByKey, so it needs a case of its own.
        device = m_group.get();
    } else if (auto it = m_devicesByKey.find(deviceKey); it != m_devicesByKey.end()) {
        device = it->second;
    }
    if (!device) return;
    // Looked up once, as all LEDs of the scene share the mode. It belongs to the device's mode
    // list.
    EcMode* mode = FindMode(device, modeKey);
    for (const XMLElement* element = modeElement->FirstChildElement("led"); element;
         element = element->NextSiblingElement("led")) {
        DeviceLed* led = device->FindLed(KeyOf(element));
        if (!led) continue;
        // "na" and a text without a leading number read as 0.
        auto setting = std::make_unique<ModeSetting>();
        setting->stateIndex = stateIndex;
        setting->mode = mode;
        // The colour is one decimal number: "16711680" is stored as 0xFF0000. It is read as signed
        // and then converted, so "-1" would become 0xFFFFFFFF.
        setting->color = static_cast<uint32_t>(DecimalIntOrZero(ChildText(element, "color")));
        setting->hue = DecimalFractionOrZero(ChildText(element, "hue"));
        setting->saturation = DecimalFractionOrZero(ChildText(element, "saturation"));
        setting->lightness = DecimalFractionOrZero(ChildText(element, "lightness"));
        setting->speed = DecimalIntOrZero(ChildText(element, "speed"));
        setting->direction = DecimalIntOrZero(ChildText(element, "direction"));
        led->SetLoadedSetting(std::make_unique<ModeSetting>(*setting), stateIndex);
        led->SetSetting(std::move(setting), stateIndex);
    }
}

// Builds the message that tells the service which devices are in the group. For the entry "Vga"
// with 1 it makes a device element with the key "Vga" and, under it, an ingroup element with "1".
// The devices come in the order of their keys, as the map sorts them.
std::string DeviceAggregator::BuildAlignmentChangeXml(const std::map<std::string, int>& alignment) {
    tinyxml2::XMLDocument document;
    XMLElement* root = LiroXmlProfileHelper::AppendElement(&document, &document, "root", "", "");
    LiroXmlProfileHelper::AppendElement(&document, root, "header", "", "BRENLO_LIRO");
    LiroXmlProfileHelper::AppendElement(&document, root, "version", "", "2.0");
    LiroXmlProfileHelper::AppendElement(&document, root, "funcid", "", "7");
    XMLElement* list = LiroXmlProfileHelper::AppendElement(&document, root, "devicelist", "", "");
    for (const auto& [key, inGroup] : alignment) {
        XMLElement* device = LiroXmlProfileHelper::AppendElement(&document, list, "device", key, "");
        LiroXmlProfileHelper::AppendElement(&document, device, "ingroup", "", plat::FormatC("%d", inGroup));
    }
    // Printed to memory: the program folder is not the user's to write.
    tinyxml2::XMLPrinter printer(nullptr, true);
    document.Print(&printer);
    // CStrSize counts the closing zero byte, which does not belong to the text, so it is taken
    // off. The max keeps a size of 0 from turning into a huge length.
    return std::string(printer.CStr(), static_cast<size_t>(std::max(printer.CStrSize() - 1, 0)));
}

// Sends the new membership first, then reads both documents back, so the model shows what the
// service reports rather than what was asked for. The status must be loaded last, because
// LoadCapability has just replaced the LEDs that held the settings. An empty map sends nothing and
// reloads nothing.
void DeviceAggregator::OnDeviceAlignmentChanged(const std::map<std::string, int>& alignment) {
    if (alignment.empty()) return;
    m_client->SetProfile(L"Group", liro_model::WidenBytes(BuildAlignmentChangeXml(alignment)));
    LoadCapability();
    LoadStatus();
}
