#include "ProfileProtocol.h"

#include <algorithm>

namespace proto {

int DeviceKindFromKey(const std::wstring& key) {
    for (int kind = 0; kind < kDeviceKindCount; ++kind) {
        if (key == kDeviceKinds[kind].keyW) return kind;
    }
    return -1;
}

int DeviceKindFromCode(int code) {
    for (int kind = 0; kind < kDeviceKindCount; ++kind) {
        if (kDeviceKinds[kind].code == code) return kind;
    }
    return -1;
}

const wchar_t* DeviceKeyOfKind(int kind) {
    return (kind >= 0 && kind < kDeviceKindCount) ? kDeviceKinds[kind].keyW : nullptr;
}

int DeviceCodeOfKind(int kind) { return (kind >= 0 && kind < kDeviceKindCount) ? kDeviceKinds[kind].code : -1; }

namespace {

// The smallest position on the path (0 when none is).
int LowestOnPath(const int* positions, int count) {
    int lowest = 0;
    bool any = false;
    for (int i = 0; i < count; ++i) {
        if (positions[i] == -1) continue;
        lowest = any ? std::min(lowest, positions[i]) : positions[i];
        any = true;
    }
    return lowest;
}

void LowerBy(int* positions, int count, int lowest) {
    // v >= lowest > 0 here: the difference fits.
    if (lowest > 0)
        for (int i = 0; i < count; ++i)
            if (positions[i] != -1) positions[i] -= lowest;
}

}  // namespace

void FitPathOrder(int* positions, const int* ownPlaces, int count) {
    LowerBy(positions, count, LowestOnPath(positions, count));
    for (int i = 0; i < count; ++i) {
        int& v = positions[i];
        if (v != -1 && (v < 0 || v >= kPathRanks)) v = ownPlaces[i];
    }
    // Own places may leave the smallest above 0 again: lowered once more,
    // a fitted order fits to itself, so that what is stored reads back
    // as it was.
    LowerBy(positions, count, LowestOnPath(positions, count));
}

void WriteProfileHead(XmlElem root, const wchar_t* version, int funcid) {
    root.GetOrAddChild(kHeader).SetText(kHeaderText);
    if (version) root.GetOrAddChild(kVersion).SetText(version);
    root.GetOrAddChild(kFuncId).SetInt(funcid);
}

bool ReadFuncId(XmlElem root, int& funcid) { return root.FindChild(kFuncId).GetInt(funcid); }

std::vector<std::wstring> ReadDeviceKeys(XmlElem root, const char* elementName) {
    std::vector<std::wstring> keys;
    for (XmlElem e = root.FindChild(elementName); e.IsValid(); e = e.NextSibling(elementName)) {
        std::wstring key;
        e.GetKey(key);
        keys.push_back(key);
    }
    return keys;
}

}  // namespace proto
