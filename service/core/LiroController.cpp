/*
 * Keeps the last settings of each LED and passes every change on to the controller that owns it. A
 * setter of LedEntry stores the value first and then calls the owner with the entry's local index,
 * while the direct setters only forward. The controller base owns the entries and numbers them in
 * Create, which therefore has to run before an entry is used.
 */
#include "LiroController.h"

#include <algorithm>

namespace {

uint32_t Pack(uint8_t r, uint8_t g, uint8_t b) {
    // Red is the lowest byte: (255, 128, 0) becomes 0x0080FF.
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}

// The entry's colour, as given and packed.
void StoreHsl(LedEntry& entry, float h, float s, float l) {
    entry.hue = h;
    entry.saturation = s;
    entry.lightness = l;
    uint8_t r, g, b;
    HslToRgb(h, s, l, r, g, b);
    // The packed colour is derived here from the same HSL, so the two forms in the entry agree.
    entry.rgb = Pack(r, g, b);
}

}  // namespace

// --------------------------------------------------------------- LedEntry

LedEntry::LedEntry(LiroController* ownerController, int index) : owner(ownerController), globalIndex(index) {}

void LedEntry::SetDevice(const std::wstring& deviceKey) {
    // The first known key settles the kind and later calls change nothing. After an unknown key no
    // flag is set, so a later call can still replace it.
    if (std::count(kindFlags.begin(), kindFlags.end(), true) == 1) return;
    const int kind = proto::DeviceKindFromKey(deviceKey);
    if (kind >= 0) kindFlags[static_cast<size_t>(kind)] = true;
    key = deviceKey;
}

bool LedEntry::IsOfDevice(const std::wstring& deviceKey) const {
    const int kind = proto::DeviceKindFromKey(deviceKey);
    // An unknown key gives false even when it equals the stored key, because only flags are
    // compared.
    return kind >= 0 && kindFlags[static_cast<size_t>(kind)];
}

void LedEntry::Apply() {
    if (!owner) return;
    if (colorSynced) {
        owner->ApplySingleColor();
    } else {
        owner->Apply();
    }
}

uint32_t LedEntry::GetColor(float* h, float* s, float* l) const {
    if (h) *h = hue;
    if (s) *s = saturation;
    if (l) *l = lightness;
    return rgb;
}

void LedEntry::SetColor(float h, float s, float l) {
    StoreHsl(*this, h, s, l);
    if (owner) owner->SetEffectColor(localIndex, h, s, l);
}

void LedEntry::SetColorKeepMode(float h, float s, float l) {
    StoreHsl(*this, h, s, l);
    if (owner) owner->SetEffectColorKeepMode(localIndex, h, s, l);
}

void LedEntry::SetDirectColor(float h, float s, float l) {
    if (!owner) return;
    // The owner adjusts the colour before it is packed; SetDirectRgb skips that step. GetColor
    // goes on returning the stored effect colour after either.
    const HslColor adjusted = owner->AdjustColor(h, s, l);
    uint8_t r, g, b;
    HslToRgb(adjusted.hue, adjusted.saturation, adjusted.lightness, r, g, b);
    owner->SetDirectColor(localIndex, Pack(r, g, b));
}

void LedEntry::SetDirectRgb(uint32_t packed) {
    if (owner) owner->SetDirectColor(localIndex, packed);
}

void LedEntry::SetSpeed(int value) {
    // A value such as 3 reaches neither the entry nor the owner, so the earlier speed stays in
    // both.
    if (value < -2 || value > 2) return;
    speed = value;
    if (owner) owner->SetSpeed(localIndex, value);
}

void LedEntry::SetDirection(int value) {
    direction = value;
    if (owner) owner->SetDirection(localIndex, value);
}

void LedEntry::SetMode(int mode) {
    if (owner) owner->SetMode(mode);
}

void LedEntry::EnterDirectMode() {
    if (owner) owner->EnterDirectMode();
}

void LedEntry::GetCurrentColor(uint32_t* r, uint32_t* g, uint32_t* b) {
    // Without an owner the outputs stay untouched, so the caller has to set them beforehand.
    if (owner) owner->GetCurrentColor(r, g, b);
}

// --------------------------------------------------------- LiroController

LiroController::LiroController() = default;

// The entries are owned by the list; they go with it.
LiroController::~LiroController() = default;

unsigned LiroController::GetLedCount() { return static_cast<unsigned>(leds.size()); }

void LiroController::Create() {
    LedCapability record;
    // A call to a pure virtual, which is why this is a separate step and not part of the
    // constructor: the derived part must exist first.
    Initialize(leds, record);
    for (size_t i = 0; i < leds.size(); ++i) {
        // Forwarded calls name the LED by this index; it is -1 until here.
        if (leds[i]) leds[i]->localIndex = static_cast<int>(i);
    }
    capability = record;
}

LedEntry* LiroController::GetLedEntry(int i) {
    if (i < 0 || static_cast<size_t>(i) >= leds.size()) return nullptr;
    // The list keeps ownership, so the pointer is good only while the controller lives.
    return leds[static_cast<size_t>(i)].get();
}

const LedEntry* LiroController::GetLedEntry(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= leds.size()) return nullptr;
    return leds[static_cast<size_t>(i)].get();
}

void LiroController::ReadLedSettings(XmlElem led, int* color, float* hue, float* saturation, float* lightness,
                                     int* direction, int* speed) {
    // A null pointer skips its field. A missing integer leaves the caller's value, so callers set
    // a default first.
    if (color) ReadIntElement(led, proto::kColorW, *color);
    if (hue) ReadFloatElement(led, proto::kHueW, *hue, 0);
    if (saturation) ReadFloatElement(led, proto::kSaturationW, *saturation, 0);
    if (lightness) ReadFloatElement(led, proto::kLightnessW, *lightness, 0);
    if (direction) ReadIntElement(led, proto::kDirectionW, *direction);
    if (speed) ReadIntElement(led, proto::kSpeedW, *speed);
}
