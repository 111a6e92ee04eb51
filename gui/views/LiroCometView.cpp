#include "LiroCometView.h"

#include <QCoreApplication>
#include <QPushButton>

#include <tinyxml2.h>

#include "DeviceAggregator.h"
#include "DeviceMaster.h"
#include "LiroDeviceSequenceMaker.h"
#include "LiroDirectionSelector.h"
#include "LiroSpeedSlider.h"
#include "LiroStaticViewColorWiring.h"
#include "LiroStrobingView.h"
#include "ModeSetting.h"
#include "NewLedPalette.h"

LiroCometView::LiroCometView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state,
                             int effectId)
    : LiroBaseView(parent, device, alignment, state, effectId) {
    InitView();
}

LiroCometView::~LiroCometView() { DestroyWidgets(); }

void LiroCometView::DestroyWidgets() {
    delete m_direction;
    m_direction = nullptr;
    delete m_speed;
    m_speed = nullptr;
    delete m_sequence;
    m_sequence = nullptr;
    delete m_palette;
    m_palette = nullptr;
    delete m_dots;
    m_dots = nullptr;
}

void LiroCometView::InitView() {
    const bool group = IsGroupMode();
    if (group) {
        m_dots = new LiroDeviceDotButtonGroup(this, GetPowerState());
        m_dots->move(28, 21);
        m_dots->SetGradientOptionsVisible(true);
        m_dots->SetAllDevicesButtonVisible(true);
        m_dots->SetMotherboardOnlyButtonVisible(true);
        m_dots->SetReverseMode(false);
        // The selector translates its texts in the context "LiroClass".
        m_dots->SetFirstRadioText("Plain");
        m_dots->SetSecondRadioText("Gradient");
        m_dots->SetAllDevicesToolTip("Across all devices");
        m_dots->SetMotherboardOnlyToolTip("Motherboard only");

        m_palette = new NewLedPalette(this);
        m_palette->setGeometry(477, 21, 170, 387);
        m_palette->SetPaletteMode(1);

        m_sequence = new LiroDeviceSequenceMaker(this, 28, 229);
        m_sequence->SetTitle(QCoreApplication::translate("LiroClass", "SEQUENCE").toStdString());
        m_sequence->SetMode(0);
        connect(m_sequence, &LiroDeviceSequenceMaker::DialogOpened, this, &LiroCometView::OnDialogOpened);
        connect(m_sequence, &LiroDeviceSequenceMaker::DialogClosed, this, &LiroCometView::OnDialogClosed);
        connect(m_sequence, &LiroDeviceSequenceMaker::SequenceSettingChanged, this,
                &LiroCometView::OnSequenceSettingChanged);
    }
    if (group)
        m_speed = new LabeledLiroSpeedSlider(this, 13, 325, 1, -2);
    else
        m_speed = new LabeledLiroSpeedSlider(this, 257, 17, 0, -1);
    m_speed->SetTitle("SPEED");
    m_speed->SetEndLabels("Slow", "Fast");
    connect(m_speed, &LabeledLiroSpeedSlider::valueChanged, this, &LiroCometView::OnSliderValueChanged);
    if (group) {
        colorwiring::Connect(this, m_dots, m_palette, &LiroCometView::OnDeviceButtonChanged,
                             &LiroCometView::OnViewStateChanged);
        connect(m_dots, &LiroDeviceDotButtonGroup::RadioButtonChecked, this, &LiroCometView::OnRadioButtonChecked);
    } else {
        m_direction = new LiroDirectionSelector(this, 28, 17);
        m_direction->SetTitle("DIRECTION");
        m_direction->SetLabels("Downstream", "Upstream", "Cycle");
        connect(m_direction, &LiroDirectionSelector::valueChanged, this, &LiroCometView::OnSelectorValueChanged);
    }
    // Widgets built while the page is on screen are shown explicitly.
    for (QWidget* w : std::initializer_list<QWidget*>{m_dots, m_palette, m_sequence, m_speed, m_direction})
        if (w) w->show();
}

void LiroCometView::ResetView() {}

void LiroCometView::LoadFromDevice() {
    const bool group = IsGroupMode();
    if (group == (m_direction != nullptr)) {
        // The synchronized count changed since the widgets were built.
        DestroyWidgets();
        InitView();
    }
    if (group) {
        m_dots->LoadFromDevice(m_device);
        OnDeviceButtonChanged();
        m_dots->LoadGradientFromDevice(m_device);
        // Sets the working colour type from the radios: a type the comet
        // does not know (the rainbow's "Cycle") becomes "Plain".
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
    if (!loaded) return;
    m_speed->setValue(loaded->speed);
    m_direction->setValue(std::to_string(loaded->direction));
}

std::string LiroCometView::BuildXmlProfile() {
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* mode = BeginProfileDocument(&document);
    const bool group = IsGroupMode();
    if (CurrentDeviceName() == "Group" && group && m_sequence) {
        const ModeSetting* working = m_device->GetSetting();
        const bool gradient = working && working->colorType == 1;
        AppendText(&document, mode, "color_type", gradient ? "Gradient" : "Plain");
        AppendText(&document, mode, "start_end_color_cycle_start", FloatToFixedString(gradient ? working->cycleStart : 0));
        AppendText(&document, mode, "start_end_color_cycle_end", FloatToFixedString(gradient ? working->cycleEnd : 0));
        AppendText(&document, mode, "start_end_color_cycle_range",
                   FloatToFixedString(gradient ? working->cycleRange : 0));
        std::vector<DeviceOrderEntry> order;
        m_sequence->GetOrder(&order);
        sequencepages::AppendPathOrder(&document, mode, order);
        // Without a working setting of the group there is no speed to send.
        if (working) AppendText(&document, mode, "effect_speed", std::to_string(working->effectSpeed));
    }
    if (m_device) {
        // Outside group mode the LED speed and direction are the page's only
        // controls, so they are always sent there.
        const int stateIndex = ProfileStateIndex(CurrentDeviceName());
        for (const DeviceLed* led : m_device->GetLeds()) {
            const ModeSetting* setting = led->GetSetting(stateIndex);
            if (!setting) {
                AppendLedElement(&document, mode, led, nullptr, false, false);
                continue;
            }
            const ModeSetting shown = colorwiring::SettingAsShown(*setting);
            AppendLedElement(&document, mode, led, &shown, !group, !group);
        }
    }
    return PrintDocument(&document);
}

void LiroCometView::OnPaletteColorChanged() {
    if (!m_palette || !m_dots) return;
    if (m_dots->GetColorGradient() == 1) {
        float start = 0.0f, range = 0.0f;
        m_palette->GetGradient(&start, &range);
        if (ModeSetting* working = m_device ? m_device->GetSetting() : nullptr) {
            working->cycleStart = start;
            working->cycleEnd = start + range;
            working->cycleRange = range;
        }
        emit ViewStateChanged();
        return;
    }
    colorwiring::RelayPaletteColor(this, m_palette);
}

void LiroCometView::OnRadioButtonChecked(ColorGradient cg) {
    if (!m_dots || !m_palette) return;
    ModeSetting* working = m_device ? m_device->GetSetting() : nullptr;
    if (cg == 1) {
        m_palette->SetPaletteMode(1);
        if (working) {
            working->colorType = 1;
            m_palette->SetGradient(working->cycleStart, working->cycleRange);
        }
        m_dots->GetAllDevicesButton()->hide();
        m_dots->GetMotherboardOnlyButton()->hide();
        m_dots->SetDotsEnabled(false);
    } else {
        m_palette->SetPaletteMode(2);
        if (working) working->colorType = 0;
        m_dots->GetAllDevicesButton()->show();
        if (GetDeviceAlignment() == -1 || GetDeviceAlignment() == 1) m_dots->GetMotherboardOnlyButton()->show();
        m_dots->SetDotsEnabled(true);
        OnDeviceButtonChanged();
    }
    emit ViewStateChanged();
}

void LiroCometView::OnDeviceButtonChanged() { colorwiring::ShowSelectedDot(this, m_dots, m_palette); }

void LiroCometView::OnSequenceSettingChanged() { emit ViewStateChanged(); }

void LiroCometView::OnSliderValueChanged(int aValue) {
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

void LiroCometView::OnSelectorValueChanged(std::string aValue) {
    // The selector sends only "0", "1" or "2"; anything else is ignored.
    if (aValue != "0" && aValue != "1" && aValue != "2") return;
    const int direction = aValue[0] - '0';
    if (m_device)
        for (DeviceLed* led : m_device->GetLeds())
            if (ModeSetting* setting = led->GetSetting(EditedStateIndex())) setting->direction = direction;
    emit ViewStateChanged();
}

void LiroCometView::OnViewStateChanged() { emit ViewStateChanged(); }

void LiroCometView::OnDialogOpened() { emit DialogOpened(); }

void LiroCometView::OnDialogClosed() { emit DialogClosed(); }
