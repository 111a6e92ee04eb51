/*
 * Writes LED settings into a profile's XML and picks out of a device element the modes that a
 * controller can take. The writer appends to the mode that the Group element already holds, so
 * several controllers called in turn number their LEDs one after another. The readers walk the
 * scenes of an element and change nothing.
 */
#include "GroupProfile.h"

#include <cwchar>
#include <string>

#include "LiroController.h"
#include "ProfileProtocol.h"

void WriteLedEntryElements(XmlElem led, const LedEntry& entry) {
    float h = 0.0f, s = 0.0f, l = 0.0f;
    const uint32_t rgb = entry.GetColor(&h, &s, &l);
    led.GetOrAddChild(proto::kColor).SetInt(static_cast<int>(rgb));
    led.GetOrAddChild(proto::kHue).SetText(FloatToWstring(h));
    led.GetOrAddChild(proto::kSaturation).SetText(FloatToWstring(s));
    led.GetOrAddChild(proto::kLightness).SetText(FloatToWstring(l));
    led.GetOrAddChild(proto::kSpeed).SetInt(entry.GetSpeed());
    led.GetOrAddChild(proto::kDirection).SetInt(entry.GetDirection());
}

int CountChildren(XmlElem parent, const char* name) {
    int n = 0;
    for (XmlElem e = parent.FindChild(name); e.IsValid(); e = e.NextSibling(name)) ++n;
    return n;
}

void WriteLedEntriesGroupProfile(LiroController& controller, XmlElem root, int maxLeds) {
    // Only the end of the chain is tested, which covers a missing Group element as well as a
    // missing S0 scene.
    XmlElem scene = root.FindChildByKey(proto::kDevice, proto::kKeyGroup).FindChildByKey(proto::kScene, proto::kStateS0);
    if (!scene.IsValid()) return;
    XmlElem mode = scene.FindChild(proto::kMode);
    if (!mode.IsValid()) return;

    // Counted before the loop, since the loop adds led children itself. With 5 LEDs present, this
    // controller's LED 0 gets key 5 and its LED 1 key 6.
    const int present = CountChildren(mode, proto::kLed);

    int count = static_cast<int>(controller.GetLedCount());
    if (maxLeds >= 0 && count > maxLeds) count = maxLeds;
    for (int i = 0; i < count; ++i) {
        const LedEntry* entry = controller.GetLedEntry(i);
        if (!entry) break;
        WriteLedEntryElements(mode.GetOrAddChildByKey(proto::kLed, IntToString(present + i).c_str()), *entry);
    }
}

std::vector<S0Mode> UsableS0Modes(XmlElem device) {
    std::vector<S0Mode> out;
    for (XmlElem scene = device.FindChild(proto::kScene); scene.IsValid(); scene = scene.NextSibling(proto::kScene)) {
        std::wstring state;
        scene.FindChild(proto::kState).GetText(state);
        if (state != proto::kStateS0W) continue;
        XmlElem mode = scene.FindChild(proto::kMode);
        if (!mode.IsValid()) continue;
        std::wstring text;
        mode.GetKey(text);
        if (text == proto::kNotApplicableW) continue;
        // "12x" gives 12, and a key without digits gives 0, which is listed like any other number.
        const int key = static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
        // 99 is the boards' header test mode, shown and never kept: taken
        // here, a device's records would report and store it, and the next
        // start would restore it.
        if (key == -1 || key == kHeaderTestMode) continue;
        out.push_back({mode, key});
    }
    return out;
}

// Power-off scenes are looked at only when no S0 mode is usable. The header test mode is not
// excluded there; just "na" and -1 are.
bool NamesAnyMode(XmlElem device) {
    if (!UsableS0Modes(device).empty()) return true;
    for (XmlElem scene = device.FindChild(proto::kScene); scene.IsValid(); scene = scene.NextSibling(proto::kScene)) {
        std::wstring state, text;
        scene.FindChild(proto::kState).GetText(state);
        if (state != proto::kStateNonS0W) continue;
        XmlElem mode = scene.FindChild(proto::kMode);
        if (!mode.IsValid()) continue;
        mode.GetKey(text);
        if (text != proto::kNotApplicableW && std::wcstol(text.c_str(), nullptr, 10) != -1) return true;
    }
    return false;
}
