// The PCI Express memory-mapped configuration window (MMCFG): 1 MiB per bus,
// 32 KiB per device, 4 KiB per function, over the same functions that
// configuration mechanism 1 reaches. The base is the address of bus 0, as
// in the MCFG table; only the buses of the window are decoded.
#pragma once
#include <cstdint>

#include "PhysMemory.h"
#include "Rig.h"

namespace sim {

class MmcfgWindow final : public RigComponent, public MmioDevice {
public:
    // Claims [base + startBus MiB, base + (endBus + 1) MiB) of the rig's
    // physical memory. Throws std::logic_error when that does not fit.
    MmcfgWindow(Rig& rig, uint64_t base, uint8_t startBus = 0, uint8_t endBus = 255);
    ~MmcfgWindow() override;

    uint64_t Base() const { return m_base; }
    uint8_t StartBus() const { return m_startBus; }
    uint8_t EndBus() const { return m_endBus; }

    static uint64_t PageAddress(uint64_t base, uint8_t bus, uint8_t device, uint8_t function) {
        return base + (static_cast<uint64_t>(bus) << 20 | static_cast<uint64_t>(device & 31) << 15 |
                       static_cast<uint64_t>(function & 7) << 12);
    }

    uint32_t Read(uint64_t offset, int size) override;
    void Write(uint64_t offset, int size, uint32_t value) override;

private:
    bool Decode(uint64_t offset, PciAddress& address, uint16_t& reg) const;

    Rig& m_rig;
    uint64_t m_base;
    uint8_t m_startBus;
    uint8_t m_endBus;
};

}  // namespace sim
