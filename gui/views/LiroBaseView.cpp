/*
 * Gives effect pages a shared position, a device pointer and the means to write their settings as
 * XML text. Showing a page resets or reloads its controls, and both steps belong to the derived
 * class. A profile is built in a fixed order: BeginProfileDocument returns the mode element, the
 * LED helpers append below it, and PrintDocument turns the finished tree into text. The name of
 * the current device decides which scene and which LED setting are written. The aggregator pointer
 * is shared by all pages and feeds the device count behind group mode.
 */
#include "LiroBaseView.h"

#include <tinyxml2.h>

#include "DeviceAggregator.h"
#include "DeviceMaster.h"
#include "LiroStaticViewColorWiring.h"
#include "LiroXmlProfileHelper.h"
#include "strings/Strings.h"

std::string FloatToFixedString(float value) { return plat::FormatC("%f", static_cast<double>(value)); }

// A null device is accepted and gives an empty name. InitView is still pure virtual while this
// constructor runs, so a derived constructor has to call it itself.
LiroBaseView::LiroBaseView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state,
                           int effectId)
    : QGroupBox(parent),
      m_device(device),
      m_parentPage(parent),
      m_alignment(alignment),
      m_powerState(state),
      m_effectId(effectId),
      m_y(alignment == -1 || alignment == 1 ? 203 : 153),
      m_deviceName(device ? device->GetName() : std::string()) {
    // Both heights end at the same bottom edge on the parent: 203 + 497 = 700 on the synchronized
    // tab and 153 + 547 = 700 on a device tab. Change a height together with its m_y.
    const int height = IsSynchronizedTab() ? 497 : 547;
    setGeometry(m_x, m_y, 679, height);
    setStyleSheet("QGroupBox{border:0px;}");
}

LiroBaseView::~LiroBaseView() = default;

void LiroBaseView::ShowView(bool reset) {
    if (reset)
        ResetView();
    else
        LoadFromDevice();
    // Shown last, so the controls already hold their values when the page appears.
    show();
}

std::string LiroBaseView::GetXmlProfile() { return BuildXmlProfile(); }

void LiroBaseView::SetDescription(std::string) {}

void LiroBaseView::SetDeviceMaster(DeviceMaster* device) {
    m_device = device;
    // The reload is virtual and runs after the pointer is replaced, so a page reads the new
    // record; it must cope with a null device, which is not filtered out here.
    LoadFromDevice();
}

namespace {
DeviceAggregator* g_aggregator = nullptr;  // GUI thread only
}  // namespace

DeviceAggregator* LiroBaseView::Aggregator() { return g_aggregator ? g_aggregator : DeviceAggregator::instance(); }

// Only the pointer is stored and nothing here deletes it, so the caller must keep the object alive
// until another pointer or null is set.
void LiroBaseView::SetAggregator(DeviceAggregator* aggregator) { g_aggregator = aggregator; }

int LiroBaseView::SyncedDeviceCount() { return Aggregator()->CountDevicesInGroup(); }

void LiroBaseView::OnBuildXmlProfileRequested() { emit XmlProfilePrepared(BuildXmlProfile()); }

// A count of 0 also means group mode: on the synchronized tab 0 and 3 give true and 1 gives false.
// The count is read on each call, so the answer can change during a page's life.
bool LiroBaseView::IsGroupMode() const { return m_alignment != 0 && SyncedDeviceCount() != 1; }

// Must stay in step with ProfileStateIndex: "Mainboard" gives key "Group" with index 1, while
// "Group" itself gives key "Group" with index 0. The two documents then differ in their state
// element.
std::string LiroBaseView::ProfileDeviceKey(const std::string& deviceName) {
    return deviceName == "Mainboard" ? std::string("Group") : deviceName;
}

int LiroBaseView::ProfileStateIndex(const std::string& deviceName) { return deviceName == "Mainboard" ? 1 : 0; }

std::string LiroBaseView::CurrentDeviceName() const { return m_device ? m_device->GetName() : std::string(); }

void LiroBaseView::AppendText(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* parent,
                              const std::string& name, const std::string& text) {
    LiroXmlProfileHelper::AppendElement(document, parent, name, "", text);
}

tinyxml2::XMLElement* LiroBaseView::BeginProfileDocument(tinyxml2::XMLDocument* document,
                                                         const std::string& deviceKey, const std::string& state,
                                                         int effectId) {
    // The document is passed twice because it is also the parent node of the root element.
    tinyxml2::XMLElement* root = LiroXmlProfileHelper::AppendElement(document, document, "root", "", "");
    AppendText(document, root, "header", "BRENLO_LIRO");
    AppendText(document, root, "version", "1.1");
    AppendText(document, root, "funcid", "4");
    tinyxml2::XMLElement* device = LiroXmlProfileHelper::AppendElement(document, root, "device", deviceKey, "");
    tinyxml2::XMLElement* scene = LiroXmlProfileHelper::AppendElement(document, device, "scene", "", "");
    AppendText(document, scene, "state", state);
    tinyxml2::XMLElement* mode =
        LiroXmlProfileHelper::AppendElement(document, scene, "mode", std::to_string(effectId), "");
    AppendText(document, mode, "iscolorsynced", "0");
    return mode;
}

tinyxml2::XMLElement* LiroBaseView::BeginProfileDocument(tinyxml2::XMLDocument* document) const {
    // The name comes from the present record, not from m_deviceName, so key and state follow a
    // device set later.
    const std::string name = CurrentDeviceName();
    return BeginProfileDocument(document, ProfileDeviceKey(name), ProfileStateIndex(name) == 1 ? "Non-S0" : "S0",
                                m_effectId);
}

// The led element gets its six children in the same order even without values; a missing value is
// written as "na" and not left out. The led pointer itself must not be null.
void LiroBaseView::AppendLedElement(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* mode,
                                    const DeviceLed* led, const ModeSetting* setting, bool withSpeed,
                                    bool withDirection) {
    tinyxml2::XMLElement* element = LiroXmlProfileHelper::AppendElement(document, mode, "led", led->GetKey(), "");
    const std::string na = "na";
    AppendText(document, element, "color", setting ? std::to_string(setting->color) : na);
    AppendText(document, element, "hue", setting ? FloatToFixedString(setting->hue) : na);
    AppendText(document, element, "saturation", setting ? FloatToFixedString(setting->saturation) : na);
    AppendText(document, element, "lightness", setting ? FloatToFixedString(setting->lightness) : na);
    AppendText(document, element, "speed", setting && withSpeed ? std::to_string(setting->speed) : na);
    AppendText(document, element, "direction", setting && withDirection ? std::to_string(setting->direction) : na);
}

void LiroBaseView::AppendLedElements(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* mode, int stateIndex,
                                     bool withSpeed, bool withDirection) const {
    if (!m_device) return;
    // A LED without a setting at this index still gets its element, because the null pointer is
    // passed on and becomes "na".
    for (const DeviceLed* led : m_device->GetLeds())
        AppendLedElement(document, mode, led, led->GetSetting(stateIndex), withSpeed, withDirection);
}

void LiroBaseView::AppendShownLedElements(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* mode,
                                          bool withSpeed, bool withDirection) const {
    if (!m_device) return;
    const int stateIndex = ProfileStateIndex(CurrentDeviceName());
    for (const DeviceLed* led : m_device->GetLeds()) {
        const ModeSetting* setting = led->GetSetting(stateIndex);
        if (!setting) {
            AppendLedElement(document, mode, led, nullptr, false, false);
            continue;
        }
        // Works on a copy, so converting the colour for the document leaves the setting in the
        // model unchanged.
        const ModeSetting shown = colorwiring::SettingAsShown(*setting);
        AppendLedElement(document, mode, led, &shown, withSpeed, withDirection);
    }
}

std::string LiroBaseView::PrintDocument(tinyxml2::XMLDocument* document) {
    // The text the document would have as a saved file: compact, no
    // declaration, one line break at the end.
    tinyxml2::XMLPrinter printer(nullptr, true);
    document->Print(&printer);
    // CStrSize counts the terminating zero, so one is taken off: "<a/>" reports 5 and gives 4
    // characters. The test for 0 keeps the subtraction from going below zero.
    std::string text(printer.CStr(), printer.CStrSize() > 0 ? printer.CStrSize() - 1 : 0);
    if (text.empty() || text.back() != '\n') text += '\n';
    return text;
}
