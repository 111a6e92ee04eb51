// The maker's monitor on the rig: a vendor HID collection (64-byte reports,
// report id 0x3F) in front of an LED controller chip at I2C address 0x4E
// with a register file at 0x8000..0x80FF.
//
// Output report 3F len cmd addr regHi regLo n data...:
//   cmd 0x0D writes n data bytes from the register on (one register a byte);
//   cmd 0x0C asks for n bytes from the register on: the answer is one input
//   report 3F n data..., the first data byte in report byte 2.
// Registers: 0x10 + 3i LED i (i = 0..3) in red, blue, green order; 0x20 1 =
// direct colours; 0x21 effect id (0x21..0x2F the effect block); 0x2F and
// 0xA0 latches; 0xF2 frame write, read back at 0xF3. Another address than
// 0x4E or a register outside 0x80xx is refused.
//
// Faults for tests: "answers" false keeps every answer back until
// ReleaseHeld (a monitor that answers late, or never); "stallWrites" never
// completes a report. What persists: the register file.
//
// Behaviour "kyv-monitor"; config: { "answers": true, "stallWrites": false }.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "HidDevices.h"

namespace sim {

class MonitorModel final : public HidBehaviour {
public:
    static constexpr uint8_t kChipAddress = 0x4E;
    static constexpr size_t kLeds = 4;

    HidReply OnOutputReport(HidDevice& device, size_t collection, const std::vector<uint8_t>& report) override;
    json SaveState() const override;
    void LoadState(const json& state) override;

    uint8_t Reg(uint8_t low) const { return m_regs[low]; }
    // LED i's colour as R | G<<8 | B<<16.
    uint32_t Led(size_t i) const;
    bool Direct() const { return m_regs[0x20] == 1; }
    uint8_t Effect() const { return m_regs[0x21]; }

    // Set under the rig's mutex (the reports are handled under it).
    void SetAnswers(bool answers) { m_answers = answers; }
    void SetStallWrites(bool stall) { m_stallWrites = stall; }
    // Sends the answers kept back, oldest first.
    void ReleaseHeld(HidDevice& device);
    size_t HeldAnswers() const { return m_held.size(); }

private:
    std::array<uint8_t, 256> m_regs{};
    bool m_answers = true;
    bool m_stallWrites = false;
    std::vector<std::vector<uint8_t>> m_held;
    size_t m_heldCollection = 0;

    friend std::unique_ptr<HidBehaviour> MakeMonitor(const json&);
};

}  // namespace sim
