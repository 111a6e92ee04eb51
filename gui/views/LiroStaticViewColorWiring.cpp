#include "LiroStaticViewColorWiring.h"

#include <QCoreApplication>

#include "ModeSetting.h"

namespace colorwiring {

LiroDeviceDotButtonGroup* BuildDotSelector(LiroBaseView* page, bool groupMode, bool motherboardOnlyToolTip) {
    auto* dots = new LiroDeviceDotButtonGroup(page, page->GetPowerState());
    dots->move(28, groupMode ? 21 : 17);
    dots->SetGradientOptionsVisible(false);
    dots->SetAllDevicesButtonVisible(true);
    if (page->GetDeviceAlignment() == 0 && page->GetDeviceName() != "Mainboard")
        dots->SetAllDevicesButtonVisible(false);
    dots->SetMotherboardOnlyButtonVisible(groupMode);
    dots->SetReverseMode(false);
    dots->SetFirstRadioText("");
    dots->SetSecondRadioText("");
    // The selector translates the texts in the context "LiroClass".
    dots->SetAllDevicesToolTip("Across all devices");
    if (motherboardOnlyToolTip) dots->SetMotherboardOnlyToolTip("Motherboard only");
    return dots;
}

NewLedPalette* BuildPalette(LiroBaseView* page, bool groupMode) {
    auto* palette = new NewLedPalette(page);
    palette->setGeometry(476, groupMode ? 21 : 17, 170, 387);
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
    shown.color = static_cast<uint32_t>(HslToPackedRgb(setting.hue, setting.saturation, setting.lightness));
    return shown;
}

}  // namespace colorwiring
