// DIMM slots of the rig: each populated slot has an SPD EEPROM on an SMBus
// segment at 0xA0 + 2 * its SPD index. DDR4 segments get the page-select
// addresses 0x6C and 0x6E. A lighting-capable module also carries an LED
// chip with five LEDs that answers at 0xEE after power-up and moves to the
// address written to its register 0xF9 once 0xF8 names its SPD index; it
// keeps that address as long as the rig state lives.
//
// Rig file section "dimms":
//   {
//     "segment": "sb",                 // default segment of the slots
//     "slots": [
//       { "slot": 0, "type": "DDR4", "led": true },
//       { "slot": 4, "type": "DDR4", "led": true, "chipAddress": "0xE0",
//         "count": 5, "effectMask": "0x0700" },
//       { "slot": 1, "type": "DDR3" },
//       { "slot": 2, "type": "empty" },
//       { "slot": 3, "type": "0x0A", "segment": "imc1", "index": 5,
//         "spd": { "0": "0x23", "496": "0x52" } }
//     ],
//     "occupied": [ "0xE0" ]           // other devices holding an address
//   }
// "index" is the slot's SPD index on its segment (default: the slot
// number); "spd" overrides single bytes of the generated image. A chip's
// "chipAddress" is its power-up address (default 0xEE), "count" what its
// register 0xC1 reports, "effectMask" its registers 0xD0 (high byte) and
// 0xD1 (low byte).
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DimmSpd.h"
#include "LedChip.h"
#include "Rig.h"

namespace sim {

constexpr uint8_t kDimmChipAddress = 0xEE;
constexpr int kDimmLedCount = 5;
// Breathing, strobing and colour cycle, in the order the DRAM driver reads
// the mask registers (0xD0 the low byte).
constexpr uint16_t kDimmEffectMask = 0x0700;
// The location code of a module's LEDs ("Memory").
constexpr uint8_t kDimmLedLocation = 10;

struct DimmSpec {
    unsigned slot = 0;
    std::string segment;
    unsigned index = 0;
    uint8_t type = 0;  // 0: no module in the slot
    bool led = false;
    std::map<unsigned, uint8_t> spd;  // byte overrides
    // The LED chip of a lighting-capable module.
    uint8_t chipAddress = kDimmChipAddress;
    int reportedCount = -1;  // -1: its five LEDs
    uint16_t effectMask = kDimmEffectMask;
};

class DimmModule {
public:
    const DimmSpec& Spec() const { return m_spec; }
    unsigned Slot() const { return m_spec.slot; }
    uint8_t SpdAddress() const { return SpdAddressOfIndex(m_spec.index); }
    // Null for an empty slot.
    const std::shared_ptr<SpdEeprom>& Spd() const { return m_spd; }
    // Null for a module without lighting.
    const std::shared_ptr<LedChip>& Chip() const { return m_chip; }

private:
    friend class DimmBank;
    DimmSpec m_spec;
    std::shared_ptr<SpdEeprom> m_spd;
    std::shared_ptr<LedChip> m_chip;
};

// A plain device that acknowledges every transfer and reads 0.
class OccupiedAddress final : public SmbusDevice {
public:
    SmbusStatus ReadByte(uint8_t, uint8_t& value) override {
        value = 0;
        return SmbusStatus::Ok;
    }
    SmbusStatus ReadWord(uint8_t, uint8_t& a, uint8_t& b) override {
        a = b = 0;
        return SmbusStatus::Ok;
    }
    SmbusStatus WriteByte(uint8_t, uint8_t) override { return SmbusStatus::Ok; }
    SmbusStatus WriteWord(uint8_t, uint8_t, uint8_t) override { return SmbusStatus::Ok; }
    SmbusStatus WriteBlock(uint8_t, const std::vector<uint8_t>&) override { return SmbusStatus::Ok; }
};

class DimmBank final : public RigComponent {
public:
    explicit DimmBank(Rig& rig) : m_rig(rig) {}
    ~DimmBank() override;

    // Puts a module into its slot (an empty slot when the type is 0).
    DimmModule& Add(const DimmSpec& spec);
    // Attaches a plain device at the address, so that it is taken.
    void Occupy(const std::string& segment, uint8_t address);

    const std::vector<std::unique_ptr<DimmModule>>& Modules() const { return m_modules; }
    DimmModule* FindSlot(unsigned slot) const;

    // The rig's bank, created on first use.
    static DimmBank& Of(Rig& rig);
    // Loads a "dimms" section into the rig.
    static void Load(Rig& rig, const json& section);

private:
    std::shared_ptr<SpdPageState> PagesOf(const std::string& segment);

    Rig& m_rig;
    std::vector<std::unique_ptr<DimmModule>> m_modules;
    std::map<std::string, std::shared_ptr<SpdPageState>> m_pages;
    std::vector<std::pair<std::string, std::shared_ptr<SmbusDevice>>> m_attached;
};

}  // namespace sim
