// The XML profile protocol: every request, the capability and status
// replies and LastProfile.xml share these names, keys, codes and texts.
//
// Each name comes in a narrow form kX (for XmlElem lookups) and a wide form
// kXW (for the wide readers and the LED entries' keys).
#pragma once
#include <string>
#include <vector>

#include "XmlHelper.h"

#define LIRO_PROTO_TEXT(id, text)            \
    inline constexpr char id[] = text;       \
    inline constexpr wchar_t id##W[] = L"" text;

namespace proto {

// ---------------------------------------------------------------- elements
LIRO_PROTO_TEXT(kRoot, "root")
LIRO_PROTO_TEXT(kHeader, "header")
LIRO_PROTO_TEXT(kVersion, "version")
LIRO_PROTO_TEXT(kFuncId, "funcid")
LIRO_PROTO_TEXT(kDevice, "device")
LIRO_PROTO_TEXT(kConnectedDevice, "connecteddevice")
LIRO_PROTO_TEXT(kInGroupDevice, "ingroupdevice")
LIRO_PROTO_TEXT(kIsEnabled, "isenabled")
LIRO_PROTO_TEXT(kScene, "scene")
LIRO_PROTO_TEXT(kState, "state")
LIRO_PROTO_TEXT(kMode, "mode")
LIRO_PROTO_TEXT(kIsColorSynced, "iscolorsynced")
LIRO_PROTO_TEXT(kLed, "led")
// Per-LED settings.
LIRO_PROTO_TEXT(kColor, "color")
LIRO_PROTO_TEXT(kHue, "hue")
LIRO_PROTO_TEXT(kSaturation, "saturation")
LIRO_PROTO_TEXT(kLightness, "lightness")
LIRO_PROTO_TEXT(kSpeed, "speed")
LIRO_PROTO_TEXT(kDirection, "direction")
// Group effect settings (children of the mode of a Group scene).
LIRO_PROTO_TEXT(kColorType, "color_type")
LIRO_PROTO_TEXT(kCycleStart, "start_end_color_cycle_start")
LIRO_PROTO_TEXT(kCycleRange, "start_end_color_cycle_range")
LIRO_PROTO_TEXT(kCycleEnd, "start_end_color_cycle_end")
LIRO_PROTO_TEXT(kStartToEnd, "start_to_end_or_end_to_start")
LIRO_PROTO_TEXT(kEffectPathOrder, "effect_path_order")
LIRO_PROTO_TEXT(kOrder, "order")
LIRO_PROTO_TEXT(kEffectSpeed, "effect_speed")
LIRO_PROTO_TEXT(kMusicIndex, "music_index")
// Capability elements.
LIRO_PROTO_TEXT(kLedList, "ledlist")
LIRO_PROTO_TEXT(kLedCount, "ledcount")
LIRO_PROTO_TEXT(kLocation, "location")
LIRO_PROTO_TEXT(kLocationName, "locationname")
LIRO_PROTO_TEXT(kType, "type")
LIRO_PROTO_TEXT(kEcModeList, "ecmodelist")
LIRO_PROTO_TEXT(kName, "name")
LIRO_PROTO_TEXT(kCanSetColor, "cansetcolor")
LIRO_PROTO_TEXT(kCanSetSpeed, "cansetspeed")
LIRO_PROTO_TEXT(kCanSetDirection, "cansetdirection")
// Device alignment (funcid 7) and reset (funcid 5 and 8).
LIRO_PROTO_TEXT(kDeviceList, "devicelist")
LIRO_PROTO_TEXT(kInGroup, "ingroup")
LIRO_PROTO_TEXT(kResetAll, "resetall")
// Colour order of the LED-strip headers; "srtip_led" is spelt so.
LIRO_PROTO_TEXT(kStripRgbAdjust, "strip_rgb_adjust")
LIRO_PROTO_TEXT(kStripLed, "srtip_led")

// ------------------------------------------------------------------- texts
LIRO_PROTO_TEXT(kHeaderText, "BRENLO_LIRO")
LIRO_PROTO_TEXT(kNotApplicable, "na")
LIRO_PROTO_TEXT(kStateS0, "S0")
LIRO_PROTO_TEXT(kStateNonS0, "Non-S0")
LIRO_PROTO_TEXT(kColorTypePlain, "Plain")
LIRO_PROTO_TEXT(kColorTypeGradient, "Gradient")
LIRO_PROTO_TEXT(kColorTypeCycle, "Cycle")
// Versions the desktop program writes (never checked by the service).
LIRO_PROTO_TEXT(kVersion10, "1.0")
LIRO_PROTO_TEXT(kVersion11, "1.1")
LIRO_PROTO_TEXT(kVersion20, "2.0")
// Keys of the order entries under srtip_led.
LIRO_PROTO_TEXT(kChannelR, "R")
LIRO_PROTO_TEXT(kChannelB, "B")
LIRO_PROTO_TEXT(kChannelG, "G")

// ------------------------------------------------------------- device keys
LIRO_PROTO_TEXT(kKeyMainboardMaster, "Mainboard_Master")
LIRO_PROTO_TEXT(kKeyMainboardSlave, "Mainboard_Slave")
LIRO_PROTO_TEXT(kKeyVga, "Vga")
LIRO_PROTO_TEXT(kKeyKeyboard, "Keyboard")
LIRO_PROTO_TEXT(kKeyMouse, "Mouse")
LIRO_PROTO_TEXT(kKeyGSkillDram, "GSkillDram")
LIRO_PROTO_TEXT(kKeyMicrophone, "KyvAudioDevices_Microphone")
LIRO_PROTO_TEXT(kKeyDisplay, "KyvDisplay")
LIRO_PROTO_TEXT(kKeyGroup, "Group")
LIRO_PROTO_TEXT(kKeyMainboard, "Mainboard")
LIRO_PROTO_TEXT(kKeyHeadset, "KyvAudioDevices_Headset")

// ------------------------------------------------------------------ funcid
enum FuncId : int {
    kFuncNone = 0,            // default profile, and the service's own writes
    kFuncLedSwitch = 1,
    kFuncCapability = 2,      // the capability reply
    kFuncApplyProfile = 4,
    kFuncResetAll = 5,
    kFuncAlignment = 7,
    kFuncRedetect = 8,
    kFuncBlankOut = 9,
    kFuncEndBlankOut = 10,
    kFuncStripHue = 11,
    kFuncStripRgbOrder = 12,
};

// Colour types of the Group effect, in their numeric order.
enum ColorType : int { kColorPlain = 0, kColorGradient = 1, kColorCycle = 2 };

// ------------------------------------------------------------ device kinds
// Kinds 0..7 in controller-set order. The code is the text written in
// connecteddevice and ingroupdevice and the number of the sync-group
// operations; it skips 6 (the microphone is 7, the monitor 8).
enum DeviceKind : int {
    kKindMainboardMaster = 0,
    kKindMainboardSlave = 1,
    kKindVga = 2,
    kKindKeyboard = 3,
    kKindMouse = 4,
    kKindGSkillDram = 5,
    kKindMicrophone = 6,
    kKindDisplay = 7,
};
inline constexpr int kDeviceKindCount = 8;

struct DeviceKindInfo {
    const char* key;
    const wchar_t* keyW;
    int code;
};

inline constexpr DeviceKindInfo kDeviceKinds[kDeviceKindCount] = {
    {kKeyMainboardMaster, kKeyMainboardMasterW, 0},
    {kKeyMainboardSlave, kKeyMainboardSlaveW, 1},
    {kKeyVga, kKeyVgaW, 2},
    {kKeyKeyboard, kKeyKeyboardW, 3},
    {kKeyMouse, kKeyMouseW, 4},
    {kKeyGSkillDram, kKeyGSkillDramW, 5},
    {kKeyMicrophone, kKeyMicrophoneW, 7},
    {kKeyDisplay, kKeyDisplayW, 8},
};

// The kind whose key equals the text exactly (case matters); -1 otherwise.
int DeviceKindFromKey(const std::wstring& key);
// The kind whose code is given; -1 otherwise.
int DeviceKindFromCode(int code);
// Key and code of a kind; null and -1 outside 0..7.
const wchar_t* DeviceKeyOfKind(int kind);
int DeviceCodeOfKind(int kind);

// Keys of the effect path (effect_path_order) and of the alignment list
// (funcid 7), in this order.
inline constexpr int kPathDeviceCount = 7;
inline constexpr const wchar_t* kPathDeviceKeys[kPathDeviceCount] = {
    kKeyMainboardW, kKeyVgaW, kKeyKeyboardW, kKeyMouseW, kKeyGSkillDramW, kKeyMicrophoneW, kKeyDisplayW,
};

// The ranks of the sync path: one per device kind (0..7).
inline constexpr int kPathRanks = 8;
// Brings the path positions of a request into the ranks, as the sync path
// reads them: every position on the path (all but -1) is lowered together
// by the smallest of them when that lies above 0, gaps and equal values
// kept; a position still outside 0..kPathRanks-1 then becomes the device's
// own place, `ownPlaces[i]`, and all are lowered once more so that the
// smallest is 0: a fitted order is fitted to itself. No arithmetic
// overflows, whatever the values.
void FitPathOrder(int* positions, const int* ownPlaces, int count);

// ------------------------------------------------------------- documents
// The common head: header, (version,) funcid. The capability reply has no
// version; pass nullptr for it.
void WriteProfileHead(XmlElem root, const wchar_t* version, int funcid);
// The request kind: the first funcid child of root read as an integer
// (base detection). False when there is none or it has no text.
bool ReadFuncId(XmlElem root, int& funcid);
// The keys of all children of root with that name, in document order
// (connecteddevice, ingroupdevice); the texts are not read.
std::vector<std::wstring> ReadDeviceKeys(XmlElem root, const char* elementName);

}  // namespace proto

#undef LIRO_PROTO_TEXT
