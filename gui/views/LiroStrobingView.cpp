#include "LiroStrobingView.h"

#include <QCoreApplication>

#include <tinyxml2.h>

#include "DeviceAggregator.h"
#include "DeviceMaster.h"
#include "LiroDeviceDotButtonGroup.h"
#include "LiroSpeedSlider.h"
#include "LiroStaticViewColorWiring.h"
#include "LiroXmlProfileHelper.h"
#include "ModeSetting.h"
#include "NewLedPalette.h"

namespace sequencepages {

std::vector<DeviceOrderEntry> OrderFromModel(const DeviceMaster* device, const DeviceMaster* group) {
    std::vector<DeviceOrderEntry> entries;
    const ModeSetting* working = device ? device->GetSetting() : nullptr;
    if (working && !working->pathOrder.empty()) {
        // The order as the service last reported it.
        const ModeSetting* loaded = device->GetLoadedSetting();
        if (!loaded) return entries;
        for (const auto& [key, order] : loaded->pathOrder) entries.push_back({order, key});
        return entries;
    }
    if (!group) return entries;
    int order = 1;
    for (const DeviceMaster* child : group->GetChildren()) entries.push_back({order++, child->GetName()});
    return entries;
}

void AppendPathOrder(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* mode,
                     const std::vector<DeviceOrderEntry>& entries) {
    tinyxml2::XMLElement* path = LiroXmlProfileHelper::AppendElement(document, mode, "effect_path_order", "", "");
    for (const DeviceOrderEntry& entry : entries)
        LiroXmlProfileHelper::AppendElement(document, path, "order", entry.device, std::to_string(entry.order));
}

}  // namespace sequencepages

LiroStrobingView::LiroStrobingView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment,
                                   PowerState state, int effectId)
    : LiroBaseView(parent, device, alignment, state, effectId) {
    InitView();
}

LiroStrobingView::~LiroStrobingView() { DestroyWidgets(); }

void LiroStrobingView::DestroyWidgets() {
    delete m_speed;
    m_speed = nullptr;
    delete m_sequence;
    m_sequence = nullptr;
    delete m_palette;
    m_palette = nullptr;
    delete m_dots;
    m_dots = nullptr;
}

void LiroStrobingView::InitView() {
    const bool group = IsGroupMode();
    m_dots = colorwiring::BuildDotSelector(this, group, true);
    m_palette = colorwiring::BuildPalette(this, group);
    if (group) m_palette->SetPaletteMode(2);
    if (group) {
        m_sequence = new LiroDeviceSequenceMaker(this, 28, 199);
        m_sequence->SetTitle(QCoreApplication::translate("LiroClass", "SEQUENCE").toStdString());
        m_sequence->SetMode(1);
        connect(m_sequence, &LiroDeviceSequenceMaker::SequenceSettingChanged, this,
                &LiroStrobingView::OnSequenceSettingChanged);
        m_speed = new LabeledLiroSpeedSlider(this, 13, 295, 1, -2);
        m_speed->SetTitle("SPEED");
        m_speed->SetEndLabels("Slow", "Fast");
        connect(m_speed, &LabeledLiroSpeedSlider::valueChanged, this, &LiroStrobingView::OnSliderValueChanged);
        m_sequence->show();
        m_speed->show();
    }
    // Widgets built while the page is on screen are shown explicitly.
    m_dots->show();
    m_palette->show();
    colorwiring::Connect(this, m_dots, m_palette, &LiroStrobingView::OnDeviceButtonChanged,
                         &LiroStrobingView::OnViewStateChanged);
}

void LiroStrobingView::ResetView() {}

void LiroStrobingView::LoadFromDevice() {
    const bool group = IsGroupMode();
    if (group != (m_speed != nullptr)) {
        // The synchronized count changed since the widgets were built.
        DestroyWidgets();
        InitView();
    }
    m_dots->LoadFromDevice(m_device);
    OnDeviceButtonChanged();
    if (!group) return;
    const std::vector<DeviceOrderEntry> order =
        sequencepages::OrderFromModel(m_device, Aggregator()->GetGroupDevice());
    m_sequence->SetOrder(order);
    if (const ModeSetting* working = m_device ? m_device->GetSetting() : nullptr)
        m_speed->setValue(working->effectSpeed);
}

std::string LiroStrobingView::BuildXmlProfile() {
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* mode = BeginProfileDocument(&document);
    if (CurrentDeviceName() == "Group" && IsGroupMode() && m_sequence) {
        AppendText(&document, mode, "color_type", "Plain");
        std::vector<DeviceOrderEntry> order;
        m_sequence->GetOrder(&order);
        sequencepages::AppendPathOrder(&document, mode, order);
        // Without a working setting of the group there is no speed to send.
        if (const ModeSetting* working = m_device->GetSetting())
            AppendText(&document, mode, "effect_speed", std::to_string(working->effectSpeed));
    }
    if (m_device) {
        const int stateIndex = ProfileStateIndex(CurrentDeviceName());
        for (const DeviceLed* led : m_device->GetLeds()) {
            const ModeSetting* setting = led->GetSetting(stateIndex);
            if (!setting) {
                AppendLedElement(&document, mode, led, nullptr, false, false);
                continue;
            }
            const ModeSetting shown = colorwiring::SettingAsShown(*setting);
            AppendLedElement(&document, mode, led, &shown, false, false);
        }
    }
    return PrintDocument(&document);
}

void LiroStrobingView::OnPaletteColorChanged() { colorwiring::RelayPaletteColor(this, m_palette); }

void LiroStrobingView::OnDeviceButtonChanged() { colorwiring::ShowSelectedDot(this, m_dots, m_palette); }

void LiroStrobingView::OnSequenceSettingChanged() { emit ViewStateChanged(); }

void LiroStrobingView::OnSliderValueChanged(int aValue) {
    // A group without a working setting keeps nothing to write to.
    if (ModeSetting* working = m_device ? m_device->GetSetting() : nullptr) working->effectSpeed = aValue;
    emit ViewStateChanged();
}

void LiroStrobingView::OnViewStateChanged() { emit ViewStateChanged(); }
