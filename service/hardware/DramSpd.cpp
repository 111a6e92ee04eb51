/*
 * Finds the SMBus host that reaches a DIMM slot and reads the module's SPD through it.
 * GetDramSmbus prefers the memory-controller hosts, which it looks for once and keeps; otherwise
 * each call scans PCI again and makes a new chipset host. A DramSpd reads the type and derives the
 * size on construction, and that size later decides whether ReadByte selects a page.
 */
#include "DramSpd.h"

#include <cmath>

#include "AmdSbSmbus.h"
#include "IntelImcSmbus.h"
#include "IntelSbSmbus.h"
#include "PciConfig.h"
#include "SmbusBase.h"

namespace vx {
namespace {

// The memory-controller hosts, found once per process.
struct ImcHosts {
    bool tried = false;
    bool found = false;
    std::vector<std::shared_ptr<DramSmbus>> list;
};

ImcHosts& Imc() {
    static ImcHosts hosts;
    return hosts;
}

}  // namespace

std::shared_ptr<DramSmbus> GetDramSmbus(uint32_t slot) {
    ImcHosts& imc = Imc();
    if (!imc.tried) {
        // Set before the search, so a failed search is not repeated for the next slot either.
        imc.tried = true;
        uint8_t bus = 0, device = 0, function = 0;
        imc.found = DiscoverImcSmbus(&bus, &device, &function, imc.list);
    }
    // Once memory-controller hosts exist, a slot past the list gets none instead of the chipset's
    // host, which also ends the loop in EnumerateDimms.
    if (imc.found) return slot < imc.list.size() ? imc.list[slot] : nullptr;

    uint8_t bus = 0, device = 0, function = 0;
    uint16_t vendor = 0, base = 0;
    if (!FindSmbusController(&bus, &device, &function, &vendor)) return nullptr;
    if (!GetSmbusBase(bus, device, function, vendor, &base)) return nullptr;
    if (vendor == 0x1002 || vendor == 0x1022) return std::make_shared<AmdSbSmbus>(base);
    if (vendor == 0x8086) return std::make_shared<IntelSbSmbus>(base);
    return nullptr;
}

// Readers that already hold a host keep it alive through their own shared pointer.
void ResetDramSmbusForTest() { Imc() = ImcHosts(); }

bool FindSmbusController(uint8_t* bus, uint8_t* device, uint8_t* function, uint16_t* vendorId) {
    for (unsigned b = 0; b < 256; ++b) {
        for (unsigned d = 0; d < 32; ++d) {
            for (unsigned f = 0; f < 8; ++f) {
                const uint8_t bb = static_cast<uint8_t>(b), dd = static_cast<uint8_t>(d), ff = static_cast<uint8_t>(f);
                const uint32_t id = PciConfigReadDword(bb, dd, ff, 0);
                // A configuration read of all ones means that no function answers here.
                if (id == 0xFFFFFFFFu) continue;
                // Register 2 counts in dwords, so this is the class dword; the shift drops the
                // programming interface and revision. 0x0C050005 gives 0x0C05.
                if ((PciConfigReadDword(bb, dd, ff, 2) >> 16) != 0x0C05) continue;
                *bus = bb;
                *device = dd;
                *function = ff;
                *vendorId = static_cast<uint16_t>(id & 0xFFFF);
                return true;
            }
        }
    }
    return false;
}

DramSpd::DramSpd(std::shared_ptr<DramSmbus> host, uint32_t slot) : m_host(std::move(host)), m_slot(slot) {
    if (!m_host) return;
    // Page 0 first, so that byte 2 of a DDR4 module reads from the right page.
    m_host->WriteByte(m_host->GetSpdPageAddress(0), 0, 0);
    uint8_t type = 0;
    // A failed read leaves the type at 0, so the size stays 0 as well and EnumerateDimms drops the
    // slot.
    if (m_host->ReadByte(m_host->GetSpdAddress(m_slot), 2, &type)) m_dramType = type;
    if (m_dramType != 0) m_spdSize = ComputeSpdSize(m_dramType);
}

uint32_t DramSpd::ComputeSpdSize(uint8_t dramType) {
    if (!m_host) return 0;
    const uint8_t address = m_host->GetSpdAddress(m_slot);
    auto byteAt = [&](uint8_t offset) -> uint8_t {
        uint8_t v = 0;
        return m_host->ReadByte(address, offset, &v) ? v : 0;
    };
    switch (dramType) {
        case kDramTypeDdr:
        case kDramTypeDdr2: {
            // Byte 1 is the log2 of the EEPROM size. A value that does not
            // fit the result means a damaged or foreign SPD: size unknown.
            const uint8_t log2Size = byteAt(1);
            // 31 is the largest exponent whose power fits 32 bits; a byte of 8 gives 256.
            if (log2Size > 31) return 0;
            return static_cast<uint32_t>(std::pow(2.0, log2Size));
        }
        case kDramTypeDdr3:
            return (byteAt(0) & 0x10) ? 256 : 0;
        case kDramTypeDdr4: {
            // Bit 5 is tested first, so it wins when both bits are set: 0x23 gives 512. A failed
            // read counts as 0 and gives size 0.
            const uint8_t b0 = byteAt(0);
            if (b0 & 0x20) return 512;
            if (b0 & 0x10) return 256;
            return 0;
        }
        default:
            return 0;
    }
}

bool DramSpd::ReadByte(uint32_t offset, uint8_t* value) {
    if (!m_host) return false;
    // The page must be selected before the read, as the command holds only the low eight bits of
    // the offset. Offset 300 selects page 1 and reads byte 44.
    if (m_spdSize > 256) m_host->WriteByte(m_host->GetSpdPageAddress(offset >= 256 ? 1 : 0), 0, 0);
    return m_host->ReadByte(m_host->GetSpdAddress(m_slot), static_cast<uint8_t>(offset & 0xFF), value);
}

bool IsKeptDramType(uint8_t type) {
    return type == kDramTypeDdr || type == kDramTypeDdr2 || type == kDramTypeDdr3 || type == kDramTypeDdr4;
}

bool EnumerateDimms(std::vector<DramSpd>& dimms) {
    dimms.clear();
    for (uint32_t slot = 0; slot < 16; ++slot) {
        std::shared_ptr<DramSmbus> host = GetDramSmbus(slot);
        if (!host) break;
        DramSpd spd(host, slot);
        if (IsKeptDramType(spd.DramType())) dimms.push_back(spd);
    }
    return !dimms.empty();
}

}  // namespace vx
