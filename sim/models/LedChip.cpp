/*
 * Emulates an RGB LED controller on SMBus with 256 registers behind an auto-incrementing pointer.
 * The transfer methods set the pointer or pass bytes to WriteReg and ReadReg, and a write to 0xA0
 * triggers apply, save or defaults. Effect settings written to registers show only after an apply
 * copies them into m_effect, whereas direct colours show straight from the registers. The
 * animation position is derived from the clock, so code that changes what drives it calls Rebase
 * first. The "ledChips" section builds the chips and attaches them to their segments.
 */
#include "LedChip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "BiosItems.h"
#include "clock/Clock.h"

namespace sim {
namespace {

// Registers the chip keeps whatever the host writes.
bool ReadOnly(uint8_t r) {
    // 0xF3 is listed because reads of it are answered from Frame(), not from the register array.
    return r == 0xAA || r == 0xC0 || r == 0xC1 || r == 0xD0 || r == 0xD1 || (r >= 0xE0 && r <= 0xEF) || r == 0xF3;
}

std::string Hex(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0xF]);
    }
    return out;
}

bool Unhex(const std::string& text, uint8_t* bytes, size_t n) {
    // A wrong length leaves the output untouched, but a bad digit is found only after the bytes
    // before it were written. Callers that need all or nothing decode into a temporary.
    if (text.size() != 2 * n) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < n; ++i) {
        int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

// Chip byte order R, B, G to 0xRRGGBB.
uint32_t FromRbg(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[2]) << 8 | p[1]; }

// The colour a strip wired so shows for a channel colour 0xRRGGBB.
uint32_t ThroughWiring(uint32_t rgb, const std::string& wiring) {
    if (wiring == "RGB") return rgb;
    const int shift[3] = {16, 8, 0};  // R, G, B
    uint32_t out = 0;
    for (int c = 0; c < 3; ++c) {
        const uint32_t v = rgb >> shift[c] & 0xFF;
        // Channel c lights the element named by wiring[c]. With "GBR", 0x112233 shows as 0x331122:
        // the red value lights green, the green value blue and the blue value red. Letters other
        // than R and G count as blue, so the wiring must have passed IsWiring.
        const int lit = wiring[c] == 'R' ? 0 : wiring[c] == 'G' ? 1 : 2;
        out |= v << shift[lit];
    }
    return out;
}

bool IsWiring(const std::string& w) {
    // The length is tested first because this form of is_permutation assumes that the second range
    // is as long as the first.
    return w.size() == 3 && std::is_permutation(w.begin(), w.end(), std::string("RGB").begin());
}

uint32_t ParseRgb(const json& v) {
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        // "#FF8000" becomes "0xFF8000", a form JsonNumber is given like any other numeric string.
        if (!s.empty() && s[0] == '#') s = "0x" + s.substr(1);
        return static_cast<uint32_t>(JsonNumber(json(s)));
    }
    return static_cast<uint32_t>(JsonNumber(v));
}

}  // namespace

std::string LedChip::EffectName(int mode) {
    switch (mode) {
        case 0: return "none";
        case 1: return "static";
        case 2: return "breathing";
        case 3: return "strobing";
        case 4: return "color-cycle";
        default: return "effect-" + std::to_string(mode);
    }
}

// Length of an effect's animation in frames. 0 means that nothing moves, so callers check for it
// before taking a remainder.
uint32_t LedChip::CycleFrames(int mode) {
    switch (mode) {
        case 0:
        case 1: return 0;
        case 2: return 188;
        case 3: return 40;
        case 4: return 128;
        default: return 256;
    }
}

// The chip powers up with the factory image both live and stored, and with mode and colours
// already latched as if applied. Bit 0 of the address is dropped, as it is the read/write bit on
// the bus.
LedChip::LedChip(Rig& rig, LedChipConfig config) : m_rig(&rig), m_config(std::move(config)), m_address(m_config.address & 0xFE) {
    FactoryImage(m_regs);
    std::copy(std::begin(m_regs), std::end(m_regs), std::begin(m_stored));
    m_effect.mode = m_regs[0x21];
    std::copy(m_regs + 0x10, m_regs + 0x10 + 3 * kMaxLeds, m_effect.rbg);
    m_frameTick = plat::GetClock().TickMs();
}

// The rig owns its chips through their segment and outlives them, so the
// chip leaves the rig's lists alone here.
LedChip::~LedChip() = default;

std::shared_ptr<LedChip> LedChip::Add(Rig& rig, LedChipConfig config) {
    std::lock_guard<RigMutex> l(rig.Mutex());
    // Names are the key for LedChips::Get, so a duplicate is refused before anything is attached
    // or registered.
    if (rig.Ensure<LedChips>().Get(config.name))
        throw std::runtime_error("two LED chips named \"" + config.name + "\"");
    auto chip = std::make_shared<LedChip>(rig, std::move(config));
    rig.Segment(chip->m_config.segment).Attach(chip->m_address, chip);
    rig.Ensure<LedChips>().Add(chip);
    rig.RegisterStateful(chip.get());
    return chip;
}

// LEDs described beyond kMaxLeds are not driven, which keeps the per-LED loops within m_direct and
// the colour arrays.
int LedChip::LedCount() const { return static_cast<int>(std::min<size_t>(m_config.leds.size(), kMaxLeds)); }

void LedChip::FactoryImage(uint8_t* regs) const {
    std::fill(regs, regs + 256, 0);
    const int n = LedCount();
    const uint8_t r = m_config.defaultRgb >> 16 & 0xFF, g = m_config.defaultRgb >> 8 & 0xFF, b = m_config.defaultRgb & 0xFF;
    for (int i = 0; i < n; ++i) {
        // Each LED has three bytes in R, B, G order in both the effect colours at 0x10 and the
        // standby colours at 0xB0; LED 1 uses 0x13 to 0x15 and 0xB3 to 0xB5. The direct colours at
        // 0x00 stay black.
        for (uint8_t base : {uint8_t(0x10), uint8_t(0xB0)}) {
            regs[base + 3 * i] = r;
            regs[base + 3 * i + 1] = b;
            regs[base + 3 * i + 2] = g;
        }
    }
    regs[0x21] = m_config.defaultMode;
    regs[0x25] = m_config.defaultMode;
    regs[0xAA] = m_config.slaveAddress;
    regs[0xC0] = m_config.version;
    // A non-negative reportedCount overrides the real count, so a rig can describe a chip that
    // reports a different number.
    regs[0xC1] = static_cast<uint8_t>(m_config.reportedCount >= 0 ? m_config.reportedCount : m_config.leds.size());
    // The mask is stored high byte first: 0x0FFF gives 0x0F here and 0xFF in the next register.
    regs[0xD0] = m_config.effectMask >> 8;
    regs[0xD1] = m_config.effectMask & 0xFF;
    for (size_t i = 0; i < m_config.leds.size() && i < 16; ++i) regs[0xE0 + i] = m_config.leds[i].location;
}

// --- frames ------------------------------------------------------------------
bool LedChip::Running() const {
    // The animation stands still when the effect has no cycle, when either switch is off, or when
    // every LED shows a direct colour.
    if (CycleFrames(m_effect.mode) == 0 || m_effect.ledSwitch == 1 || !BoardSwitchOn()) return false;
    for (int i = 0; i < LedCount(); ++i)
        if (!m_direct[i]) return true;
    return false;
}

uint32_t LedChip::Frame() const {
    const uint32_t cycle = CycleFrames(m_effect.mode);
    if (!Running()) return cycle ? m_frameBase % cycle : m_frameBase;
    const uint32_t elapsed = plat::GetClock().TickMs() - m_frameTick;
    // With a cycle of 128 and a base of 120, ten elapsed frames give frame 2.
    return (m_frameBase + elapsed / kFrameMs) % cycle;
}

void LedChip::Rebase() {
    // Frame() still needs the old m_frameTick, so the base is taken before the tick is renewed.
    m_frameBase = Frame();
    m_frameTick = plat::GetClock().TickMs();
}

// The board's BIOS LED switch, when the rig has BIOS items.
bool LedChip::BoardSwitchOn() const { return BiosItems::LedSwitchOn(*m_rig); }

// --- registers -----------------------------------------------------------------
uint8_t LedChip::ReadReg() {
    // The pointer moves on with each read, which is how word and block reads return consecutive
    // registers.
    const uint8_t r = m_pointer++;
    if (r == 0xF3) return static_cast<uint8_t>(Frame());
    return m_regs[r];
}

void LedChip::WriteReg(uint8_t value) {
    // The pointer advances even over a read-only register, so the remaining bytes of a block write
    // still land in their places.
    const uint8_t r = m_pointer++;
    if (ReadOnly(r)) return;
    m_regs[r] = value;
    // Registers below this bound are the direct colours, three per LED: register 4 belongs to LED
    // 1. The value is kept in any case, but the LED turns direct only if its enable register
    // (0x20, 0x30 and so on) already holds 1.
    if (r < 3 * kMaxLeds) {
        const int led = r / 3;
        if (led < LedCount() && m_regs[0x20 + 16 * led] == 1) {
            // Must come before the flag changes: if this is the last LED to turn direct, Running()
            // becomes false and the frames elapsed so far would be lost.
            Rebase();
            m_direct[led] = true;
        }
        return;
    }
    switch (r) {
        case 0xA0:
            // Other values are stored in the register and trigger nothing.
            if (value == 1) ApplyCommand();
            else if (value == 0xAA) SaveCommand();
            else if (value == 2) DefaultCommand();
            break;
        case 0xF2: {
            const uint32_t cycle = CycleFrames(m_effect.mode);
            // The host sets the animation position here. In a 188-frame cycle, 200 becomes 12.
            m_frameBase = cycle ? value % cycle : value;
            m_frameTick = plat::GetClock().TickMs();
            break;
        }
        case 0xF9:
            // 0xF8 selects a module, and only the chip whose moduleIndex matches takes the new
            // address. The select has to be written first; a chip with a negative index ignores
            // the command.
            if (m_config.moduleIndex >= 0 && m_regs[0xF8] == m_config.moduleIndex) {
                m_address = value & 0xFE;
                MoveTo(m_address);
            }
            break;
        default: break;
    }
}

void LedChip::ApplyCommand() {
    ++m_applies;
    // Banks the position under the old mode and direct flags, before both change below.
    Rebase();
    const uint8_t oldMode = m_effect.mode;
    // Mode, speed, direction and switch are taken from LED 0's registers alone.
    m_effect.mode = m_regs[0x21];
    m_effect.speed = m_regs[0x22];
    m_effect.direction = m_regs[0x23];
    m_effect.ledSwitch = m_regs[0x24];
    std::copy(m_regs + 0x10, m_regs + 0x10 + 3 * kMaxLeds, m_effect.rbg);
    for (int i = 0; i < LedCount(); ++i) {
        // Clearing the enable register is not enough to leave direct mode; the LED returns to the
        // effect at this point.
        if (m_regs[0x20 + 16 * i] == 0) m_direct[i] = false;
        // Speed and direction are the chip's, one pair for every LED.
        m_regs[0x22 + 16 * i] = m_effect.speed;
        m_regs[0x23 + 16 * i] = m_effect.direction;
    }
    // A new mode starts at frame 0, while reapplying the same one, say with another colour, keeps
    // its position.
    if (oldMode != m_effect.mode) m_frameBase = 0;
}

void LedChip::SaveCommand() {
    ++m_saves;
    // The first LED's values are spread to the others before the copy, so the stored image
    // contains them too.
    for (int i = 1; i < LedCount(); ++i) {
        m_regs[0x26 + 16 * i] = m_regs[0x26];
        m_regs[0x27 + 16 * i] = m_regs[0x27];
    }
    std::copy(std::begin(m_regs), std::end(m_regs), std::begin(m_stored));
}

void LedChip::DefaultCommand() {
    ++m_defaults;
    uint8_t factory[256];
    FactoryImage(factory);
    // The module select survives the reset, so a following 0xF9 write still reaches the same
    // module. The stored image is not touched either.
    const uint8_t select = m_regs[0xF8];
    std::copy(std::begin(factory), std::end(factory), std::begin(m_regs));
    m_regs[0xA0] = 2;
    m_regs[0xF8] = select;
    std::fill(std::begin(m_direct), std::end(m_direct), false);
    ApplyCommand();
    // Takes back the count made by ApplyCommand, so that m_applies counts just the applies the
    // host asked for.
    --m_applies;
}

void LedChip::Changed() {
    // Nothing is reported while LoadState runs or while the chip is on no segment.
    if (!m_loading && Segment()) m_rig->StateChanged(*this);
}

// --- SMBus transfers -------------------------------------------------------------
SmbusStatus LedChip::WriteWord(uint8_t command, uint8_t first, uint8_t second) {
    // Command 0x00 sets the register pointer: 0x80 followed by 0x21 points at 0x21, and a later
    // WriteByte with command 0x01 writes there. Register contents do not change, so no change is
    // reported.
    if (command == 0x00) {
        if (first != 0x80) return SmbusStatus::DeviceError;
        m_pointer = second;
        return SmbusStatus::Ok;
    }
    if (command != 0x02) return SmbusStatus::DeviceError;
    WriteReg(first);
    WriteReg(second);
    Changed();
    return SmbusStatus::Ok;
}

SmbusStatus LedChip::WriteByte(uint8_t command, uint8_t value) {
    if (command != 0x01) return SmbusStatus::DeviceError;
    WriteReg(value);
    Changed();
    return SmbusStatus::Ok;
}

SmbusStatus LedChip::WriteBlock(uint8_t command, const std::vector<uint8_t>& data) {
    if (command != 0x03 || data.empty()) return SmbusStatus::DeviceError;
    // The whole block goes through WriteReg byte by byte, commands included, and is reported as
    // one change.
    for (uint8_t b : data) WriteReg(b);
    Changed();
    return SmbusStatus::Ok;
}

SmbusStatus LedChip::ReadByte(uint8_t command, uint8_t& value) {
    if (command != 0x81) return SmbusStatus::DeviceError;
    value = ReadReg();
    return SmbusStatus::Ok;
}

SmbusStatus LedChip::ReadWord(uint8_t command, uint8_t& first, uint8_t& second) {
    if (command != 0x82) return SmbusStatus::DeviceError;
    first = ReadReg();
    second = ReadReg();
    return SmbusStatus::Ok;
}

SmbusStatus LedChip::ReadBlock(uint8_t command, std::vector<uint8_t>& data) {
    if (command <= 0x80) return SmbusStatus::DeviceError;
    // The command carries the length: 0x90 asks for 16 bytes. The pointer advances only by the
    // number returned after the limit.
    const size_t n = std::min<size_t>(command - 0x80u, m_config.blockReadLimit);
    data.clear();
    for (size_t i = 0; i < n; ++i) data.push_back(ReadReg());
    return SmbusStatus::Ok;
}

// --- what it shows -------------------------------------------------------------------
LedChip::Shown LedChip::Show(int i) const {
    Shown s;
    if (i < 0 || i >= LedCount()) return s;
    s.name = m_config.leds[i].name;
    s.speed = static_cast<int8_t>(m_effect.speed);
    s.direction = static_cast<int8_t>(m_effect.direction);
    // The switches win over direct colours, and direct colours win over the effect.
    if (m_effect.ledSwitch == 1 || !BoardSwitchOn()) {
        s.mode = "off";
        return s;
    }
    if (m_direct[i]) {
        s.direct = true;
        s.mode = "direct";
        // Read from the live registers, so a direct colour shows without an apply.
        s.rgb = ThroughWiring(FromRbg(m_regs + 3 * i), m_config.leds[i].wiring);
        return s;
    }
    s.mode = EffectName(m_effect.mode);
    if (m_effect.mode == 0) return s;
    if (m_effect.mode == 4)
        s.rgb = WheelRgb(std::fmod(static_cast<double>(Frame()) / CycleFrames(4), 1.0) * 6.0, 1.0);
    else
        s.rgb = FromRbg(m_effect.rbg + 3 * i);
    s.rgb = ThroughWiring(s.rgb, m_config.leds[i].wiring);
    return s;
}

json LedChip::SaveState() const {
    json leds = json::array();
    for (int i = 0; i < LedCount(); ++i) {
        Shown s = Show(i);
        leds.push_back({{"name", s.name},
                        {"location", m_config.leds[i].location},
                        {"rgb", RgbText(s.rgb)},
                        {"mode", s.mode},
                        {"speed", s.speed},
                        {"direction", s.direction},
                        {"standbyRgb", RgbText(FromRbg(m_stored + 0xB0 + 3 * i))}});
    }
    json direct = json::array();
    for (int i = 0; i < kMaxLeds; ++i) direct.push_back(m_direct[i]);
    char address[8];
    std::snprintf(address, sizeof address, "0x%02X", m_address);
    // LoadState reads back only "chip" and "address"; the other fields describe the chip for
    // people and tests.
    return {{"name", m_config.name},
            {"segment", m_config.segment},
            {"address", address},
            {"frame", Frame()},
            {"standbyMode", EffectName(m_stored[0x25])},
            {"leds", leds},
            {"chip",
             {{"registers", Hex(m_regs, 256)},
              {"stored", Hex(m_stored, 256)},
              {"pointer", m_pointer},
              {"effect",
               {{"mode", m_effect.mode},
                {"speed", m_effect.speed},
                {"direction", m_effect.direction},
                {"ledSwitch", m_effect.ledSwitch},
                {"colors", Hex(m_effect.rbg, sizeof m_effect.rbg)}}},
              {"direct", direct},
              {"frameBase", Frame()}}}};
}

void LedChip::LoadState(const json& state) {
    if (!state.is_object() || !state.contains("chip")) return;
    const json& c = state["chip"];
    m_loading = true;
    uint8_t regs[256], stored[256];
    // Both images must decode before either replaces the live registers; otherwise the present
    // ones stay.
    if (c.contains("registers") && c.contains("stored") && Unhex(c["registers"].get<std::string>(), regs, 256) &&
        Unhex(c["stored"].get<std::string>(), stored, 256)) {
        // The identity comes from the rig description, which may have changed.
        uint8_t factory[256];
        FactoryImage(factory);
        for (int r = 0; r < 256; ++r) {
            // Identity registers are refilled from the configuration in both images. 0xF3 is left
            // out because it is not part of the identity.
            if (ReadOnly(static_cast<uint8_t>(r)) && r != 0xF3) regs[r] = stored[r] = factory[r];
        }
        std::copy(regs, regs + 256, m_regs);
        std::copy(stored, stored + 256, m_stored);
    }
    m_pointer = c.value("pointer", 0);
    if (c.contains("effect")) {
        const json& e = c["effect"];
        m_effect.mode = e.value("mode", 0);
        m_effect.speed = e.value("speed", 0);
        m_effect.direction = e.value("direction", 0);
        m_effect.ledSwitch = e.value("ledSwitch", 0);
        Unhex(e.value("colors", std::string()), m_effect.rbg, sizeof m_effect.rbg);
    }
    if (c.contains("direct") && c["direct"].is_array())
        for (size_t i = 0; i < c["direct"].size() && i < kMaxLeds; ++i) m_direct[i] = c["direct"][i].get<bool>();
    m_frameBase = c.value("frameBase", 0u);
    // The saved base already includes the frames elapsed at saving, so the clock restarts from now
    // and the animation resumes where it stood.
    m_frameTick = plat::GetClock().TickMs();
    if (state.contains("address")) {
        const uint8_t address = static_cast<uint8_t>(JsonNumber(state["address"])) & 0xFE;
        // The host may have moved the chip through 0xF9 before the save, so the segment has to be
        // told when the saved address differs.
        if (address != m_address) {
            m_address = address;
            MoveTo(address);
        }
    }
    m_loading = false;
}

std::shared_ptr<LedChip> LedChips::Get(const std::string& name) const {
    // Yields null for an unknown name, which Add relies on to detect duplicates.
    for (const auto& c : m_chips)
        if (c->Config().name == name) return c;
    return nullptr;
}

// --- rig description ---------------------------------------------------------------------
// "ledChips": [{"name": "mb-master", "segment": "board", "address": "0x9C",
//   "version": 2, "effectMask": "0x0FFF", "slave": "0xCC",
//   "leds": [{"name": "CPU", "location": 0}, ...]}]
// A strip LED may carry "wiring": "GBR" (see LedChipLed).
static Rig::SectionRegistrar g_ledChipSection("ledChips", [](Rig& rig, const json& section) {
    if (!section.is_array()) throw std::runtime_error("\"ledChips\" is a list of chips");
    for (const json& c : section) {
        LedChipConfig cfg;
        // Fields read with at() are required and throw when absent; the optional ones keep the
        // defaults of LedChipConfig.
        cfg.name = c.at("name").get<std::string>();
        cfg.segment = c.at("segment").get<std::string>();
        cfg.address = static_cast<uint8_t>(JsonNumber(c.at("address")));
        if (c.contains("version")) cfg.version = static_cast<uint8_t>(JsonNumber(c["version"]));
        if (c.contains("count")) cfg.reportedCount = static_cast<int>(JsonNumber(c["count"]));
        if (c.contains("effectMask")) cfg.effectMask = static_cast<uint16_t>(JsonNumber(c["effectMask"]));
        if (c.contains("slave")) cfg.slaveAddress = static_cast<uint8_t>(JsonNumber(c["slave"]));
        if (c.contains("moduleIndex")) cfg.moduleIndex = static_cast<int>(JsonNumber(c["moduleIndex"]));
        if (c.contains("defaultMode")) cfg.defaultMode = static_cast<uint8_t>(JsonNumber(c["defaultMode"]));
        if (c.contains("defaultRgb")) cfg.defaultRgb = ParseRgb(c["defaultRgb"]);
        for (const json& l : c.at("leds")) {
            LedChipLed led;
            led.location = static_cast<uint8_t>(JsonNumber(l.at("location")));
            // An unnamed LED is numbered by its place in the list, starting at "LED 0".
            led.name = l.value("name", "LED " + std::to_string(cfg.leds.size()));
            led.wiring = l.value("wiring", std::string("RGB"));
            // Checked here because ThroughWiring takes the three letters as given.
            if (!IsWiring(led.wiring))
                throw std::runtime_error("LED \"" + led.name + "\": \"wiring\" orders the letters R, G and B");
            cfg.leds.push_back(led);
        }
        LedChip::Add(rig, std::move(cfg));
    }
});

}  // namespace sim
