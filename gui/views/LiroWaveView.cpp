#include "LiroWaveView.h"

#include <tinyxml2.h>

#include "DeviceMaster.h"
#include "LiroDeviceDotButtonGroup.h"
#include "LiroSpeedSlider.h"
#include "LiroStaticViewColorWiring.h"
#include "ModeSetting.h"
#include "NewLedPalette.h"

LiroWaveView::LiroWaveView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state,
                           int effectId)
    : LiroBaseView(parent, device, alignment, state, effectId) {
    InitView();
}

LiroWaveView::~LiroWaveView() { DestroyWidgets(); }

void LiroWaveView::DestroyWidgets() {
    delete m_speed;
    m_speed = nullptr;
    delete m_palette;
    m_palette = nullptr;
    delete m_dots;
    m_dots = nullptr;
}

void LiroWaveView::InitView() {
    const bool group = IsGroupMode();
    m_dots = new LiroDeviceDotButtonGroup(this, GetPowerState());
    m_dots->move(28, group ? 21 : 17);
    m_dots->SetGradientOptionsVisible(false);
    m_dots->SetAllDevicesButtonVisible(true);
    m_dots->SetMotherboardOnlyButtonVisible(group);
    m_dots->SetReverseMode(false);
    m_dots->SetFirstRadioText("");
    m_dots->SetSecondRadioText("");
    m_dots->SetAllDevicesToolTip("Across all devices");
    m_palette = colorwiring::BuildPalette(this, group);
    m_palette->SetPaletteMode(2);
    if (group)
        m_speed = new LabeledLiroSpeedSlider(this, 13, 199, 1, -2);
    else
        m_speed = new LabeledLiroSpeedSlider(this, 28, 17, 0, -1);
    m_speed->SetTitle("SPEED");
    m_speed->SetEndLabels("Slow", "Fast");
    connect(m_speed, &LabeledLiroSpeedSlider::valueChanged, this, &LiroWaveView::OnSliderValueChanged);
    m_speed->show();
    // Widgets built while the page is on screen are shown explicitly.
    if (group) {
        m_speed->setVisible(m_groupSliderVisible);
        m_dots->show();
        m_palette->show();
    } else {
        m_dots->hide();
        m_palette->hide();
    }
    colorwiring::Connect(this, m_dots, m_palette, &LiroWaveView::OnDeviceButtonChanged,
                         &LiroWaveView::OnViewStateChanged);
}

void LiroWaveView::SetSpeedSliderVisible(bool visible) {
    // Kept also outside group mode, for when the group fills up later.
    m_groupSliderVisible = visible;
    if (IsGroupMode() && m_speed) m_speed->setVisible(visible);
}

void LiroWaveView::ResetView() {}

void LiroWaveView::LoadFromDevice() {
    // Every showing builds the controls afresh for the current group mode.
    DestroyWidgets();
    InitView();
    m_dots->LoadFromDevice(m_device);
    OnDeviceButtonChanged();
    if (!m_device) return;
    const ModeSetting* source = nullptr;
    if (IsGroupMode()) {
        source = m_device->GetSetting();
        if (source) m_speed->setValue(source->effectSpeed);
        return;
    }
    const std::vector<DeviceLed*> leds = m_device->GetLeds();
    if (!leds.empty()) source = leds.front()->GetSetting(EditedStateIndex());
    if (source) m_speed->setValue(source->speed);
}

std::string LiroWaveView::BuildXmlProfile() {
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* mode = BeginProfileDocument(&document);
    const bool group = IsGroupMode();
    if (CurrentDeviceName() == "Group" && group) {
        AppendText(&document, mode, "color_type", "Plain");
        const ModeSetting* working = m_device->GetSetting();
        if (working && m_speed && !m_speed->isHidden())
            AppendText(&document, mode, "effect_speed", std::to_string(working->effectSpeed));
    }
    if (m_device) {
        // The LED speeds are the page's only control outside group mode.
        const int stateIndex = ProfileStateIndex(CurrentDeviceName());
        for (const DeviceLed* led : m_device->GetLeds()) {
            const ModeSetting* setting = led->GetSetting(stateIndex);
            if (!setting) {
                AppendLedElement(&document, mode, led, nullptr, false, false);
                continue;
            }
            const ModeSetting shown = colorwiring::SettingAsShown(*setting);
            AppendLedElement(&document, mode, led, &shown, !group, false);
        }
    }
    return PrintDocument(&document);
}

void LiroWaveView::OnPaletteColorChanged() { colorwiring::RelayPaletteColor(this, m_palette); }

void LiroWaveView::OnDeviceButtonChanged() { colorwiring::ShowSelectedDot(this, m_dots, m_palette); }

void LiroWaveView::OnSliderValueChanged(int aValue) {
    if (m_device) {
        if (IsGroupMode()) {
            if (ModeSetting* working = m_device->GetSetting()) working->effectSpeed = aValue;
        } else {
            for (DeviceLed* led : m_device->GetLeds())
                if (ModeSetting* setting = led->GetSetting(EditedStateIndex())) setting->speed = aValue;
        }
    }
    emit ViewStateChanged();
}

void LiroWaveView::OnViewStateChanged() { emit ViewStateChanged(); }
