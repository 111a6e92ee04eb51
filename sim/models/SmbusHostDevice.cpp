/*
 * Turns port accesses into single register accesses under the rig's lock, and gives the chipset
 * controllers their common registers and short transfers. In and Out call the register methods of
 * the derived host. A chipset host stores its registers through WriteShared, runs RunShortTransfer
 * on them and turns the outcome into status bits with ResultBits.
 */
#include "SmbusHostDevice.h"

namespace sim {

SmbusHostDevice::SmbusHostDevice(Rig& rig, uint16_t base, uint16_t ports, SmbusSegment& segment)
    : m_rig(rig), m_base(base), m_segment(segment), m_wire(&segment) {
    rig.Ports().Claim(base, ports, this);
}

SmbusHostDevice::~SmbusHostDevice() { m_rig.Ports().Release(this); }

uint32_t SmbusHostDevice::In(uint16_t port, int size) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    uint32_t v = 0;
    // A 2-byte read at base + 5 puts offset 5 into bits 7:0, then offset 6 into bits 15:8. The
    // order matters because a register read can have side effects.
    for (int i = 0; i < size; ++i)
        v |= static_cast<uint32_t>(ReadRegister(static_cast<uint8_t>(port + i - m_base))) << (8 * i);
    return v;
}

void SmbusHostDevice::Out(uint16_t port, int size, uint32_t value) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    for (int i = 0; i < size; ++i)
        WriteRegister(static_cast<uint8_t>(port + i - m_base), static_cast<uint8_t>(value >> (8 * i)));
}

uint8_t ChipsetSmbusHostModel::PeekShared(uint8_t offset) const {
    switch (offset) {
        case 0x02: return m_control;
        case 0x03: return m_command;
        case 0x04: return m_address;
        case 0x05: return m_data0;
        case 0x06: return m_data1;
        default: return 0;
    }
}

bool ChipsetSmbusHostModel::WriteShared(uint8_t offset, uint8_t value) {
    switch (offset) {
        case 0x03: m_command = value; return true;
        case 0x04: m_address = value; return true;
        case 0x05: m_data0 = value; return true;
        case 0x06: m_data1 = value; return true;
        // Control at +2 also ends here: the caller has to store it itself.
        default: return false;
    }
}

SmbusStatus ChipsetSmbusHostModel::RunShortTransfer() {
    // Bit 0 is the direction, not part of the address: 0xA1 is a read from 0xA0.
    const uint8_t address = m_address & 0xFE;
    const bool read = m_address & 1;
    if (Protocol() == kQuickProtocol) return m_segment.Quick(address, read);
    SmbusStatus s = SmbusStatus::Ok;
    if (Protocol() == kByteProtocol) {
        if (read) {
            uint8_t v = 0;
            s = m_segment.ReadByte(address, m_command, v);
            // A failed read leaves the data registers with their old contents.
            if (s == SmbusStatus::Ok) m_data0 = v;
        } else {
            s = m_segment.WriteByte(address, m_command, m_data0);
        }
    } else if (read) {
        // Protocols other than quick and byte data all come here, so a block transfer must not be
        // started through this method.
        uint8_t a = 0, b = 0;
        s = m_segment.ReadWord(address, m_command, a, b);
        if (s == SmbusStatus::Ok) {
            m_data0 = a;
            m_data1 = b;
        }
    } else {
        s = m_segment.WriteWord(address, m_command, m_data0, m_data1);
    }
    return s;
}

uint8_t ChipsetSmbusHostModel::ResultBits(SmbusStatus status) {
    switch (status) {
        case SmbusStatus::Ok: return kDone;
        case SmbusStatus::Collision: return kBusError;
        case SmbusStatus::NoAck:
        case SmbusStatus::DeviceError: return kDeviceError;
    }
    return kFailed;
}

std::optional<PciAddress> ChipsetSmbusHostModel::SectionPci(const json& section, PciAddress defaults) {
    const json pciKey = section.value("pci", json());
    // Only an explicit false means no PCI function; a missing key or another non-object value
    // gives the defaults.
    if (pciKey.is_boolean() && !pciKey.get<bool>()) return std::nullopt;
    return LoadPciAddress(pciKey.is_object() ? pciKey : json(), defaults);
}

}  // namespace sim
