// One LED controller chip on an SMBus: the motherboard's master and slave
// chips, and the chip of each lighting-capable DRAM module. Every register
// operation is a selection (write word 0x00, 0x8000 | register) followed by
// the transfer; the chip moves its register pointer on after each byte.
//
// Register operations hold the machine-wide lock "Global\BRENLO_LIRO_EC_MUTEX"
// (an auto-reset event used as a lock) around selection and transfer. An
// operation that cannot have the lock fails and sends nothing: when the
// lock cannot be made or opened, and when another process keeps it past
// the one-second bound (after which the next operations fail at once until
// it is free again, NamedLockEvent::TakeBounded). A holder that died is
// recovered by the named-object layer.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Smbus.h"
#include "named/NamedEvent.h"

class Ec3572 {
public:
    static constexpr const char* kLockName = "Global\\BRENLO_LIRO_EC_MUTEX";
    static constexpr uint32_t kLockWaitMs = 1000;
    // Largest block read: the SMBus block limit.
    static constexpr uint32_t kMaxBlockRead = 32;

    Ec3572(std::shared_ptr<vx::Smbus> host, uint8_t address);
    virtual ~Ec3572();
    Ec3572(const Ec3572&) = delete;
    Ec3572& operator=(const Ec3572&) = delete;

    bool ReadRegister(uint8_t reg, uint8_t* value);
    // reg in the high byte, reg + 1 in the low byte.
    bool ReadRegisterWord(uint8_t reg, uint16_t* value);
    bool WriteRegister(uint8_t reg, uint8_t value);
    // True only when exactly count bytes came back; out holds what was read.
    bool ReadRegisters(uint8_t reg, std::vector<uint8_t>& out, uint32_t count);
    bool WriteRegisters(uint8_t reg, const std::vector<uint8_t>& data);
    // Quick command (write) to any address, without the lock: true when
    // nothing acknowledges.
    bool IsAddressFree(uint8_t address);

    uint8_t GetAddress() const { return m_address; }
    // The DRAM controller moves its chips to addresses of their own.
    void SetAddress(uint8_t address) { m_address = address; }
    const std::shared_ptr<vx::Smbus>& GetHost() const { return m_host; }

private:
    template <class Fn>
    bool Locked(uint8_t reg, Fn&& transfer);

    uint8_t m_address;
    std::shared_ptr<vx::Smbus> m_host;
    plat::NamedLockEvent m_lock;
};
