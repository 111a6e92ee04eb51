// SPD EEPROMs of DIMM modules and the DDR4 page-select addresses.
//
// An EEPROM answers at 0xA0 + 2 * index on its segment. Older types hold
// 256 bytes; a DDR4 EEPROM holds 512 bytes in two pages of 256, and every
// DDR4 EEPROM of a segment follows the page last selected by a write to
// 0x6C (page 0) or 0x6E (page 1). The EEPROMs are write-protected, as on a
// module in a PC: their address is acknowledged, the data byte is not.
// Every write that reaches an EEPROM is recorded all the same: on a module
// whose SPD is not protected it would have changed the image.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "SmbusSegment.h"

namespace sim {

// JEDEC SPD device-type codes (SPD byte 2) of the types a rig file names.
enum : uint8_t {
    kSpdTypeDdr = 7,
    kSpdTypeDdr2 = 8,
    kSpdTypeDdr3 = 11,
    kSpdTypeDdr4 = 12,
};

constexpr uint8_t kSpdPage0Address = 0x6C;
constexpr uint8_t kSpdPage1Address = 0x6E;

inline uint8_t SpdAddressOfIndex(unsigned index) { return static_cast<uint8_t>(0xA0 + 2 * index); }

// The SPD page that the DDR4 EEPROMs of one segment currently show.
struct SpdPageState {
    int page = 0;
};

// A write that reached an EEPROM.
struct SpdWriteAttempt {
    SmbusOp op;
    uint8_t command;
    std::vector<uint8_t> data;
};

class SpdEeprom final : public SmbusDevice {
public:
    // A DDR4 image of 512 bytes reads through the page; smaller images read
    // flat and answer 0xFF beyond their end.
    SpdEeprom(std::vector<uint8_t> image, std::shared_ptr<SpdPageState> page);

    SmbusStatus ReadByte(uint8_t command, uint8_t& value) override;
    SmbusStatus ReadWord(uint8_t command, uint8_t& first, uint8_t& second) override;
    SmbusStatus WriteByte(uint8_t command, uint8_t value) override;
    SmbusStatus WriteWord(uint8_t command, uint8_t first, uint8_t second) override;
    SmbusStatus WriteBlock(uint8_t command, const std::vector<uint8_t>& data) override;
    SmbusStatus ReadBlock(uint8_t command, std::vector<uint8_t>& data) override;

    const std::vector<uint8_t>& Image() const { return m_image; }
    // Every write attempt, in order.
    const std::vector<SpdWriteAttempt>& WriteAttempts() const { return m_writes; }
    bool Paged() const { return m_paged; }

private:
    uint8_t At(uint8_t command) const;

    std::vector<uint8_t> m_image;
    std::shared_ptr<SpdPageState> m_page;
    bool m_paged;
    std::vector<SpdWriteAttempt> m_writes;
};

// One of the two page-select addresses. Any write to it selects its page;
// reads are not acknowledged.
class SpdPageSelect final : public SmbusDevice {
public:
    SpdPageSelect(int page, std::shared_ptr<SpdPageState> state) : m_page(page), m_state(std::move(state)) {}

    bool Acknowledge(bool read) override { return !read; }
    SmbusStatus WriteByte(uint8_t command, uint8_t value) override;
    SmbusStatus WriteWord(uint8_t command, uint8_t first, uint8_t second) override;

private:
    int m_page;
    std::shared_ptr<SpdPageState> m_state;
};

// A typical SPD image of a module of the given type: size and type bytes as
// JEDEC lays them out, and, when `rgb` is set, the signature "RGB" at bytes
// 496..498 that marks a lighting-capable module. Unknown types give a
// 256-byte image with only byte 2 set.
std::vector<uint8_t> MakeSpdImage(uint8_t type, bool rgb);

// "DDR", "DDR2", "DDR3", "DDR4" or a number (the type code itself).
// Throws std::runtime_error on anything else.
uint8_t SpdTypeFromName(const std::string& name);

}  // namespace sim
