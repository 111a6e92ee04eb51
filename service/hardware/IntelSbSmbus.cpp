#include "IntelSbSmbus.h"

#include "QeIo.h"
#include "clock/Clock.h"

namespace vx {
namespace {

// Registers at base +.
constexpr uint16_t kStatus = 0x00;
constexpr uint16_t kControl = 0x02;
constexpr uint16_t kCommand = 0x03;
constexpr uint16_t kAddress = 0x04;
constexpr uint16_t kData0 = 0x05;
constexpr uint16_t kData1 = 0x06;
constexpr uint16_t kBlockData = 0x07;
constexpr uint16_t kAuxControl = 0x0D;
constexpr uint16_t kDelayPort = 0xED;

// Status bits.
constexpr uint8_t kDone = 0x02;
constexpr uint8_t kErrors = 0x1C;  // device error, bus error, failed
constexpr uint8_t kInUse = 0x40;
constexpr uint8_t kByteDone = 0x80;
// Clears every status bit but the in-use semaphore.
constexpr uint8_t kClearKeepSemaphore = 0xBF;

constexpr uint8_t kQuick = 0x00;
constexpr uint8_t kByteData = 0x08;
constexpr uint8_t kWordData = 0x0C;
constexpr uint8_t kBlock = 0x14;
constexpr uint8_t kStart = 0x40;
constexpr uint8_t kLastByte = 0x20;

constexpr int kResultPolls = 32768;
constexpr int kDonePolls = 16383;
constexpr int kSemaphoreRetries = 1000;
constexpr size_t kMaxBlock = 32;

}  // namespace

struct IntelSbSmbus::Transfer {
    uint8_t protocol;
    uint8_t address;
    bool read;
    uint8_t command = 0;
    uint8_t byte = 0;
    uint16_t word = 0;
    const std::vector<uint8_t>* out = nullptr;
    std::vector<uint8_t>* in = nullptr;
};

IntelSbSmbus::IntelSbSmbus(uint16_t base) : m_base(base) { LoadQeIO(); }

bool IntelSbSmbus::TakeSemaphore(bool block) {
    // A status read that finds the in-use bit clear takes it for us.
    uint8_t status = InPortB(m_base + kStatus);
    if (status & kInUse) {
        plat::GetClock().SleepMs(1500);
        status = InPortB(m_base + kStatus);
        for (int i = 0; (status & kInUse) && i < kSemaphoreRetries; ++i) {
            plat::GetClock().SleepMs(2);
            status = InPortB(m_base + kStatus);
        }
        // Another agent keeps the controller: leave it alone.
        if (status & kInUse) return false;
    }
    InPortB(m_base + kStatus);
    OutPortB(m_base + kStatus, kClearKeepSemaphore);
    if (block) {
        // Byte-by-byte block mode, not the 32-byte buffer.
        OutPortB(m_base + kAuxControl, InPortB(m_base + kAuxControl) & ~0x02);
        InPortB(m_base + kControl);
    }
    return true;
}

// Waits for the next byte of a block; false on an error or when it never
// comes. Each status value read is written to the delay port.
bool IntelSbSmbus::WaitByteDone() {
    for (int i = 0; i < kResultPolls; ++i) {
        const uint8_t status = InPortB(m_base + kStatus);
        OutPortB(kDelayPort, status);
        if (status & kByteDone) return true;
        if (status & kErrors) return false;
    }
    return false;
}

bool IntelSbSmbus::Run(Transfer& t) {
    if (m_base == 0) return false;
    const bool block = t.protocol == kBlock;
    if (!TakeSemaphore(block)) return false;

    OutPortB(m_base + kStatus, kClearKeepSemaphore);
    if (t.protocol != kQuick) OutPortB(m_base + kCommand, t.command);
    OutPortB(m_base + kAddress, static_cast<uint8_t>(t.address | (t.read ? 1 : 0)));
    if (!t.read) {
        if (t.protocol == kByteData) {
            OutPortB(m_base + kData0, t.byte);
        } else if (t.protocol == kWordData) {
            OutPortB(m_base + kData0, static_cast<uint8_t>(t.word >> 8));
            OutPortB(m_base + kData1, static_cast<uint8_t>(t.word));
        } else if (block) {
            OutPortB(m_base + kData0, static_cast<uint8_t>(t.out->size()));
            OutPortB(m_base + kBlockData, (*t.out)[0]);
        }
    }
    OutPortB(m_base + kControl, t.protocol);
    OutPortB(m_base + kControl, t.protocol | kStart);

    uint8_t status = 0;
    for (int i = 0; i < kResultPolls; ++i) {
        InPortB(kDelayPort);
        status = InPortB(m_base + kStatus);
        if (status & 0x9E) break;
    }
    bool ok = (status & (block ? kByteDone : kDone)) && !(status & kErrors);

    if (ok && t.read) {
        if (t.protocol == kByteData) {
            t.byte = InPortB(m_base + kData0);
        } else if (t.protocol == kWordData) {
            const uint8_t high = InPortB(m_base + kData0);
            t.word = static_cast<uint16_t>(high << 8 | InPortB(m_base + kData1));
        } else if (block) {
            // The device's own count decides.
            const uint8_t n = InPortB(m_base + kData0);
            for (unsigned i = 0; i < n; ++i) {
                if (!WaitByteDone()) {
                    ok = false;
                    break;
                }
                t.in->push_back(InPortB(m_base + kBlockData));
                if (i + 1 == n) OutPortB(m_base + kControl, kLastByte | kBlock);
                OutPortB(m_base + kStatus, kByteDone);
                if (InPortB(m_base + kStatus) & kDone) break;
            }
        }
    } else if (ok && block) {
        const std::vector<uint8_t>& data = *t.out;
        for (size_t i = 1; i < data.size() && ok; ++i) {
            if (!WaitByteDone()) {
                ok = false;
                break;
            }
            OutPortB(m_base + kBlockData, data[i]);
            OutPortB(m_base + kStatus, kByteDone);
        }
        if (ok) {
            ok = WaitByteDone();
            OutPortB(m_base + kStatus, kByteDone);
        }
    }

    for (int i = 0; i < kDonePolls; ++i)
        if (InPortB(m_base + kStatus) & 0x1E) break;
    OutPortB(m_base + kStatus, kClearKeepSemaphore);
    OutPortB(m_base + kAuxControl, InPortB(m_base + kAuxControl) & ~0x01);
    OutPortB(m_base + kStatus, kInUse);  // releases the semaphore
    return ok;
}

bool IntelSbSmbus::WriteByte(uint8_t address, uint8_t command, uint8_t value) {
    Transfer t{kByteData, address, false, command};
    t.byte = value;
    return Run(t);
}

bool IntelSbSmbus::ReadByte(uint8_t address, uint8_t command, uint8_t* value) {
    Transfer t{kByteData, address, true, command};
    if (!Run(t)) return false;
    if (value) *value = t.byte;
    return true;
}

bool IntelSbSmbus::WriteWord(uint8_t address, uint8_t command, uint16_t value) {
    Transfer t{kWordData, address, false, command};
    t.word = value;
    return Run(t);
}

bool IntelSbSmbus::ReadWord(uint8_t address, uint8_t command, uint16_t* value) {
    Transfer t{kWordData, address, true, command};
    if (!Run(t)) return false;
    if (value) *value = t.word;
    return true;
}

bool IntelSbSmbus::ReadBlock(uint8_t address, uint8_t command, std::vector<uint8_t>& data, uint32_t) {
    data.clear();
    Transfer t{kBlock, address, true, command};
    t.in = &data;
    return Run(t);
}

bool IntelSbSmbus::WriteBlock(uint8_t address, uint8_t command, const std::vector<uint8_t>& data) {
    // The count register would keep a stale count for an empty block, and an
    // SMBus block holds at most 32 bytes.
    if (data.empty() || data.size() > kMaxBlock) return false;
    Transfer t{kBlock, address, false, command};
    t.out = &data;
    return Run(t);
}

bool IntelSbSmbus::Quick(uint8_t address, bool read) {
    Transfer t{kQuick, address, read};
    return Run(t);
}

}  // namespace vx
