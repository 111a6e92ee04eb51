// The SMBus controller of AMD southbridges and FCHs, driven through its I/O
// ports. There is no semaphore and no auxiliary register.
#pragma once
#include <cstdint>
#include <vector>

#include "Smbus.h"

namespace vx {

class AmdSbSmbus final : public DramSmbus {
public:
    // Stores the base and binds the I/O library; touches no register. A
    // base of 0 makes every transfer fail without touching a port.
    explicit AmdSbSmbus(uint16_t base);

    bool WriteByte(uint8_t address, uint8_t command, uint8_t value) override;
    bool ReadByte(uint8_t address, uint8_t command, uint8_t* value) override;
    bool WriteWord(uint8_t address, uint8_t command, uint16_t value) override;
    bool ReadWord(uint8_t address, uint8_t command, uint16_t* value) override;
    // Returns exactly `count` bytes from the controller's block buffer,
    // whatever count the device announced.
    bool ReadBlock(uint8_t address, uint8_t command, std::vector<uint8_t>& data, uint32_t count) override;
    bool WriteBlock(uint8_t address, uint8_t command, const std::vector<uint8_t>& data) override;
    bool Quick(uint8_t address, bool read) override;
    uint32_t GetCapabilities() override { return 0x1D; }

    uint8_t GetSpdPageAddress(uint32_t page) override { return page == 0 ? 0x6C : 0x6E; }
    uint8_t GetDimmIndex(uint32_t slot) override { return static_cast<uint8_t>(slot); }

    uint16_t Base() const { return m_base; }

private:
    struct Transfer;
    bool Run(Transfer& t);

    uint16_t m_base;
};

}  // namespace vx
