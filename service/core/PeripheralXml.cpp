/*
 * Builds and reads the capability and profile XML of the peripheral controllers, with one shared
 * set of functions steered by a row per device kind. The row gives the device key, the names and
 * how many LEDs each kind of element lists. Writers for the device's own element create what they
 * need, while the additions to the Group's capability and default profile need its elements to be
 * there already and otherwise do nothing. Reading goes the other way: the scenes of a device
 * element become one mode for the controller and settings for its LED entries.
 */
#include "PeripheralXml.h"

#include <algorithm>
#include <cwchar>
#include <string>

#include "EffectTable.h"
#include "GroupProfile.h"
#include "LiroController.h"
#include "ProfileProtocol.h"

namespace peripheral_xml {
// key, location, group name, own name, all under Group, all in own list,
// skip mode 3, all in profiles, all read, default to Group, default mode key
const PeripheralXmlRow kMouse{"Mouse", 1003, "Mouse", "Mouse", false, false, true, false, false, false, -1};
// The last value replaces the controller's current mode as the mode key of the default profile, so
// the keyboard's is always written under 999.
const PeripheralXmlRow kKeyboard{"Keyboard", 1002, "Keyboard", "Keyboard", false, false, true, false, false, false, 999};
const PeripheralXmlRow kHeadset{"KyvAudioDevices_Headset", 1005, "KyvAudioDevices_Headset", "KyvAudioHeadset",
                                false, false, true, false, false, false, -1};
const PeripheralXmlRow kMicrophone{"KyvAudioDevices_Microphone", 1006, "KyvAudioDevices_Microphone", "KyvAudioMic",
                                   false, false, true, false, false, false, -1};
// Its profiles list every LED, but a request sets only the first; reading a stored profile has to
// bridge that difference.
const PeripheralXmlRow kDisplay{"KyvDisplay", 1007, "KyvDisplay", "KyvDisplay", true, false, true, true, false, false, -1};
const PeripheralXmlRow kVga{"Vga", 1001, "Vga", "Vga", true, true, false, true, true, true, -1};
}  // namespace peripheral_xml

namespace {

void WriteCapabilityLed(XmlElem led, int location, const char* name, bool located) {
    XmlElem loc = led.GetOrAddChild(proto::kLocation);
    XmlElem locName = led.GetOrAddChild(proto::kLocationName);
    // Without a location both elements are still there, only with nothing set in them, so the
    // shape of a led element does not depend on the flag.
    if (located) {
        loc.SetInt(location);
        locName.SetText(name);
    }
    led.GetOrAddChild(proto::kType).SetInt(-1);
}



// The own S0 mode element of a device profile.
XmlElem OwnS0Mode(const PeripheralXmlRow& row, XmlElem root, int modeKey) {
    // Device, scene and mode are each found by key or added, so a second call with the same mode
    // key returns the same element, and another key adds a mode beside it.
    XmlElem scene = root.GetOrAddChildByKey(proto::kDevice, row.deviceKey).GetOrAddChildByKey(proto::kScene, proto::kStateS0);
    scene.GetOrAddChild(proto::kState).SetText(proto::kStateS0);
    XmlElem mode = scene.GetOrAddChildByKey(proto::kMode, IntToString(modeKey).c_str());
    mode.GetOrAddChild(proto::kIsColorSynced).SetText("0");
    return mode;
}

// The first mode of the Group's S0 scene, or null.
XmlElem GroupS0Mode(XmlElem root) {
    // A missing link anywhere in the chain shows as an invalid result, which the caller has to
    // test before it writes.
    return root.FindChildByKey(proto::kDevice, proto::kKeyGroup).FindChildByKey(proto::kScene, proto::kStateS0).FindChild(proto::kMode);
}

// Either every LED or the first one stands for the device: with 5 LEDs the result is 5 or 1, and
// with none it is 0 both ways.
int Listed(bool all, int count) { return all ? count : (count > 0 ? 1 : 0); }

}  // namespace

void WritePeripheralGroupCapability(const PeripheralXmlRow& row, LiroController& controller, XmlElem root,
                                    bool located) {
    XmlElem ledlist = root.FindChildByKey(proto::kDevice, proto::kKeyGroup).FindChild(proto::kLedList);
    XmlElem ledcount = ledlist.FindChild(proto::kLedCount);
    // Without the Group's list there is nowhere to write.
    if (!ledlist.IsValid() || !ledcount.IsValid()) return;
    int count = 0;  // a count that is not a number counts as 0
    ledcount.GetInt(count);
    const int n = static_cast<int>(controller.GetLedCount());
    // Counts all LEDs even when a single one is listed below: a count of 3 and a controller with 4
    // LEDs give 7.
    ledcount.SetInt(count + n);
    int first = 0;
    // An empty list starts at key 0. Otherwise the search for a free key starts at 1, so with keys
    // 0 and 1 present the next LED gets 2.
    if (ledlist.FindChild(proto::kLed).IsValid()) {
        first = 1;
        while (ledlist.FindChildByKey(proto::kLed, IntToString(first).c_str()).IsValid()) ++first;
    }
    const int listed = Listed(row.allLedsUnderGroup, n);
    for (int j = 0; j < listed; ++j)
        WriteCapabilityLed(ledlist.GetOrAddChildByKey(proto::kLed, IntToString(first + j).c_str()), row.location,
                           row.groupName, located);
}

void WritePeripheralLedList(const PeripheralXmlRow& row, XmlElem device, LedCapability record, bool located) {
    XmlElem ledlist = device.GetOrAddChild(proto::kLedList);
    // The count is the record's full number, which can be above the number of led elements that
    // follow.
    ledlist.GetOrAddChild(proto::kLedCount).SetInt(record.ledCount);
    const int listed = Listed(row.allLedsInOwnList, record.ledCount);
    for (int i = 0; i < listed; ++i)
        WriteCapabilityLed(ledlist.GetOrAddChildByKey(proto::kLed, IntToString(i).c_str()), row.location, row.ownName,
                           located);

    XmlElem modes = device.GetOrAddChild(proto::kEcModeList);
    auto writeMode = [&](int id, const std::string& name, int color, int speed, int direction) {
        WriteEcMode(modes, id, name, color, speed, direction);
    };
    // Written outside the loop, so mode 1 is offered even when the record has no effects.
    writeMode(1, "Static", 1, 0, 0);
    // The offered modes follow from the number of effects alone.
    const int n = static_cast<int>(record.groupEffects.size());
    for (int i = 2; i <= n; ++i) {
        // The bound is not tested again after the jump: 3 effects offer modes 1, 2 and 4, and 5
        // effects offer 1, 2, 4 and 5.
        if (row.skipMode3 && i == 3) i = 4;
        std::string name;
        // Whatever GetModeInfo leaves unset goes out as -1, or as an empty name.
        int color = -1, speed = -1, direction = -1;
        GetModeInfo(i, &name, &color, &speed, &direction);
        writeMode(i, name, color, speed, direction);
    }
}

void WritePeripheralDeviceCapability(const PeripheralXmlRow& row, LiroController& controller, XmlElem root,
                                     bool located) {
    const LedCapability record = controller.GetCapability();
    WritePeripheralLedList(row, root.GetOrAddChildByKey(proto::kDevice, row.deviceKey), record, located);
}

void WritePeripheralDeviceProfile(const PeripheralXmlRow& row, LiroController& controller, int mode, XmlElem root) {
    XmlElem modeElem = OwnS0Mode(row, root, mode);
    // At most the LED count, so the index given to GetLedEntry below stays in range.
    const int listed = Listed(row.allLedsInProfiles, static_cast<int>(controller.GetLedCount()));
    for (int i = 0; i < listed; ++i)
        WriteLedEntryElements(modeElem.GetOrAddChildByKey(proto::kLed, IntToString(i).c_str()), *controller.GetLedEntry(i));
}

void WritePeripheralGroupProfile(const PeripheralXmlRow& row, LiroController& controller, XmlElem root) {
    WriteLedEntriesGroupProfile(controller, root, row.allLedsInProfiles ? -1 : 1);
}

void WritePeripheralDefaultProfile(const PeripheralXmlRow& row, LiroController& controller, int mode, XmlElem root) {
    const int count = static_cast<int>(controller.GetLedCount());
    // This branch adds to the Group's mode and also changes the controller's entries; the other
    // one writes the device's own element and leaves the entries alone.
    if (row.defaultToGroup) {
        XmlElem modeElem = GroupS0Mode(root);
        if (!modeElem.IsValid()) return;
        // Taken before the loop, which adds children itself. With 5 LEDs present, a controller
        // with 2 gets keys 5 and 6.
        const int present = CountChildren(modeElem, proto::kLed);
        for (int i = 0; i < count; ++i) {
            XmlElem led = modeElem.GetOrAddChildByKey(proto::kLed, IntToString(present + i).c_str());
            // Lightness 0 is black at any hue or saturation. The entry takes the same HSL as the
            // elements below, so a profile read from it later shows the same colour.
            controller.GetLedEntry(i)->SetColorKeepMode(0.0f, 1.0f, 0.0f);
            led.GetOrAddChild(proto::kColor).SetInt(0);
            led.GetOrAddChild(proto::kHue).SetText("0");
            led.GetOrAddChild(proto::kSaturation).SetText("1");
            led.GetOrAddChild(proto::kLightness).SetText("0");
            led.GetOrAddChild(proto::kSpeed).SetInt(0);
            led.GetOrAddChild(proto::kDirection).SetInt(0);
        }
        return;
    }
    // A default key of 0 or more wins over the mode passed in; -1 means that the passed mode is
    // used.
    XmlElem modeElem = OwnS0Mode(row, root, row.defaultModeKey >= 0 ? row.defaultModeKey : mode);
    const int listed = Listed(row.allLedsInProfiles, count);
    for (int i = 0; i < listed; ++i) {
        XmlElem led = modeElem.GetOrAddChildByKey(proto::kLed, IntToString(i).c_str());
        led.GetOrAddChild(proto::kColor).SetInt(0);
        led.GetOrAddChild(proto::kHue).SetText(FloatToWstring(0.0f));
        led.GetOrAddChild(proto::kSaturation).SetText(FloatToWstring(0.0f));
        led.GetOrAddChild(proto::kLightness).SetText(FloatToWstring(0.0f));
        led.GetOrAddChild(proto::kSpeed).SetInt(0);
        led.GetOrAddChild(proto::kDirection).SetInt(0);
    }
}

// Passes 1, 2 and 4, and also 0 and negative numbers; 3 and everything above 4 fail.
bool ChipRunsMode(int mode) { return mode <= 4 && mode != 3; }

bool NamesAChipMode(XmlElem device, int ownMode) {
    const std::vector<S0Mode> modes = UsableS0Modes(device);
    // Only the last scene counts, as its mode is the one that ReadPeripheralDeviceProfile sets.
    // Scenes with modes 7 and then 2 pass; 2 and then 7 pass only when 7 is the own mode. Without
    // a usable scene the answer is true, and reading such an element changes nothing.
    return modes.empty() || ChipRunsMode(modes.back().key) || modes.back().key == ownMode;
}

void ReadPeripheralDeviceProfile(const PeripheralXmlRow& row, LiroController& controller, XmlElem device,
                                 PeripheralProfileSource source) {
    const std::vector<S0Mode> modes = UsableS0Modes(device);
    if (modes.empty()) return;
    // Each scene sets the mode afresh: the last one's is what setting them
    // in turn leaves, and the device is told it once.
    controller.SetMode(modes.back().key);
    const int count = static_cast<int>(controller.GetLedCount());
    const int requested = Listed(row.allLedsRead, count);
    const bool stored = source == PeripheralProfileSource::Stored;
    // A stored profile is read as far as it was written. For a display with 3 LEDs a request
    // covers max 1 LED, and a stored profile max(1, 3) = 3.
    const int listed = stored ? std::max(requested, Listed(row.allLedsInProfiles, count)) : requested;
    // Scenes are applied in order, so where two of them name the same LED the later one wins.
    for (const S0Mode& m : modes) {
        for (int i = 0; i < listed; ++i) {
            LedEntry* entry = controller.GetLedEntry(i);
            // The colour cycle's settings go to the LEDs a request sets;
            // the others were stored with what they kept.
            if (m.key == 4 && i < requested) {
                // Black, speed 0 and direction 0, whatever the led elements of this scene hold;
                // they are not looked at for these LEDs.
                entry->SetColor(0.0f, 1.0f, 0.0f);
                entry->SetSpeed(0);
                entry->SetDirection(0);
                continue;
            }
            // An LED the scene leaves out keeps its settings, those of an
            // earlier scene included.
            XmlElem led = m.mode.FindChildByKey(proto::kLed, IntToString(i).c_str());
            if (!led.IsValid()) continue;
            // Declared anew for each LED, so a child missing from its element reads as 0 and not
            // as the value of the LED before.
            int color = 0, direction = 0, speed = 0;
            float h = 0.0f, s = 0.0f, l = 0.0f;
            LiroController::ReadLedSettings(led, &color, &h, &s, &l, &direction, &speed);
            // The entry's packed colour is computed from the HSL; the color value read above is
            // not passed on.
            entry->SetColor(h, s, l);
            // A speed outside -2 to 2 is dropped by the entry, which then keeps its earlier one,
            // while the colour and the direction still change.
            entry->SetSpeed(speed);
            entry->SetDirection(direction);
        }
    }
}
