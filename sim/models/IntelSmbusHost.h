// The SMBus controller of Intel chipsets, at its I/O base (32 ports), with
// its PCI function (class 0x0C05, the base in offset 0x20).
//
//   +0    status   bit 0 host busy (read only), 1 done, 2 device error,
//                  3 bus error (collision), 4 failed, 5 alert, 6 in use,
//                  7 byte done. Bits 1..5 and 7 are cleared by writing 1.
//                  Bit 6 is the semaphore between the agents that share the
//                  controller: a status read that finds it clear sets it, and
//                  the reader owns it until someone writes 1 to it.
//   +2    control  bits 4:2 protocol (0 quick, 2 byte data, 3 word data,
//                  5 block), bit 5 last byte, bit 6 start, bit 1 kill
//   +3    command  +4 address (bit 0 read)  +5 data 0  +6 data 1
//   +7    block data: the byte of the block being moved; a block moves one
//                  byte per "byte done", which software acknowledges by
//                  writing 1 to status bit 7
//   +0x0D auxiliary control: bit 0 packet error code, bit 1 32-byte buffer.
//                  The buffer mode is not modelled: a block transfer started
//                  with bit 1 set fails.
//
// A test plays the competing agent (firmware, another driver) through the
// Agent* calls, and sees every start made without the semaphore.
//
// Rig file section "intel_smbus":
//   { "base": "0xEFA0", "segment": "sb",
//     "pci": { "bus": 0, "device": 31, "function": 4 }, "device_id": "0xA323",
//     "latency": 1, "wire_khz": 100 }
// The PCI function (00:1f.4 by default) is added, with the base in offset
// 0x20, unless the "pci" section has one there already; "pci": false adds
// none. A base of 0 stands for a disabled BAR: no controller on the ports.
#pragma once
#include <cstdint>
#include <vector>

#include "Rig.h"
#include "SmbusHostDevice.h"

namespace sim {

class IntelSmbusHost final : public ChipsetSmbusHostModel {
public:
    // Status bits beyond those of both families.
    enum : uint8_t { kInUse = 0x40, kByteDone = 0x80 };
    enum class Owner { None, Host, Agent };

    IntelSmbusHost(Rig& rig, uint16_t base, SmbusSegment& segment);

    // A register as it stands, without the side effects of a read.
    uint8_t Peek(uint8_t offset) const;

    // --- the competing agent ---------------------------------------------
    // Takes the semaphore when it is free.
    bool AgentAcquire();
    void AgentRelease();
    // While the agent holds the semaphore, it lets go after this many more
    // status reads by the host (each still shows it held); -1 never.
    void AgentReleaseAfterReads(int reads);
    // The agent takes the semaphore the moment anybody frees it.
    void SetAgentWaiting(bool waiting);
    Owner SemaphoreOwner() const { return m_owner; }
    // Transactions started while the host did not own the semaphore.
    uint64_t UnguardedStarts() const { return m_unguardedStarts; }
    // Writes that freed the semaphore while the agent held it.
    uint64_t AgentHoldsBroken() const { return m_agentHoldsBroken; }

    // Loads an "intel_smbus" section.
    static void Load(Rig& rig, const json& section);

private:
    enum class Phase { Idle, Pending, BlockRead, BlockWrite, BlockWriteLast, Hung };

    uint8_t ReadRegister(uint8_t offset) override;
    void WriteRegister(uint8_t offset, uint8_t value) override;
    uint8_t ReadStatus();
    void WriteStatus(uint8_t value);
    void Start();
    void Finish(uint8_t bits, Phase next);
    void Free();

    uint8_t m_status = 0;  // latched bits 1..5 and 7
    uint8_t m_blockData = 0, m_aux = 0;
    bool m_busy = false;
    Phase m_phase = Phase::Idle;
    // The result waiting for the latency to pass, and the phase after it.
    uint8_t m_pendingBits = 0;
    Phase m_pendingPhase = Phase::Idle;
    int m_pendingReads = 0;
    std::vector<uint8_t> m_block;
    size_t m_blockIndex = 0;
    uint8_t m_blockCount = 0;

    Owner m_owner = Owner::None;
    int m_agentReleaseAfter = -1;
    bool m_agentWaiting = false;
    uint64_t m_unguardedStarts = 0;
    uint64_t m_agentHoldsBroken = 0;
};

}  // namespace sim
