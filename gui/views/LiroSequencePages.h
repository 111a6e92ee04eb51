// The parts shared by the group-effect pages (strobing, wave, comet,
// rainbow): the device sequence and the speed slider they build, the order,
// speed and gradient arc they load and store, and the group-level elements
// of their documents. The page keeps the widgets and its own slots and hands
// them to the functions below.
#pragma once
#include <QCoreApplication>
#include <QObject>

#include <string>
#include <vector>

#include "LiroDeviceSequenceMaker.h"
#include "LiroSpeedSlider.h"

class DeviceMaster;
class NewLedPalette;
struct ModeSetting;

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

namespace sequencepages {

// The order a sequence page shows: the stored path order of the device's
// loaded setting, by device key, when its working setting carries one;
// otherwise the Group's children numbered from 1. Empty when the model has
// neither (the sequence then stays as it is).
std::vector<DeviceOrderEntry> OrderFromModel(const DeviceMaster* device, const DeviceMaster* group);

// The device sequence of a group page at (x, y), titled "SEQUENCE", in the
// given mode (0 the dialog, 1 number boxes); its changes reach the page's
// slot.
template <class Page>
LiroDeviceSequenceMaker* BuildSequence(Page* page, int x, int y, int mode, void (Page::*onSettingChanged)()) {
    auto* sequence = new LiroDeviceSequenceMaker(page, x, y);
    sequence->SetTitle(QCoreApplication::translate("LiroClass", "SEQUENCE").toStdString());
    sequence->SetMode(mode);
    QObject::connect(sequence, &LiroDeviceSequenceMaker::SequenceSettingChanged, page, onSettingChanged);
    return sequence;
}

// A "SPEED" slider from "Slow" to "Fast" whose moves reach the page's slot.
template <class Page>
LabeledLiroSpeedSlider* BuildSpeedSlider(Page* page, int x, int y, int type, int minimum,
                                         void (Page::*onValueChanged)(int)) {
    auto* speed = new LabeledLiroSpeedSlider(page, x, y, type, minimum);
    speed->SetTitle("SPEED");
    speed->SetEndLabels("Slow", "Fast");
    QObject::connect(speed, &LabeledLiroSpeedSlider::valueChanged, page, onValueChanged);
    return speed;
}
// The group's five stops, at the left edge of the page.
template <class Page>
LabeledLiroSpeedSlider* BuildGroupSpeedSlider(Page* page, int y, void (Page::*onValueChanged)(int)) {
    return BuildSpeedSlider(page, 13, y, 1, -2, onValueChanged);
}
// The three stops of every LED of a device, at the top of the page.
template <class Page>
LabeledLiroSpeedSlider* BuildLedSpeedSlider(Page* page, int x, void (Page::*onValueChanged)(int)) {
    return BuildSpeedSlider(page, x, 17, 0, -1, onValueChanged);
}

// The sequence from the model, and the group's effect speed on the slider
// when the device has a working setting.
void LoadOrderAndSpeed(LiroDeviceSequenceMaker* sequence, LabeledLiroSpeedSlider* speed, const DeviceMaster* device,
                       const DeviceMaster* group);
// The palette shows the working arc when the service last reported a
// gradient; otherwise it stays as it is.
void LoadGradientArc(NewLedPalette* palette, const DeviceMaster* device);
// The first LED's setting of the state index as the service last reported
// it; null without a device, LEDs or setting.
const ModeSetting* FirstLedLoadedSetting(const DeviceMaster* device, int stateIndex);

// A slider move: in group mode the group's effect speed, otherwise the
// speed of every LED's setting of the state index. Nothing is written where
// there is no setting.
void StoreSpeed(DeviceMaster* device, bool groupMode, int stateIndex, int value);
// The palette's gradient into the working setting; the end is the start
// plus the range, not wrapped round the ring.
void StoreGradientArc(const NewLedPalette* palette, DeviceMaster* device);

// The group-level path order: effect_path_order with one order per entry.
void AppendPathOrder(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* mode,
                     const std::vector<DeviceOrderEntry>& entries);
// The same, in the order the sequence shows.
void AppendPathOrder(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* mode,
                     const LiroDeviceSequenceMaker* sequence);
// The arc of a gradient: start, end and range with six decimals.
void AppendCycleArc(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* mode, float start, float end,
                    float range);
// The group's effect speed; nothing without a working setting.
void AppendEffectSpeed(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* mode, const ModeSetting* working);

}  // namespace sequencepages
