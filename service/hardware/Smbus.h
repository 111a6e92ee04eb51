// The SMBus host interface. Addresses are 8-bit device addresses (the 7-bit
// address shifted left by one, bit 0 clear); hosts set bit 0 for reads
// themselves. Every transfer returns true on success.
#pragma once
#include <cstdint>
#include <vector>

namespace vx {

class Smbus {
public:
    enum Capability : uint32_t {
        kCapQuick = 0x01,
        kCapByte = 0x04,
        kCapWord = 0x08,
        kCapBlock = 0x10,
    };

    virtual ~Smbus() = default;
    virtual bool WriteByte(uint8_t address, uint8_t command, uint8_t value) = 0;
    virtual bool ReadByte(uint8_t address, uint8_t command, uint8_t* value) = 0;
    // The first data byte on the bus is the value's high byte.
    virtual bool WriteWord(uint8_t address, uint8_t command, uint16_t value) = 0;
    virtual bool ReadWord(uint8_t address, uint8_t command, uint16_t* value) = 0;
    virtual bool ReadBlock(uint8_t address, uint8_t command, std::vector<uint8_t>& data, uint32_t count) = 0;
    virtual bool WriteBlock(uint8_t address, uint8_t command, const std::vector<uint8_t>& data) = 0;
    // True when the device acknowledged.
    virtual bool Quick(uint8_t address, bool read) = 0;
    virtual uint32_t GetCapabilities() = 0;
};

// A host that reaches DIMM sockets.
class DramSmbus : public Smbus {
public:
    // 0x6C for page 0, 0x6E for any other page.
    virtual uint8_t GetSpdPageAddress(uint32_t page) = 0;
    // The SPD index of a DIMM slot on this bus.
    virtual uint8_t GetDimmIndex(uint32_t slot) = 0;

    uint8_t GetSpdAddress(uint32_t slot) { return static_cast<uint8_t>(0xA0 + 2 * GetDimmIndex(slot)); }
};

}  // namespace vx
