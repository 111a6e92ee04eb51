/*
 * Builds and places the dot selector and the palette that the LED colour pages share, and reads
 * the palette back for them. The builders create the widgets for a page but leave them unconnected
 * and do not show them; Connect does the wiring afterwards. ReadPalette gives RelayPaletteColor
 * colour and thumb together.
 */
#include "LiroStaticViewColorWiring.h"

#include <QCoreApplication>

#include "ModeSetting.h"

namespace colorwiring {

LiroDeviceDotButtonGroup* BuildDotSelector(LiroBaseView* page, bool groupMode, DotSelectorOptions options) {
    auto* dots = new LiroDeviceDotButtonGroup(page, page->GetPowerState());
    dots->move(28, groupMode ? 21 : 17);
    dots->SetGradientOptionsVisible(false);
    dots->SetAllDevicesButtonVisible(true);
    // The button is hidden when three things hold together: the option is off, the alignment is 0
    // and the device is not "Mainboard". A "Vga" page at alignment 0 therefore loses it, while at
    // alignment 1 it keeps it.
    if (!options.allDevicesOnDeviceTabs && page->GetDeviceAlignment() == 0 && page->GetDeviceName() != "Mainboard")
        dots->SetAllDevicesButtonVisible(false);
    dots->SetMotherboardOnlyButtonVisible(groupMode);
    dots->SetReverseMode(false);
    dots->SetFirstRadioText("");
    dots->SetSecondRadioText("");
    // The selector translates the texts in the context "LiroClass".
    dots->SetAllDevicesToolTip("Across all devices");
    if (options.motherboardOnlyToolTip) dots->SetMotherboardOnlyToolTip("Motherboard only");
    return dots;
}

LiroDeviceDotButtonGroup* BuildGradientDotSelector(LiroBaseView* page, const char* firstRadioText, bool reverseMode) {
    auto* dots = new LiroDeviceDotButtonGroup(page, page->GetPowerState());
    dots->move(28, 21);
    dots->SetGradientOptionsVisible(true);
    // Reverse mode turns the device buttons' setters off, so it comes
    // first where it is on and last where it is off.
    if (reverseMode) {
        dots->SetReverseMode(true);
        dots->SetAllDevicesButtonVisible(false);
        dots->SetMotherboardOnlyButtonVisible(false);
    } else {
        dots->SetAllDevicesButtonVisible(true);
        dots->SetMotherboardOnlyButtonVisible(true);
        dots->SetReverseMode(false);
    }
    // The selector translates its texts in the context "LiroClass".
    dots->SetFirstRadioText(firstRadioText);
    dots->SetSecondRadioText("Gradient");
    if (!reverseMode) {
        dots->SetAllDevicesToolTip("Across all devices");
        dots->SetMotherboardOnlyToolTip("Motherboard only");
    }
    return dots;
}

NewLedPalette* BuildPalette(LiroBaseView* page, bool groupMode, int left) {
    auto* palette = new NewLedPalette(page);
    // Same top as BuildDotSelector, 21 in group mode and 17 otherwise, so that dots and palette
    // stay level.
    palette->setGeometry(left, groupMode ? 21 : 17, 170, 387);
    return palette;
}

PaletteReading ReadPalette(const NewLedPalette* palette) {
    PaletteReading r;
    palette->GetColor(&r.hue, &r.saturation, &r.lightness);
    palette->GetTriangleThumbPos(&r.thumbX, &r.thumbY);
    return r;
}

ModeSetting SettingAsShown(const ModeSetting& setting) {
    ModeSetting shown = setting;
    // Just the copy gets the new colour word; the caller's setting keeps the reported one.
    shown.color = static_cast<uint32_t>(HslToPackedRgb(setting.hue, setting.saturation, setting.lightness));
    return shown;
}

}  // namespace colorwiring
