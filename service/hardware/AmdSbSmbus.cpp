#include "AmdSbSmbus.h"

#include "QeIo.h"

namespace vx {
namespace {

constexpr uint16_t kStatus = 0x00;
constexpr uint16_t kControl = 0x02;
constexpr uint16_t kCommand = 0x03;
constexpr uint16_t kAddress = 0x04;
constexpr uint16_t kData0 = 0x05;
constexpr uint16_t kData1 = 0x06;
constexpr uint16_t kBlockData = 0x07;
constexpr uint16_t kDelayPort = 0xED;

constexpr uint8_t kErrors = 0x1C;
constexpr int kResultPolls = 32768;
constexpr int kDonePolls = 16383;
constexpr size_t kMaxBlock = 32;

// Protocol codes (with start) and the control bits kept from the read-back.
struct Protocol {
    uint8_t mask;
    uint8_t code;
};
constexpr Protocol kQuick{0x1F, 0x40};
constexpr Protocol kByteData{0x17, 0x48};
constexpr Protocol kWordData{0x13, 0x4C};
constexpr Protocol kBlock{0x0B, 0x54};

}  // namespace

struct AmdSbSmbus::Transfer {
    Protocol protocol;
    uint8_t address;
    bool read;
    uint8_t command = 0;
    uint8_t byte = 0;
    uint16_t word = 0;
    const std::vector<uint8_t>* out = nullptr;
    std::vector<uint8_t>* in = nullptr;
    uint32_t count = 0;
};

AmdSbSmbus::AmdSbSmbus(uint16_t base) : m_base(base) { LoadQeIO(); }

bool AmdSbSmbus::Run(Transfer& t) {
    if (m_base == 0) return false;
    const bool quick = t.protocol.code == kQuick.code;
    const bool block = t.protocol.code == kBlock.code;

    OutPortB(m_base + kStatus, 0xFF);
    OutPortB(m_base + kAddress, static_cast<uint8_t>(t.address | (t.read ? 1 : 0)));
    if (!quick) OutPortB(m_base + kCommand, t.command);
    if (!t.read) {
        if (t.protocol.code == kByteData.code) {
            OutPortB(m_base + kData0, t.byte);
        } else if (t.protocol.code == kWordData.code) {
            OutPortB(m_base + kData1, static_cast<uint8_t>(t.word));
            OutPortB(m_base + kData0, static_cast<uint8_t>(t.word >> 8));
        } else if (block) {
            OutPortB(m_base + kData0, static_cast<uint8_t>(t.out->size()));
            // The buffer index stays where the last block read left it until
            // control is read: reset it, or the bytes land behind stale ones.
            InPortB(m_base + kControl);
            for (uint8_t b : *t.out) OutPortB(m_base + kBlockData, b);
        }
    }
    // Reading control back also resets the block buffer's index.
    OutPortB(m_base + kControl, 0xA0);
    const uint8_t control = InPortB(m_base + kControl);
    OutPortB(m_base + kControl, static_cast<uint8_t>((control & t.protocol.mask) | t.protocol.code));
    InPortB(m_base + kStatus);

    uint8_t status = 0;
    for (int i = 0; i < kResultPolls; ++i) {
        status = InPortB(m_base + kStatus);
        if (status & 0x9E) break;
        InPortB(kDelayPort);
    }
    bool ok = (status & 0x82) && !(status & kErrors);
    if (!(status & 0x82)) InPortB(m_base + kStatus);

    if (ok && t.read) {
        if (t.protocol.code == kByteData.code) {
            t.byte = InPortB(m_base + kData0);
        } else if (t.protocol.code == kWordData.code) {
            const uint8_t high = InPortB(m_base + kData0);
            t.word = static_cast<uint16_t>(high << 8 | InPortB(m_base + kData1));
        } else if (block) {
            for (uint32_t i = 0; i < t.count; ++i) t.in->push_back(InPortB(m_base + kBlockData));
        }
    }

    for (int i = 0; i < kDonePolls; ++i)
        if (InPortB(m_base + kStatus) & 0x1E) break;
    OutPortB(m_base + kStatus, 0xFF);
    return ok;
}

bool AmdSbSmbus::WriteByte(uint8_t address, uint8_t command, uint8_t value) {
    Transfer t{kByteData, address, false, command};
    t.byte = value;
    return Run(t);
}

bool AmdSbSmbus::ReadByte(uint8_t address, uint8_t command, uint8_t* value) {
    Transfer t{kByteData, address, true, command};
    if (!Run(t)) return false;
    if (value) *value = t.byte;
    return true;
}

bool AmdSbSmbus::WriteWord(uint8_t address, uint8_t command, uint16_t value) {
    Transfer t{kWordData, address, false, command};
    t.word = value;
    return Run(t);
}

bool AmdSbSmbus::ReadWord(uint8_t address, uint8_t command, uint16_t* value) {
    Transfer t{kWordData, address, true, command};
    if (!Run(t)) return false;
    if (value) *value = t.word;
    return true;
}

bool AmdSbSmbus::ReadBlock(uint8_t address, uint8_t command, std::vector<uint8_t>& data, uint32_t count) {
    data.clear();
    // The controller's buffer holds 32 bytes; more would wrap around it.
    if (count > kMaxBlock) return false;
    Transfer t{kBlock, address, true, command};
    t.in = &data;
    t.count = count;
    return Run(t);
}

bool AmdSbSmbus::WriteBlock(uint8_t address, uint8_t command, const std::vector<uint8_t>& data) {
    if (data.size() > kMaxBlock) return false;
    Transfer t{kBlock, address, false, command};
    t.out = &data;
    return Run(t);
}

bool AmdSbSmbus::Quick(uint8_t address, bool read) {
    Transfer t{kQuick, address, read};
    return Run(t);
}

}  // namespace vx
