// The colour wiring between the LED dot selector and the palette, shared by
// every page that edits LED colours (static, breathing, strobing, wave,
// comet). The page keeps the widgets and its own signal and slots:
//
//   signal PaletteColorChanged(float hue, float saturation, float lightness,
//                              int triangleThumbPosX, int triangleThumbPosY);
//   public slot OnPaletteColorChanged();
//   private slots OnDeviceButtonChanged(), OnViewStateChanged();
//
// and hands them to the functions below, which do the work the same way on
// every page.
#pragma once
#include <QObject>

#include <string>

#include "LiroBaseView.h"
#include "LiroDeviceDotButtonGroup.h"
#include "NewLedPalette.h"

struct ModeSetting;

namespace colorwiring {

struct DotSelectorOptions {
    // The Motherboard-only button gets the page's own tool tip.
    bool motherboardOnlyToolTip = false;
    // The all-devices button also on the tab of a device other than the
    // "Mainboard".
    bool allDevicesOnDeviceTabs = false;
};
// The dot selector of a colour page: placed for the tab, no gradient
// options, no radio texts; the all-devices button only on the synchronized
// tab or for the "Mainboard" device (unless the options say otherwise); the
// Motherboard-only button in group mode.
LiroDeviceDotButtonGroup* BuildDotSelector(LiroBaseView* page, bool groupMode, DotSelectorOptions options);
// The dot selector of a group page with the gradient choice: `firstRadioText`
// or "Gradient". In reverse mode (the Reverse check box in place of the
// dots' device buttons) neither device button shows; otherwise both do,
// with their tool tips.
LiroDeviceDotButtonGroup* BuildGradientDotSelector(LiroBaseView* page, const char* firstRadioText, bool reverseMode);
// The palette of a colour page, in single-colour mode.
NewLedPalette* BuildPalette(LiroBaseView* page, bool groupMode, int left = 476);

// The palette's colour and triangle-thumb position.
struct PaletteReading {
    float hue = 0.0f;
    float saturation = 0.0f;
    float lightness = 0.0f;
    int thumbX = -1;
    int thumbY = -1;
};
PaletteReading ReadPalette(const NewLedPalette* palette);

// A copy of an LED's setting for the profile document, its packed colour
// made from the hue, saturation and lightness that the page shows and the
// dots store (the dots leave the packed word as the service last reported).
ModeSetting SettingAsShown(const ModeSetting& setting);

// The six connections of a colour page, in their order.
template <class Page>
void Connect(Page* page, LiroDeviceDotButtonGroup* dots, NewLedPalette* palette,
             void (Page::*onDeviceButtonChanged)(), void (Page::*onViewStateChanged)()) {
    QObject::connect(palette, &NewLedPalette::onColorChanged, page, &Page::OnPaletteColorChanged);
    QObject::connect(page, &Page::PaletteColorChanged, dots, &LiroDeviceDotButtonGroup::OnPaletteColorChanged);
    QObject::connect(dots, &LiroDeviceDotButtonGroup::DeviceButtonChanged, page, onDeviceButtonChanged);
    QObject::connect(dots, &LiroDeviceDotButtonGroup::PageIndexChanged, page, onDeviceButtonChanged);
    QObject::connect(dots, &LiroDeviceDotButtonGroup::ColorSpanButtonClicked, page, onViewStateChanged);
    QObject::connect(dots, &LiroDeviceDotButtonGroup::DotColorChanged, page, onViewStateChanged);
}

// The body of OnPaletteColorChanged: the user moved a palette thumb; the
// selected dots take the colour, and the main window enables APPLY.
template <class Page>
void RelayPaletteColor(Page* page, const NewLedPalette* palette) {
    if (!palette) return;
    const PaletteReading r = ReadPalette(palette);
    emit page->PaletteColorChanged(r.hue, r.saturation, r.lightness, r.thumbX, r.thumbY);
    emit page->ViewStateChanged();
}

// The body of OnDeviceButtonChanged: the palette shows the selected dot's
// colour, with the thumb where the dot last had it. A dot without a stored
// position learns where the palette put its colour. The palette's
// onColorChanged does not reach the page meanwhile, so the model is not
// written back and APPLY is not enabled. Without a dot, for an LED without
// a setting, or while the palette shows no colour (hue arc, no colour: it
// ignores SetColor, and its thumb would be recorded where it stands), the
// palette stays as it is.
template <class Page>
void ShowSelectedDot(Page* page, LiroDeviceDotButtonGroup* dots, NewLedPalette* palette) {
    if (!dots || !palette) return;
    const int mode = palette->GetPaletteMode();
    if (mode == ledpalette::kModeHueArc || mode == ledpalette::kModeNoColor) return;
    float hue = 0.0f, saturation = 0.0f, lightness = 0.0f;
    int x = -1, y = -1;
    if (!dots->GetSelectedColor(&hue, &saturation, &lightness)) return;
    if (!dots->GetSelectedThumbPos(&x, &y)) return;
    QObject::disconnect(palette, &NewLedPalette::onColorChanged, page, &Page::OnPaletteColorChanged);
    palette->SetColor(hue, saturation, lightness, true);
    if (x == -1 || y == -1) {
        palette->GetTriangleThumbPos(&x, &y);
        emit page->PaletteColorChanged(hue, saturation, lightness, x, y);
    } else {
        palette->MoveTriangleThumb(x, y);
    }
    QObject::connect(palette, &NewLedPalette::onColorChanged, page, &Page::OnPaletteColorChanged);
}

}  // namespace colorwiring
