// The headset's USB HID-to-I2C bridge with the headset's LED chip behind it,
// as a behaviour of the rig's HID devices (HidDevices.h), named
// "headset-bridge" in the rig file.
//
// Reports are 16 bytes with report id 1 in byte 0.
//   Output, register write: [1, 0, first register, n (1..12), data...];
//     only the bridge registers 0x80..0x95 take writes.
//   Output, read request:   [1, 0, 0xFE, n (1..10), address high, address low];
//     the next input report fetched on demand answers it.
//   Input on demand: [1, 0, 0, address high, address low, flags, data (n)...]
//     with the bytes of the bridge registers from the requested address;
//     flags bit 1 is set while the data area holds bytes read from the chip.
//   Input on the interrupt pipe (a notification): the same layout for the
//     address 0x83, sent when a read command has filled the data area after
//     a read request for 0x83 (bit 1 of the flags set).
// The I2C command block sits in 0x80..0x94: 0x80 the chip address byte
// (bit 0 set for a read; the chip register's bits above 7 in bits 1..3),
// 0x81 the chip register, 0x83..0x92 the data, 0x93 the byte count (1..16),
// and 0x94 control and status: 0x9A written there runs the command. Reading
// 0x94 gives bit 7 while the bridge is busy, bit 0 when the chip did not
// acknowledge the last command.
//
// The chip answers at the address byte 0x52 and has 256 registers; 4, 5, 6
// hold red, green and blue, 7 the effect.
//
// Config (all optional):
//   { "busyPolls": 0,           // status reads that show busy after each command
//     "notifyAddress": "0x83",  // the address the notifications carry
//     "chipAddress": "0x52" }
// The chip's registers persist in the device's HID state.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>

#include "HidDevices.h"

namespace sim {

class HeadsetBridge final : public HidBehaviour {
public:
    static constexpr size_t kReportLength = 16;
    static constexpr uint8_t kChipAddress = 0x52;
    static constexpr uint8_t kRed = 4, kGreen = 5, kBlue = 6, kEffect = 7;

    struct Config {
        int busyPolls = 0;
        uint8_t notifyAddress = 0x83;
        uint8_t chipAddress = kChipAddress;
    };
    HeadsetBridge();
    explicit HeadsetBridge(Config config);
    static Config ParseConfig(const json& config);

    HidReply OnOutputReport(HidDevice& device, size_t collection, const std::vector<uint8_t>& report) override;
    HidReply OnGetInputReport(HidDevice& device, size_t collection, std::vector<uint8_t>& report) override;
    json SaveState() const override;
    void LoadState(const json& state) override;

    // --- for tests --------------------------------------------------------------
    void SetBusyPolls(int polls);
    void SetNotifyAddress(uint8_t address);
    // After `after` more output reports, the next n are never completed
    // (the writer's time-out ends them).
    void StallReports(int n, int after = 0);
    uint8_t Chip(uint8_t reg) const;
    void SetChip(uint8_t reg, uint8_t value);
    // Commands run so far, and those the chip did not acknowledge.
    int Commands() const;
    int Refused() const;

private:
    void Run(HidDevice& device, size_t collection);

    mutable std::mutex m_mutex;
    Config m_config;
    std::array<uint8_t, 256> m_bridge{};  // the bridge's registers, by address
    std::array<uint8_t, 256> m_chip{};
    uint16_t m_requestAddress = 0x94;
    uint8_t m_requestCount = 1;
    bool m_notifyArmed = false;
    bool m_dataReady = false;
    int m_busyLeft = 0;
    int m_stalls = 0;
    int m_stallAfter = 0;
    int m_commands = 0;
    int m_refused = 0;
};

}  // namespace sim
