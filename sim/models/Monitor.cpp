/*
 * Plays an LED controller behind a HID collection, with a 256-byte array as the chip's registers.
 * A write report changes the array and signals the device; a read report copies from it into a
 * 64-byte input report, which is sent at once or queued until ReleaseHeld. The registrar offers
 * the behaviour under its name.
 */
#include "Monitor.h"

namespace sim {

std::unique_ptr<HidBehaviour> MakeMonitor(const json& config) {
    auto m = std::make_unique<MonitorModel>();
    m->m_answers = config.value("answers", true);
    m->m_stallWrites = config.value("stallWrites", false);
    return m;
}

namespace {
const HidDevices::BehaviourRegistrar kMonitor("kyv-monitor", &MakeMonitor);
}  // namespace

uint32_t MonitorModel::Led(size_t i) const {
    if (i >= kLeds) return 0;
    const uint8_t* c = &m_regs[0x10 + 3 * i];
    // The registers run red, blue, green, so the bytes 0x11, 0x22, 0x33 give 0x223311.
    return c[0] | c[2] << 8 | static_cast<uint32_t>(c[1]) << 16;
}

HidReply MonitorModel::OnOutputReport(HidDevice& device, size_t collection, const std::vector<uint8_t>& r) {
    if (m_stallWrites) return HidReply::Stall;
    if (r.size() < 7 || r[0] != 0x3F || r[3] != kChipAddress || r[4] != 0x80) return HidReply::Refused;
    const uint8_t cmd = r[2], reg = r[5], n = r[6];
    // The sum is an int and does not wrap: 16 bytes from 0xF0 just fit, 17 are refused.
    if (reg + n > 256) return HidReply::Refused;
    if (cmd == 0x0D) {
        if (7u + n > r.size()) return HidReply::Refused;
        for (size_t i = 0; i < n; ++i) m_regs[reg + i] = r[7 + i];
        // The frame counter written at 0xF2 reads back at 0xF3.
        if (reg <= 0xF2 && reg + n > 0xF2) m_regs[0xF3] = m_regs[0xF2];
        device.Changed();
        return HidReply::Done;
    }
    if (cmd == 0x0C) {
        std::vector<uint8_t> answer(64, 0);
        answer[0] = 0x3F;
        answer[1] = n;
        // Data starts at byte 2, so at most 62 registers fit into one answer.
        for (size_t i = 0; i < n && 2 + i < answer.size(); ++i) answer[2 + i] = m_regs[reg + i];
        if (m_answers) {
            device.SendInput(collection, answer);
        } else {
            m_held.push_back(std::move(answer));
            m_heldCollection = collection;
        }
        return HidReply::Done;
    }
    return HidReply::Refused;
}

void MonitorModel::ReleaseHeld(HidDevice& device) {
    for (auto& a : m_held) device.SendInput(m_heldCollection, a);
    m_held.clear();
}

json MonitorModel::SaveState() const { return {{"registers", m_regs}}; }

void MonitorModel::LoadState(const json& s) {
    // A state without a list of 256 entries leaves the registers as they are.
    if (s.is_object() && s.contains("registers") && s["registers"].is_array() && s["registers"].size() == 256)
        m_regs = s["registers"].get<std::array<uint8_t, 256>>();
}

}  // namespace sim
