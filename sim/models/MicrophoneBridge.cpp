/*
 * Simulates a microphone's USB bridge as a small register file behind a connection that must be
 * open before commands work. Command decodes a buffer into a register write or a read of the LED
 * registers, logs each write attempt and counts callers that overlap. One mutex guards all the
 * mutable state, and Command lets go of it while it imitates the wire time, so that a second
 * caller can get in and be noticed. The registers persist through the rig's state; the connection,
 * log and counters do not.
 */
#include "MicrophoneBridge.h"

#include <stdexcept>

#include "LedColour.h"

namespace sim {
namespace {

const Rig::SectionRegistrar kSection("microphoneBridge", &MicrophoneBridge::Load);

// The turns of a command's time on the wire: a few microseconds.
constexpr int kWireSpins = 2000;

}  // namespace

// A new bridge starts with effect 1 and every other register at zero.
MicrophoneBridge::MicrophoneBridge(Rig& rig) : m_rig(rig) { m_registers[kEffect] = 1; }

MicrophoneBridge::~MicrophoneBridge() = default;

MicrophoneBridge& MicrophoneBridge::Ensure(Rig& rig) {
    // Held across the search and the insertion, so that two threads cannot both find nothing and
    // add a bridge each.
    std::lock_guard<RigMutex> l(rig.Mutex());
    if (MicrophoneBridge* b = Find(rig)) return *b;
    MicrophoneBridge& b = rig.Add(std::make_shared<MicrophoneBridge>(rig));
    rig.RegisterStateful(&b);
    return b;
}

// Refusals are added to those already set on the bridge; a section without "refuse" clears none.
void MicrophoneBridge::Load(Rig& rig, const json& section) {
    if (!section.is_object()) throw std::runtime_error("microphoneBridge is an object");
    MicrophoneBridge& b = Ensure(rig);
    b.SetPresent(section.value("present", true));
    for (const json& r : section.value("refuse", json::array())) {
        const uint64_t reg = JsonNumber(r);
        // Checked before the narrowing cast, which would otherwise turn 0x105 into register 0x05.
        if (reg > 0xFF) throw std::runtime_error("microphoneBridge: a register is 0 to 0xFF");
        b.Refuse(static_cast<uint8_t>(reg), true);
    }
}

// The timeout is ignored. Connecting twice succeeds, but there is a single flag, so one Disconnect
// ends it.
bool MicrophoneBridge::Connect(int bridgeId, int) {
    std::lock_guard<std::mutex> l(m_mutex);
    if (!m_present || bridgeId != kBridgeId) return false;
    m_connected = true;
    return true;
}

bool MicrophoneBridge::Disconnect() {
    std::lock_guard<std::mutex> l(m_mutex);
    if (!m_connected) return false;
    m_connected = false;
    return true;
}

bool MicrophoneBridge::Command(int report, uint8_t* buffer, int length) {
    {
        std::lock_guard<std::mutex> l(m_mutex);
        // Counted on arrival, before any check, so overlaps by commands that later fail are
        // included.
        if (m_busy > 0) ++m_overlaps;
        ++m_busy;
    }
    // A command takes a while on the wire; a second caller may come
    // meanwhile. The while is a short spin, not a yield: a yield hands the
    // core to whatever else is runnable, which on a busy machine is a whole
    // time slice for every command.
    for (volatile int i = 0; i < kWireSpins; i = i + 1) {
    }
    bool done = false, changed = false;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        // Comes before the early return, so that each arrival is balanced whatever the outcome.
        --m_busy;
        if (!m_connected || report != kCommandReport || !buffer || length != static_cast<int>(kCommandLength))
            return false;
        if (buffer[0] == kWrite) {
            const uint8_t reg = buffer[1], value = buffer[2];
            // Logged ahead of the register check, so that refused writes show up in Writes as
            // well.
            m_writes.Add({reg, value});
            const bool known = reg == kRed || reg == kGreen || reg == kBlue || reg == kEffect || reg == kFrame ||
                               reg == kReset;
            if (known && !m_refused.count(reg)) {
                if (reg == kReset) {
                    // The reset register stores nothing itself. Values other than 1 are accepted
                    // but leave the frame counter alone.
                    if (value == 1) m_registers[kFrame] = 0;
                } else {
                    m_registers[reg] = value;
                }
                done = changed = true;
            }
        } else if (buffer[0] == kRead) {
            // The request is overwritten by its answer, and clearing the buffer first leaves zeros
            // in all bytes not filled below.
            std::fill(buffer, buffer + kCommandLength, 0);
            buffer[0] = kRead;
            for (uint8_t reg : {kRed, kGreen, kBlue, kEffect}) buffer[reg] = m_registers[reg];
            // The colour and effect bytes sit at their register numbers, but the frame counter,
            // register 12, is answered at byte 11.
            buffer[11] = m_registers[kFrame];
            done = true;
        }
    }
    // Called after the lock is released, because SaveState takes the same non-recursive mutex.
    if (changed) m_rig.StateChanged(*this);
    return done;
}

std::vector<MicrophoneBridge::Written> MicrophoneBridge::Writes() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_writes.Entries();
}

void MicrophoneBridge::ClearWrites() {
    std::lock_guard<std::mutex> l(m_mutex);
    m_writes.Clear();
}

void MicrophoneBridge::SetPresent(bool present) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_present = present;
    // Unplugging ends the connection; plugging in again does not restore it, so the host has to
    // call Connect.
    if (!present) m_connected = false;
}

void MicrophoneBridge::Refuse(uint8_t reg, bool refuse) {
    std::lock_guard<std::mutex> l(m_mutex);
    if (refuse)
        m_refused.insert(reg);
    else
        m_refused.erase(reg);
}

bool MicrophoneBridge::Connected() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_connected;
}

uint8_t MicrophoneBridge::Register(uint8_t reg) const {
    std::lock_guard<std::mutex> l(m_mutex);
    // Only 16 registers exist; 0x10 and above read as 0.
    return reg < m_registers.size() ? m_registers[reg] : 0;
}

int MicrophoneBridge::Overlaps() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_overlaps;
}

// LoadState reads "registers" alone; the "leds" entry is derived from them, e.g. red 255, green
// 128, blue 0 gives "#FF8000".
json MicrophoneBridge::SaveState() const {
    std::lock_guard<std::mutex> l(m_mutex);
    const uint32_t rgb = static_cast<uint32_t>(m_registers[kRed]) << 16 | m_registers[kGreen] << 8 | m_registers[kBlue];
    json leds = json::array();
    leds.push_back({{"name", "microphone"},
                    {"rgb", RgbText(rgb)},
                    {"mode", "effect " + std::to_string(m_registers[kEffect])},
                    {"frame", m_registers[kFrame]}});
    return {{"registers", std::vector<int>(m_registers.begin(), m_registers.end())}, {"leds", leds}};
}

// Registers missing from the list keep their value, surplus entries are ignored, and negative or
// non-integer ones are skipped.
void MicrophoneBridge::LoadState(const json& state) {
    std::lock_guard<std::mutex> l(m_mutex);
    if (!state.is_object() || !state.contains("registers") || !state["registers"].is_array()) return;
    const json& regs = state["registers"];
    for (size_t i = 0; i < regs.size() && i < m_registers.size(); ++i)
        if (regs[i].is_number_unsigned()) m_registers[i] = static_cast<uint8_t>(regs[i].get<unsigned>());
}

}  // namespace sim
