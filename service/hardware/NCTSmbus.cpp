#include "NCTSmbus.h"

#include "QeIo.h"
#include "SmbusPoll.h"
#include "log/Log.h"

namespace vx {
namespace {

// Super-I/O configuration ports.
constexpr uint16_t kSioIndex = 0x2E;
constexpr uint16_t kSioData = 0x2F;

// Master registers at base +.
constexpr uint16_t kData = 0x00;
constexpr uint16_t kBlockCount = 0x01;
constexpr uint16_t kProtocol = 0x02;
constexpr uint16_t kCommand = 0x03;
constexpr uint16_t kControl = 0x04;
constexpr uint16_t kAddress = 0x05;
constexpr uint16_t kStatus = 0x0E;

constexpr uint8_t kFifoEmpty = 0x01;
constexpr uint8_t kFifoFull = 0x02;
constexpr uint8_t kBusy = 0x04;

constexpr uint8_t kReset = 0x40;
constexpr uint8_t kStart = 0x80;

constexpr uint8_t kReadByte = 0x00;
constexpr uint8_t kReadWord = 0x01;
constexpr uint8_t kReadBlock = 0x02;
constexpr uint8_t kWriteByte = 0x08;
constexpr uint8_t kWriteWord = 0x09;
constexpr uint8_t kWriteBlock = 0x0A;

// Bound of every wait, the master giving no time-out of its own: what
// 32,768 status reads take, at about a microsecond a read.
constexpr uint32_t kWaitUs = 32000;
// The master's SMBus clock as the board's firmware sets it up.
constexpr uint32_t kBusKHz = 100;
// What the master's FIFO holds.
constexpr uint32_t kFifoBytes = 4;
constexpr size_t kMaxBlock = 32;

}  // namespace

NCTSmbus::NCTSmbus() {
    // Only root's processes may open it: another user holding it would
    // stall the service's access to the board.
    if (!m_lock.CreateOrOpen(kLockName, true, 0600))
        plat::LogPrintf("[NCTSmbus] lock %s not available (errno %d)\n", "Global\\BRENLO_SIO_MUTEX", m_lock.LastError());
    LoadQeIO();
    plat::BoundedLockHold locked(m_lock, kLockWaitMs);
    if (locked) UseBase(ReadBaseLocked());
}

uint16_t NCTSmbus::ReadBaseAddress() {
    plat::BoundedLockHold locked(m_lock, kLockWaitMs);
    if (!locked) return 0;
    return ReadBaseLocked();
}

void NCTSmbus::UseBase(uint16_t base) {
    m_base = base;
    m_baseRead = true;
}

bool NCTSmbus::HaveBase() {
    if (!m_baseRead) UseBase(ReadBaseLocked());
    return m_base != 0;
}

uint16_t NCTSmbus::ReadBaseLocked() {
    OutPortB(kSioIndex, 0x87);
    OutPortB(kSioIndex, 0x87);
    OutPortB(kSioIndex, 0x07);
    OutPortB(kSioData, 0x0B);
    OutPortB(kSioIndex, 0x62);
    const uint8_t high = InPortB(kSioData);
    OutPortB(kSioIndex, 0x63);
    const uint8_t low = InPortB(kSioData);
    OutPortB(kSioIndex, 0xAA);
    return static_cast<uint16_t>(high << 8 | low);
}

// Ahead of the bytes of the first load go the address, the command and the
// count; ahead of a later one the byte still on the wire, the last of the
// load before.
uint32_t NCTSmbus::LoadWireUs(bool first, size_t bytes, bool last) {
    const size_t ahead = first ? 3 : 1;
    return WireMicroseconds(static_cast<uint32_t>(ahead + bytes - (last ? 0 : 1)), kBusKHz);
}

bool NCTSmbus::WaitIdle(uint32_t wireUs) {
    return PollUntil(kWaitUs, wireUs, [this] { return !(InPortB(m_base + kStatus) & kBusy); });
}

bool NCTSmbus::ByteOrWord(uint8_t protocol, uint8_t address, uint8_t command, uint16_t& value, bool word, bool read) {
    plat::BoundedLockHold locked(m_lock, kLockWaitMs);
    if (!locked || !HaveBase()) return false;
    OutPortB(m_base + kControl, kReset);
    if (!read) {
        if (word) {
            InPortB(m_base + kStatus);
            OutPortB(m_base + kData, static_cast<uint8_t>(value >> 8));
            OutPortB(m_base + kData, static_cast<uint8_t>(value));
        } else {
            OutPortB(m_base + kData, static_cast<uint8_t>(value));
        }
    }
    OutPortB(m_base + kAddress, address);
    OutPortB(m_base + kCommand, command);
    OutPortB(m_base + kProtocol, protocol);
    OutPortB(m_base + kControl, kStart);
    // Address, command, the repeated address of a read, the data.
    if (!WaitIdle(WireMicroseconds(2 + (read ? 1 : 0) + (word ? 2 : 1), kBusKHz))) return false;
    if (read) {
        if (word) {
            const uint8_t high = InPortB(m_base + kData);
            value = static_cast<uint16_t>(high << 8 | InPortB(m_base + kData));
        } else {
            value = InPortB(m_base + kData);
        }
    }
    return true;
}

bool NCTSmbus::WriteByte(uint8_t address, uint8_t command, uint8_t value) {
    uint16_t v = value;
    return ByteOrWord(kWriteByte, address, command, v, false, false);
}

bool NCTSmbus::ReadByte(uint8_t address, uint8_t command, uint8_t* value) {
    uint16_t v = 0;
    if (!ByteOrWord(kReadByte, address, command, v, false, true)) return false;
    if (value) *value = static_cast<uint8_t>(v);
    return true;
}

bool NCTSmbus::WriteWord(uint8_t address, uint8_t command, uint16_t value) {
    return ByteOrWord(kWriteWord, address, command, value, true, false);
}

bool NCTSmbus::ReadWord(uint8_t address, uint8_t command, uint16_t* value) {
    uint16_t v = 0;
    if (!ByteOrWord(kReadWord, address, command, v, true, true)) return false;
    if (value) *value = v;
    return true;
}

bool NCTSmbus::ReadBlock(uint8_t address, uint8_t command, std::vector<uint8_t>& data, uint32_t) {
    data.clear();
    plat::BoundedLockHold locked(m_lock, kLockWaitMs);
    if (!locked || !HaveBase()) return false;
    OutPortB(m_base + kControl, kReset);
    OutPortB(m_base + kAddress, address);
    OutPortB(m_base + kCommand, command);
    OutPortB(m_base + kProtocol, kReadBlock);
    OutPortB(m_base + kControl, kStart);

    // Wait for the FIFO to fill. A short answer never fills it: the master
    // then goes idle with the whole answer in the FIFO.
    // Address, command, the repeated address and the count come first.
    if (!PollUntil(kWaitUs, WireMicroseconds(4 + kFifoBytes, kBusKHz), [this] {
            const uint8_t status = InPortB(m_base + kStatus);
            return !(status & kBusy) || (status & kFifoFull);
        }))
        return false;

    const uint8_t n = InPortB(m_base + kData);
    if (n > 0 && !PollUntil(kWaitUs, 0, [&] {
            if (!(InPortB(m_base + kStatus) & kFifoEmpty)) data.push_back(InPortB(m_base + kData));
            return data.size() >= n;
        })) {
        data.clear();
        return false;
    }
    return true;
}

bool NCTSmbus::WriteBlock(uint8_t address, uint8_t command, const std::vector<uint8_t>& data) {
    if (data.size() > kMaxBlock) return false;
    plat::BoundedLockHold locked(m_lock, kLockWaitMs);
    if (!locked || !HaveBase()) return false;
    if (OutPortB(m_base + kAddress, address) == 0) return false;
    bool ok = OutPortB(m_base + kControl, kReset) != 0;
    ok = OutPortB(m_base + kAddress, address) != 0 && ok;
    ok = OutPortB(m_base + kCommand, command) != 0 && ok;
    ok = OutPortB(m_base + kProtocol, kWriteBlock) != 0 && ok;

    const size_t n = data.size();
    OutPortB(m_base + kBlockCount, static_cast<uint8_t>(n));
    uint8_t status = InPortB(m_base + kStatus);
    size_t loaded = 0;
    // Rounds in which the FIFO still holds bytes wait for the master.
    PollPace drain(kWaitUs);
    while (loaded < n) {
        if (!(status & kFifoEmpty)) {
            if (!drain.Next()) return false;
        } else {
            const size_t before = loaded;
            if (!(status & kFifoFull)) {
                while (loaded < n) {
                    OutPortB(m_base + kData, data[loaded++]);
                    status = InPortB(m_base + kStatus);
                    if (status & kFifoFull) break;
                }
            }
            if (loaded == 4 || (loaded < 4 && n <= 4)) OutPortB(m_base + kControl, kStart);
            // Wait while the master still has bytes to send but is not
            // ready for more: low bits 0 (room), 1 (idle, empty) or 5
            // (sending, empty) end the wait. The master sends what the FIFO
            // holds back to back, so one sleep covers the whole load: until
            // its last byte leaves the FIFO, or, for the block's last load,
            // until that byte is through and the master idle.
            if (!PollUntil(kWaitUs, LoadWireUs(before == 0, loaded - before, loaded == n), [this] {
                    const uint8_t low = InPortB(m_base + kStatus) & 0x07;
                    return low == 0 || low == 1 || low == 5;
                }))
                return false;
        }
        status = InPortB(m_base + kStatus);
    }
    if ((status & kBusy) && !WaitIdle(WireMicroseconds(1, kBusKHz))) return false;
    return ok;
}

}  // namespace vx
