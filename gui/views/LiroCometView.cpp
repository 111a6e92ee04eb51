/*
 * Runs the comet effect's page, which has two sets of controls. In group mode it has colour dots,
 * a palette, a device sequence and a speed slider; otherwise it has a speed slider and a direction
 * selector. InitView builds the set for the current mode, and LoadFromDevice rebuilds it when the
 * mode has changed before filling the controls. User changes are written to the device's settings
 * and announced with ViewStateChanged. BuildXmlProfile reads those settings back, plus the order
 * from the sequence widget.
 */
#include "LiroCometView.h"

#include <QPushButton>

#include <tinyxml2.h>

#include "DeviceAggregator.h"
#include "DeviceMaster.h"
#include "LiroDeviceSequenceMaker.h"
#include "LiroDirectionSelector.h"
#include "LiroSequencePages.h"
#include "LiroSpeedSlider.h"
#include "LiroStaticViewColorWiring.h"
#include "ModeSetting.h"
#include "NewLedPalette.h"

LiroCometView::LiroCometView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state,
                             int effectId)
    : LiroBaseView(parent, device, alignment, state, effectId) {
    // During construction this call reaches LiroCometView's own InitView, even if a further class
    // overrides it.
    InitView();
}

LiroCometView::~LiroCometView() { DestroyWidgets(); }

// Nulling the pointers matters as much as deleting: InitView creates only one mode's widgets, and
// the null ones tell the other methods which mode was built.
void LiroCometView::DestroyWidgets() { DeleteWidgets(m_direction, m_speed, m_sequence, m_palette, m_dots); }

void LiroCometView::InitView() {
    // Taken once, so all widgets of one build belong to the same mode. InitView does not delete
    // old widgets; DestroyWidgets has to run before a second call.
    const bool group = IsGroupMode();
    if (group) {
        m_dots = colorwiring::BuildGradientDotSelector(this, "Plain", false);
        m_palette = colorwiring::BuildPalette(this, true, 477);
        m_palette->SetPaletteMode(1);
        m_sequence = sequencepages::BuildSequence(this, 28, 229, 0, &LiroCometView::OnSequenceSettingChanged);
        connect(m_sequence, &LiroDeviceSequenceMaker::DialogOpened, this, &LiroCometView::OnDialogOpened);
        connect(m_sequence, &LiroDeviceSequenceMaker::DialogClosed, this, &LiroCometView::OnDialogClosed);
    }
    m_speed = group ? sequencepages::BuildGroupSpeedSlider(this, 325, &LiroCometView::OnSliderValueChanged)
                    : sequencepages::BuildLedSpeedSlider(this, 257, &LiroCometView::OnSliderValueChanged);
    if (group) {
        // Wired only after both the dots and the palette exist, since the helper receives the two
        // together.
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
    // The direction selector exists only outside group mode, so it records the mode the widgets
    // were built for. Group mode with a selector, or single mode without one, means the wrong set:
    // going from 1 synchronized device to 2 makes both sides true and forces a rebuild.
    if (group == (m_direction != nullptr)) {
        // The synchronized count changed since the widgets were built.
        DestroyWidgets();
        InitView();
    }
    if (group) {
        // The dots and their gradient radios are loaded first, because GetColorGradient below has
        // to report the device's state and not the previous choice.
        m_dots->LoadFromDevice(m_device);
        m_dots->LoadGradientFromDevice(m_device);
        // Sets the working colour type from the radios: a type the comet
        // does not know (the rainbow's "Cycle") becomes "Plain". The palette
        // takes its mode first, and only then (Plain) the selected dot's
        // colour.
        OnRadioButtonChecked(m_dots->GetColorGradient());
        sequencepages::LoadGradientArc(m_palette, m_device);
        sequencepages::LoadOrderAndSpeed(m_sequence, m_speed, m_device, Aggregator()->GetGroupDevice());
        return;
    }
    // Without a loaded LED setting the slider and the selector keep the values they had.
    const ModeSetting* loaded = sequencepages::FirstLedLoadedSetting(m_device, EditedStateIndex());
    if (!loaded) return;
    m_speed->setValue(loaded->speed);
    m_direction->setValue(std::to_string(loaded->direction));
}

std::string LiroCometView::BuildXmlProfile() {
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* mode = BeginProfileDocument(&document);
    const bool group = IsGroupMode();
    // The name "Group" also proves that m_device is set, since CurrentDeviceName is empty without
    // a device; the next line dereferences it. m_sequence is tested because the mode is read
    // afresh and may differ from the one the widgets were built for.
    if (CurrentDeviceName() == "Group" && group && m_sequence) {
        const ModeSetting* working = m_device->GetSetting();
        // A missing working setting counts as Plain, so working can be dereferenced in the
        // gradient branch. The Plain branch still writes the arc, with three zeros.
        const bool gradient = working && working->colorType == 1;
        AppendText(&document, mode, "color_type", gradient ? "Gradient" : "Plain");
        if (gradient)
            sequencepages::AppendCycleArc(&document, mode, working->cycleStart, working->cycleEnd, working->cycleRange);
        else
            sequencepages::AppendCycleArc(&document, mode, 0.0f, 0.0f, 0.0f);
        sequencepages::AppendPathOrder(&document, mode, m_sequence);
        // Without a working setting of the group there is no speed to send.
        sequencepages::AppendEffectSpeed(&document, mode, working);
    }
    // Outside group mode the LED speed and direction are the page's only
    // controls, so they are always sent there.
    AppendShownLedElements(&document, mode, !group, !group);
    return PrintDocument(&document);
}

void LiroCometView::OnPaletteColorChanged() {
    if (!m_palette || !m_dots) return;
    // In Gradient the palette stands for an arc of hues, which is stored for the device as a
    // whole; in Plain it holds one colour, which is relayed instead.
    if (m_dots->GetColorGradient() == 1) {
        sequencepages::StoreGradientArc(m_palette, m_device);
        emit ViewStateChanged();
        return;
    }
    colorwiring::RelayPaletteColor(this, m_palette);
}

// Runs for a click on a radio and also from LoadFromDevice, so loading a group page emits
// ViewStateChanged too. Any type other than 1 is handled as Plain and written back as 0.
void LiroCometView::OnRadioButtonChecked(ColorGradient cg) {
    if (!m_dots || !m_palette) return;
    ModeSetting* working = m_device ? m_device->GetSetting() : nullptr;
    if (cg == 1) {
        // The palette is switched to its gradient mode before it receives the arc. Without a
        // working setting only the widgets change.
        m_palette->SetPaletteMode(1);
        if (working) {
            working->colorType = 1;
            m_palette->SetGradient(working->cycleStart, working->cycleRange);
        }
        // Choosing single devices is taken away in Gradient: the dots are disabled and both extra
        // buttons hidden. The Plain branch has to undo each of these steps.
        m_dots->GetAllDevicesButton()->hide();
        m_dots->SetMotherboardOnlyButtonVisible(false);
        m_dots->SetDotsEnabled(false);
    } else {
        m_palette->SetPaletteMode(2);
        if (working) working->colorType = 0;
        m_dots->GetAllDevicesButton()->show();
        // The setter keeps it hidden on the maker's own desktops.
        if (IsSynchronizedTab()) m_dots->SetMotherboardOnlyButtonVisible(true);
        m_dots->SetDotsEnabled(true);
        OnDeviceButtonChanged();
    }
    emit ViewStateChanged();
}

void LiroCometView::OnDeviceButtonChanged() { colorwiring::ShowSelectedDot(this, m_dots, m_palette); }

void LiroCometView::OnSequenceSettingChanged() { emit ViewStateChanged(); }

void LiroCometView::OnSliderValueChanged(int aValue) {
    // The group flag and the state index are both passed, because the slider serves the group in
    // one mode and the LEDs in the other. The index is 0 on a power-on page, else 1.
    sequencepages::StoreSpeed(m_device, IsGroupMode(), EditedStateIndex(), aValue);
    emit ViewStateChanged();
}

void LiroCometView::OnSelectorValueChanged(std::string aValue) {
    // The selector sends only "0", "1" or "2"; anything else is ignored.
    if (aValue != "0" && aValue != "1" && aValue != "2") return;
    // The check above leaves one known digit first, so subtracting '0' gives the number: "2"
    // becomes 2.
    const int direction = aValue[0] - '0';
    // One choice applies to each LED of the device that has a setting for the edited power state;
    // LEDs without one are skipped. The signal below is emitted even if nothing was stored.
    if (m_device)
        for (DeviceLed* led : m_device->GetLeds())
            if (ModeSetting* setting = led->GetSetting(EditedStateIndex())) setting->direction = direction;
    emit ViewStateChanged();
}

void LiroCometView::OnViewStateChanged() { emit ViewStateChanged(); }

// Passes the sequence widget's dialog signal on as the page's own, so listeners need no access to
// a widget that a rebuild may replace.
void LiroCometView::OnDialogOpened() { emit DialogOpened(); }

void LiroCometView::OnDialogClosed() { emit DialogClosed(); }
