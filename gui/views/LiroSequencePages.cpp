/*
 * Carries order, speed and gradient arc between the model, a page's widgets and its XML document.
 * The functions keep no state; everything arrives as an argument. Loading draws on two settings,
 * the loaded one as last reported and the working one that the page edits, while storing touches
 * only the settings being edited. Device pointers may be null, widget pointers may not.
 */
#include "LiroSequencePages.h"

#include <tinyxml2.h>

#include "DeviceMaster.h"
#include "LiroBaseView.h"
#include "LiroXmlProfileHelper.h"
#include "ModeSetting.h"
#include "NewLedPalette.h"

namespace sequencepages {

std::vector<DeviceOrderEntry> OrderFromModel(const DeviceMaster* device, const DeviceMaster* group) {
    std::vector<DeviceOrderEntry> entries;
    const ModeSetting* working = device ? device->GetSetting() : nullptr;
    // The working setting only decides whether a stored order exists; the entries themselves come
    // from the loaded one. If that is missing the result is empty, and the numbered children are
    // not used instead.
    if (working && !working->pathOrder.empty()) {
        // The order as the service last reported it.
        const ModeSetting* loaded = device->GetLoadedSetting();
        if (!loaded) return entries;
        for (const auto& [key, order] : loaded->pathOrder) entries.push_back({order, key});
        return entries;
    }
    if (!group) return entries;
    // Two children A and B become {1, A} and {2, B}.
    int order = 1;
    for (const DeviceMaster* child : group->GetChildren()) entries.push_back({order++, child->GetName()});
    return entries;
}

void LoadOrderAndSpeed(LiroDeviceSequenceMaker* sequence, LabeledLiroSpeedSlider* speed, const DeviceMaster* device,
                       const DeviceMaster* group) {
    sequence->SetOrder(OrderFromModel(device, group));
    // The slider bounds the speed to its range: 3 on the group slider lands on 2. If the stop
    // changes, the page's slot runs, and one that calls StoreSpeed writes the bounded value back.
    if (const ModeSetting* working = device ? device->GetSetting() : nullptr) speed->setValue(working->effectSpeed);
}

void LoadGradientArc(NewLedPalette* palette, const DeviceMaster* device) {
    const ModeSetting* loaded = device ? device->GetLoadedSetting() : nullptr;
    const ModeSetting* working = device ? device->GetSetting() : nullptr;
    // The loaded setting decides whether an arc is shown, the working setting supplies its
    // numbers.
    if (loaded && working && loaded->colorType == 1) palette->SetGradient(working->cycleStart, working->cycleRange);
}

const ModeSetting* FirstLedLoadedSetting(const DeviceMaster* device, int stateIndex) {
    if (!device) return nullptr;
    const std::vector<DeviceLed*> leds = device->GetLeds();
    return leds.empty() ? nullptr : leds.front()->GetLoadedSetting(stateIndex);
}

void StoreSpeed(DeviceMaster* device, bool groupMode, int stateIndex, int value) {
    if (!device) return;
    // The group speed goes to effectSpeed, the LED speed to speed. Group mode returns even without
    // a working setting, so the LEDs are never written in its place.
    if (groupMode) {
        if (ModeSetting* working = device->GetSetting()) working->effectSpeed = value;
        return;
    }
    for (DeviceLed* led : device->GetLeds())
        if (ModeSetting* setting = led->GetSetting(stateIndex)) setting->speed = value;
}

void StoreGradientArc(const NewLedPalette* palette, DeviceMaster* device) {
    float start = 0.0f, range = 0.0f;
    palette->GetGradient(&start, &range);
    if (ModeSetting* working = device ? device->GetSetting() : nullptr) {
        working->cycleStart = start;
        // Start 0.75 with range 0.5 gives an end of 1.25. The palette is later restored from start
        // and range, so the range is kept beside the end.
        working->cycleEnd = start + range;
        working->cycleRange = range;
    }
}

void AppendPathOrder(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* mode,
                     const std::vector<DeviceOrderEntry>& entries) {
    tinyxml2::XMLElement* path = LiroXmlProfileHelper::AppendElement(document, mode, "effect_path_order", "", "");
    for (const DeviceOrderEntry& entry : entries)
        LiroXmlProfileHelper::AppendElement(document, path, "order", entry.device, std::to_string(entry.order));
}

void AppendPathOrder(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* mode,
                     const LiroDeviceSequenceMaker* sequence) {
    std::vector<DeviceOrderEntry> order;
    sequence->GetOrder(&order);
    AppendPathOrder(document, mode, order);
}

// The end is written as passed, so the caller has to keep it equal to start plus range, as
// StoreGradientArc does.
void AppendCycleArc(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* mode, float start, float end,
                    float range) {
    LiroXmlProfileHelper::AppendElement(document, mode, "start_end_color_cycle_start", "", FloatToFixedString(start));
    LiroXmlProfileHelper::AppendElement(document, mode, "start_end_color_cycle_end", "", FloatToFixedString(end));
    LiroXmlProfileHelper::AppendElement(document, mode, "start_end_color_cycle_range", "", FloatToFixedString(range));
}

void AppendEffectSpeed(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* mode, const ModeSetting* working) {
    if (working)
        LiroXmlProfileHelper::AppendElement(document, mode, "effect_speed", "", std::to_string(working->effectSpeed));
}

}  // namespace sequencepages
