/*
 * Emulates an AMD SMBus controller together with the power management registers that give its
 * base. A control write with the start bit enters Start, which runs the transfer on the segment at
 * once and hands the outcome to Finish. Finish posts the result bits directly or holds them back
 * until ReadStatus has been polled often enough, so with a latency set it is the driver's polling
 * that completes a transfer. Load joins the two halves by writing a controller's base into the
 * registers, which ports and memory window share.
 */
#include "AmdSmbusHost.h"

#include <stdexcept>

namespace sim {

// --- power management registers ----------------------------------------------
AmdPmRegisters::AmdPmRegisters(Rig& rig) : m_rig(rig) {
    rig.Ports().Claim(0xCD6, 2, this);
    rig.Memory().Claim(kMmioBase, 0x100, this);
}

AmdPmRegisters::~AmdPmRegisters() {
    m_rig.Memory().Release(this);
    m_rig.Ports().Release(this);
}

AmdPmRegisters& AmdPmRegisters::Of(Rig& rig) {
    if (AmdPmRegisters* pm = rig.Find<AmdPmRegisters>()) return *pm;
    return rig.Add(std::make_shared<AmdPmRegisters>(rig));
}

// The 8-bit index cannot leave the 256-entry array, so no range check is needed. A byte written
// through the ports is the same one that Read returns from memory.
uint32_t AmdPmRegisters::In(uint16_t port, int) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    return port == 0xCD6 ? m_index : m_regs[m_index];
}

void AmdPmRegisters::Out(uint16_t port, int, uint32_t value) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    if (port == 0xCD6)
        m_index = static_cast<uint8_t>(value);
    else
        m_regs[m_index] = static_cast<uint8_t>(value);
}

// Bytes are joined lowest offset first and the offset wraps at 256. After SetSmbusBase(0x0B00) a
// two-byte read at 0x2C gives 0x0B01, the base plus the enable bit.
uint32_t AmdPmRegisters::Read(uint64_t offset, int size) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) v |= static_cast<uint32_t>(m_regs[(offset + i) & 0xFF]) << (8 * i);
    return v;
}

void AmdPmRegisters::Write(uint64_t offset, int size, uint32_t value) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    for (int i = 0; i < size; ++i) m_regs[(offset + i) & 0xFF] = static_cast<uint8_t>(value >> (8 * i));
}

// Base 0x0B20 gives 0x21 in 0x2C and 0x0B in both 0x2D and 0x01. Base 0 clears all three, the
// enable bit included.
void AmdPmRegisters::SetSmbusBase(uint16_t base) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    m_regs[0x2C] = static_cast<uint8_t>((base & 0xE0) | (base ? 1 : 0));
    m_regs[0x2D] = static_cast<uint8_t>(base >> 8);
    m_regs[0x01] = static_cast<uint8_t>(base >> 8);
}

// --- the controller --------------------------------------------------------------
AmdSmbusHost::AmdSmbusHost(Rig& rig, uint16_t base, SmbusSegment& segment)
    : ChipsetSmbusHostModel(rig, base, 0x10, segment) {}

// Shows a register without moving the block index or advancing a pending result, unlike
// ReadRegister. The busy flag lives outside m_status and is merged in here.
uint8_t AmdSmbusHost::Peek(uint8_t offset) const {
    switch (offset) {
        case 0x00: return static_cast<uint8_t>(m_status | (m_busy ? kHostBusy : 0));
        case 0x07: return m_buffer[m_blockIndex % 32];
        default: return PeekShared(offset);
    }
}

uint8_t AmdSmbusHost::ReadStatus() {
    // While bits are on the wire the controller is busy and shows no result.
    if (WireBusy()) return kHostBusy;
    // With latency 1 the first poll lowers the count to 0 and still shows busy; the second finds
    // 0, posts the bits and clears busy. At -1 nothing is due and the state stays as it is.
    if (m_pendingReads > 0) {
        --m_pendingReads;
    } else if (m_pendingReads == 0) {
        m_status |= m_pendingBits;
        m_busy = false;
        m_pendingReads = -1;
    }
    return Peek(0);
}

uint8_t AmdSmbusHost::ReadRegister(uint8_t offset) {
    switch (offset) {
        case 0x00: return ReadStatus();
        case 0x02:
            m_blockIndex = 0;
            return m_control;
        case 0x07: {
            const uint8_t b = m_buffer[m_blockIndex % 32];
            m_blockIndex = (m_blockIndex + 1) % 32;
            return b;
        }
        default: return Peek(offset);
    }
}

void AmdSmbusHost::WriteRegister(uint8_t offset, uint8_t b) {
    switch (offset) {
        // Bits 1 to 4 clear when written as 1: status 0x06 written with 0x02 becomes 0x04. The
        // busy bit cannot be changed this way.
        case 0x00: m_status &= static_cast<uint8_t>(~(b & 0x1E)); break;
        case 0x02:
            // The start bit is not stored, so reading control back does not show it. Kill is
            // handled before start, so writing 0x42 while busy ends the old transfer and begins a
            // new one.
            m_control = b & 0xBF;
            if ((b & 0x02) && m_busy) {
                m_status |= kFailed;
                m_busy = false;
                m_pendingReads = -1;
            }
            if ((b & 0x40) && !m_busy) Start();
            break;
        case 0x07:
            m_buffer[m_blockIndex % 32] = b;
            m_blockIndex = (m_blockIndex + 1) % 32;
            break;
        default: WriteShared(offset, b); break;
    }
}

// Result bits are added to the status and Start clears none, so bits of an earlier transfer remain
// until the driver writes them back as 1.
void AmdSmbusHost::Finish(uint8_t bits) {
    if (m_behaviour.latency > 0) {
        m_pendingBits = bits;
        m_pendingReads = m_behaviour.latency;
    } else {
        m_status |= bits;
        m_busy = false;
    }
}

void AmdSmbusHost::Start() {
    m_busy = true;
    // An injected failure takes precedence over the stuck state and goes through Finish, so it
    // obeys the latency too.
    if (m_behaviour.failNext > 0) {
        --m_behaviour.failNext;
        Finish(kFailed);
        return;
    }
    // No result and no countdown is set up here, so it takes the kill bit to free the controller.
    if (m_behaviour.stuckBusy) return;  // busy for ever
    const uint8_t address = m_address & 0xFE;
    const bool read = m_address & 1;
    SmbusStatus s = SmbusStatus::Ok;
    switch (Protocol()) {
        case kQuickProtocol:
        case kByteProtocol:
        case kWordProtocol: s = RunShortTransfer(); break;
        case kBlockProtocol:
            if (read) {
                std::vector<uint8_t> data;
                s = m_segment.ReadBlock(address, m_command, data);
                if (s == SmbusStatus::Ok) {
                    // The size is checked before the copy because m_buffer holds 32 bytes. The
                    // block index is not reset here; the driver does that by reading control.
                    if (data.size() > 32) {
                        Finish(kFailed);
                        return;
                    }
                    m_data0 = static_cast<uint8_t>(data.size());
                    for (size_t i = 0; i < data.size(); ++i) m_buffer[i] = data[i];
                }
            } else {
                // A count above 32 would take the range below past the end of the buffer, so it
                // fails before any bus traffic. A count of 0 sends an empty block.
                if (m_data0 > 32) {
                    Finish(kFailed);
                    return;
                }
                std::vector<uint8_t> data(m_buffer.begin(), m_buffer.begin() + m_data0);
                s = m_segment.WriteBlock(address, m_command, data);
            }
            break;
        default:
            Finish(kFailed);
            return;
    }
    Finish(ResultBits(s));
}

void AmdSmbusHost::Load(Rig& rig, const json& section) {
    if (section.is_array()) {
        for (const json& controller : section) Load(rig, controller);
        return;
    }
    if (!section.is_object()) throw std::runtime_error("\"amd_smbus\" is an object or a list of them");
    // Drops the low five bits, which the PM registers do not carry as part of the base: 0x0B05
    // becomes 0x0B00.
    const uint16_t base = static_cast<uint16_t>(JsonNumber(section.at("base")) & 0xFFE0);
    // The controller with a PCI function is the one the PM registers give.
    if (const std::optional<PciAddress> pci = SectionPci(section, PciAddress{0, 20, 0})) {
        PciFunction* function = rig.Pci().Find(*pci);
        if (!function) {
            const uint16_t deviceId = static_cast<uint16_t>(JsonNumber(section.value("device_id", json(0x790B))));
            const uint16_t vendor = static_cast<uint16_t>(JsonNumber(section.value("vendor", json(0x1022))));
            function = &rig.Pci().Add(std::make_shared<PciFunction>(*pci, vendor, deviceId, 0x0C0500));
        }
        if (section.value("config_base", false)) function->SetDword(0x90, static_cast<uint32_t>(base) | 1);
        AmdPmRegisters& pm = AmdPmRegisters::Of(rig);
        // This has to precede the "pm" entries, or it would overwrite their overrides of 0x2C,
        // 0x2D and 0x01. With several PCI controllers the last one loaded sets the base.
        pm.SetSmbusBase(base);
        if (section.contains("pm"))
            for (auto it = section["pm"].begin(); it != section["pm"].end(); ++it)
                pm.Registers()[JsonNumber(json(it.key())) & 0xFF] = static_cast<uint8_t>(JsonNumber(it.value()));
    }
    AddHost<AmdSmbusHost>(rig, section, base);
}

namespace {
const Rig::SectionRegistrar kSection("amd_smbus", &AmdSmbusHost::Load, 150);
}

}  // namespace sim
