// The LED controller chip of the board and of lighting-capable DRAM modules.
//
// Wire protocol (commands are the SMBus command byte):
//   write word 0x00, data 0x80 r   select register r
//   read byte 0x81 / read word 0x82 / read block 0x80 + n
//   write byte 0x01 / write word 0x02 / write block 0x03
// The register pointer moves on after every byte read or written.
//
// What the chip shows: an LED whose control source is "direct" shows its
// direct colour (0x00 + 3i, bytes R, B, G); otherwise it shows the effect
// that the last apply command latched (mode 0x21, speed 0x22, direction
// 0x23, colours 0x10 + 3i). A write of direct colours hands the LEDs whose
// control flag (0x20 + 16i) is 1 to the host; the apply command hands the
// LEDs whose flag is 0 to the effect engine. The LED switch (0x24, latched
// at apply) and the board's BIOS LED switch (the rig's BIOS items) turn
// everything off.
//
// 0xA0 takes the commands 1 (apply), 0xAA (save into the chip's store) and
// 2 (return to the factory settings). 0xF2 sets the frame counter, 0xF3
// reads it; it advances with the clock while the chip runs a moving
// effect. 0xF8/0xF9 move a chip whose module index matches 0xF8 to the
// address written to 0xF9; it keeps the address as long as its state lives.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LedColour.h"
#include "Rig.h"
#include "SmbusSegment.h"

namespace sim {

struct LedChipLed {
    std::string name;
    uint8_t location = 0;
    // An LED strip on an RGB header may be wired in any colour order: the
    // colours that the header's red, green and blue channels light on the
    // strip, in that order ("GBR": red lights green, green lights blue,
    // blue lights red).
    std::string wiring = "RGB";
};

struct LedChipConfig {
    std::string name;             // unique within the rig; names the state file
    std::string segment;          // the SMBus segment it sits on
    uint8_t address = 0x9C;       // address at power-up (8-bit form)
    uint8_t version = 2;          // register 0xC0
    std::vector<LedChipLed> leds; // location codes at 0xE0 + i
    int reportedCount = -1;       // register 0xC1; -1: the number of LEDs
    uint16_t effectMask = 0x0FFF; // registers 0xD0 (high), 0xD1 (low)
    uint8_t slaveAddress = 0;     // register 0xAA
    int moduleIndex = -1;         // index that 0xF8 selects; -1: never moves
    size_t blockReadLimit = 32;   // most bytes one block read returns
    // Factory settings (the default command restores them).
    uint8_t defaultMode = 1;
    uint32_t defaultRgb = 0xFFFFFF;  // 0xRRGGBB
};

class LedChip final : public SmbusDevice, public Stateful {
public:
    static constexpr uint32_t kFrameMs = 16;
    static constexpr int kMaxLeds = 5;

    LedChip(Rig& rig, LedChipConfig config);
    ~LedChip() override;

    // Creates the chip, puts it on its segment, registers its state (which
    // may move it to the address it was given earlier) and lists it in the
    // rig's LedChips component.
    static std::shared_ptr<LedChip> Add(Rig& rig, LedChipConfig config);

    // SMBus device.
    SmbusStatus WriteByte(uint8_t command, uint8_t value) override;
    SmbusStatus ReadByte(uint8_t command, uint8_t& value) override;
    SmbusStatus WriteWord(uint8_t command, uint8_t first, uint8_t second) override;
    SmbusStatus ReadWord(uint8_t command, uint8_t& first, uint8_t& second) override;
    SmbusStatus WriteBlock(uint8_t command, const std::vector<uint8_t>& data) override;
    SmbusStatus ReadBlock(uint8_t command, std::vector<uint8_t>& data) override;

    // Stateful.
    std::string StateKey() const override { return "ledchip-" + m_config.name; }
    json SaveState() const override;
    void LoadState(const json& state) override;

    // --- for tests and the viewer --------------------------------------------
    const LedChipConfig& Config() const { return m_config; }
    uint8_t Reg(uint8_t r) const { return m_regs[r]; }
    void SetReg(uint8_t r, uint8_t v) { m_regs[r] = v; }
    uint8_t Pointer() const { return m_pointer; }
    uint8_t StoredReg(uint8_t r) const { return m_stored[r]; }
    uint8_t CurrentAddress() const { return m_address; }
    uint32_t Frame() const;
    int LedCount() const;  // LEDs the chip drives (at most five)

    struct Shown {
        std::string name;
        uint32_t rgb = 0;      // 0xRRGGBB
        std::string mode;      // "direct", "off", or the effect's name
        int speed = 0;
        int direction = 0;
        bool direct = false;
    };
    // What LED i shows now (on a strip, through its wiring).
    Shown Show(int i) const;
    // Counts of the chip commands received (apply, save, default).
    int Applies() const { return m_applies; }
    int Saves() const { return m_saves; }
    int Defaults() const { return m_defaults; }

    static std::string EffectName(int mode);
    // Frames of one cycle of a moving effect; 0 for a still one.
    static uint32_t CycleFrames(int mode);

private:
    uint8_t ReadReg();
    void WriteReg(uint8_t value);
    void ApplyCommand();
    void SaveCommand();
    void DefaultCommand();
    void FactoryImage(uint8_t* regs) const;
    bool Running() const;
    void Rebase();
    bool BoardSwitchOn() const;
    void Changed();

    Rig* m_rig;
    LedChipConfig m_config;
    uint8_t m_regs[256] = {};
    uint8_t m_stored[256] = {};
    uint8_t m_pointer = 0;
    uint8_t m_address;
    // Latched by the apply command.
    struct Effect {
        uint8_t mode = 0;
        uint8_t speed = 0;
        uint8_t direction = 0;
        uint8_t ledSwitch = 0;
        uint8_t rbg[3 * kMaxLeds] = {};
    } m_effect;
    bool m_direct[kMaxLeds] = {};
    uint32_t m_frameBase = 0;
    uint32_t m_frameTick = 0;
    int m_applies = 0;
    int m_saves = 0;
    int m_defaults = 0;
    bool m_loading = false;
};

// Every LED chip of a rig, by name.
class LedChips final : public RigComponent {
public:
    std::shared_ptr<LedChip> Get(const std::string& name) const;
    std::vector<std::shared_ptr<LedChip>> All() const { return m_chips; }
    void Add(std::shared_ptr<LedChip> chip) { m_chips.push_back(std::move(chip)); }

private:
    std::vector<std::shared_ptr<LedChip>> m_chips;
};

}  // namespace sim
