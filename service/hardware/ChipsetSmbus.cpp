/*
 * Each public call packs its arguments into one Transfer and hands it to Transact, which refuses a
 * zero base or a transfer the host does not accept before Run reaches the ports. A read's result
 * comes back in the Transfer, or in the caller's vector for a block. The remaining functions work
 * on the registers and timing that the chipset hosts share.
 */
#include "ChipsetSmbus.h"

#include "QeIo.h"
#include "SmbusPoll.h"

#include <algorithm>

namespace vx {

ChipsetSmbus::ChipsetSmbus(uint16_t base) : m_base(base) { LoadQeIO(); }

void ChipsetSmbus::FetchByteOrWord(Transfer& t) {
    if (t.protocol == kByteData) {
        t.byte = InPortB(m_base + kData0);
    } else if (t.protocol == kWordData) {
        // Read in its own statement because the operands of | have no fixed order, and data 0 must
        // come first. Data 0 of 0x12 and data 1 of 0x34 give 0x1234.
        const uint8_t high = InPortB(m_base + kData0);
        t.word = static_cast<uint16_t>(high << 8 | InPortB(m_base + kData1));
    }
}

uint32_t ChipsetSmbus::WireUs(const Transfer& t, uint32_t blockBytes) {
    uint32_t bytes = 1;  // the address
    if (t.protocol != kQuick) bytes += t.read ? 2 : 1;  // the command, the repeated address
    if (t.protocol == kByteData) bytes += 1;
    if (t.protocol == kWordData) bytes += 2;
    if (t.protocol == kBlock) {
        // A block write must have out set. A 32-byte block read counts 1 + 2 + 1 + 32 = 36 bytes.
        const uint32_t data = t.read ? t.count : static_cast<uint32_t>(t.out->size());
        bytes += 1 + std::min(data, blockBytes);  // the count, the data
    }
    return WireMicroseconds(bytes, kBusKHz);
}

void ChipsetSmbus::WaitForCompletion() {
    // 0x1E is kDone | kErrors, so a failed transfer ends the wait too. The outcome is not
    // returned.
    PollUntil(kDoneWaitUs, 0, [this] { return (InPortB(m_base + kStatus) & 0x1E) != 0; });
}

bool ChipsetSmbus::WriteByte(uint8_t address, uint8_t command, uint8_t value) {
    Transfer t{kByteData, address, false, command};
    t.byte = value;
    return Transact(t);
}

bool ChipsetSmbus::ReadByte(uint8_t address, uint8_t command, uint8_t* value) {
    Transfer t{kByteData, address, true, command};
    // On failure the caller's value stays untouched.
    if (!Transact(t)) return false;
    if (value) *value = t.byte;
    return true;
}

bool ChipsetSmbus::WriteWord(uint8_t address, uint8_t command, uint16_t value) {
    Transfer t{kWordData, address, false, command};
    t.word = value;
    return Transact(t);
}

bool ChipsetSmbus::ReadWord(uint8_t address, uint8_t command, uint16_t* value) {
    Transfer t{kWordData, address, true, command};
    if (!Transact(t)) return false;
    if (value) *value = t.word;
    return true;
}

bool ChipsetSmbus::ReadBlock(uint8_t address, uint8_t command, std::vector<uint8_t>& data, uint32_t count) {
    // Cleared before Transact, so a refused transfer leaves no old bytes behind.
    data.clear();
    Transfer t{kBlock, address, true, command};
    t.in = &data;
    t.count = count;
    return Transact(t);
}

bool ChipsetSmbus::WriteBlock(uint8_t address, uint8_t command, const std::vector<uint8_t>& data) {
    Transfer t{kBlock, address, false, command};
    t.out = &data;
    return Transact(t);
}

bool ChipsetSmbus::Quick(uint8_t address, bool read) {
    Transfer t{kQuick, address, read};
    return Transact(t);
}

}  // namespace vx
