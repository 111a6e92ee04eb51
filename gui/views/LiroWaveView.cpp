/*
 * Builds the wave page's dot selector, palette and speed slider, and passes their edits on to the
 * device's settings and to ViewStateChanged. The group mode at build time decides which slider is
 * made and which controls show, so LoadFromDevice throws the widgets away and builds them again
 * before it fills them. BuildXmlProfile writes the plain colour type and the effect speed only for
 * the group itself, and leaves the LED speeds to the shared element writer.
 */
#include "LiroWaveView.h"

#include <tinyxml2.h>

#include "DeviceMaster.h"
#include "LiroDeviceDotButtonGroup.h"
#include "LiroSpeedSlider.h"
#include "LiroSequencePages.h"
#include "LiroStaticViewColorWiring.h"
#include "ModeSetting.h"
#include "NewLedPalette.h"

LiroWaveView::LiroWaveView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state,
                           int effectId)
    : LiroBaseView(parent, device, alignment, state, effectId) {
    InitView();
}

LiroWaveView::~LiroWaveView() { DestroyWidgets(); }

void LiroWaveView::DestroyWidgets() { DeleteWidgets(m_speed, m_palette, m_dots); }

void LiroWaveView::InitView() {
    const bool group = IsGroupMode();
    m_dots = colorwiring::BuildDotSelector(this, group, {.allDevicesOnDeviceTabs = true});
    m_palette = colorwiring::BuildPalette(this, group);
    m_palette->SetPaletteMode(2);
    m_speed = group ? sequencepages::BuildGroupSpeedSlider(this, 199, &LiroWaveView::OnSliderValueChanged)
                    : sequencepages::BuildLedSpeedSlider(this, 28, &LiroWaveView::OnSliderValueChanged);
    m_speed->show();
    // Widgets built while the page is on screen are shown explicitly.
    if (group) {
        // Applied after the plain show above, so that a slider hidden through
        // SetSpeedSliderVisible stays hidden when the page is rebuilt.
        m_speed->setVisible(m_groupSliderVisible);
        m_dots->show();
        m_palette->show();
    } else {
        // The dots and the palette exist outside group mode too, because LoadFromDevice and the
        // signal wiring use them in both modes.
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
    // Runs after the dots are loaded, since it shows the selected dot's state in the palette.
    OnDeviceButtonChanged();
    if (!m_device) return;
    const ModeSetting* source = nullptr;
    if (IsGroupMode()) {
        source = m_device->GetSetting();
        if (source) m_speed->setValue(source->effectSpeed);
        return;
    }
    const std::vector<DeviceLed*> leds = m_device->GetLeds();
    // One slider serves all LEDs, so the first LED's setting for the edited state stands for the
    // rest.
    if (!leds.empty()) source = leds.front()->GetSetting(EditedStateIndex());
    if (source) m_speed->setValue(source->speed);
}

std::string LiroWaveView::BuildXmlProfile() {
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* mode = BeginProfileDocument(&document);
    const bool group = IsGroupMode();
    if (CurrentDeviceName() == "Group" && group) {
        AppendText(&document, mode, "color_type", "Plain");
        // isHidden reports an explicit hide only; a test of isVisible would also drop the speed
        // while the whole page is off screen.
        if (m_speed && !m_speed->isHidden()) sequencepages::AppendEffectSpeed(&document, mode, m_device->GetSetting());
    }
    // The LED speeds are the page's only control outside group mode.
    AppendShownLedElements(&document, mode, !group, false);
    return PrintDocument(&document);
}

void LiroWaveView::OnPaletteColorChanged() { colorwiring::RelayPaletteColor(this, m_palette); }

void LiroWaveView::OnDeviceButtonChanged() { colorwiring::ShowSelectedDot(this, m_dots, m_palette); }

void LiroWaveView::OnSliderValueChanged(int aValue) {
    // The value is stored before the signal, so a listener that reads the settings finds the new
    // speed.
    sequencepages::StoreSpeed(m_device, IsGroupMode(), EditedStateIndex(), aValue);
    emit ViewStateChanged();
}

void LiroWaveView::OnViewStateChanged() { emit ViewStateChanged(); }
