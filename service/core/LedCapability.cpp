/*
 * Turns capability records into the device, ledlist and mode-list elements of the capability
 * reply. The master and Group writers create their device element and key its LEDs from 0. The
 * append writers only look that element up and continue its list, so a writer that creates the
 * list has to run before them. Both paths fill a led element through WriteLedFields, and effects
 * are written only by the creating writers.
 */
#include "LedCapability.h"

#include <algorithm>

#include "EffectTable.h"
#include "ProfileProtocol.h"

namespace {

const int kGroupDefaultModes[] = {1, 2, 4, 5, 8, 10, 11, 12, 13, 17, 18, 19};
const int kDeviceDefaultModes[] = {1, 2, 3, 4, 5, 8, 10, 11, 12, 13, 101};

void WriteEffects(XmlElem device, const std::vector<std::shared_ptr<LiroEffect>>& effects) {
    XmlElem list = device.GetOrAddChild(proto::kEcModeList);
    for (const auto& effect : effects) {
        // Empty slots are skipped; the other effects write themselves in vector order, so that
        // order is the order of the reply.
        if (effect) effect->WriteModeXml(list);
    }
}

// The code of LED i; a record with fewer codes than LEDs names the rest as
// unknown locations rather than reading past its list.
int CodeAt(const std::vector<int>& codes, int i) {
    return (i >= 0 && static_cast<size_t>(i) < codes.size()) ? codes[static_cast<size_t>(i)] : -1;
}

// location, locationname and type of position i of a record. With the
// suffix, a code that occurs more than once is numbered by occurrence.
void WriteLedFields(XmlElem led, const std::vector<int>& codes, int i, bool suffix) {
    // A position without a code gets -1, which is still written as its location.
    const int code = CodeAt(codes, i);
    XmlElem location = led.GetOrAddChild(proto::kLocation);
    XmlElem name = led.GetOrAddChild(proto::kLocationName);
    XmlElem type = led.GetOrAddChild(proto::kType);
    location.SetInt(code);
    std::string text = GetLocationName(code);
    // With codes {6, 7, 7}, LED 0 keeps its plain name, while LEDs 1 and 2 end in "-1" and "-2".
    if (suffix && std::count(codes.begin(), codes.end(), code) > 1) {
        // The index may lie past the code list, so the counted range is cut to the list's end.
        const size_t end = std::min(codes.size(), static_cast<size_t>(i));
        const auto before = std::count(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(end), code);
        text += "-" + IntToString(static_cast<int>(before) + 1);
    }
    name.SetText(text);
    type.SetInt((code == 6 || code == 7) ? 1 : 0);
}

// Adds this record's LEDs after those already in the device's ledlist.
void AppendLeds(const LedCapability& record, XmlElem root, const char* deviceKey, bool suffix) {
    XmlElem list = root.FindChildByKey(proto::kDevice, deviceKey).FindChild(proto::kLedList);
    XmlElem count = list.FindChild(proto::kLedCount);
    int total = 0;
    count.GetInt(total);
    // The count grows by the whole record, apart from the keys below, because WriteGroupCapability
    // sets a count without listing any LED.
    count.SetInt(total + record.ledCount);
    // The first free key, found by probing from 0: with keys 0 to 2 present, a record of two LEDs
    // gets 3 and 4.
    int first = 0;
    while (list.FindChildByKey(proto::kLed, IntToString(first).c_str()).IsValid()) ++first;
    for (int i = 0; i < record.ledCount; ++i) {
        XmlElem led = list.GetOrAddChildByKey(proto::kLed, IntToString(first + i).c_str());
        // The code is looked up by the record's own index i, not by the key, and occurrences are
        // numbered within this record alone.
        WriteLedFields(led, record.locationIds, i, suffix);
    }
}

}  // namespace

void LedCapability::MakeDefaultGroup(LedCapability& record) {
    record.groupEffects.clear();
    for (int mode : kGroupDefaultModes) record.groupEffects.push_back(std::make_shared<LiroMbCommonEffect>(mode));
    record.deviceEffects.clear();
    for (int mode : kDeviceDefaultModes) record.deviceEffects.push_back(std::make_shared<LiroMbCommonEffect>(mode));
    // The LED count and the code list are emptied together, so that they keep matching.
    record.stateIds = {0, 1};
    record.locationIds.clear();
    record.ledCount = 0;
    record.flag1 = true;
    record.flag2 = true;
}

void LedCapability::WriteGroupCapability(XmlElem root) const {
    XmlElem device = root.GetOrAddChildByKey(proto::kDevice, proto::kKeyGroup);
    // Even a count of 0 is written, which gives later appends the list and the count they look up.
    device.GetOrAddChild(proto::kLedList).GetOrAddChild(proto::kLedCount).SetInt(ledCount);
    WriteEffects(device, groupEffects);
}

void LedCapability::WriteLed(XmlElem ledlist, int i) const {
    XmlElem led = ledlist.GetOrAddChildByKey(proto::kLed, IntToString(i).c_str());
    WriteLedFields(led, locationIds, i, true);
}

void LedCapability::WriteGroupLedList(XmlElem device) const {
    XmlElem list = device.GetOrAddChild(proto::kLedList);
    list.GetOrAddChild(proto::kLedCount).SetInt(ledCount);
    for (int i = 0; i < ledCount; ++i) WriteLed(list, i);
    WriteEffects(device, groupEffects);
}

void LedCapability::WriteLedList(XmlElem device) const {
    XmlElem list = device.GetOrAddChild(proto::kLedList);
    list.GetOrAddChild(proto::kLedCount).SetInt(ledCount);
    for (int i = 0; i < ledCount; ++i) WriteLed(list, i);
    WriteEffects(device, deviceEffects);
}

void LedCapability::WriteMasterDevice(XmlElem root) const {
    WriteLedList(root.GetOrAddChildByKey(proto::kDevice, proto::kKeyMainboard));
}

void LedCapability::WriteMasterGroup(XmlElem root) const {
    WriteGroupLedList(root.GetOrAddChildByKey(proto::kDevice, proto::kKeyGroup));
}

void LedCapability::AppendSlaveGroup(XmlElem root) const { AppendLeds(*this, root, proto::kKeyGroup, true); }

void LedCapability::AppendSlaveDevice(XmlElem root) const { AppendLeds(*this, root, proto::kKeyMainboard, false); }
