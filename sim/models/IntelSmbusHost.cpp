#include "IntelSmbusHost.h"

#include <stdexcept>

namespace sim {

IntelSmbusHost::IntelSmbusHost(Rig& rig, uint16_t base, SmbusSegment& segment)
    : m_rig(rig), m_base(base), m_segment(segment) {
    rig.Ports().Claim(base, 0x20, this);
}

IntelSmbusHost::~IntelSmbusHost() { m_rig.Ports().Release(this); }

uint8_t IntelSmbusHost::Peek(uint8_t offset) const {
    switch (offset) {
        case 0x00: return static_cast<uint8_t>(m_status | (m_busy ? kHostBusy : 0) | (m_owner != Owner::None ? kInUse : 0));
        case 0x02: return m_control;
        case 0x03: return m_command;
        case 0x04: return m_address;
        case 0x05: return m_data0;
        case 0x06: return m_data1;
        case 0x07: return m_blockData;
        case 0x0D: return m_aux;
        default: return 0;
    }
}

uint32_t IntelSmbusHost::In(uint16_t port, int size) {
    std::lock_guard<std::recursive_mutex> l(m_rig.Mutex());
    uint32_t v = 0;
    for (int i = 0; i < size; ++i) {
        const uint8_t offset = static_cast<uint8_t>(port + i - m_base);
        const uint8_t b = offset == 0 ? ReadStatus() : Peek(offset);
        v |= static_cast<uint32_t>(b) << (8 * i);
    }
    return v;
}

void IntelSmbusHost::Out(uint16_t port, int size, uint32_t value) {
    std::lock_guard<std::recursive_mutex> l(m_rig.Mutex());
    for (int i = 0; i < size; ++i) {
        const uint8_t offset = static_cast<uint8_t>(port + i - m_base);
        const uint8_t b = static_cast<uint8_t>(value >> (8 * i));
        switch (offset) {
            case 0x00: WriteStatus(b); break;
            case 0x02:
                m_control = b & 0xBF;  // start reads back as 0
                if ((b & 0x02) && m_busy) {
                    // Kill: the transaction ends as failed.
                    m_status |= kFailed;
                    m_busy = false;
                    m_phase = Phase::Idle;
                }
                if ((b & 0x40) && !m_busy) Start();
                break;
            case 0x03: m_command = b; break;
            case 0x04: m_address = b; break;
            case 0x05: m_data0 = b; break;
            case 0x06: m_data1 = b; break;
            case 0x07: m_blockData = b; break;
            case 0x0D: m_aux = b & 0x03; break;
            default: break;
        }
    }
}

uint8_t IntelSmbusHost::ReadStatus() {
    if (m_phase == Phase::Pending) {
        if (m_pendingReads > 0) {
            --m_pendingReads;
        } else {
            m_status |= m_pendingBits;
            m_phase = m_pendingPhase;
            m_busy = m_phase != Phase::Idle;
        }
    }
    if (m_owner == Owner::Agent && m_agentReleaseAfter >= 0) {
        if (m_agentReleaseAfter == 0) {
            m_owner = Owner::None;
            m_agentReleaseAfter = -1;
        } else {
            --m_agentReleaseAfter;
        }
    }
    const uint8_t v = Peek(0);
    // Reading the semaphore clear takes it.
    if (m_owner == Owner::None) m_owner = Owner::Host;
    return v;
}

void IntelSmbusHost::WriteStatus(uint8_t value) {
    const bool byteDoneAcknowledged = (value & kByteDone) && (m_status & kByteDone);
    m_status &= static_cast<uint8_t>(~(value & 0xBE));
    if (value & kInUse) Free();
    if (!byteDoneAcknowledged) return;

    const size_t moved = m_phase == Phase::BlockRead ? m_blockIndex + 1 : m_block.size();
    if ((m_phase == Phase::BlockRead || m_phase == Phase::BlockWrite) && m_behaviour.blockStallAfter >= 0 &&
        moved >= static_cast<size_t>(m_behaviour.blockStallAfter)) {
        m_phase = Phase::Hung;
        return;
    }
    switch (m_phase) {
        case Phase::BlockRead:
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
            m_block.push_back(m_blockData);
            if (m_block.size() < m_blockCount) {
                m_status |= kByteDone;
            } else {
                // The last byte went out: the device's answer decides.
                SmbusStatus s = m_segment.WriteBlock(m_address & 0xFE, m_command, m_block);
                if (s == SmbusStatus::Ok) {
                    m_status |= kByteDone;
                    m_phase = Phase::BlockWriteLast;
                } else {
                    m_status |= ErrorBits(s);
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
    if (m_owner == Owner::Agent) ++m_agentHoldsBroken;
    m_owner = m_agentWaiting ? Owner::Agent : Owner::None;
}

bool IntelSmbusHost::AgentAcquire() {
    std::lock_guard<std::recursive_mutex> l(m_rig.Mutex());
    if (m_owner != Owner::None) return m_owner == Owner::Agent;
    m_owner = Owner::Agent;
    return true;
}

void IntelSmbusHost::AgentRelease() {
    std::lock_guard<std::recursive_mutex> l(m_rig.Mutex());
    m_agentWaiting = false;
    m_agentReleaseAfter = -1;
    if (m_owner == Owner::Agent) m_owner = Owner::None;
}

void IntelSmbusHost::AgentReleaseAfterReads(int reads) {
    std::lock_guard<std::recursive_mutex> l(m_rig.Mutex());
    m_agentReleaseAfter = reads;
}

void IntelSmbusHost::SetAgentWaiting(bool waiting) {
    std::lock_guard<std::recursive_mutex> l(m_rig.Mutex());
    m_agentWaiting = waiting;
    if (waiting && m_owner == Owner::None) m_owner = Owner::Agent;
}

uint8_t IntelSmbusHost::ErrorBits(SmbusStatus status) const {
    switch (status) {
        case SmbusStatus::Ok: return 0;
        case SmbusStatus::Collision: return kBusError;
        case SmbusStatus::NoAck:
        case SmbusStatus::DeviceError: return kDeviceError;
    }
    return kFailed;
}

void IntelSmbusHost::Finish(uint8_t bits, Phase next) {
    m_pendingBits = bits;
    m_pendingPhase = next;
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
    const int protocol = (m_control >> 2) & 7;
    SmbusStatus s = SmbusStatus::Ok;
    switch (protocol) {
        case 0:  // quick
            s = m_segment.Quick(address, read);
            break;
        case 2:  // byte data
            if (read) {
                uint8_t v = 0;
                s = m_segment.ReadByte(address, m_command, v);
                if (s == SmbusStatus::Ok) m_data0 = v;
            } else {
                s = m_segment.WriteByte(address, m_command, m_data0);
            }
            break;
        case 3:  // word data: data 0 is the first byte on the wire
            if (read) {
                uint8_t a = 0, b = 0;
                s = m_segment.ReadWord(address, m_command, a, b);
                if (s == SmbusStatus::Ok) {
                    m_data0 = a;
                    m_data1 = b;
                }
            } else {
                s = m_segment.WriteWord(address, m_command, m_data0, m_data1);
            }
            break;
        case 5: {  // block, one byte per byte-done
            if (m_aux & 0x02) {
                Finish(kFailed, Phase::Idle);
                return;
            }
            if (read) {
                std::vector<uint8_t> data;
                s = m_segment.ReadBlock(address, m_command, data);
                if (s != SmbusStatus::Ok) break;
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
            if (!acknowledged || m_block.size() >= m_blockCount) {
                // Nobody answers the address, or the whole block is loaded.
                s = m_segment.WriteBlock(address, m_command, m_block);
                if (s != SmbusStatus::Ok) break;
                Finish(m_blockCount == 0 ? kDone : kByteDone,
                       m_blockCount == 0 ? Phase::Idle : Phase::BlockWriteLast);
                return;
            }
            Finish(kByteDone, Phase::BlockWrite);
            return;
        }
        default:  // protocols the model does not offer
            Finish(kFailed, Phase::Idle);
            return;
    }
    Finish(s == SmbusStatus::Ok ? static_cast<uint8_t>(kDone) : ErrorBits(s), Phase::Idle);
}

void IntelSmbusHost::Load(Rig& rig, const json& section) {
    if (!section.is_object()) throw std::runtime_error("\"intel_smbus\" is an object");
    const uint16_t base = static_cast<uint16_t>(JsonNumber(section.at("base")) & 0xFFE0);
    const json pciKey = section.value("pci", json());
    if (!(pciKey.is_boolean() && !pciKey.get<bool>())) {
        // The controller's PCI function, unless the "pci" section has it.
        const PciAddress pci = LoadPciAddress(pciKey.is_object() ? pciKey : json(), PciAddress{0, 31, 4});
        if (!rig.Pci().Find(pci)) {
            const uint16_t deviceId = static_cast<uint16_t>(JsonNumber(section.value("device_id", json(0xA323))));
            auto& function = rig.Pci().Add(std::make_shared<PciFunction>(pci, 0x8086, deviceId, 0x0C0500));
            // Offset 0x20: the I/O base with the I/O space indicator.
            function.SetDword(0x20, static_cast<uint32_t>(base) | 1);
        }
    }
    if (base == 0) return;  // the BAR is disabled: no controller on the ports
    auto host = std::make_shared<IntelSmbusHost>(rig, base, rig.Segment(section.value("segment", std::string("sb"))));
    LoadHostBehaviour(section, host->Behaviour());
    rig.Add(host);
}

namespace {
const Rig::SectionRegistrar kSection("intel_smbus", &IntelSmbusHost::Load, 150);
}

}  // namespace sim
