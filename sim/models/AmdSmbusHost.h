// The SMBus controller of AMD southbridges and FCHs, and the power
// management registers that give its base.
//
// Controller, at its I/O base (16 ports):
//   +0 status   bit 0 host busy (read only), 1 done, 2 device error,
//               3 bus collision, 4 failed; bits 1..4 are cleared by writing 1
//   +2 control  bits 4:2 protocol (0 quick, 2 byte data, 3 word data,
//               5 block), bit 6 start, bit 1 kill. Reading it resets the
//               index of the block data buffer.
//   +3 command  +4 address (bit 0 read)  +5 data 0 (a block's count)
//   +6 data 1   +7 block data: each access moves through a 32-byte buffer,
//               which a block write sends and a block read fills
//
// Power management registers: 256 bytes behind the index port 0xCD6 and
// the data port 0xCD7. 0x2C/0x2D hold the base of the older southbridges
// ((0x2D << 8 | 0x2C) & 0xFFE0, bit 0 the enable), 0x01 holds its high
// byte on the FCHs, where the same registers also appear in memory at
// 0xFED80300.
//
// Rig file section "amd_smbus", one controller or a list of them:
//   [ { "base": "0x0B00", "segment": "sb", "config_base": true,
//       "pci": { "bus": 0, "device": 20, "function": 0 }, "device_id": "0x790B",
//       "pm": { "0x2C": "0x01" }, "latency": 1, "wire_khz": 100 },
//     { "base": "0x0B20", "segment": "board", "pci": false } ]
// A controller with a PCI function (00:14.0 by default, added unless the
// "pci" section has it) is the one that the PM registers give; "pm" then
// overrides single PM registers. "config_base" puts the base into the
// function's offset 0x90 as well; by default only the PM registers give it.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "Rig.h"
#include "SmbusHostDevice.h"

namespace sim {

class AmdPmRegisters final : public PortDevice, public MmioDevice, public RigComponent {
public:
    static constexpr uint32_t kMmioBase = 0xFED80300u;

    explicit AmdPmRegisters(Rig& rig);
    ~AmdPmRegisters() override;

    uint32_t In(uint16_t port, int size) override;
    void Out(uint16_t port, int size, uint32_t value) override;
    uint32_t Read(uint64_t offset, int size) override;
    void Write(uint64_t offset, int size, uint32_t value) override;

    std::array<uint8_t, 256>& Registers() { return m_regs; }
    // Sets the registers that give the SMBus base.
    void SetSmbusBase(uint16_t base);

    static AmdPmRegisters& Of(Rig& rig);

private:
    Rig& m_rig;
    uint8_t m_index = 0;
    std::array<uint8_t, 256> m_regs{};
};

class AmdSmbusHost final : public ChipsetSmbusHostModel {
public:
    AmdSmbusHost(Rig& rig, uint16_t base, SmbusSegment& segment);

    uint8_t Peek(uint8_t offset) const;
    size_t BlockIndex() const { return m_blockIndex; }
    const std::array<uint8_t, 32>& BlockBuffer() const { return m_buffer; }

    static void Load(Rig& rig, const json& section);

private:
    uint8_t ReadRegister(uint8_t offset) override;
    void WriteRegister(uint8_t offset, uint8_t value) override;
    void Start();
    void Finish(uint8_t bits);
    uint8_t ReadStatus();

    uint8_t m_status = 0;
    std::array<uint8_t, 32> m_buffer{};
    size_t m_blockIndex = 0;
    bool m_busy = false;
    uint8_t m_pendingBits = 0;
    int m_pendingReads = -1;  // -1: nothing pending
};

}  // namespace sim
