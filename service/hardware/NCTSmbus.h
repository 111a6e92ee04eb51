// The SMBus master of the board's Super-I/O chip. Every access, the read of
// its base included, runs under the machine-wide lock
// "Global\BRENLO_SIO_MUTEX", which other programs that drive the same
// master share.
//
// The master reports no device errors: a transfer that the master finished
// succeeds whatever the device did, and a read from an address where
// nothing answers brings zeros. The chip layer tells an absent chip from
// what it reads.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Smbus.h"
#include "named/NamedEvent.h"

namespace vx {

class NCTSmbus final : public Smbus {
public:
    static constexpr const char* kLockName = "Global\\BRENLO_SIO_MUTEX";
    static constexpr uint32_t kLockWaitMs = 1000;

    // Creates or opens the lock, binds the I/O library and reads the base.
    // When the lock cannot be had, the base is read by the next transfer
    // instead.
    NCTSmbus();

    bool WriteByte(uint8_t address, uint8_t command, uint8_t value) override;
    bool ReadByte(uint8_t address, uint8_t command, uint8_t* value) override;
    bool WriteWord(uint8_t address, uint8_t command, uint16_t value) override;
    bool ReadWord(uint8_t address, uint8_t command, uint16_t* value) override;
    // The device's own count decides how many bytes come back.
    bool ReadBlock(uint8_t address, uint8_t command, std::vector<uint8_t>& data, uint32_t count) override;
    bool WriteBlock(uint8_t address, uint8_t command, const std::vector<uint8_t>& data) override;
    // The master has no quick command: false, touching nothing.
    bool Quick(uint8_t, bool) override { return false; }
    uint32_t GetCapabilities() override { return 0x1C; }

    // The master's base from the Super-I/O configuration space (0 when it
    // cannot be read).
    uint16_t ReadBaseAddress();
    // 0 until the base was read (or when it reads 0: no master).
    uint16_t Base() const { return m_base; }

private:
    bool ByteOrWord(uint8_t protocol, uint8_t address, uint8_t command, uint16_t& value, bool word, bool read);
    // wireUs: the time on the wire of the transfer just started (0: none).
    bool WaitIdle(uint32_t wireUs);
    // The wire time of a block write until the last of a FIFO load of that
    // many bytes leaves the FIFO (until it is through for the block's last
    // load); first: the load that the start sends.
    static uint32_t LoadWireUs(bool first, size_t bytes, bool last);
    // With the lock held: the configuration ports and the base in them.
    uint16_t ReadBaseLocked();
    void UseBase(uint16_t base);
    // With the lock held: reads the base when it was not read yet; false
    // when there is no master.
    bool HaveBase();

    plat::NamedLockEvent m_lock;
    uint16_t m_base = 0;
    bool m_baseRead = false;  // a base that could not be read is read again
};

}  // namespace vx
