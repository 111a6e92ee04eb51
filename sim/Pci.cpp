/*
 * Holds the configuration bytes of the rig's PCI functions and routes reads and writes to them by
 * bus, device and function. A port access first latches an address dword, then a data access
 * decodes it and goes through the bus, which finds the function and calls its virtual read or
 * write. Set-up code can bypass that path and change the backing bytes directly, identity
 * registers included.
 */
#include "Pci.h"

#include <cstring>

namespace sim {

PciFunction::PciFunction(PciAddress address, uint16_t vendor, uint16_t device, uint32_t classCode)
    : m_address(address) {
    SetDword(0x00, static_cast<uint32_t>(device) << 16 | vendor);
    // Class code in bits 31:8 of dword 2, revision in 7:0.
    SetDword(0x08, classCode << 8);
}

uint16_t PciFunction::Vendor() const { return static_cast<uint16_t>(GetDword(0) & 0xFFFF); }
uint16_t PciFunction::DeviceId() const { return static_cast<uint16_t>(GetDword(0) >> 16); }

uint32_t PciFunction::ReadConfig(uint16_t offset, int size) {
    uint32_t v = 0;
    // Goes from the highest byte down so that the lowest offset ends up in bits 7:0: bytes EF A1
    // read with size 2 give 0xA1EF.
    for (int i = size - 1; i >= 0; --i) {
        unsigned at = (offset + static_cast<unsigned>(i)) & 0xFFFu;
        v = (v << 8) | m_config[at];
    }
    return v;
}

void PciFunction::WriteConfig(uint16_t offset, int size, uint32_t value) {
    // The identity registers are read-only.
    for (int i = 0; i < size; ++i) {
        unsigned at = (offset + static_cast<unsigned>(i)) & 0xFFFu;
        if (at >= 0x04) m_config[at] = static_cast<uint8_t>(value >> (8 * i));
    }
}

void PciFunction::SetDword(uint16_t offset, uint32_t value) {
    // Clears the low two bits and wraps at 4 KiB, so the four bytes stay inside the array: 0x1022
    // becomes 0x020.
    offset &= 0xFFC;
    for (int i = 0; i < 4; ++i) m_config[offset + static_cast<unsigned>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t PciFunction::GetDword(uint16_t offset) const {
    offset &= 0xFFC;
    uint32_t v;
    std::memcpy(&v, &m_config[offset], 4);
    return v;
}

PciFunction& PciBus::Add(std::shared_ptr<PciFunction> function) {
    std::lock_guard<RigMutex> l(m_mutex);
    m_functions.push_back(function);
    return *function;
}

PciFunction* PciBus::Find(PciAddress address) const {
    std::lock_guard<RigMutex> l(m_mutex);
    for (const auto& f : m_functions)
        if (f->Address() == address) return f.get();
    return nullptr;
}

uint32_t PciBus::Read(PciAddress address, uint16_t offset, int size) {
    // Find takes the same mutex again, so RigMutex has to allow locking twice by one thread. The
    // lock is held through the function's own handler.
    std::lock_guard<RigMutex> l(m_mutex);
    PciFunction* f = Find(address);
    if (!f) return size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1);
    return f->ReadConfig(offset, size);
}

void PciBus::Write(PciAddress address, uint16_t offset, int size, uint32_t value) {
    std::lock_guard<RigMutex> l(m_mutex);
    if (PciFunction* f = Find(address)) f->WriteConfig(offset, size, value);
}

uint32_t PciConfigMech1::In(uint16_t port, int size) {
    if (port >= 0xCF8 && port < 0xCFC) {
        // Only a dword read of 0xCF8 itself returns the latch.
        return size == 4 && port == 0xCF8 ? m_address : 0xFFFFFFFFu;
    }
    if (!(m_address & 0x80000000u)) return 0xFFFFFFFFu;
    PciAddress a{static_cast<uint8_t>(m_address >> 16), static_cast<uint8_t>((m_address >> 11) & 0x1F),
                 static_cast<uint8_t>((m_address >> 8) & 0x7)};
    // The port's distance from 0xCFC picks the byte in the dword: with 0x8000FC20 latched, port
    // 0xCFE reaches 00:1f.4, offset 0x22.
    uint16_t offset = static_cast<uint16_t>((m_address & 0xFC) + (port - 0xCFC));
    return m_bus.Read(a, offset, size);
}

void PciConfigMech1::Out(uint16_t port, int size, uint32_t value) {
    if (port == 0xCF8 && size == 4) {
        m_address = value;
        return;
    }
    // Without the enable bit, data writes are dropped.
    if (port < 0xCFC || !(m_address & 0x80000000u)) return;
    PciAddress a{static_cast<uint8_t>(m_address >> 16), static_cast<uint8_t>((m_address >> 11) & 0x1F),
                 static_cast<uint8_t>((m_address >> 8) & 0x7)};
    uint16_t offset = static_cast<uint16_t>((m_address & 0xFC) + (port - 0xCFC));
    m_bus.Write(a, offset, size, value);
}

}  // namespace sim
