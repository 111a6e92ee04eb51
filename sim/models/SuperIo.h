// The board's Super-I/O chip: its configuration space behind the index
// port 0x2E and the data port 0x2F, and its SMBus master.
//
// Configuration: writing 0x87 twice to 0x2E enters configuration mode, 0xAA
// leaves it. Register 0x07 selects the logical device; 0x20/0x21 hold the
// chip id. Logical device 0x0B holds the SMBus master's base in 0x62 (high)
// and 0x63 (low). Outside configuration mode both ports read 0xFF and
// writes to 0x2F are ignored.
//
// SMBus master, at its base (16 ports):
//   +0    data: a FIFO of four bytes. Bytes to send are written here, received
//         bytes are read here (an empty FIFO reads 0).
//   +1    block count of a block write
//   +2    protocol: 0x00 read byte, 0x01 read word, 0x02 read block,
//         0x08 write byte, 0x09 write word, 0x0A write block
//   +3    command  +5 address (8-bit; the protocol gives the direction)
//   +4    control: 0x40 resets the master (FIFO cleared), 0x80 starts
//   +0x0E status: bit 0 FIFO empty, bit 1 FIFO full, bit 2 busy
// The master has no error register: a transfer that the device refused or
// that nothing acknowledged ends like any other, with nothing received
// (the rest of a block write is dropped). A failure of the master itself
// (the behaviour's "failNext") puts nothing on the wire.
// Word transfers put the first wire byte first into the FIFO. A block read
// gives the device's count and then its bytes, refilling the FIFO as it is
// read. A block write takes its bytes from the FIFO: with a wire time
// ("wire_khz") the master sends them back to back after the address, the
// command and the count, and waits when the FIFO runs empty; without one,
// every status read moves one byte onto the wire.
//
// Rig file section "superio":
//   { "smbus_base": "0x0290", "segment": "sio", "chip_id": "0xC803",
//     "latency": 1, "wire_khz": 100 }
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "Rig.h"
#include "SmbusHostDevice.h"

namespace sim {

class SuperIoSmbusMaster final : public SmbusHostDevice {
public:
    enum Status : uint8_t { kFifoEmpty = 0x01, kFifoFull = 0x02, kBusy = 0x04 };
    static constexpr size_t kFifoDepth = 4;

    SuperIoSmbusMaster(Rig& rig, uint16_t base, SmbusSegment& segment);

    uint8_t Peek(uint8_t offset) const;
    // The most bytes the FIFO ever held, for tests of the fill rules.
    size_t FifoHighWater() const { return m_highWater; }

private:
    enum class Phase { Idle, Pending, BlockRead, BlockWrite, Hung };

    uint8_t ReadRegister(uint8_t offset) override;
    void WriteRegister(uint8_t offset, uint8_t value) override;
    uint8_t ReadStatus();
    uint8_t ReadData();
    void Push(uint8_t b);
    void Start();
    void SetResult(SmbusStatus status);
    void Refill();
    bool Timed() const { return m_behaviour.wireKHz > 0; }
    // A timed block write: sends what the wire time let go by now, and the
    // FIFO's first byte at that time.
    void Drain();
    void Send(uint64_t atUs);

    std::deque<uint8_t> m_fifo;
    size_t m_highWater = 0;
    uint8_t m_count = 0, m_protocol = 0, m_command = 0, m_control = 0, m_address = 0;
    Phase m_phase = Phase::Idle;
    int m_pendingReads = 0;
    // Results of a read that the latency holds back, and the bytes of a
    // block read still to come.
    std::deque<uint8_t> m_pendingData;
    bool m_pendingBlock = false;
    std::vector<uint8_t> m_writeBlock;
};

class SuperIo final : public PortDevice, public RigComponent {
public:
    static constexpr uint8_t kSmbusLdn = 0x0B;

    SuperIo(Rig& rig, uint16_t chipId);
    ~SuperIo() override;

    uint32_t In(uint16_t port, int size) override;
    void Out(uint16_t port, int size, uint32_t value) override;

    // A register of a logical device (or a global one below 0x30).
    uint8_t& Register(uint8_t ldn, uint8_t index);
    bool InConfigMode() const { return m_configMode; }

    // Puts the SMBus master at a base (0: none) and into the registers.
    SuperIoSmbusMaster* AddSmbusMaster(uint16_t base, SmbusSegment& segment);

    static void Load(Rig& rig, const json& section);

private:
    Rig& m_rig;
    bool m_configMode = false;
    bool m_keyHalf = false;  // the first 0x87 of the entry key came
    uint8_t m_index = 0;
    std::array<uint8_t, 0x30> m_global{};
    std::array<std::array<uint8_t, 256>, 16> m_ldn{};
};

}  // namespace sim
