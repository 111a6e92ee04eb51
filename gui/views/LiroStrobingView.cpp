/*
 * Runs the strobing page, whose widgets depend on whether the page is in group mode. Palette
 * changes go through the page to the selected dots, and a new dot selection goes back to the
 * palette. LoadFromDevice rebuilds the widgets when the mode has changed, then fills them. In the
 * group's profile the order comes from the sequence widget, but the speed comes from the device's
 * setting, where the slider stored it.
 */
#include "LiroStrobingView.h"

#include <tinyxml2.h>

#include "DeviceAggregator.h"
#include "DeviceMaster.h"
#include "LiroDeviceDotButtonGroup.h"
#include "LiroDeviceSequenceMaker.h"
#include "LiroSequencePages.h"
#include "LiroSpeedSlider.h"
#include "LiroStaticViewColorWiring.h"
#include "ModeSetting.h"
#include "NewLedPalette.h"

LiroStrobingView::LiroStrobingView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment,
                                   PowerState state, int effectId)
    : LiroBaseView(parent, device, alignment, state, effectId) {
    InitView();
}

LiroStrobingView::~LiroStrobingView() { DestroyWidgets(); }

// InitView assigns the sequence and the slider in group mode only, so both pointers have to be
// null after this call; LoadFromDevice tells the mode from m_speed.
void LiroStrobingView::DestroyWidgets() { DeleteWidgets(m_speed, m_sequence, m_palette, m_dots); }

void LiroStrobingView::InitView() {
    const bool group = IsGroupMode();
    m_dots = colorwiring::BuildDotSelector(this, group, {.motherboardOnlyToolTip = true});
    m_palette = colorwiring::BuildPalette(this, group);
    if (group) {
        m_palette->SetPaletteMode(2);
        m_sequence = sequencepages::BuildSequence(this, 28, 199, 1, &LiroStrobingView::OnSequenceSettingChanged);
        m_speed = sequencepages::BuildGroupSpeedSlider(this, 295, &LiroStrobingView::OnSliderValueChanged);
        m_sequence->show();
        m_speed->show();
    }
    // Widgets built while the page is on screen are shown explicitly.
    m_dots->show();
    m_palette->show();
    // Wired after the building, and again on each InitView, because Qt drops the connections of
    // deleted widgets.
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
    // The dots are loaded first: the next call copies the selected dot's colour and thumb from
    // them into the palette.
    m_dots->LoadFromDevice(m_device);
    OnDeviceButtonChanged();
    if (!group) return;
    sequencepages::LoadOrderAndSpeed(m_sequence, m_speed, m_device, Aggregator()->GetGroupDevice());
}

std::string LiroStrobingView::BuildXmlProfile() {
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* mode = BeginProfileDocument(&document);
    if (CurrentDeviceName() == "Group" && IsGroupMode() && m_sequence) {
        AppendText(&document, mode, "color_type", "Plain");
        sequencepages::AppendPathOrder(&document, mode, m_sequence);
        // Without a working setting of the group there is no speed to send.
        sequencepages::AppendEffectSpeed(&document, mode, m_device->GetSetting());
    }
    // Added for a single device as well as for the group, where the elements come after order and
    // speed.
    AppendShownLedElements(&document, mode, false, false);
    return PrintDocument(&document);
}

void LiroStrobingView::OnPaletteColorChanged() { colorwiring::RelayPaletteColor(this, m_palette); }

void LiroStrobingView::OnDeviceButtonChanged() { colorwiring::ShowSelectedDot(this, m_dots, m_palette); }

// Nothing is stored here; BuildXmlProfile reads the order from the widget.
void LiroStrobingView::OnSequenceSettingChanged() { emit ViewStateChanged(); }

void LiroStrobingView::OnSliderValueChanged(int aValue) {
    // The slider is the group's only; a group without a working setting
    // keeps nothing to write to.
    sequencepages::StoreSpeed(m_device, true, EditedStateIndex(), aValue);
    emit ViewStateChanged();
}

void LiroStrobingView::OnViewStateChanged() { emit ViewStateChanged(); }
