// A vx::Smbus that puts every transfer straight onto a rig SMBus segment,
// without a host controller model in between. For tests of the layers
// above the host; the host models have their own tests.
#pragma once
#include <cstdint>
#include <vector>

#include "Smbus.h"
#include "SmbusSegment.h"

namespace testsupport {

class SegmentSmbus final : public vx::Smbus {
public:
    explicit SegmentSmbus(sim::SmbusSegment& segment, uint32_t capabilities = 0x1D)
        : m_segment(segment), m_capabilities(capabilities) {}

    bool WriteByte(uint8_t address, uint8_t command, uint8_t value) override {
        return m_segment.WriteByte(address, command, value) == sim::SmbusStatus::Ok;
    }
    bool ReadByte(uint8_t address, uint8_t command, uint8_t* value) override {
        uint8_t v = 0;
        if (m_segment.ReadByte(address, command, v) != sim::SmbusStatus::Ok) return false;
        *value = v;
        return true;
    }
    // High byte first on the wire, as the board's hosts send it.
    bool WriteWord(uint8_t address, uint8_t command, uint16_t value) override {
        return m_segment.WriteWord(address, command, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)) ==
               sim::SmbusStatus::Ok;
    }
    bool ReadWord(uint8_t address, uint8_t command, uint16_t* value) override {
        uint8_t hi = 0, lo = 0;
        if (m_segment.ReadWord(address, command, hi, lo) != sim::SmbusStatus::Ok) return false;
        *value = static_cast<uint16_t>(hi << 8 | lo);
        return true;
    }
    // Returns what the device sent, whatever count was asked for, as the
    // chipset and Super-I/O hosts do.
    bool ReadBlock(uint8_t address, uint8_t command, std::vector<uint8_t>& data, uint32_t /*count*/) override {
        return m_segment.ReadBlock(address, command, data) == sim::SmbusStatus::Ok;
    }
    bool WriteBlock(uint8_t address, uint8_t command, const std::vector<uint8_t>& data) override {
        return m_segment.WriteBlock(address, command, data) == sim::SmbusStatus::Ok;
    }
    bool Quick(uint8_t address, bool read) override {
        return m_segment.Quick(address, read) == sim::SmbusStatus::Ok;
    }
    uint32_t GetCapabilities() override { return m_capabilities; }

private:
    sim::SmbusSegment& m_segment;
    uint32_t m_capabilities;
};

}  // namespace testsupport
