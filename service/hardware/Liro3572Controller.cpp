#include "Liro3572Controller.h"

#include <algorithm>
#include <utility>

#include "AmdSbSmbus.h"
#include "ColorConversion.h"
#include "EffectTable.h"
#include "LastProfileFile.h"
#include "NCTSmbus.h"
#include "QeIo.h"
#include "clock/Clock.h"
#include "log/Log.h"

namespace {

constexpr int kMaxLeds = 5;

// Registers of the chip.
constexpr uint8_t kRegDirect = 0x00;
constexpr uint8_t kRegEffectColor = 0x10;
constexpr uint8_t kRegFlag = 0x20;
constexpr uint8_t kRegMode = 0x21;
constexpr uint8_t kRegSpeed = 0x22;
constexpr uint8_t kRegDirection = 0x23;
constexpr uint8_t kRegLedSwitch = 0x24;
constexpr uint8_t kRegNonS0Mode = 0x25;
constexpr uint8_t kRegNonS0Speed = 0x26;
constexpr uint8_t kRegNonS0Direction = 0x27;
constexpr uint8_t kRegCommand = 0xA0;
constexpr uint8_t kRegSlaveAddress = 0xAA;
constexpr uint8_t kRegNonS0Color = 0xB0;
constexpr uint8_t kRegVersion = 0xC0;
constexpr uint8_t kRegLedCount = 0xC1;
constexpr uint8_t kRegEffectMask = 0xD0;
constexpr uint8_t kRegLocation = 0xE0;
constexpr uint8_t kRegEffectRestart = 0xF1;
constexpr uint8_t kRegSetFrame = 0xF2;
constexpr uint8_t kRegFrame = 0xF3;

constexpr uint8_t kCmdApply = 1;
constexpr uint8_t kCmdDefault = 2;
constexpr uint8_t kCmdSave = 0xAA;
constexpr uint32_t kCommandPauseMs = 50;
// The chipset host that reaches the board's chips on AMD machines.
constexpr uint16_t kAmdBoardSmbusBase = 0x0B20;

// A count the register map has room for; anything else is no usable chip.
bool UsableCount(uint32_t n) { return n >= 1 && n <= kMaxLeds; }

bool IsPermutation(const std::vector<int>& order) {
    if (order.size() != 3) return false;
    bool seen[3] = {};
    for (int v : order) {
        if (v < 0 || v > 2 || seen[v]) return false;
        seen[v] = true;
    }
    return true;
}

// Position of a chip byte (R, B, G order) inside an R, G, B buffer: the
// buffers go to the chip as bytes 0, 2, 1.
constexpr int kRgbSlotOfChipByte[3] = {0, 2, 1};

// Comes with every frame of a software effect: a debug line, whole.
void LogElapsed(const char* what, uint32_t start) {
    plat::LogDebugPrintf("%s%d\n", what, static_cast<int>(plat::GetClock().TickMs() - start));
}

EcHostFactory& HostFactory() {
    static EcHostFactory factory;
    return factory;
}

BiosItemDatabase* g_biosItems = nullptr;

BiosItemDatabase& BiosItems() { return g_biosItems ? *g_biosItems : BiosItemDatabase::Instance(); }

}  // namespace

Liro3572Controller::Liro3572Controller(std::unique_ptr<Ec3572> chip) : m_chip(std::move(chip)), m_master(true) {}

Liro3572Controller::Liro3572Controller(std::unique_ptr<Ec3572> chip, std::unique_ptr<Ec3572> masterChip)
    : m_chip(std::move(chip)), m_master(false), m_masterChip(std::move(masterChip)) {}

Liro3572Controller::~Liro3572Controller() = default;

const LedSetting* Liro3572Controller::GetS0Setting(int led) const {
    return ValidLed(led) ? &m_s0Settings[led] : nullptr;
}

const LedSetting* Liro3572Controller::GetNonS0Setting(int led) const {
    return ValidLed(led) ? &m_nonS0Settings[led] : nullptr;
}

// --- creation ---------------------------------------------------------------------
void Liro3572Controller::ReadVersionAndCount(uint32_t* version, uint32_t* count) {
    uint16_t word = 0;
    if (!m_chip->ReadRegisterWord(kRegVersion, &word)) word = 0;
    *version = word >> 8;
    *count = word & 0xFF;
}

void Liro3572Controller::CreateLeds(std::vector<std::unique_ptr<LedEntry>>& list, int count) {
    list.clear();
    for (int i = 0; i < count; ++i) list.push_back(std::make_unique<LedEntry>(this, -1));
}

void Liro3572Controller::BuildEffectList(LedCapability& cap) {
    uint32_t version = 0, count = 0;
    ReadVersionAndCount(&version, &count);
    if (!UsableCount(count)) count = 0;
    uint16_t mask = 0;
    if (!m_chip->ReadRegisterWord(kRegEffectMask, &mask)) mask = 0;

    auto effect = [](int id) { return std::make_shared<LiroMbCommonEffect>(id); };
    cap.groupEffects.clear();
    cap.deviceEffects.clear();
    cap.groupEffects.push_back(effect(1));
    for (int k = 0; k < 16; ++k)
        if (mask & (1u << k)) cap.groupEffects.push_back(effect(k == 1 ? 17 : k + 2));
    cap.groupEffects.push_back(effect(18));
    cap.groupEffects.push_back(effect(19));
    cap.deviceEffects.push_back(effect(1));
    for (int k = 0; k < 16; ++k)
        if (mask & (1u << k)) cap.deviceEffects.push_back(effect(k + 2));
    cap.deviceEffects.push_back(effect(101));

    cap.stateIds = {0, 1};
    cap.locationIds.clear();
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t code = 0;
        if (!m_chip->ReadRegister(static_cast<uint8_t>(kRegLocation + i), &code)) code = 0;
        cap.locationIds.push_back(code);
    }
    cap.ledCount = static_cast<int>(count);
    cap.flag1 = true;
    cap.flag2 = true;
}

void Liro3572Controller::Initialize(std::vector<std::unique_ptr<LedEntry>>& list, LedCapability& cap) {
    uint32_t version = 0, count = 0;
    ReadVersionAndCount(&version, &count);
    // The register map has room for five LEDs; a chip that claims more
    // would have its own mode and flag registers overwritten.
    const int n = UsableCount(count) ? static_cast<int>(count) : 0;
    CreateLeds(list, n);
    BuildEffectList(cap);

    m_direct.assign(3 * n, 0);
    m_effect.assign(3 * n, 0);
    m_nonS0Color.assign(3 * n, 0);
    if (n > 0) {
        std::vector<uint8_t> bytes;
        auto store = [&](uint8_t reg, std::vector<uint8_t>& buffer) {
            if (!m_chip->ReadRegisters(reg, bytes, 3 * n)) return;
            for (int i = 0; i < n; ++i) {
                buffer[3 * i] = bytes[3 * i];
                buffer[3 * i + 1] = bytes[3 * i + 2];
                buffer[3 * i + 2] = bytes[3 * i + 1];
            }
        };
        store(kRegEffectColor, m_effect);
        store(kRegNonS0Color, m_nonS0Color);
    }
    m_effectSent = m_effect;

    // Sized before the stored header order is read, so that it knows n.
    m_s0Settings.assign(n, LedSetting{});
    m_nonS0Settings.assign(n, LedSetting{});
    ResetOrder();
    if (m_master) {
        XmlDoc doc;
        if (LastProfileFile::Instance()->Load(doc)) {
            XmlElem adjust = doc.GetRoot().FindChild(proto::kStripRgbAdjust);
            for (XmlElem s = adjust.FindChild(proto::kStripLed); s.IsValid(); s = s.NextSibling(proto::kStripLed)) {
                std::wstring key;
                s.GetKey(key);
                wchar_t* end = nullptr;
                const long i = std::wcstol(key.c_str(), &end, 10);
                if (key.empty() || *end != L'\0' || i < 0 || i >= n) continue;
                std::vector<int> order = {0, 1, 2};
                const char* channels[3] = {proto::kChannelR, proto::kChannelB, proto::kChannelG};
                for (int c = 0; c < 3; ++c) s.FindChildByKey(proto::kOrder, channels[c]).GetInt(order[c]);
                SetOrder(static_cast<int>(i), order);
            }
        }
    }

    auto readOne = [this](uint8_t reg, std::vector<int>& list1) {
        uint8_t v = 0;
        if (!m_chip->ReadRegister(reg, &v)) v = 0;
        list1.assign(1, v);
    };
    readOne(kRegSpeed, m_speed);
    readOne(kRegNonS0Speed, m_nonS0Speed);
    readOne(kRegDirection, m_direction);
    readOne(kRegNonS0Direction, m_nonS0Direction);

    // The records start as what the chip holds: a restore whose power-off
    // mode leaves the colours alone (colour cycle) and the headers, which no
    // profile sets, keep reporting the chip's settings.
    // The effect colour is read back through the strip order that placed
    // it; the power-off colour is placed without one.
    // Speed and direction were written as the low byte of a signed value.
    auto record = [](uint8_t r, uint8_t g, uint8_t b, int speed, int direction) {
        LedSetting s;
        s.rgb = r | g << 8 | uint32_t(b) << 16;
        RgbToHslPacked(s.rgb, s.hue, s.saturation, s.lightness);
        s.speed = static_cast<int8_t>(speed);
        s.direction = static_cast<int8_t>(direction);
        return s;
    };
    for (int i = 0; i < n; ++i) {
        const uint8_t* e = &m_effect[3 * i];
        const int* o = &m_stripOrder[3 * i];
        m_s0Settings[i] = record(e[kRgbSlotOfChipByte[o[0]]], e[kRgbSlotOfChipByte[o[2]]], e[kRgbSlotOfChipByte[o[1]]],
                                 m_speed[0], m_direction[0]);
        const uint8_t* p = &m_nonS0Color[3 * i];
        m_nonS0Settings[i] = record(p[0], p[1], p[2], m_nonS0Speed[0], m_nonS0Direction[0]);
    }

    m_directChanged = m_effectChanged = m_speedChanged = m_directionChanged = false;
    m_nonS0ColorChanged = m_nonS0SpeedChanged = m_nonS0DirectionChanged = false;
}

void Liro3572Controller::SetMaster(bool master) {
    m_master = master;
    for (auto& e : leds) e->SetDevice(master ? proto::kKeyMainboardMasterW : proto::kKeyMainboardSlaveW);
}

void Liro3572Controller::SetLedIndexOffset(int count) { m_ledKeyOffset = m_master ? 0 : count; }

// --- strip colour order ----------------------------------------------------------------
void Liro3572Controller::ResetOrder() {
    m_stripOrder.resize(3 * Count());
    for (int i = 0; i < Count(); ++i) SetOrder(i, {0, 1, 2});
}

// Only a permutation of 0, 1, 2 is an order; anything else (from a request
// or from the file) would index outside the LED's bytes.
void Liro3572Controller::SetOrder(int led, const std::vector<int>& order) {
    if (!ValidLed(led)) return;
    const std::vector<int> used = IsPermutation(order) ? order : std::vector<int>{0, 1, 2};
    for (int c = 0; c < 3; ++c) m_stripOrder[3 * led + c] = used[c];
}

bool Liro3572Controller::IsHeader(int led) const {
    if (led < 0 || led >= static_cast<int>(capability.locationIds.size())) return false;
    const int code = capability.locationIds[led];
    return code == 6 || code == 7;
}

// The strip calibration shows the headers' channels as they are wired: the
// direct colours go out without the strip order until the chip is given a
// mode again. The order in use and the stored one stay as they are, so
// that no later colour and no later save takes the calibration's.
void Liro3572Controller::ResetStripRgbOrder() { m_rawDirect = true; }

void Liro3572Controller::SetStripRgbOrder(int led, std::vector<int> order) {
    if (!ValidLed(led)) return;
    SetOrder(led, order);
    XmlDoc doc;
    if (!LastProfileFile::Instance()->Load(doc)) return;
    XmlElem adjust = doc.GetRoot().FindChild(proto::kStripRgbAdjust);
    const std::string key = std::to_string(led);
    XmlElem s = adjust.FindChildByKey(proto::kStripLed, key.c_str());
    if (!s.IsValid()) return;
    // The values kept are the ones in use.
    s.FindChildByKey(proto::kOrder, proto::kChannelR).SetInt(m_stripOrder[3 * led]);
    s.FindChildByKey(proto::kOrder, proto::kChannelB).SetInt(m_stripOrder[3 * led + 1]);
    s.FindChildByKey(proto::kOrder, proto::kChannelG).SetInt(m_stripOrder[3 * led + 2]);
    LastProfileFile::Instance()->Save(doc);
}

// --- colour setters ----------------------------------------------------------------------
void Liro3572Controller::SetDirectColor(int led, uint32_t rgb) {
    if (!ValidLed(led)) return;
    const uint8_t r = rgb & 0xFF, g = rgb >> 8 & 0xFF, b = rgb >> 16 & 0xFF;
    uint8_t* p = &m_direct[3 * led];
    static const int kRaw[3] = {0, 1, 2};
    const int* o = m_rawDirect ? kRaw : &m_stripOrder[3 * led];
    p[o[0]] = r;
    p[o[1]] = b;
    p[o[2]] = g;
    m_directChanged = true;
}

// The effect buffer holds R, G, B and reaches the chip as bytes 0, 2, 1, so
// the chip position that the order names is found through that mapping;
// the effect colour then lands in the same registers as the direct one.
void Liro3572Controller::PlaceEffect(int led, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = &m_effect[3 * led];
    const int* o = &m_stripOrder[3 * led];
    p[kRgbSlotOfChipByte[o[0]]] = r;
    p[kRgbSlotOfChipByte[o[1]]] = b;
    p[kRgbSlotOfChipByte[o[2]]] = g;
}

void Liro3572Controller::SetEffectColor(int led, float hue, float saturation, float lightness) {
    SetEffectColorKeepMode(led, hue, saturation, lightness);
    if (ValidLed(led)) m_effectChanged = true;
}

void Liro3572Controller::SetEffectColorKeepMode(int led, float hue, float saturation, float lightness) {
    if (!ValidLed(led)) return;
    uint8_t r = 0, g = 0, b = 0;
    HslToRgb(hue, saturation, lightness, r, g, b);
    PlaceEffect(led, r, g, b);
    LedSetting& s = m_s0Settings[led];
    s.rgb = r | g << 8 | uint32_t(b) << 16;
    s.hue = hue;
    s.saturation = saturation;
    s.lightness = lightness;
}

namespace {

// A record takes the HSL only when it gives the colour the record holds
// and the chip is given.
void KeepHslThatGives(LedSetting& s, uint32_t held, float hue, float saturation, float lightness) {
    uint8_t r = 0, g = 0, b = 0;
    HslToRgb(hue, saturation, lightness, r, g, b);
    const uint32_t rgb = r | g << 8 | uint32_t(b) << 16;
    if (rgb != held || rgb != s.rgb) return;
    s.hue = hue;
    s.saturation = saturation;
    s.lightness = lightness;
}

}  // namespace

void Liro3572Controller::KeepHslOfHeldEffectColor(int led, float hue, float saturation, float lightness) {
    if (!ValidLed(led)) return;
    // The colour the chip is given, read through the strip order that
    // placed it, as a new controller reads it back.
    const uint8_t* e = &m_effect[3 * led];
    const int* o = &m_stripOrder[3 * led];
    const uint32_t held = e[kRgbSlotOfChipByte[o[0]]] | e[kRgbSlotOfChipByte[o[2]]] << 8 |
                          uint32_t(e[kRgbSlotOfChipByte[o[1]]]) << 16;
    KeepHslThatGives(m_s0Settings[led], held, hue, saturation, lightness);
}

void Liro3572Controller::SetEffectRgb(int led, uint32_t rgb) {
    if (!ValidLed(led)) return;
    PlaceEffect(led, rgb & 0xFF, rgb >> 8 & 0xFF, rgb >> 16 & 0xFF);
    LedSetting& s = m_s0Settings[led];
    s.rgb = rgb;
    RgbToHslPacked(rgb, s.hue, s.saturation, s.lightness);
    m_effectChanged = true;
}

// The chip has one speed and one direction register for all its LEDs, in
// either state: the last value set for any LED is what the chip runs, and
// every LED takes it, so that the status and the restore, which reads the
// records back LED by LED, give the chip what it runs.
void Liro3572Controller::SetChipValue(int led, int value, std::vector<int>& reg, std::vector<LedSetting>& records,
                                      int LedSetting::*field, bool& changed) {
    if (!ValidLed(led)) return;
    reg.assign(1, value);
    for (LedSetting& s : records) s.*field = value;
    changed = true;
}

void Liro3572Controller::SetSpeed(int led, int speed) {
    SetChipValue(led, speed, m_speed, m_s0Settings, &LedSetting::speed, m_speedChanged);
    if (ValidLed(led))
        for (auto& e : leds) e->speed = speed;
}

void Liro3572Controller::SetDirection(int led, int direction) {
    SetChipValue(led, direction, m_direction, m_s0Settings, &LedSetting::direction, m_directionChanged);
    if (ValidLed(led))
        for (auto& e : leds) e->direction = direction;
}

void Liro3572Controller::SetNonS0Hsl(int led, float hue, float saturation, float lightness) {
    if (!ValidLed(led)) return;
    uint8_t r = 0, g = 0, b = 0;
    HslToRgb(hue, saturation, lightness, r, g, b);
    m_nonS0Color[3 * led] = r;
    m_nonS0Color[3 * led + 1] = g;
    m_nonS0Color[3 * led + 2] = b;
    LedSetting& s = m_nonS0Settings[led];
    s.rgb = r | g << 8 | uint32_t(b) << 16;
    s.hue = hue;
    s.saturation = saturation;
    s.lightness = lightness;
    m_nonS0ColorChanged = true;
}

void Liro3572Controller::KeepNonS0HslOfHeldColor(int led, float hue, float saturation, float lightness) {
    if (!ValidLed(led)) return;
    const uint8_t* p = &m_nonS0Color[3 * led];
    const uint32_t held = p[0] | p[1] << 8 | uint32_t(p[2]) << 16;
    KeepHslThatGives(m_nonS0Settings[led], held, hue, saturation, lightness);
}

void Liro3572Controller::PutNonS0Color(int led, uint32_t rgb) {
    m_nonS0Color[3 * led] = rgb & 0xFF;
    m_nonS0Color[3 * led + 1] = rgb >> 8 & 0xFF;
    m_nonS0Color[3 * led + 2] = rgb >> 16 & 0xFF;
}

void Liro3572Controller::SetNonS0Color(int led, uint32_t rgb) {
    if (!ValidLed(led)) return;
    PutNonS0Color(led, rgb);
    LedSetting& s = m_nonS0Settings[led];
    s.rgb = rgb;
    RgbToHslPacked(rgb, s.hue, s.saturation, s.lightness);
    m_nonS0ColorChanged = true;
}

void Liro3572Controller::SetNonS0Speed(int led, int speed) {
    SetChipValue(led, speed, m_nonS0Speed, m_nonS0Settings, &LedSetting::speed, m_nonS0SpeedChanged);
}

void Liro3572Controller::SetNonS0Direction(int led, int direction) {
    SetChipValue(led, direction, m_nonS0Direction, m_nonS0Settings, &LedSetting::direction, m_nonS0DirectionChanged);
}

void Liro3572Controller::SetSingleColorFlagA(int flag) { m_singleColorA = flag; }
void Liro3572Controller::SetSingleColorFlagB(int flag) { m_singleColorB = flag; }

// --- modes ---------------------------------------------------------------------------------
void Liro3572Controller::WriteLedFlags(int value) {
    // Direct colours show only when written while an LED's flag is 1.
    m_directHeld.clear();
    for (int i = 0; i < Count(); ++i)
        m_chip->WriteRegister(static_cast<uint8_t>(kRegFlag + 16 * i), static_cast<uint8_t>(value));
}

void Liro3572Controller::EnterDirectMode() { WriteLedFlags(1); }
void Liro3572Controller::ExitDirectMode() {}
HslColor Liro3572Controller::AdjustColor(float hue, float saturation, float lightness) {
    return HslColor(hue, saturation, lightness);
}

void Liro3572Controller::SetMode(int mode) {
    m_applyMode = mode;
    // The calibration pattern is shown, not kept: the records keep the
    // mode of the profile, which the status reports and a save stores.
    if (mode == kCalibrationMode) {
        WriteLedFlags(1);
        return;
    }
    m_rawDirect = false;
    m_s0Mode = mode;
    if (mode != -1 && mode <= 4 && mode != 3) {
        m_chip->WriteRegister(kRegMode, static_cast<uint8_t>(mode));
        WriteLedFlags(0);
        m_modeChanged = Count() > 0;
    } else {
        WriteLedFlags(1);
    }
    if (mode <= 4 && !m_master && m_masterChip) m_masterChip->WriteRegister(kRegEffectRestart, 1);
}

void Liro3572Controller::SetEcMode(int mode) {
    m_applyMode = mode;
    m_rawDirect = false;
    m_s0Mode = mode;
    int value = mode;
    if (mode != -1 && mode <= 17) {
        value = mode == 17 ? 3 : mode;
        m_chip->WriteRegister(kRegMode, static_cast<uint8_t>(value));
        WriteLedFlags(0);
        m_modeChanged = Count() > 0;
    }
    if (value <= 4 && !m_master && m_masterChip) m_masterChip->WriteRegister(kRegEffectRestart, 1);
}

int Liro3572Controller::GetSyncFrame() {
    uint8_t v = 0;
    return m_chip->ReadRegister(kRegFrame, &v) ? v : 0;
}

void Liro3572Controller::SetSyncFrame(int frame) { m_chip->WriteRegister(kRegSetFrame, static_cast<uint8_t>(frame)); }

uint8_t Liro3572Controller::GetEffectCycleFrames() {
    uint8_t mode = 0;
    if (!m_chip->ReadRegister(kRegMode, &mode)) return 0;
    switch (mode) {
        case 2: return 188;
        case 3: return 40;
        case 4: return 128;
        default: return 0;
    }
}

// --- apply and save ----------------------------------------------------------------------------
void Liro3572Controller::SetManualColor() {
    const uint32_t start = plat::GetClock().TickMs();
    if (m_chip->WriteRegisters(kRegDirect, m_direct))
        m_directHeld = m_direct;
    else
        m_directHeld.clear();
    LogElapsed("MB_SetManualColor_comand:", start);
    m_directChanged = false;
}

void Liro3572Controller::ApplyCommand() {
    const uint32_t start = plat::GetClock().TickMs();
    if (m_applyMode < 5 && m_applyMode != 3) {
        m_chip->WriteRegister(kRegCommand, kCmdApply);
        plat::GetClock().SleepMs(kCommandPauseMs);
        m_chip->WriteRegister(kRegCommand, kCmdSave);
        WriteLedFlags(1);
        m_chip->WriteRegister(kRegEffectRestart, 1);
    } else {
        m_chip->WriteRegister(kRegCommand, kCmdApply);
        LogElapsed("MB_Apply_comand:", start);
    }
}

void Liro3572Controller::Apply() {
    bool wrote = false;
    // Direct colours the chip shows already (an effect's frame that
    // repeats the last) stay off the bus, and so does the command after
    // them.
    if (m_directChanged && m_direct != m_directHeld) {
        SetManualColor();
        wrote = true;
    }
    m_directChanged = false;
    // A colour set without marking it changed (a software effect's) that
    // differs from what the chip was last given is written too, so that the
    // chip shows what the records say; unchanged colours are not rewritten.
    const bool single = m_singleColorA != 0 || m_singleColorB != 0;
    if (m_effectChanged) wrote = true;
    for (int i = 0; i < Count(); ++i) {
        const uint8_t* p = &m_effect[3 * (single ? 0 : i)];
        uint8_t* sent = &m_effectSent[3 * i];
        if (!m_effectChanged && std::equal(p, p + 3, sent)) continue;
        m_chip->WriteRegisters(static_cast<uint8_t>(kRegEffectColor + 3 * i), {p[0], p[2], p[1]});
        std::copy(p, p + 3, sent);
        wrote = true;
    }
    m_effectChanged = false;
    if (m_speedChanged || m_directionChanged) {
        m_chip->WriteRegister(kRegSpeed, static_cast<uint8_t>(m_speed.empty() ? 0 : m_speed[0]));
        m_speedChanged = false;
        m_chip->WriteRegister(kRegDirection, static_cast<uint8_t>(m_direction.empty() ? 0 : m_direction[0]));
        m_directionChanged = false;
        ApplyCommand();
    } else if (wrote || m_modeChanged || m_s0Mode == 4) {
        ApplyCommand();
    }
    m_modeChanged = false;
}

void Liro3572Controller::Save() {
    // The chip shows in power-off what its store holds: a new mode is
    // stored as the colours are, even when no colour changed with it (a
    // slave whose LEDs the scene does not name).
    bool wrote = false;
    const bool asStored = std::exchange(m_nonS0ColorsAsStored, false);
    if (m_nonS0ModeChanged) {
        m_chip->WriteRegister(kRegNonS0Mode, static_cast<uint8_t>(m_nonS0Mode == 101 ? 1 : m_nonS0Mode));
        m_nonS0ModeChanged = false;
        wrote = true;
    }
    if (m_nonS0ColorChanged) {
        // Synced, every LED stores the first LED's colour, and its record
        // takes that colour with the HSL that gave it, so that the status
        // and the stored profile name what the chip shows. A restore stores
        // each LED's own.
        if (m_nonS0ColorSynced != 0 && !asStored) {
            for (int i = 1; i < Count(); ++i) {
                std::copy(&m_nonS0Color[0], &m_nonS0Color[3], &m_nonS0Color[3 * i]);
                LedSetting& s = m_nonS0Settings[i];
                const LedSetting& first = m_nonS0Settings[0];
                s.rgb = first.rgb;
                s.hue = first.hue;
                s.saturation = first.saturation;
                s.lightness = first.lightness;
            }
        }
        for (int i = 0; i < Count(); ++i) {
            const uint8_t* p = &m_nonS0Color[3 * i];
            m_chip->WriteRegisters(static_cast<uint8_t>(kRegNonS0Color + 3 * i), {p[0], p[2], p[1]});
        }
        m_nonS0ColorChanged = false;
        wrote = true;
    }
    if (m_nonS0SpeedChanged || m_nonS0DirectionChanged) {
        for (size_t k = 0; k < m_nonS0Speed.size(); ++k)
            m_chip->WriteRegister(static_cast<uint8_t>(kRegNonS0Speed + 16 * k), static_cast<uint8_t>(m_nonS0Speed[k]));
        for (size_t k = 0; k < m_nonS0Direction.size(); ++k)
            m_chip->WriteRegister(static_cast<uint8_t>(kRegNonS0Direction + 16 * k),
                                  static_cast<uint8_t>(m_nonS0Direction[k]));
        m_nonS0SpeedChanged = m_nonS0DirectionChanged = false;
    } else if (!wrote && m_nonS0Mode != 4) {
        return;
    }
    m_chip->WriteRegister(kRegCommand, kCmdSave);
    m_chip->WriteRegister(kRegEffectRestart, 1);
    plat::GetClock().SleepMs(kCommandPauseMs);
}

void Liro3572Controller::SetToDefaultState() {
    m_directHeld.clear();
    m_chip->WriteRegister(kRegCommand, kCmdDefault);
    plat::GetClock().SleepMs(kCommandPauseMs);
}

void Liro3572Controller::ApplySingleColor() {}
void Liro3572Controller::ForceApply() {}
void Liro3572Controller::SetEnabled(bool) {}

void Liro3572Controller::GetCurrentColor(uint32_t* r, uint32_t* g, uint32_t* b) {
    if (r) *r = 0;
    if (g) *g = 0;
    if (b) *b = 0;
}

// --- LED switch ------------------------------------------------------------------------------------
bool Liro3572Controller::GetLedEnabled() {
    BiosItemDatabase& db = BiosItems();
    uint32_t value = 0;
    if (BiosItem* item = db.GetItem(kBiosLedSwitchItem)) {
        if (!item->GetValue(&value)) return false;
        m_ledSwitchState = value == 1 ? 1 : 0;
        return value == 1;
    }
    BiosItem* alt = db.GetItem(kBiosLedSwitchItemAlt);
    if (!alt) return true;
    if (!alt->GetValue(&value)) return false;
    m_ledSwitchState = value == 1 ? 1 : 0;
    return value != 0;
}

void Liro3572Controller::SetLedEnabled(bool on) {
    // The first LED's flag goes to 0 for the command: it leaves direct
    // colours until they are written again.
    m_directHeld.clear();
    uint8_t saved = 0;
    if (!m_chip->ReadRegister(kRegFlag, &saved)) saved = 0;
    m_chip->WriteRegister(kRegFlag, 0);
    m_chip->WriteRegister(kRegLedSwitch, on ? 0 : 1);
    m_chip->WriteRegister(kRegCommand, kCmdApply);
    plat::GetClock().SleepMs(kCommandPauseMs);
    m_chip->WriteRegister(kRegCommand, kCmdSave);
    m_chip->WriteRegister(kRegFlag, saved);
    if (BiosItem* item = FindLedSwitchItem(BiosItems())) item->SetValueEx(on ? 1 : 0, 1);
    m_ledSwitchState = on ? 1 : 0;
}

void Liro3572Controller::AlignLedSwitch(bool on) {
    uint8_t value = 0;
    if (!m_chip->ReadRegister(kRegLedSwitch, &value)) return;
    if ((value == 0) != on) SetLedEnabled(on);
}

// --- discovery ------------------------------------------------------------------------------------------
void SetEcHostFactory(EcHostFactory factory) { HostFactory() = std::move(factory); }
void SetBoardBiosItems(BiosItemDatabase* database) { g_biosItems = database; }

std::unique_ptr<Ec3572> CreateEc(uint8_t address) {
    std::shared_ptr<vx::Smbus> host;
    if (HostFactory())
        host = HostFactory()();
    else if (vx::IsIntelCpu())
        host = std::make_shared<vx::NCTSmbus>();
    else
        host = std::make_shared<vx::AmdSbSmbus>(kAmdBoardSmbusBase);
    return std::make_unique<Ec3572>(std::move(host), address);
}

namespace {

// The LED count of a chip, read by a chip object made for the probe.
bool ProbeCount(uint8_t address) {
    auto chip = CreateEc(address);
    uint8_t n = 0;
    return chip->ReadRegister(kRegLedCount, &n) && UsableCount(n);
}

}  // namespace

uint8_t ProbeMasterAddress() {
    if (ProbeCount(0x80)) return 0x80;
    if (ProbeCount(0x9C)) return 0x9C;
    return 0;
}

std::vector<int> FindEcAddresses() {
    std::vector<int> out;
    const uint8_t master = ProbeMasterAddress();
    if (master == 0) return out;
    out.push_back(master);
    auto chip = CreateEc(master);
    uint8_t slave = 0;
    if (!chip->ReadRegister(kRegSlaveAddress, &slave)) slave = 0;
    if (slave == 0xCC || slave == 0x9E) out.push_back(slave);
    return out;
}

std::unique_ptr<Liro3572Controller> CreateMainboardController(int address) {
    auto controller = std::make_unique<Liro3572Controller>(CreateEc(static_cast<uint8_t>(address)));
    controller->Create();
    return controller;
}

std::unique_ptr<Liro3572Controller> CreateMainboardSlaveController(int slaveAddress, int masterAddress) {
    auto controller = std::make_unique<Liro3572Controller>(CreateEc(static_cast<uint8_t>(slaveAddress)),
                                                           CreateEc(static_cast<uint8_t>(masterAddress)));
    controller->Create();
    return controller;
}
