/*
 * Simulates a Super-I/O chip: a configuration space behind an index and a data port, and an SMBus
 * master with a four-byte FIFO. A start runs most transfers on the segment at once and holds the
 * result back; status reads then count down the latency and release it into the FIFO. A block
 * write instead gathers bytes from the FIFO and reaches the segment as one call when the count is
 * complete. The phase ties these steps together: register writes begin it, and status or data
 * accesses move it on.
 */
#include "SuperIo.h"

#include <algorithm>
#include <stdexcept>

#include "clock/Clock.h"

namespace sim {

// --- SMBus master ------------------------------------------------------------------
SuperIoSmbusMaster::SuperIoSmbusMaster(Rig& rig, uint16_t base, SmbusSegment& segment)
    : SmbusHostDevice(rig, base, 0x10, segment) {}

// Shows a register without side effects. Busy here follows from the phase alone; ReadStatus adds
// the wire time.
uint8_t SuperIoSmbusMaster::Peek(uint8_t offset) const {
    switch (offset) {
        case 0x00: return m_fifo.empty() ? 0 : m_fifo.front();
        case 0x01: return m_count;
        case 0x02: return m_protocol;
        case 0x03: return m_command;
        case 0x04: return m_control;
        case 0x05: return m_address;
        case 0x0E:
            return static_cast<uint8_t>((m_fifo.empty() ? kFifoEmpty : 0) | (m_fifo.size() >= kFifoDepth ? kFifoFull : 0) |
                                        (m_phase != Phase::Idle ? kBusy : 0));
        default: return 0;
    }
}

void SuperIoSmbusMaster::Push(uint8_t b) {
    if (m_fifo.size() >= kFifoDepth) return;  // overrun: the byte is lost
    m_fifo.push_back(b);
    m_highWater = std::max(m_highWater, m_fifo.size());
}

// The phase turns Idle as soon as the last byte is in the FIFO, not when it is read. A block of 6
// is 7 bytes with its count: 4 go in at first, and the third data read brings in the last.
void SuperIoSmbusMaster::Refill() {
    while (!m_pendingData.empty() && m_fifo.size() < kFifoDepth) {
        Push(m_pendingData.front());
        m_pendingData.pop_front();
    }
    if (m_pendingData.empty()) m_phase = Phase::Idle;
}

// With a wire time the master sends the bytes of a block write on its own,
// one right after the other while the FIFO holds one: a byte leaves the
// FIFO when it goes onto the wire, once the byte before it is through.
void SuperIoSmbusMaster::Drain() {
    WireBusy();  // takes in what else went onto the segment
    // The time is taken once for the whole loop. Each byte starts when the wire came free, not
    // when someone looked: with the wire free at 1000 and now at 1500, the first byte starts at
    // 1000 and the next where that one ends.
    const uint64_t now = plat::GetClock().TickUs();
    while (m_phase == Phase::BlockWrite && !m_fifo.empty() && WireFreeAtUs() <= now) Send(WireFreeAtUs());
}

// Needs a byte in the FIFO. The byte is charged before WriteBlock runs, so that the segment's
// later count of the whole block finds its time already paid.
void SuperIoSmbusMaster::Send(uint64_t atUs) {
    ChargeWireFrom(atUs, 1);
    m_writeBlock.push_back(m_fifo.front());
    m_fifo.pop_front();
    if (m_writeBlock.size() >= m_count) SetResult(m_segment.WriteBlock(m_address & 0xFE, m_command, m_writeBlock));
}

uint8_t SuperIoSmbusMaster::ReadStatus() {
    // A timed block write is handled before the general wire check, because its FIFO has to go on
    // emptying while the wire is busy. Busy stays set until the last byte's bits are through.
    if (Timed() && m_phase == Phase::BlockWrite) {
        Drain();
        return static_cast<uint8_t>(Peek(0x0E) | (WireBusy() ? kBusy : 0));
    }
    // While bits are on the wire the master is busy and nothing moves.
    if (WireBusy()) return static_cast<uint8_t>(Peek(0x0E) | kBusy);
    if (m_phase == Phase::Pending) {
        // With a latency of 1 the first status read shows busy and the second releases the result.
        // Reads made while the wire is busy return earlier and do not count.
        if (m_pendingReads > 0) {
            --m_pendingReads;
        } else {
            if (m_pendingBlock) {
                m_phase = Phase::BlockRead;
                Refill();
            } else {
                // A byte or word result fits the FIFO whole, so it needs no refilling.
                for (uint8_t b : m_pendingData) Push(b);
                m_pendingData.clear();
                m_phase = Phase::Idle;
            }
        }
    } else if (m_phase == Phase::BlockWrite && !m_fifo.empty()) {
        // Without a wire time every status read moves one byte. The
        // address, the command and the count go out with the first byte.
        ChargeWire(m_writeBlock.empty() ? 4 : 1);
        m_writeBlock.push_back(m_fifo.front());
        m_fifo.pop_front();
        if (m_writeBlock.size() >= m_count) SetResult(m_segment.WriteBlock(m_address & 0xFE, m_command, m_writeBlock));
    }
    return static_cast<uint8_t>(Peek(0x0E) | (WireBusy() ? kBusy : 0));
}

// Does not end the Pending phase: a held result comes into the FIFO only through a status read.
uint8_t SuperIoSmbusMaster::ReadData() {
    if (m_fifo.empty()) return 0;
    const uint8_t b = m_fifo.front();
    m_fifo.pop_front();
    if (m_phase == Phase::BlockRead) Refill();
    return b;
}

uint8_t SuperIoSmbusMaster::ReadRegister(uint8_t offset) {
    return offset == 0x00 ? ReadData() : offset == 0x0E ? ReadStatus() : Peek(offset);
}

void SuperIoSmbusMaster::WriteRegister(uint8_t offset, uint8_t b) {
    switch (offset) {
        case 0x00:
            if (Timed() && m_phase == Phase::BlockWrite) {
                // A byte that comes while the master waits for one goes
                // onto the wire at once.
                Drain();
                // Drain ran first, so bytes that are due have left and made room for this one.
                Push(b);
                const uint64_t now = plat::GetClock().TickUs();
                // Starts now and not when the wire came free, since the byte was not there at that
                // time.
                if (m_fifo.size() == 1 && WireFreeAtUs() <= now) Send(now);
            } else {
                Push(b);
            }
            break;
        case 0x01: m_count = b; break;
        case 0x02: m_protocol = b; break;
        case 0x03: m_command = b; break;
        case 0x04:
            m_control = b;
            // A block write cut off here never reaches the segment, as its bytes were only
            // gathered so far.
            if (b & 0x40) {
                m_fifo.clear();
                m_pendingData.clear();
                m_writeBlock.clear();
                m_phase = Phase::Idle;
            }
            // The reset is done first, so 0xC0 resets and starts in one write. A start in any
            // phase but Idle is ignored, and a hung master leaves its phase only by a reset.
            if ((b & 0x80) && m_phase == Phase::Idle) Start();
            break;
        case 0x05: m_address = b; break;
        default: break;
    }
}

void SuperIoSmbusMaster::SetResult(SmbusStatus status) {
    if (status != SmbusStatus::Ok) m_fifo.clear();  // the rest of a block is dropped
    m_phase = Phase::Idle;
}

// The FIFO is left alone here, because the write protocols take the bytes that were queued before
// the start.
void SuperIoSmbusMaster::Start() {
    m_pendingData.clear();
    m_pendingBlock = false;
    m_writeBlock.clear();
    // The device's answer decides only what is received: the status shows
    // no error.
    auto pend = [this](SmbusStatus) {
        m_phase = Phase::Pending;
        m_pendingReads = m_behaviour.latency;
    };
    // Checked before stuckBusy, so forced failures are used up first. Such a transfer still goes
    // through the latency and then ends with an empty FIFO.
    if (m_behaviour.failNext > 0) {
        --m_behaviour.failNext;
        m_fifo.clear();
        pend(SmbusStatus::Ok);
        return;
    }
    if (m_behaviour.stuckBusy) {
        m_phase = Phase::Hung;
        return;
    }
    const uint8_t address = m_address & 0xFE;
    auto pop = [this]() -> uint8_t {
        // A write started with too few bytes in the FIFO sends 0 for those that are not there.
        if (m_fifo.empty()) return 0;
        uint8_t b = m_fifo.front();
        m_fifo.pop_front();
        return b;
    };
    switch (m_protocol) {
        case 0x00: {
            uint8_t v = 0;
            // The device is asked at the start; only the sight of its answer waits for the
            // latency. On an error the pending data stays empty and nothing is received.
            SmbusStatus s = m_segment.ReadByte(address, m_command, v);
            if (s == SmbusStatus::Ok) m_pendingData = {v};
            pend(s);
            break;
        }
        case 0x01: {
            uint8_t a = 0, b = 0;
            SmbusStatus s = m_segment.ReadWord(address, m_command, a, b);
            if (s == SmbusStatus::Ok) m_pendingData = {a, b};
            pend(s);
            break;
        }
        case 0x02: {
            std::vector<uint8_t> data;
            SmbusStatus s = m_segment.ReadBlock(address, m_command, data);
            if (s == SmbusStatus::Ok) {
                // The count goes ahead of the data in a single byte, so the block must not be
                // longer than 255.
                if (data.size() > 255) data.resize(255);
                m_pendingData.push_back(static_cast<uint8_t>(data.size()));
                m_pendingData.insert(m_pendingData.end(), data.begin(), data.end());
                // Makes ReadStatus refill step by step; pushing the whole block at once would lose
                // what is beyond four bytes.
                m_pendingBlock = true;
            }
            pend(s);
            break;
        }
        case 0x08: {
            const uint8_t v = pop();
            pend(m_segment.WriteByte(address, m_command, v));
            break;
        }
        case 0x09: {
            // Two statements fix the order: the byte queued first is the first on the wire.
            const uint8_t a = pop();
            const uint8_t b = pop();
            pend(m_segment.WriteWord(address, m_command, a, b));
            break;
        }
        case 0x0A: {
            bool acknowledged = false;
            for (auto& d : m_segment.DevicesAt(address))
                if (d->Acknowledge(false)) acknowledged = true;
            // With no device answering or a count of 0 there are no bytes to wait for, so an empty
            // block settles the result at once.
            if (!acknowledged || m_count == 0) {
                SetResult(m_segment.WriteBlock(address, m_command, {}));
                break;
            }
            // From here the bytes gather in m_writeBlock. On a timed wire 3 bytes are charged now
            // and one with each Send, so a block of 5 comes to 8.
            m_phase = Phase::BlockWrite;
            // The address, the command and the count go out now.
            if (Timed()) ChargeWireFrom(plat::GetClock().TickUs(), 3);
            break;
        }
        default:  // an unknown protocol: nothing goes onto the wire
            m_fifo.clear();
            pend(SmbusStatus::Ok);
            break;
    }
}

// --- configuration space ---------------------------------------------------------
SuperIo::SuperIo(Rig& rig, uint16_t chipId) : m_rig(rig) {
    // The high byte comes first: 0xC803 reads as 0xC8 at 0x20 and 0x03 at 0x21.
    m_global[0x20] = static_cast<uint8_t>(chipId >> 8);
    m_global[0x21] = static_cast<uint8_t>(chipId);
    rig.Ports().Claim(0x2E, 2, this);
}

SuperIo::~SuperIo() { m_rig.Ports().Release(this); }

// Returns a reference that serves reads and writes alike. Indexes below 0x30 ignore the logical
// device, and its number wraps at 16, so 0x1B means 0x0B.
uint8_t& SuperIo::Register(uint8_t ldn, uint8_t index) {
    if (index < 0x30) return m_global[index];
    return m_ldn[ldn & 0x0F][index];
}

uint32_t SuperIo::In(uint16_t port, int) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    if (!m_configMode) return 0xFF;
    if (port == 0x2E) return m_index;
    return Register(m_global[0x07], m_index);
}

void SuperIo::Out(uint16_t port, int, uint32_t value) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    const uint8_t b = static_cast<uint8_t>(value);
    if (port == 0x2E) {
        if (!m_configMode) {
            // Uses the old m_keyHalf before the next line changes it. The first 0x87 sets the
            // half, the second enters the mode, and another byte in between starts the key over.
            m_configMode = m_keyHalf && b == 0x87;
            m_keyHalf = !m_configMode && b == 0x87;
            return;
        }
        // In configuration mode 0xAA is a command and can't be selected as an index.
        if (b == 0xAA) {
            m_configMode = false;
            m_keyHalf = false;
            return;
        }
        m_index = b;
        return;
    }
    if (!m_configMode) return;
    // The chip id is read only.
    if (m_index == 0x20 || m_index == 0x21) return;
    // Changes only the stored byte; the SMBus master keeps the ports it claimed when it was added.
    Register(m_global[0x07], m_index) = b;
}

SuperIoSmbusMaster* SuperIo::AddSmbusMaster(uint16_t base, SmbusSegment& segment) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    // The registers are filled in even for a base of 0, so that the logical device then reads as
    // inactive.
    m_ldn[kSmbusLdn][0x30] = base ? 1 : 0;  // activate
    m_ldn[kSmbusLdn][0x62] = static_cast<uint8_t>(base >> 8);
    m_ldn[kSmbusLdn][0x63] = static_cast<uint8_t>(base);
    if (base == 0) return nullptr;
    return &m_rig.Add(std::make_shared<SuperIoSmbusMaster>(m_rig, base, segment));
}

void SuperIo::Load(Rig& rig, const json& section) {
    if (!section.is_object()) throw std::runtime_error("\"superio\" is an object");
    const uint16_t chipId = static_cast<uint16_t>(JsonNumber(section.value("chip_id", json(0xC803))));
    auto& sio = rig.Add(std::make_shared<SuperIo>(rig, chipId));
    // The base is rounded down to a multiple of 16, the size of the master's port range: 0x0295
    // becomes 0x0290, and anything below 0x10 means no master.
    const uint16_t base = static_cast<uint16_t>(JsonNumber(section.value("smbus_base", json(0x0290))) & 0xFFF0);
    SuperIoSmbusMaster* master = sio.AddSmbusMaster(base, rig.Segment(section.value("segment", std::string("sio"))));
    if (master) LoadHostBehaviour(section, master->Behaviour());
}

namespace {
const Rig::SectionRegistrar kSection("superio", &SuperIo::Load, 150);
}

}  // namespace sim
