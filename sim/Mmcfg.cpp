/*
 * Splits an offset in a claimed range of physical memory into bus, device, function and register,
 * and passes the access on to the rig's PCI bus.
 */
#include "Mmcfg.h"

namespace sim {

MmcfgWindow::MmcfgWindow(Rig& rig, uint64_t base, uint8_t startBus, uint8_t endBus)
    : m_rig(rig), m_base(base), m_startBus(startBus), m_endBus(endBus) {
    if (endBus < startBus) throw std::logic_error("MMCFG window: end bus below start bus");
    // The claim starts at the window's first bus, not at bus 0: base 0xE0000000 with buses 0x10 to
    // 0x1F claims 16 MiB from 0xE1000000.
    const uint64_t first = base + (static_cast<uint64_t>(startBus) << 20);
    const uint64_t length = static_cast<uint64_t>(endBus - startBus + 1) << 20;
    m_rig.Memory().Claim(first, length, this);
}

MmcfgWindow::~MmcfgWindow() { m_rig.Memory().Release(this); }

bool MmcfgWindow::Decode(uint64_t offset, PciAddress& address, uint16_t& reg) const {
    // Offsets count from the claimed start, so the start bus is added back. With start bus 0,
    // offset 0xFC020 gives 00:1f.4, register 0x20.
    const uint64_t bus = m_startBus + (offset >> 20);
    if (bus > m_endBus) return false;
    address.bus = static_cast<uint8_t>(bus);
    address.device = static_cast<uint8_t>((offset >> 15) & 31);
    address.function = static_cast<uint8_t>((offset >> 12) & 7);
    reg = static_cast<uint16_t>(offset & 0xFFF);
    return true;
}

uint32_t MmcfgWindow::Read(uint64_t offset, int size) {
    PciAddress a;
    uint16_t reg = 0;
    // Size 4 is handled apart because shifting a 32-bit value by 32 is undefined.
    const uint32_t none = size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1);
    if (!Decode(offset, a, reg) || reg + size > 0x1000) return none;
    return m_rig.Pci().Read(a, reg, size);
}

void MmcfgWindow::Write(uint64_t offset, int size, uint32_t value) {
    PciAddress a;
    uint16_t reg = 0;
    if (!Decode(offset, a, reg) || reg + size > 0x1000) return;
    m_rig.Pci().Write(a, reg, size, value);
}

}  // namespace sim
