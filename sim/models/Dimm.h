// DIMM slots of the rig: each populated slot has an SPD EEPROM on an SMBus
// segment at 0xA0 + 2 * its SPD index. DDR4 segments get the page-select
// addresses 0x6C and 0x6E.
//
// Rig file section "dimms":
//   {
//     "segment": "sb",                 // default segment of the slots
//     "slots": [
//       { "slot": 0, "type": "DDR4", "led": true },
//       { "slot": 1, "type": "DDR3" },
//       { "slot": 2, "type": "empty" },
//       { "slot": 3, "type": "0x0A", "segment": "imc1", "index": 5,
//         "spd": { "0": "0x23", "496": "0x52" } }
//     ],
//     "occupied": [ "0xE0" ]           // other devices holding an address
//   }
// "index" is the slot's SPD index on its segment (default: the slot
// number); "spd" overrides single bytes of the generated image.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DimmSpd.h"
#include "Rig.h"

namespace sim {

struct DimmSpec {
    unsigned slot = 0;
    std::string segment;
    unsigned index = 0;
    uint8_t type = 0;  // 0: no module in the slot
    bool led = false;
    std::map<unsigned, uint8_t> spd;  // byte overrides
};

class DimmModule {
public:
    const DimmSpec& Spec() const { return m_spec; }
    unsigned Slot() const { return m_spec.slot; }
    uint8_t SpdAddress() const { return SpdAddressOfIndex(m_spec.index); }
    // Null for an empty slot.
    const std::shared_ptr<SpdEeprom>& Spd() const { return m_spd; }

private:
    friend class DimmBank;
    DimmSpec m_spec;
    std::shared_ptr<SpdEeprom> m_spd;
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
