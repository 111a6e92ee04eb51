/*
 * Runs a chipset SMBus controller as a state machine driven by register accesses. A control write
 * with the start bit enters Start, which performs the transfer on the segment and passes the
 * outcome to Finish; that latches it at once or parks it as Pending for ReadStatus to deliver.
 * Block transfers then advance one byte for each byte-done the host acknowledges through
 * WriteStatus. Ownership of the semaphore is kept apart from the transfer state, so a test's agent
 * can compete for it while a transaction runs.
 */
#include "IntelSmbusHost.h"

#include <stdexcept>

namespace sim {

IntelSmbusHost::IntelSmbusHost(Rig& rig, uint16_t base, SmbusSegment& segment)
    : ChipsetSmbusHostModel(rig, base, 0x20, segment) {}

uint8_t IntelSmbusHost::Peek(uint8_t offset) const {
    switch (offset) {
        // Busy and in-use are composed from m_busy and m_owner at the moment of the call; they are
        // not stored in m_status.
        case 0x00: return static_cast<uint8_t>(m_status | (m_busy ? kHostBusy : 0) | (m_owner != Owner::None ? kInUse : 0));
        case 0x07: return m_blockData;
        case 0x0D: return m_aux;
        default: return PeekShared(offset);
    }
}

uint8_t IntelSmbusHost::ReadRegister(uint8_t offset) { return offset == 0 ? ReadStatus() : Peek(offset); }

void IntelSmbusHost::WriteRegister(uint8_t offset, uint8_t b) {
    switch (offset) {
        case 0x00: WriteStatus(b); break;
        case 0x02:
            m_control = b & 0xBF;  // start reads back as 0
            // A write with both kill and start set, such as 0x42, ends the running transaction and
            // then starts a new one, because m_busy is clear by the second test. Kill is also the
            // only way out of the Hung phase.
            if ((b & 0x02) && m_busy) {
                // Kill: the transaction ends as failed.
                m_status |= kFailed;
                m_busy = false;
                m_phase = Phase::Idle;
            }
            if ((b & 0x40) && !m_busy) Start();
            break;
        case 0x07: m_blockData = b; break;
        case 0x0D: m_aux = b & 0x03; break;
        default: WriteShared(offset, b); break;
    }
}

uint8_t IntelSmbusHost::ReadStatus() {
    // While bits are on the wire the controller is busy and shows no result.
    const bool onWire = WireBusy();
    // With a latency of 1, the first read uses up the count and still shows busy; the second finds
    // it at 0 and latches the result. Reads made while the wire is busy do not count.
    if (m_phase == Phase::Pending && !onWire) {
        if (m_pendingReads > 0) {
            --m_pendingReads;
        } else {
            m_status |= m_pendingBits;
            m_phase = m_pendingPhase;
            m_busy = m_phase != Phase::Idle;
        }
    }
    if (m_owner == Owner::Agent && m_agentReleaseAfter >= 0) {
        // The countdown is settled before the value is formed: a count of 2 gives two reads that
        // show the semaphore held and a third that finds it clear and takes it for the host.
        if (m_agentReleaseAfter == 0) {
            m_owner = Owner::None;
            m_agentReleaseAfter = -1;
        } else {
            --m_agentReleaseAfter;
        }
    }
    // The value has to be formed before ownership changes below, since a reader learns that it won
    // the semaphore by seeing in-use clear.
    const uint8_t v = onWire ? static_cast<uint8_t>((Peek(0) & kInUse) | kHostBusy) : Peek(0);
    // Reading the semaphore clear takes it.
    if (m_owner == Owner::None) m_owner = Owner::Host;
    return v;
}

void IntelSmbusHost::WriteStatus(uint8_t value) {
    // Evaluated before the clear below, which erases the very bit it tests.
    const bool byteDoneAcknowledged = (value & kByteDone) && (m_status & kByteDone);
    m_status &= static_cast<uint8_t>(~(value & 0xBE));
    if (value & kInUse) Free();
    if (!byteDoneAcknowledged) return;

    // Counts the bytes moved so far: a read at index 2 has moved 3. With blockStallAfter at 3, the
    // third acknowledgement of a block read hangs it, with m_busy still set and no further
    // byte-done.
    const size_t moved = m_phase == Phase::BlockRead ? m_blockIndex + 1 : m_block.size();
    if ((m_phase == Phase::BlockRead || m_phase == Phase::BlockWrite) && m_behaviour.blockStallAfter >= 0 &&
        moved >= static_cast<size_t>(m_behaviour.blockStallAfter)) {
        m_phase = Phase::Hung;
        return;
    }
    switch (m_phase) {
        case Phase::BlockRead:
            // Start already presented byte 0, so a three-byte read needs two acknowledgements to
            // fetch bytes 1 and 2, and a third to turn into done.
            if (++m_blockIndex < m_blockCount) {
                m_blockData = m_block[m_blockIndex];
                m_status |= kByteDone;
            } else {
                m_status |= kDone;
                m_busy = false;
                m_phase = Phase::Idle;
            }
            break;
        case Phase::BlockWrite:
            // The acknowledgement picks up whatever the block data register holds, so the host
            // must write the next byte first. For a count of 3, Start loads one byte, two
            // acknowledgements add the others, and the third yields done.
            m_block.push_back(m_blockData);
            ChargeWire(1);
            if (m_block.size() < m_blockCount) {
                m_status |= kByteDone;
            } else {
                // The last byte went out: the device's answer decides.
                SmbusStatus s = m_segment.WriteBlock(m_address & 0xFE, m_command, m_block);
                if (s == SmbusStatus::Ok) {
                    m_status |= kByteDone;
                    m_phase = Phase::BlockWriteLast;
                } else {
                    m_status |= ResultBits(s);
                    m_busy = false;
                    m_phase = Phase::Idle;
                }
            }
            break;
        case Phase::BlockWriteLast:
            m_status |= kDone;
            m_busy = false;
            m_phase = Phase::Idle;
            break;
        default: break;
    }
}

void IntelSmbusHost::Free() {
    // The write frees the semaphore whoever holds it; taking it from the agent is only counted. A
    // waiting agent gets it at once, so the host's next status read shows it in use.
    if (m_owner == Owner::Agent) ++m_agentHoldsBroken;
    m_owner = m_agentWaiting ? Owner::Agent : Owner::None;
}

bool IntelSmbusHost::AgentAcquire() {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    // Also true when the agent already holds it, so repeated calls are harmless.
    if (m_owner != Owner::None) return m_owner == Owner::Agent;
    m_owner = Owner::Agent;
    return true;
}

void IntelSmbusHost::AgentRelease() {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    // Waiting is cancelled too, otherwise the next Free would give the semaphore straight back. A
    // hold by the host is left alone.
    m_agentWaiting = false;
    m_agentReleaseAfter = -1;
    if (m_owner == Owner::Agent) m_owner = Owner::None;
}

void IntelSmbusHost::AgentReleaseAfterReads(int reads) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    m_agentReleaseAfter = reads;
}

void IntelSmbusHost::SetAgentWaiting(bool waiting) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    m_agentWaiting = waiting;
    if (waiting && m_owner == Owner::None) m_owner = Owner::Agent;
}

void IntelSmbusHost::Finish(uint8_t bits, Phase next) {
    m_pendingBits = bits;
    m_pendingPhase = next;
    // With latency the result stays out of m_status until ReadStatus has counted the reads down;
    // without it the next phase begins here.
    if (m_behaviour.latency > 0) {
        m_pendingReads = m_behaviour.latency;
        m_phase = Phase::Pending;
        m_busy = true;
    } else {
        m_status |= bits;
        m_phase = next;
        m_busy = next != Phase::Idle;
    }
}

void IntelSmbusHost::Start() {
    // A start without the semaphore is recorded but still carried out.
    if (m_owner != Owner::Host) ++m_unguardedStarts;
    m_busy = true;
    if (m_behaviour.failNext > 0) {
        --m_behaviour.failNext;
        Finish(kFailed, Phase::Idle);
        return;
    }
    if (m_behaviour.stuckBusy) {
        m_phase = Phase::Hung;
        return;
    }
    const uint8_t address = m_address & 0xFE;
    const bool read = m_address & 1;
    SmbusStatus s = SmbusStatus::Ok;
    switch (Protocol()) {
        case kQuickProtocol:
        case kByteProtocol:
        case kWordProtocol: s = RunShortTransfer(); break;
        case kBlockProtocol: {  // one byte per byte-done
            if (m_aux & 0x02) {
                Finish(kFailed, Phase::Idle);
                return;
            }
            if (read) {
                std::vector<uint8_t> data;
                s = m_segment.ReadBlock(address, m_command, data);
                if (s != SmbusStatus::Ok) break;
                // The count is one byte wide: 256 bytes would wrap it to 0, so the data is cut to
                // keep vector and count in agreement.
                if (data.size() > 255) data.resize(255);
                m_block = std::move(data);
                m_blockCount = static_cast<uint8_t>(m_block.size());
                m_blockIndex = 0;
                m_data0 = m_blockCount;
                if (m_blockCount == 0) {
                    Finish(kDone, Phase::Idle);
                } else {
                    m_blockData = m_block[0];
                    Finish(kByteDone, Phase::BlockRead);
                }
                return;
            }
            m_blockCount = m_data0;
            m_block.clear();
            if (m_blockCount > 0) m_block.push_back(m_blockData);
            bool acknowledged = false;
            for (auto& d : m_segment.DevicesAt(address))
                if (d->Acknowledge(false)) acknowledged = true;
            // The address, the command, the count and the first byte go out
            // now; each later byte when the host hands it over.
            if (acknowledged && m_block.size() < m_blockCount) ChargeWire(4);
            // With no answer, WriteBlock is still called so that the segment supplies the error
            // status.
            if (!acknowledged || m_block.size() >= m_blockCount) {
                // Nobody answers the address, or the whole block is loaded.
                s = m_segment.WriteBlock(address, m_command, m_block);
                if (s != SmbusStatus::Ok) break;
                if (m_blockCount == 0)
                    Finish(kDone, Phase::Idle);
                else
                    Finish(kByteDone, Phase::BlockWriteLast);
                return;
            }
            Finish(kByteDone, Phase::BlockWrite);
            return;
        }
        default:  // protocols the model does not offer
            Finish(kFailed, Phase::Idle);
            return;
    }
    // Short transfers and block transfers refused by the segment arrive here with their status.
    Finish(ResultBits(s), Phase::Idle);
}

void IntelSmbusHost::Load(Rig& rig, const json& section) {
    if (!section.is_object()) throw std::runtime_error("\"intel_smbus\" is an object");
    // The mask aligns the base to the 32-port window: 0xEFA5 becomes 0xEFA0.
    const uint16_t base = static_cast<uint16_t>(JsonNumber(section.at("base")) & 0xFFE0);
    // The controller's PCI function, unless the "pci" section has it.
    const std::optional<PciAddress> pci = SectionPci(section, PciAddress{0, 31, 4});
    if (pci && !rig.Pci().Find(*pci)) {
        const uint16_t deviceId = static_cast<uint16_t>(JsonNumber(section.value("device_id", json(0xA323))));
        auto& function = rig.Pci().Add(std::make_shared<PciFunction>(*pci, 0x8086, deviceId, 0x0C0500));
        // Offset 0x20: the I/O base with the I/O space indicator.
        function.SetDword(0x20, static_cast<uint32_t>(base) | 1);
    }
    AddHost<IntelSmbusHost>(rig, section, base);
}

namespace {
const Rig::SectionRegistrar kSection("intel_smbus", &IntelSmbusHost::Load, 150);
}

}  // namespace sim
