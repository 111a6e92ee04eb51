// The I/O base of a chipset SMBus controller.
#pragma once
#include <cstdint>

namespace vx {

// The base of the SMBus controller at that PCI function: Intel (vendor
// 0x8086) from configuration offset 0x20; AMD (0x1002, 0x1022) from the
// FCH's memory-mapped PM registers on the CPUs that need it, else from
// GetAmdSmbusBase. False for other vendors, and when the base comes out 0
// (BAR disabled, or no driver): a base of 0 would send the transfers to the
// DMA controller's ports.
bool GetSmbusBase(uint8_t bus, uint8_t device, uint8_t function, uint16_t vendorId, uint16_t* base);

// Configuration offset 0x90 when it holds a base, otherwise the PM
// registers 0x2C/0x2D through the index ports 0xCD6/0xCD7.
uint16_t GetAmdSmbusBase(uint8_t bus, uint8_t device, uint8_t function);

}  // namespace vx
