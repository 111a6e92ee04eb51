// What the SMBus controllers of Intel and AMD chipsets share: the same
// registers at their I/O base, the same protocol field in control, and the
// public transfers, each of which becomes one Transfer that the host's own
// Run carries out on its ports.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Smbus.h"

namespace vx {

class ChipsetSmbus : public DramSmbus {
public:
    bool WriteByte(uint8_t address, uint8_t command, uint8_t value) override;
    bool ReadByte(uint8_t address, uint8_t command, uint8_t* value) override;
    bool WriteWord(uint8_t address, uint8_t command, uint16_t value) override;
    bool ReadWord(uint8_t address, uint8_t command, uint16_t* value) override;
    bool ReadBlock(uint8_t address, uint8_t command, std::vector<uint8_t>& data, uint32_t count) override;
    bool WriteBlock(uint8_t address, uint8_t command, const std::vector<uint8_t>& data) override;
    bool Quick(uint8_t address, bool read) override;
    uint32_t GetCapabilities() override { return 0x1D; }

    uint8_t GetSpdPageAddress(uint32_t page) override { return page == 0 ? 0x6C : 0x6E; }
    uint8_t GetDimmIndex(uint32_t slot) override { return static_cast<uint8_t>(slot); }

    uint16_t Base() const { return m_base; }

protected:
    // Registers at base +.
    static constexpr uint16_t kStatus = 0x00;
    static constexpr uint16_t kControl = 0x02;
    static constexpr uint16_t kCommand = 0x03;
    static constexpr uint16_t kAddress = 0x04;
    static constexpr uint16_t kData0 = 0x05;
    static constexpr uint16_t kData1 = 0x06;
    static constexpr uint16_t kBlockData = 0x07;
    static constexpr uint16_t kDelayPort = 0xED;

    // Status bits.
    static constexpr uint8_t kDone = 0x02;
    static constexpr uint8_t kErrors = 0x1C;  // device error, bus error, failed

    // The protocol field of control (bits 4:2).
    enum Protocol : uint8_t { kQuick = 0x00, kByteData = 0x08, kWordData = 0x0C, kBlock = 0x14 };
    static constexpr uint8_t kStart = 0x40;

    // Bounds of the waits for a result (and for each byte of a block) and
    // for the done bit after it: what 32,768 polls of two port reads and
    // 16,383 single reads take, at about a microsecond a read.
    static constexpr uint32_t kResultWaitUs = 64000;
    static constexpr uint32_t kDoneWaitUs = 16000;
    static constexpr size_t kMaxBlock = 32;
    // The SMBus clock both controllers run at as the firmware sets them up.
    static constexpr uint32_t kBusKHz = 100;

    // One transaction: what goes out, and where what comes back lands.
    struct Transfer {
        Protocol protocol;
        uint8_t address;
        bool read;
        uint8_t command = 0;
        uint8_t byte = 0;
        uint16_t word = 0;
        const std::vector<uint8_t>* out = nullptr;
        std::vector<uint8_t>* in = nullptr;
        uint32_t count = 0;  // the length the caller asked of a block read
    };

    // Stores the base and binds the I/O library; touches no register.
    explicit ChipsetSmbus(uint16_t base);

    // The address register's value: the device address with the read bit.
    static uint8_t AddressByte(const Transfer& t) { return static_cast<uint8_t>(t.address | (t.read ? 1 : 0)); }
    // The time on the wire of what the controller moves before its status
    // shows the result: the address, the command, the repeated address of a
    // read, the data; of a block's data only the first blockBytes (a host
    // that hands over the block byte by byte waits for each on its own).
    static uint32_t WireUs(const Transfer& t, uint32_t blockBytes = 0xFFFFFFFFu);
    // Takes a byte or word read's result from the data registers, data 0
    // the word's high byte.
    void FetchByteOrWord(Transfer& t);
    // Polls status until a done or error bit shows, for at most
    // kDoneWaitUs.
    void WaitForCompletion();

    uint16_t m_base;

private:
    // A base of 0 fails every transfer without touching a port, and so
    // does a transfer that the host refuses.
    bool Transact(Transfer& t) { return m_base != 0 && Accepts(t) && Run(t); }
    // Whether the host takes the transfer (its block limits); touches no
    // port.
    virtual bool Accepts(const Transfer& t) const = 0;
    virtual bool Run(Transfer& t) = 0;
};

}  // namespace vx
