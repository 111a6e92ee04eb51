#include "LiroRainbowView.h"

#include <QCoreApplication>

#include <tinyxml2.h>

#include "DeviceAggregator.h"
#include "DeviceMaster.h"
#include "LiroDeviceSequenceMaker.h"
#include "LiroSpeedSlider.h"
#include "LiroStaticViewColorWiring.h"
#include "LiroStrobingView.h"
#include "ModeSetting.h"
#include "NewLedPalette.h"

LiroRainbowView::LiroRainbowView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment,
                                 PowerState state, int effectId)
    : LiroBaseView(parent, device, alignment, state, effectId) {
    InitView();
}

LiroRainbowView::~LiroRainbowView() { DestroyWidgets(); }

void LiroRainbowView::DestroyWidgets() {
    delete m_speed;
    m_speed = nullptr;
    delete m_sequence;
    m_sequence = nullptr;
    delete m_palette;
    m_palette = nullptr;
    delete m_dots;
    m_dots = nullptr;
}

void LiroRainbowView::InitView() {
    const bool group = IsGroupMode();
    if (group) {
        m_dots = new LiroDeviceDotButtonGroup(this, GetPowerState());
        m_dots->move(28, 21);
        m_dots->SetGradientOptionsVisible(true);
        m_dots->SetReverseMode(true);
        m_dots->SetAllDevicesButtonVisible(false);
        m_dots->SetMotherboardOnlyButtonVisible(false);
        // The selector translates its texts in the context "LiroClass".
        m_dots->SetFirstRadioText("Cycle");
        m_dots->SetSecondRadioText("Gradient");

        m_palette = new NewLedPalette(this);
        m_palette->setGeometry(476, 21, 170, 387);
        m_palette->SetPaletteMode(1);

        m_sequence = new LiroDeviceSequenceMaker(this, 28, 135);
        m_sequence->SetTitle(QCoreApplication::translate("LiroClass", "SEQUENCE").toStdString());
        m_sequence->SetMode(1);
        connect(m_sequence, &LiroDeviceSequenceMaker::SequenceSettingChanged, this,
                &LiroRainbowView::OnSequenceSettingChanged);
        m_speed = new LabeledLiroSpeedSlider(this, 13, 231, 1, -2);
    } else {
        m_speed = new LabeledLiroSpeedSlider(this, 28, 17, 0, -1);
    }
    m_speed->SetTitle("SPEED");
    m_speed->SetEndLabels("Slow", "Fast");
    connect(m_speed, &LabeledLiroSpeedSlider::valueChanged, this, &LiroRainbowView::OnSliderValueChanged);
    if (group) {
        connect(m_palette, &NewLedPalette::onColorChanged, this, &LiroRainbowView::OnPaletteColorChanged);
        connect(m_dots, &LiroDeviceDotButtonGroup::RadioButtonChecked, this, &LiroRainbowView::OnRadioButtonChecked);
        connect(m_dots, &LiroDeviceDotButtonGroup::ReverseCheckBoxChecked, this,
                &LiroRainbowView::OnReverseCheckBoxChecked);
    }
    // Widgets built while the page is on screen are shown explicitly.
    for (QWidget* w : std::initializer_list<QWidget*>{m_dots, m_palette, m_sequence, m_speed})
        if (w) w->show();
}

void LiroRainbowView::ResetView() {}

void LiroRainbowView::LoadFromDevice() {
    // Every showing builds the controls afresh for the current group mode.
    DestroyWidgets();
    InitView();
    if (IsGroupMode()) {
        m_dots->LoadGradientFromDevice(m_device);
        m_dots->LoadReverseFromDevice(m_device);
        // Sets the working colour type from the radios: the comet's "Plain"
        // becomes "Cycle".
        OnRadioButtonChecked(m_dots->GetColorGradient());
        const ModeSetting* loaded = m_device ? m_device->GetLoadedSetting() : nullptr;
        const ModeSetting* working = m_device ? m_device->GetSetting() : nullptr;
        if (loaded && working && loaded->colorType == 1) m_palette->SetGradient(working->cycleStart, working->cycleRange);
        const std::vector<DeviceOrderEntry> order =
            sequencepages::OrderFromModel(m_device, Aggregator()->GetGroupDevice());
        m_sequence->SetOrder(order);
        if (working) m_speed->setValue(working->effectSpeed);
        return;
    }
    if (!m_device) return;
    const std::vector<DeviceLed*> leds = m_device->GetLeds();
    const ModeSetting* loaded = leds.empty() ? nullptr : leds.front()->GetLoadedSetting(EditedStateIndex());
    if (loaded) m_speed->setValue(loaded->speed);
}

std::string LiroRainbowView::BuildXmlProfile() {
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* mode = BeginProfileDocument(&document);
    const bool group = IsGroupMode();
    if (CurrentDeviceName() == "Group" && group && m_sequence) {
        // Without a working setting of the group only the path order is known.
        if (const ModeSetting* working = m_device->GetSetting()) {
            AppendText(&document, mode, "color_type",
                       working->colorType == 0 ? "Plain" : working->colorType == 1 ? "Gradient" : "Cycle");
            AppendText(&document, mode, "start_end_color_cycle_start", FloatToFixedString(working->cycleStart));
            AppendText(&document, mode, "start_end_color_cycle_end", FloatToFixedString(working->cycleEnd));
            AppendText(&document, mode, "start_end_color_cycle_range", FloatToFixedString(working->cycleRange));
            AppendText(&document, mode, "start_to_end_or_end_to_start", working->reversed ? "0" : "1");
        }
        std::vector<DeviceOrderEntry> order;
        m_sequence->GetOrder(&order);
        sequencepages::AppendPathOrder(&document, mode, order);
        if (const ModeSetting* working = m_device->GetSetting())
            AppendText(&document, mode, "effect_speed", std::to_string(working->effectSpeed));
    }
    if (m_device) {
        // Outside group mode the LED speed is the page's only control, so it
        // is always sent there.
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

void LiroRainbowView::OnPaletteColorChanged() {
    if (!m_palette) return;
    float start = 0.0f, range = 0.0f;
    m_palette->GetGradient(&start, &range);
    if (ModeSetting* working = m_device ? m_device->GetSetting() : nullptr) {
        // The end is the start plus the range, not wrapped round the ring.
        working->cycleStart = start;
        working->cycleEnd = start + range;
        working->cycleRange = range;
    }
    emit ViewStateChanged();
}

void LiroRainbowView::OnRadioButtonChecked(ColorGradient cg) {
    if (!m_palette) return;
    ModeSetting* working = m_device ? m_device->GetSetting() : nullptr;
    if (cg == 1) {
        m_palette->SetPaletteMode(1);
        m_palette->show();
        if (working) {
            working->colorType = 1;
            m_palette->SetGradient(working->cycleStart, working->cycleRange);
        }
    } else {
        m_palette->SetPaletteMode(3);
        m_palette->hide();
        if (working) working->colorType = 2;
    }
    emit ViewStateChanged();
}

void LiroRainbowView::OnReverseCheckBoxChecked(ColorSequence cs) {
    if (ModeSetting* working = m_device ? m_device->GetSetting() : nullptr) working->reversed = cs == 1;
    emit ViewStateChanged();
}

void LiroRainbowView::OnSequenceSettingChanged() { emit ViewStateChanged(); }

void LiroRainbowView::OnSliderValueChanged(int aValue) {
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

void LiroRainbowView::OnViewStateChanged() { emit ViewStateChanged(); }
