// PCI configuration space: legacy reads through ports 0xCF8/0xCFC and the
// memory-mapped configuration page (MMCFG) of one function, found through
// the ACPI MCFG table.
#pragma once
#include <cstdint>
#include <map>

namespace vx {

// Intel CPU signature (GetCpuSignature) -> PCI device id of the memory
// controller function that carries the DIMM SMBus.
extern const std::map<uint32_t, uint16_t> ImcSmbusDeviceIds;

// Reads the dword at offset index * 4. An absent function gives 0xFFFFFFFF.
uint32_t PciConfigReadDword(uint8_t bus, uint8_t device, uint8_t function, uint8_t index);

// One mapped configuration page. The page is mapped only from an MCFG
// table whose first allocation lies below 4 GiB and covers the bus; else
// (and when the library cannot map) the page stays unmapped, reads give all
// ones and writes go nowhere. The page is released by Unmap or at the
// latest when the object goes away.
class PciMmioConfig {
public:
    static constexpr uint32_t kPageLength = 0xFFF;

    PciMmioConfig(uint8_t bus, uint8_t device, uint8_t function);
    ~PciMmioConfig();
    PciMmioConfig(const PciMmioConfig&) = delete;
    PciMmioConfig& operator=(const PciMmioConfig&) = delete;

    bool IsMapped() const { return m_page != nullptr; }

    // Byte offsets into the page. Every access is one load or store of its
    // own width, never merged or left out.
    uint8_t ReadByte(uint32_t offset) const;
    uint16_t ReadWord(uint32_t offset) const;
    uint32_t ReadDword(uint32_t offset) const;
    void WriteDword(uint32_t offset, uint32_t value);

    void Unmap();

private:
    volatile uint8_t* m_page = nullptr;
};

// The MMCFG base taken from the MCFG table (0 while unknown) and the buses
// of its allocation.
uint32_t MmcfgBase();
// Forgets the base and the MCFG table, for tests.
void ResetPciConfigForTest();

}  // namespace vx
