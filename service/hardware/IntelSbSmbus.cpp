#include "IntelSbSmbus.h"

#include "QeIo.h"
#include "SmbusPoll.h"
#include "clock/Clock.h"

namespace vx {
namespace {

constexpr uint16_t kAuxControl = 0x0D;

// Status bits beyond those of both families.
constexpr uint8_t kInUse = 0x40;
constexpr uint8_t kByteDone = 0x80;
// Clears every status bit but the in-use semaphore.
constexpr uint8_t kClearKeepSemaphore = 0xBF;

constexpr uint8_t kLastByte = 0x20;
constexpr int kSemaphoreRetries = 1000;

}  // namespace

IntelSbSmbus::IntelSbSmbus(uint16_t base) : ChipsetSmbus(base) {}

// The count register would keep a stale count for an empty block, and an
// SMBus block holds at most 32 bytes. A block read takes the device's own
// count.
bool IntelSbSmbus::Accepts(const Transfer& t) const {
    return t.protocol != kBlock || t.read || (!t.out->empty() && t.out->size() <= kMaxBlock);
}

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
    uint8_t status = 0;
    PollUntil(kResultWaitUs, WireMicroseconds(1, kBusKHz), [&] {
        status = InPortB(m_base + kStatus);
        OutPortB(kDelayPort, status);
        return (status & (kByteDone | kErrors)) != 0;
    });
    return (status & kByteDone) != 0;
}

bool IntelSbSmbus::Run(Transfer& t) {
    const bool block = t.protocol == kBlock;
    if (!TakeSemaphore(block)) return false;

    OutPortB(m_base + kStatus, kClearKeepSemaphore);
    if (t.protocol != kQuick) OutPortB(m_base + kCommand, t.command);
    OutPortB(m_base + kAddress, AddressByte(t));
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

    // A block goes byte by byte: its first byte-done comes after the first.
    uint8_t status = 0;
    PollUntil(kResultWaitUs, WireUs(t, 1), [&] {
        InPortB(kDelayPort);
        status = InPortB(m_base + kStatus);
        return (status & 0x9E) != 0;
    });
    bool ok = (status & (block ? kByteDone : kDone)) && !(status & kErrors);

    if (ok && t.read) {
        if (!block) {
            FetchByteOrWord(t);
        } else {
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

    WaitForCompletion();
    OutPortB(m_base + kStatus, kClearKeepSemaphore);
    OutPortB(m_base + kAuxControl, InPortB(m_base + kAuxControl) & ~0x01);
    OutPortB(m_base + kStatus, kInUse);  // releases the semaphore
    return ok;
}

}  // namespace vx
