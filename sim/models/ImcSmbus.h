// The two SMBus controllers inside the memory controller of some Intel
// server CPUs: 32-bit registers in the configuration space of one PCI
// function (above offset 0xFF, so reached through MMCFG).
//
// Controller c (0 or 1) has its registers at 0x180 + 0x10 * c:
//   +0 status   bits 0..15 read data, 28 busy, 29 error, 30 write done,
//               31 read data valid (read only)
//   +4 command  bits 0..15 write data, 16..23 command byte, 24..26 bits 1..3
//               of the 8-bit address, 27 write (0: read), 29 word, 31 start
//               (cleared when the transaction ends)
//   +8 control  bits 28..31 bits 4..7 of the address (the device type),
//               bit 8 temperature-sensor polling by the controller itself
// A word carries its high byte (bits 8..15) first on the wire, as the
// temperature sensors on these buses expect.
//
// In the rig file it is a function of the "pci" section with the model
// "imc_smbus":
//   { "at": "ff:13.0", "vendor": "0x8086", "device": "0x6FA8", "model": "imc_smbus",
//     "options": { "segments": [ "imc0", "imc1" ], "tsod_polling": false, "latency": 1,
//                  "wire_khz": 100 } }
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "Rig.h"
#include "SmbusHostModel.h"

namespace sim {

class ImcSmbusFunction final : public PciFunction, public RigComponent {
public:
    static constexpr uint32_t kBusy = 1u << 28;
    static constexpr uint32_t kError = 1u << 29;
    static constexpr uint32_t kWriteDone = 1u << 30;
    static constexpr uint32_t kReadValid = 1u << 31;

    ImcSmbusFunction(PciAddress address, uint16_t deviceId, SmbusSegment& first, SmbusSegment& second);

    uint32_t ReadConfig(uint16_t offset, int size) override;
    void WriteConfig(uint16_t offset, int size, uint32_t value) override;

    static uint16_t StatusOffset(int controller) { return static_cast<uint16_t>(0x180 + 0x10 * controller); }
    static uint16_t CommandOffset(int controller) { return static_cast<uint16_t>(0x184 + 0x10 * controller); }
    static uint16_t ControlOffset(int controller) { return static_cast<uint16_t>(0x188 + 0x10 * controller); }

    SmbusSegment& Segment(int controller) { return *m_channels[controller & 1].segment; }
    HostBehaviour& Behaviour() { return m_behaviour; }
    // Sets or clears control bit 8 of both controllers.
    void SetTsodPolling(bool on);
    uint64_t Transactions() const { return m_transactions; }
    // Reads and writes of the controllers' registers, for benchmarks.
    uint64_t RegisterAccesses() const { return m_registerAccesses; }

    // Builds the function on two segments of the rig and adds it to the
    // rig's components (not to its PCI bus). Options: "segments",
    // "tsod_polling" and the host behaviour keys.
    static std::shared_ptr<PciFunction> Make(Rig& rig, PciAddress address, uint16_t deviceId, const json& options);

private:
    struct Channel {
        SmbusSegment* segment = nullptr;
        WireTime wire;
        int pendingReads = -1;  // -1: nothing pending
        uint32_t pendingBits = 0;
    };

    void Start(int controller);
    void Progress(int controller);

    std::array<Channel, 2> m_channels;
    HostBehaviour m_behaviour;
    uint64_t m_transactions = 0;
    uint64_t m_registerAccesses = 0;
};

}  // namespace sim
