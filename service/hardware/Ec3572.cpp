/*
 * Reads and writes a device's registers over SMBus in two steps: Locked writes the register number
 * to the device, then runs the transfer it was given. The transfers themselves do not name the
 * register, so both steps happen under one hold of the named lock. Runs of registers go as one
 * block where the host can do that, otherwise as words with a last single byte.
 */
#include "Ec3572.h"

#include "log/Log.h"

Ec3572::Ec3572(std::shared_ptr<vx::Smbus> host, uint8_t address) : m_address(address), m_host(std::move(host)) {
    // When the lock cannot be made, every operation fails.
    if (!m_lock.CreateOrOpen(kLockName, true))
        plat::LogPrintf("[Ec3572] lock %s not available (errno %d)\n", kLockName, m_lock.LastError());
}

Ec3572::~Ec3572() = default;

template <class Fn>
bool Ec3572::Locked(uint8_t reg, Fn&& transfer) {
    plat::BoundedLockHold locked(m_lock, kLockWaitMs);
    // The chain stops at the first failure, so a transfer runs only with the lock held, a host
    // present and the register selected; the lambdas therefore use m_host unchecked. Register 0x20
    // is selected with the word 0x8020.
    return locked && m_host && m_host->WriteWord(m_address, 0x00, static_cast<uint16_t>(0x8000 | reg)) && transfer();
}

bool Ec3572::ReadRegister(uint8_t reg, uint8_t* value) {
    return Locked(reg, [&] { return m_host->ReadByte(m_address, 0x81, value); });
}

bool Ec3572::ReadRegisterWord(uint8_t reg, uint16_t* value) {
    return Locked(reg, [&] { return m_host->ReadWord(m_address, 0x82, value); });
}

bool Ec3572::WriteRegister(uint8_t reg, uint8_t value) {
    return Locked(reg, [&] { return m_host->WriteByte(m_address, 0x01, value); });
}

bool Ec3572::ReadRegisters(uint8_t reg, std::vector<uint8_t>& out, uint32_t count) {
    out.clear();
    if (count == 0) return true;
    const bool block = m_host && (m_host->GetCapabilities() & vx::Smbus::kCapBlock);
    // The block command carries the count in its low seven bits, and the
    // bus carries at most 32 bytes.
    if (block && count > kMaxBlockRead) return false;
    return Locked(reg, [&] {
        if (block) {
            std::vector<uint8_t> data;
            const bool ok = m_host->ReadBlock(m_address, static_cast<uint8_t>(0x80 + count), data, count);
            // Bytes that arrived are handed over even when the read failed or came up short,
            // though the result is then false.
            out = std::move(data);
            return ok && out.size() == count;
        }
        uint32_t left = count;
        // The register is selected only once, so this relies on the device moving on after each
        // transfer. A count of 5 takes two words, high byte first, then one byte.
        while (left >= 2) {
            uint16_t word = 0;
            if (!m_host->ReadWord(m_address, 0x82, &word)) return false;
            out.push_back(static_cast<uint8_t>(word >> 8));
            out.push_back(static_cast<uint8_t>(word));
            left -= 2;
        }
        if (left == 1) {
            uint8_t b = 0;
            if (!m_host->ReadByte(m_address, 0x81, &b)) return false;
            out.push_back(b);
        }
        return true;
    });
}

bool Ec3572::WriteRegisters(uint8_t reg, const std::vector<uint8_t>& data) {
    if (data.empty()) return true;
    return Locked(reg, [&] {
        if (m_host->GetCapabilities() & vx::Smbus::kCapBlock) return m_host->WriteBlock(m_address, 0x03, data);
        size_t i = 0;
        // Three bytes go out as one word of data[0] and data[1], then data[2] alone.
        for (; i + 1 < data.size(); i += 2)
            if (!m_host->WriteWord(m_address, 0x02, static_cast<uint16_t>(data[i] << 8 | data[i + 1]))) return false;
        if (i < data.size()) return m_host->WriteByte(m_address, 0x01, data[i]);
        return true;
    });
}

// An address is free when a quick write to it fails; without a host the answer is also true. This
// takes no lock.
bool Ec3572::IsAddressFree(uint8_t address) { return !(m_host && m_host->Quick(address, false)); }
