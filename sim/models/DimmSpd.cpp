/*
 * Serves DIMM SPD images over SMBus and builds such images. Byte and word reads go through At(),
 * which turns the 8-bit command into an image offset with the help of a page number kept in a
 * shared SpdPageState. A write to an SpdPageSelect changes that number, so it moves the next reads
 * of each paged EEPROM that holds the same state object. Writes to an EEPROM are logged and leave
 * the image alone.
 */
#include "DimmSpd.h"

#include <cstdlib>
#include <stdexcept>

namespace sim {

// Members initialise in declaration order, so m_paged must test m_image and m_page: the parameters
// have been moved from by then. Without a page state even a 512-byte image reads flat.
SpdEeprom::SpdEeprom(std::vector<uint8_t> image, std::shared_ptr<SpdPageState> page)
    : m_image(std::move(image)), m_page(std::move(page)), m_paged(m_image.size() > 256 && m_page) {}

uint8_t SpdEeprom::At(uint8_t command) const {
    size_t offset = command;
    // An 8-bit command reaches 256 bytes only. On page 1, command 0xF0 reads 240 + 256 = 496, the
    // first signature byte.
    if (m_paged && m_page->page != 0) offset += 256;
    return offset < m_image.size() ? m_image[offset] : 0xFF;
}

SmbusStatus SpdEeprom::ReadByte(uint8_t command, uint8_t& value) {
    value = At(command);
    return SmbusStatus::Ok;
}

SmbusStatus SpdEeprom::ReadWord(uint8_t command, uint8_t& first, uint8_t& second) {
    first = At(command);
    // The cast wraps 0xFF to 0x00, so the second byte comes from the start of the same page.
    second = At(static_cast<uint8_t>(command + 1));
    return SmbusStatus::Ok;
}

// Write-protected: the data byte is not acknowledged.
SmbusStatus SpdEeprom::WriteByte(uint8_t command, uint8_t value) {
    m_writes.push_back({SmbusOp::WriteByte, command, {value}});
    return SmbusStatus::NoAck;
}
SmbusStatus SpdEeprom::WriteWord(uint8_t command, uint8_t first, uint8_t second) {
    m_writes.push_back({SmbusOp::WriteWord, command, {first, second}});
    return SmbusStatus::NoAck;
}
SmbusStatus SpdEeprom::WriteBlock(uint8_t command, const std::vector<uint8_t>& data) {
    m_writes.push_back({SmbusOp::WriteBlock, command, data});
    return SmbusStatus::NoAck;
}
// An EEPROM knows no SMBus block protocol.
SmbusStatus SpdEeprom::ReadBlock(uint8_t, std::vector<uint8_t>&) { return SmbusStatus::DeviceError; }

SmbusStatus SpdPageSelect::WriteByte(uint8_t, uint8_t) {
    m_state->page = m_page;
    return SmbusStatus::Ok;
}

SmbusStatus SpdPageSelect::WriteWord(uint8_t, uint8_t, uint8_t) {
    m_state->page = m_page;
    return SmbusStatus::Ok;
}

std::vector<uint8_t> MakeSpdImage(uint8_t type, bool rgb) {
    std::vector<uint8_t> image;
    switch (type) {
        case kSpdTypeDdr:
        case kSpdTypeDdr2:
            // Byte 0: bytes used; byte 1: log2 of the EEPROM size.
            image.assign(256, 0);
            image[0] = 0x80;
            image[1] = 0x08;
            break;
        case kSpdTypeDdr3:
            // Byte 0: bits 6:4 = 1 (256 bytes), bits 3:0 = 2 (176 used).
            image.assign(256, 0);
            image[0] = 0x92;
            image[1] = 0x13;
            image[3] = 0x02;  // UDIMM
            break;
        case kSpdTypeDdr4:
            // Byte 0: bits 6:4 = 2 (512 bytes), bits 3:0 = 3 (384 used).
            image.assign(512, 0);
            image[0] = 0x23;
            image[1] = 0x11;
            image[3] = 0x02;
            break;
        default:
            image.assign(256, 0);
            break;
    }
    image[2] = type;
    if (rgb) {
        // The last signature byte has index 498, so 499 bytes are the least that hold it; the
        // 256-byte images end here.
        if (image.size() < 499) throw std::runtime_error("only a DDR4 SPD image carries the lighting signature");
        image[496] = 'R';
        image[497] = 'G';
        image[498] = 'B';
    }
    return image;
}

uint8_t SpdTypeFromName(const std::string& name) {
    if (name == "DDR") return kSpdTypeDdr;
    if (name == "DDR2") return kSpdTypeDdr2;
    if (name == "DDR3") return kSpdTypeDdr3;
    if (name == "DDR4") return kSpdTypeDdr4;
    char* end = nullptr;
    // Base 0 takes decimal, 0x and octal forms: "12" and "0x0C" both give 12. Trailing text such
    // as "12a" leaves *end non-zero and is refused.
    unsigned long v = std::strtoul(name.c_str(), &end, 0);
    if (!name.empty() && *end == '\0' && v <= 0xFF) return static_cast<uint8_t>(v);
    throw std::runtime_error("unknown DRAM type \"" + name + "\"");
}

}  // namespace sim
