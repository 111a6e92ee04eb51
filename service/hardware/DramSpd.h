// The SMBus host of a DIMM slot and the SPD EEPROM of the module in it.
//
// On CPUs with SMBus controllers in the memory controller the slots hang
// off those (slots 0-3 the first, 4-7 the second); everywhere else off the
// chipset's SMBus controller found on the PCI bus.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Smbus.h"

namespace vx {

// Empty when no host reaches the slot.
std::shared_ptr<DramSmbus> GetDramSmbus(uint32_t slot);

// Forgets the memory-controller hosts and whether they were found, so that
// the next call looks again; for tests.
void ResetDramSmbusForTest();

// The first PCI function of class SMBus (0x0C05).
bool FindSmbusController(uint8_t* bus, uint8_t* device, uint8_t* function, uint16_t* vendorId);

// SPD device types (byte 2) that are kept.
enum : uint8_t {
    kDramTypeDdr = 7,
    kDramTypeDdr2 = 8,
    kDramTypeDdr3 = 11,
    kDramTypeDdr4 = 12,
};

// Reader of one module's SPD. Copies share the host.
class DramSpd {
public:
    DramSpd(std::shared_ptr<DramSmbus> host, uint32_t slot);
    virtual ~DramSpd() = default;
    DramSpd(const DramSpd&) = default;
    DramSpd& operator=(const DramSpd&) = default;

    // Size of the EEPROM in bytes from its first bytes, 0 when unknown.
    uint32_t ComputeSpdSize(uint8_t dramType);
    // One byte at an SPD offset; DDR4 pages are selected on every read.
    bool ReadByte(uint32_t offset, uint8_t* value);

    const std::shared_ptr<DramSmbus>& Host() const { return m_host; }
    uint32_t Slot() const { return m_slot; }
    uint32_t SpdSize() const { return m_spdSize; }
    // SPD byte 2, 0 when it could not be read.
    uint8_t DramType() const { return m_dramType; }

private:
    std::shared_ptr<DramSmbus> m_host;
    uint32_t m_slot;
    uint32_t m_spdSize = 0;
    uint8_t m_dramType = 0;
};

bool IsKeptDramType(uint8_t type);

// Empties the list and appends a reader for every slot (0-15, up to the
// first slot without a host) whose module has a kept type. True when at
// least one was found.
bool EnumerateDimms(std::vector<DramSpd>& dimms);

}  // namespace vx
