#include "AmdSbSmbus.h"

#include "QeIo.h"
#include "SmbusPoll.h"

namespace vx {

AmdSbSmbus::AmdSbSmbus(uint16_t base) : ChipsetSmbus(base) {}

// The controller's buffer holds 32 bytes; a longer block would wrap around
// it.
bool AmdSbSmbus::Accepts(const Transfer& t) const {
    return t.protocol != kBlock || (t.read ? t.count : t.out->size()) <= kMaxBlock;
}

bool AmdSbSmbus::Run(Transfer& t) {
    const bool quick = t.protocol == kQuick;
    const bool block = t.protocol == kBlock;
    // The control bits kept from the read-back.
    uint8_t kept = 0x0B;
    switch (t.protocol) {
        case kQuick: kept = 0x1F; break;
        case kByteData: kept = 0x17; break;
        case kWordData: kept = 0x13; break;
        case kBlock: break;
    }

    OutPortB(m_base + kStatus, 0xFF);
    OutPortB(m_base + kAddress, AddressByte(t));
    if (!quick) OutPortB(m_base + kCommand, t.command);
    if (!t.read) {
        if (t.protocol == kByteData) {
            OutPortB(m_base + kData0, t.byte);
        } else if (t.protocol == kWordData) {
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
    OutPortB(m_base + kControl, static_cast<uint8_t>((control & kept) | t.protocol | kStart));
    InPortB(m_base + kStatus);

    uint8_t status = 0;
    PollUntil(kResultWaitUs, WireUs(t), [&] {
        status = InPortB(m_base + kStatus);
        if (status & 0x9E) return true;
        InPortB(kDelayPort);
        return false;
    });
    bool ok = (status & 0x82) && !(status & kErrors);
    if (!(status & 0x82)) InPortB(m_base + kStatus);

    if (ok && t.read) {
        if (block) {
            for (uint32_t i = 0; i < t.count; ++i) t.in->push_back(InPortB(m_base + kBlockData));
        } else {
            FetchByteOrWord(t);
        }
    }

    WaitForCompletion();
    OutPortB(m_base + kStatus, 0xFF);
    return ok;
}

}  // namespace vx
