/*
 * Builds the colour pages from a dot selector and a palette and leaves the wiring between them to
 * the colorwiring helpers. Loading fills the dots and then runs the same step as a change of the
 * selected dot. Unlike on the rainbow page, a load keeps the existing widgets, so their group or
 * device layout is the one chosen when InitView ran.
 */
#include "LiroStaticView.h"

#include <tinyxml2.h>

#include "LiroDeviceDotButtonGroup.h"
#include "LiroStaticViewColorWiring.h"
#include "NewLedPalette.h"

// --- static -----------------------------------------------------------------

LiroStaticView::LiroStaticView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state,
                               int effectId)
    : LiroStaticView(parent, device, alignment, state, effectId, false) {}

// InitView runs before the breathing part of the object exists, so an override there would not be
// reached. The flag therefore has to be set in the initializer list, ahead of the body.
LiroStaticView::LiroStaticView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state,
                               int effectId, bool breathingToolTip)
    : LiroBaseView(parent, device, alignment, state, effectId), m_breathingToolTip(breathingToolTip) {
    InitView();
}

LiroStaticView::~LiroStaticView() { DeleteWidgets(m_palette, m_dots); }

void LiroStaticView::InitView() {
    const bool group = IsGroupMode();
    m_dots = colorwiring::BuildDotSelector(this, group, {.motherboardOnlyToolTip = m_breathingToolTip});
    m_palette = colorwiring::BuildPalette(this, group);
    colorwiring::Connect(this, m_dots, m_palette, &LiroStaticView::OnDeviceButtonChanged,
                         &LiroStaticView::OnViewStateChanged);
}

void LiroStaticView::ResetView() {}

void LiroStaticView::LoadFromDevice() {
    m_dots->LoadFromDevice(m_device);
    // Comes after the dots are loaded, because it works from m_dots.
    OnDeviceButtonChanged();
}

std::string LiroStaticView::BuildXmlProfile() {
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* mode = BeginProfileDocument(&document);
    // The rainbow page sets the first flag to send the LED speed; this page has no slider and
    // leaves it off.
    AppendShownLedElements(&document, mode, false, false);
    return PrintDocument(&document);
}

void LiroStaticView::OnPaletteColorChanged() { colorwiring::RelayPaletteColor(this, m_palette); }

void LiroStaticView::OnDeviceButtonChanged() { colorwiring::ShowSelectedDot(this, m_dots, m_palette); }

void LiroStaticView::OnViewStateChanged() { emit ViewStateChanged(); }

// --- breathing --------------------------------------------------------------

LiroBreathingView::LiroBreathingView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment,
                                     PowerState state, int effectId)
    : LiroStaticView(parent, device, alignment, state, effectId, true) {}
