/*
 * Edits one effect either for the group as a whole or as a single speed for the LEDs of a device,
 * and writes the choice as XML text. Changes pass from the widgets through the slots into the
 * model, and the slots then emit ViewStateChanged. The device order is the exception: it stays in
 * the sequence widget until BuildXmlProfile reads it. LoadFromDevice works the other way and
 * rebuilds the widgets first, so widget pointers taken before a load must not be kept.
 */
#include "LiroRainbowView.h"

#include <tinyxml2.h>

#include "DeviceAggregator.h"
#include "DeviceMaster.h"
#include "LiroDeviceSequenceMaker.h"
#include "LiroSequencePages.h"
#include "LiroSpeedSlider.h"
#include "LiroStaticViewColorWiring.h"
#include "ModeSetting.h"
#include "NewLedPalette.h"

LiroRainbowView::LiroRainbowView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment,
                                 PowerState state, int effectId)
    : LiroBaseView(parent, device, alignment, state, effectId) {
    InitView();
}

LiroRainbowView::~LiroRainbowView() { DestroyWidgets(); }

// Must leave the four pointers null: InitView sets only m_speed outside group mode, and the slots
// and the show loop take a non-null pointer for a live widget.
void LiroRainbowView::DestroyWidgets() { DeleteWidgets(m_speed, m_sequence, m_palette, m_dots); }

void LiroRainbowView::InitView() {
    const bool group = IsGroupMode();
    if (group) {
        m_dots = colorwiring::BuildGradientDotSelector(this, "Cycle", true);
        m_palette = colorwiring::BuildPalette(this, true);
        m_palette->SetPaletteMode(1);
        m_sequence = sequencepages::BuildSequence(this, 28, 135, 1, &LiroRainbowView::OnSequenceSettingChanged);
        m_speed = sequencepages::BuildGroupSpeedSlider(this, 231, &LiroRainbowView::OnSliderValueChanged);
    } else {
        m_speed = sequencepages::BuildLedSpeedSlider(this, 28, &LiroRainbowView::OnSliderValueChanged);
    }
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
    // The new widgets are connected before any value is loaded, so setting them below can run the
    // page's slots.
    InitView();
    if (IsGroupMode()) {
        m_dots->LoadGradientFromDevice(m_device);
        m_dots->LoadReverseFromDevice(m_device);
        // Sets the working colour type from the radios: the comet's "Plain"
        // becomes "Cycle".
        OnRadioButtonChecked(m_dots->GetColorGradient());
        sequencepages::LoadGradientArc(m_palette, m_device);
        sequencepages::LoadOrderAndSpeed(m_sequence, m_speed, m_device, Aggregator()->GetGroupDevice());
        return;
    }
    // Without a loaded setting the slider keeps the middle stop it was built on. A loaded speed of
    // 1 moves it, and the resulting valueChanged writes 1 to the LEDs through
    // OnSliderValueChanged; a speed of 0 moves nothing.
    if (const ModeSetting* loaded = sequencepages::FirstLedLoadedSetting(m_device, EditedStateIndex()))
        m_speed->setValue(loaded->speed);
}

std::string LiroRainbowView::BuildXmlProfile() {
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* mode = BeginProfileDocument(&document);
    const bool group = IsGroupMode();
    if (CurrentDeviceName() == "Group" && group && m_sequence) {
        const ModeSetting* working = m_device->GetSetting();
        // Without a working setting of the group only the path order is known.
        if (working) {
            AppendText(&document, mode, "color_type",
                       working->colorType == 0 ? "Plain" : working->colorType == 1 ? "Gradient" : "Cycle");
            sequencepages::AppendCycleArc(&document, mode, working->cycleStart, working->cycleEnd, working->cycleRange);
            // The element has the opposite sense to the flag: reversed gives "0", not reversed
            // gives "1".
            AppendText(&document, mode, "start_to_end_or_end_to_start", working->reversed ? "0" : "1");
        }
        sequencepages::AppendPathOrder(&document, mode, m_sequence);
        sequencepages::AppendEffectSpeed(&document, mode, working);
    }
    // Outside group mode the LED speed is the page's only control, so it is
    // always sent there.
    AppendShownLedElements(&document, mode, !group, false);
    return PrintDocument(&document);
}

void LiroRainbowView::OnPaletteColorChanged() {
    if (!m_palette) return;
    sequencepages::StoreGradientArc(m_palette, m_device);
    emit ViewStateChanged();
}

// Also called directly by LoadFromDevice. Choice 1 is the gradient, any other value the cycle. The
// cycle branch does not itself write cycleStart or cycleRange, so a return to the gradient can put
// the earlier arc back on the palette.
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

// Nothing is stored here: the new order lives in m_sequence, where BuildXmlProfile picks it up.
void LiroRainbowView::OnSequenceSettingChanged() { emit ViewStateChanged(); }

// aValue is the logical speed, not the slider position: -2 to 2 from the group slider, -1 to 1
// from the LED slider.
void LiroRainbowView::OnSliderValueChanged(int aValue) {
    sequencepages::StoreSpeed(m_device, IsGroupMode(), EditedStateIndex(), aValue);
    emit ViewStateChanged();
}

void LiroRainbowView::OnViewStateChanged() { emit ViewStateChanged(); }
