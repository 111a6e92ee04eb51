/*
 * Answers what an effect mode id is called and which of colour, speed and direction can be set for
 * it, and writes those answers as mode elements. Two tables serve different callers: the effect
 * objects read the locked, growing EffectTable, while GetModeInfo reads the constant kDeviceModes.
 * A third list turns LED location codes into display names.
 */
#include "EffectTable.h"

#include <map>
#include <mutex>

#include "ProfileProtocol.h"

namespace {

// The mutex guards the rows because a lookup of a missing id inserts one. Ids are sparse, hence a
// map and not an array.
struct EffectTable {
    std::mutex mutex;
    std::map<int, EffectInfo> rows{
        {0, {L"NULL", false, false, false}},
        {1, {L"Static", true, false, false}},
        {2, {L"Breathing", true, false, false}},
        {3, {L"Strobing", true, false, false}},
        {4, {L"Color cycle", false, false, false}},
        {5, {L"Rainbow", false, true, false}},
        {6, {L"Breath rainbow", false, true, false}},
        {7, {L"Rainbow Comet", true, true, true}},
        {8, {L"Comet", true, true, true}},
        {9, {L"Moving-Flash", false, false, false}},
        {10, {L"Flash and Dash", true, true, true}},
        {11, {L"Wave", false, true, false}},
        {12, {L"Glowing Yoyo", false, true, false}},
        {13, {L"Starry-Night", false, true, false}},
        {17, {L"Strobing", true, false, false}},
        {18, {L"Temperature", false, false, false}},
        {19, {L"Music", false, false, false}},
        {101, {L"Off", false, false, false}},
    };
};

EffectTable& Table() {
    static EffectTable table;
    return table;
}

struct ModeRow {
    int mode;
    const char* name;
    bool color, speed, direction;
};

// The flags differ from the effect table's for the same id: mode 8 can take a colour there but not
// here, and mode 9 can take speed and direction here but not there. A change to one table does not
// reach the other.
const ModeRow kDeviceModes[] = {
    {2, "Breathing", true, false, false},
    {3, "Strobing", true, false, false},
    {4, "Color cycle", false, false, false},
    {5, "Rainbow", false, true, false},
    {6, "Breath rainbow", false, true, false},
    {7, "Comet", false, true, true},
    {8, "Comet", false, true, true},
    {9, "Moving-Flash", false, true, true},
    {10, "Flash and Dash", false, true, true},
    {11, "Wave", false, true, false},
    {12, "Glowing Yoyo", false, true, false},
    {13, "Staring-Night", false, true, false},
    {101, "Off", false, false, false},
};

const char* const kLocationNames[] = {
    "CPU",         "VRM",         "Center",     "PCH",       "Audio",  "Back IO", "LED\nstrip-1",     "LED\nstrip-2",
    "Back\nPlate", "IO\nCover",   "Memory",     "PCIE",      "AREA",   "PCB\nSurround", "DIMM.2", "Light\nBar",
};

}  // namespace

// The reference outlives the lock. That holds because map nodes stay in place when others are
// inserted, and no row is erased or altered here. An insertion also changes what GetEffectName
// gives for the id: empty before, "Unknown" after.
const EffectInfo& FindEffectInfo(int mode) {
    EffectTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.rows.find(mode);
    if (it == t.rows.end()) it = t.rows.emplace(mode, EffectInfo{L"Unknown", false, false, false}).first;
    return it->second;
}

std::wstring GetEffectName(int mode) {
    EffectTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.rows.find(mode);
    return it == t.rows.end() ? std::wstring() : it->second.name;
}

// Each output pointer may be null. The outputs are filled for a missing id too, so a caller may
// ignore the result and still have defined values.
bool GetModeInfo(int mode, std::string* name, int* canSetColor, int* canSetSpeed, int* canSetDirection) {
    const ModeRow* row = nullptr;
    for (const ModeRow& r : kDeviceModes) {
        if (r.mode == mode) row = &r;
    }
    if (name) *name = row ? row->name : "default";
    if (canSetColor) *canSetColor = row && row->color ? 1 : 0;
    if (canSetSpeed) *canSetSpeed = row && row->speed ? 1 : 0;
    if (canSetDirection) *canSetDirection = row && row->direction ? 1 : 0;
    return row != nullptr;
}

// The code is the array index, so the order of the names is fixed: 0 gives "CPU", 15 the light
// bar, and 16 or -1 falls through to "Logo".
std::string GetLocationName(int code) {
    if (code >= 0 && code < static_cast<int>(std::size(kLocationNames))) return kLocationNames[code];
    return "Logo";
}

void WriteEcMode(XmlElem ecmodelist, int id, const std::string& name, int canSetColor, int canSetSpeed,
                 int canSetDirection) {
    // An element that already has this id is reused, so writing the same mode twice updates it and
    // adds no second one.
    XmlElem mode = ecmodelist.GetOrAddChildByKey(proto::kMode, IntToString(id).c_str());
    mode.GetOrAddChild(proto::kName).SetText(name);
    mode.GetOrAddChild(proto::kCanSetColor).SetInt(canSetColor);
    mode.GetOrAddChild(proto::kCanSetSpeed).SetInt(canSetSpeed);
    mode.GetOrAddChild(proto::kCanSetDirection).SetInt(canSetDirection);
}

void LiroCommonEffect::WriteModeXml(XmlElem ecmodelist) const {
    XmlElem mode = ecmodelist.GetOrAddChildByKey(proto::kMode, IntToString(m_mode).c_str());
    mode.GetOrAddChild(proto::kName).SetText(GetEffectName(m_mode));
    WriteFlagsXml(m_mode, mode);
}

// Virtual, so a derived effect can write other flags while WriteModeXml keeps writing the key and
// the name.
void LiroCommonEffect::WriteFlagsXml(int mode, XmlElem modeElem) const {
    const EffectInfo& info = FindEffectInfo(mode);
    modeElem.GetOrAddChild(proto::kCanSetColor).SetInt(info.canSetColor ? 1 : 0);
    modeElem.GetOrAddChild(proto::kCanSetSpeed).SetInt(info.canSetSpeed ? 1 : 0);
    modeElem.GetOrAddChild(proto::kCanSetDirection).SetInt(info.canSetDirection ? 1 : 0);
}
