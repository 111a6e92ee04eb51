/*
 * Finds the I/O base of a chipset SMBus controller, choosing the source by vendor and CPU. On AMD
 * the base comes from the mapped FCH page or from GetAmdSmbusBase. A source without a base gives
 * 0, which GetSmbusBase turns into false, leaving *base untouched.
 */
#include "SmbusBase.h"

#include "PciConfig.h"
#include "QeIo.h"

namespace vx {
namespace {

constexpr uint32_t kFchPmMmio = 0xFED80300u;
constexpr uint32_t kFchPmMmioLength = 0x1000;

// The high byte of the base sits in PM register 0x01.
uint16_t ReadFchMmioBase() {
    const QeIoExports& io = QeIoBound();
    if (!io.QEIO_MapMem || !io.QEIO_UnmapMem) return 0;
    void* page = io.QEIO_MapMem(kFchPmMmio, kFchPmMmioLength);
    if (!page) return 0;
    // A register value of 0x0B gives the base 0x0B00.
    const uint16_t base = static_cast<uint16_t>(static_cast<volatile uint8_t*>(page)[1] << 8);
    io.QEIO_UnmapMem(page, kFchPmMmioLength);
    return base;
}

}  // namespace

uint16_t GetAmdSmbusBase(uint8_t bus, uint8_t device, uint8_t function) {
    // Dword index 0x24 is byte offset 0x90.
    const uint16_t config = static_cast<uint16_t>(PciConfigReadDword(bus, device, function, 0x24) & 0xFFFE);
    if (config != 0) return config;
    // The index must be written before each data read, since 0xCD7 shows the register last
    // selected.
    OutPortB(0xCD6, 0x2C);
    const uint8_t low = InPortB(0xCD7);
    OutPortB(0xCD6, 0x2D);
    const uint8_t high = InPortB(0xCD7);
    // Clears the low five bits: 0x0B and 0x01 give 0x0B00.
    return static_cast<uint16_t>((high << 8 | low) & 0xFFE0);
}

bool GetSmbusBase(uint8_t bus, uint8_t device, uint8_t function, uint16_t vendorId, uint16_t* base) {
    if (!base) return false;
    uint16_t found = 0;
    if (vendorId == 0x8086) {
        found = static_cast<uint16_t>(PciConfigReadDword(bus, device, function, 8) & 0xFFFE);
    } else if (vendorId == 0x1002 || vendorId == 0x1022) {
        found = IsAmdMmioSmbusCpu() ? ReadFchMmioBase() : GetAmdSmbusBase(bus, device, function);
    } else {
        return false;
    }
    if (found == 0) return false;
    *base = found;
    return true;
}

}  // namespace vx
