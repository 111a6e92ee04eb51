#include "PciConfig.h"

#include <cstring>

#include "FirmwareTable.h"
#include "QeIo.h"

namespace vx {

const std::map<uint32_t, uint16_t> ImcSmbusDeviceIds = {
    {0x306F, 0x2FA8},
    {0x406F, 0x6FA8},
};

namespace {

constexpr uint32_t kMcfg = 0x4746434D;  // "MCFG"

uint8_t g_mcfgTable[65536];
uint32_t g_mmcfgBase = 0;
uint8_t g_startBus = 0;
uint8_t g_endBus = 0;

// Reads the first allocation of the MCFG table: base (u64 at 44), segment
// (u16 at 52), start bus (54), end bus (55). A base above 4 GiB cannot be
// reached through the library's 32-bit addresses and is refused.
void LookUpMmcfgBase() {
    if (!GetFirmwareTable(kMcfg, g_mcfgTable, 0xFFFF)) return;
    uint32_t length;
    std::memcpy(&length, g_mcfgTable + 4, 4);
    if (length < 44 + 16) return;  // no allocation
    uint64_t base;
    std::memcpy(&base, g_mcfgTable + 44, 8);
    if (base == 0 || base > 0xFFFFFFFFull) return;
    g_startBus = g_mcfgTable[54];
    g_endBus = g_mcfgTable[55];
    g_mmcfgBase = static_cast<uint32_t>(base);
}

}  // namespace

uint32_t PciConfigReadDword(uint8_t bus, uint8_t device, uint8_t function, uint8_t index) {
    OutPortD(0xCF8, 0x80000000u | static_cast<uint32_t>(bus) << 16 | static_cast<uint32_t>(device & 31) << 11 |
                        static_cast<uint32_t>(function & 7) << 8 | static_cast<uint32_t>(index & 63) << 2);
    return InPortD(0xCFC);
}

uint32_t MmcfgBase() { return g_mmcfgBase; }

void ResetPciConfigForTest() {
    g_mmcfgBase = 0;
    g_startBus = g_endBus = 0;
    std::memset(g_mcfgTable, 0, sizeof g_mcfgTable);
}

PciMmioConfig::PciMmioConfig(uint8_t bus, uint8_t device, uint8_t function) {
    m_page = nullptr;
    if (g_mmcfgBase == 0) LookUpMmcfgBase();
    // Without a base the page would be ordinary memory: never mapped.
    if (g_mmcfgBase == 0) return;
    if (bus < g_startBus || bus > g_endBus || device > 31 || function > 7) return;
    const uint64_t page = static_cast<uint64_t>(g_mmcfgBase) +
                          (static_cast<uint64_t>(bus) << 20 | static_cast<uint64_t>(device) << 15 |
                           static_cast<uint64_t>(function) << 12);
    if (page + kPageLength > 0x100000000ull) return;
    const QeIoExports& io = QeIoBound();
    if (!io.QEIO_MapMem) return;
    m_page = static_cast<volatile uint8_t*>(io.QEIO_MapMem(static_cast<uint32_t>(page), kPageLength));
}

PciMmioConfig::~PciMmioConfig() { Unmap(); }

void PciMmioConfig::Unmap() {
    if (!m_page) return;
    const QeIoExports& io = QeIoBound();
    if (io.QEIO_UnmapMem) io.QEIO_UnmapMem(const_cast<uint8_t*>(m_page), kPageLength);
    m_page = nullptr;
}

// Mappings are page-granular, so the last dword of the page is readable
// although the mapping's length is one byte short of it.
uint8_t PciMmioConfig::ReadByte(uint32_t offset) const {
    if (!m_page || offset >= 0x1000) return 0xFF;
    return m_page[offset];
}

uint16_t PciMmioConfig::ReadWord(uint32_t offset) const {
    if (!m_page || offset > 0x1000 - 2) return 0xFFFF;
    if (offset % 2) return static_cast<uint16_t>(m_page[offset] | m_page[offset + 1] << 8);
    return *reinterpret_cast<volatile uint16_t*>(m_page + offset);
}

uint32_t PciMmioConfig::ReadDword(uint32_t offset) const {
    if (!m_page || offset > 0x1000 - 4) return 0xFFFFFFFFu;
    if (offset % 4) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | m_page[offset + static_cast<uint32_t>(i)];
        return v;
    }
    return *reinterpret_cast<volatile uint32_t*>(m_page + offset);
}

void PciMmioConfig::WriteDword(uint32_t offset, uint32_t value) {
    if (!m_page || offset > 0x1000 - 4) return;
    if (offset % 4) {
        for (uint32_t i = 0; i < 4; ++i) m_page[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        return;
    }
    *reinterpret_cast<volatile uint32_t*>(m_page + offset) = value;
}

}  // namespace vx
