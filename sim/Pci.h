// PCI functions of the rig and configuration mechanism 1 (ports 0xCF8 and
// 0xCFC). The same functions are reached through the MMCFG window of
// physical memory.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Ports.h"
#include "RigCpu.h"

namespace sim {

struct PciAddress {
    uint8_t bus = 0;
    uint8_t device = 0;
    uint8_t function = 0;
    bool operator==(const PciAddress&) const = default;
};

// One function with a 4 KiB configuration space. By default the space is
// plain memory; models derive to give registers that react to accesses.
class PciFunction {
public:
    PciFunction(PciAddress address, uint16_t vendor, uint16_t device, uint32_t classCode = 0);
    virtual ~PciFunction() = default;

    const PciAddress& Address() const { return m_address; }
    uint16_t Vendor() const;
    uint16_t DeviceId() const;

    // offset is aligned to size (1, 2 or 4).
    virtual uint32_t ReadConfig(uint16_t offset, int size);
    virtual void WriteConfig(uint16_t offset, int size, uint32_t value);

    // Direct access to the backing bytes, for set-up and for models.
    void SetDword(uint16_t offset, uint32_t value);
    uint32_t GetDword(uint16_t offset) const;
    std::array<uint8_t, 4096>& Bytes() { return m_config; }

private:
    PciAddress m_address;
    std::array<uint8_t, 4096> m_config{};
};

class PciBus {
public:
    explicit PciBus(RigMutex& mutex) : m_mutex(mutex) {}

    PciFunction& Add(std::shared_ptr<PciFunction> function);
    PciFunction* Find(PciAddress address) const;
    const std::vector<std::shared_ptr<PciFunction>>& Functions() const { return m_functions; }

    // A read of an absent function gives all ones.
    uint32_t Read(PciAddress address, uint16_t offset, int size);
    void Write(PciAddress address, uint16_t offset, int size, uint32_t value);

private:
    RigMutex& m_mutex;
    std::vector<std::shared_ptr<PciFunction>> m_functions;
};

// Configuration mechanism 1: the address dword at 0xCF8 (bit 31 enable, bus
// 23:16, device 15:11, function 10:8, register 7:2) and the data window at
// 0xCFC..0xCFF. Offsets beyond 0xFF are not reachable this way.
class PciConfigMech1 final : public PortDevice {
public:
    explicit PciConfigMech1(PciBus& bus) : m_bus(bus) {}
    uint32_t In(uint16_t port, int size) override;
    void Out(uint16_t port, int size, uint32_t value) override;

private:
    PciBus& m_bus;
    uint32_t m_address = 0;
};

}  // namespace sim
