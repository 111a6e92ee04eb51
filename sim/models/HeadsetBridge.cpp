/*
 * Simulates a USB bridge that passes I2C commands from HID reports to an LED chip.
 * OnOutputReport() either notes a read request or copies bytes into the bridge registers, and a
 * start code written to the control register makes Run() move data between the bridge's data area
 * and the chip. OnGetInputReport() then answers from the bridge registers at the last requested
 * address. m_mutex guards both register arrays and the counters; it is released before Run() locks
 * it again and before Run() calls the device.
 */
#include "HeadsetBridge.h"

#include <algorithm>

#include "LedColour.h"

namespace sim {
namespace {

constexpr uint8_t kReportId = 0x01;
constexpr uint8_t kReadRequest = 0xFE;
constexpr uint8_t kBlockFirst = 0x80, kBlockLast = 0x95;
constexpr uint8_t kAddress = 0x80, kRegister = 0x81, kData = 0x83, kCount = 0x93, kControl = 0x94;
constexpr uint8_t kStart = 0x9A;
constexpr uint8_t kBusy = 0x80, kNoAck = 0x01, kDataReadyFlag = 0x02;

const HidDevices::BehaviourRegistrar kRegistrar("headset-bridge", [](const json& config) {
    return std::make_unique<HeadsetBridge>(HeadsetBridge::ParseConfig(config));
});

}  // namespace

HeadsetBridge::HeadsetBridge() : HeadsetBridge(Config()) {}

// The other chip registers start at 0, so a new headset is black with effect 1.
HeadsetBridge::HeadsetBridge(Config config) : m_config(config) { m_chip[kEffect] = 1; }

HeadsetBridge::Config HeadsetBridge::ParseConfig(const json& config) {
    Config c;
    if (!config.is_object()) return c;
    if (config.contains("busyPolls")) c.busyPolls = static_cast<int>(JsonNumber(config["busyPolls"]));
    if (config.contains("notifyAddress"))
        c.notifyAddress = static_cast<uint8_t>(JsonNumber(config["notifyAddress"]));
    if (config.contains("chipAddress")) c.chipAddress = static_cast<uint8_t>(JsonNumber(config["chipAddress"]));
    return c;
}

HidReply HeadsetBridge::OnOutputReport(HidDevice& device, size_t collection, const std::vector<uint8_t>& report) {
    std::unique_lock<std::mutex> l(m_mutex);
    // Stalling comes before any check, so malformed reports count too. StallReports(2, 3) lets
    // three reports through to normal handling and stalls the fourth and fifth.
    if (m_stalls > 0 && m_stallAfter > 0) {
        --m_stallAfter;
    } else if (m_stalls > 0) {
        --m_stalls;
        return HidReply::Stall;
    }
    if (report.size() < 6 || report[0] != kReportId || report[1] != 0) return HidReply::Refused;
    const uint8_t n = report[3];
    if (report[2] == kReadRequest) {
        // Ten bytes is the most that fits behind the 6-byte header of a 16-byte input report.
        if (n < 1 || n > 10) return HidReply::Refused;
        m_requestAddress = static_cast<uint16_t>(report[4] << 8 | report[5]);
        m_requestCount = n;
        // Arms one notification; Run() clears the flag when a chip read succeeds, so each further
        // one needs a new request for 0x83.
        if (m_requestAddress == kData) m_notifyArmed = true;
        return HidReply::Done;
    }
    const uint8_t first = report[2];
    // The sums are wider than 8 bits and cannot wrap. From 0x94, n = 2 ends at 0x95 and passes,
    // while n = 3 is refused. The last test keeps the copy inside the report.
    if (n < 1 || n > 12 || first < kBlockFirst || first + n - 1 > kBlockLast || 4u + n > report.size())
        return HidReply::Refused;
    std::copy(report.begin() + 4, report.begin() + 4 + n, m_bridge.begin() + first);
    // The write must itself cover the control register. A block from 0x8F with n = 6 ends exactly
    // at 0x94, so it can set data, count and start in one report.
    if (first <= kControl && kControl <= first + n - 1 && m_bridge[kControl] == kStart) {
        // std::mutex is not recursive and Run() locks it, so holding it here would deadlock.
        l.unlock();
        Run(device, collection);
    }
    return HidReply::Done;
}

void HeadsetBridge::Run(HidDevice& device, size_t collection) {
    std::vector<uint8_t> notification;
    bool wrote = false;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        ++m_commands;
        // Set before the address check, so a refused command also shows busy first.
        m_busyLeft = m_config.busyPolls;
        const uint8_t address = m_bridge[kAddress];
        const bool read = address & 1;
        // The chip has 256 registers: the register bits in the address byte stay 0.
        const unsigned reg = m_bridge[kRegister];
        const unsigned count = m_bridge[kCount];
        // Bit 0 is the read flag and is masked off: 0x53 reads the chip at 0x52. The range may end
        // at the last register but not wrap: register 0xF8 takes 8 bytes, not 9. With at most 16
        // bytes the data area ends at 0x92, just before the count register.
        if ((address & 0xFE) != m_config.chipAddress || count < 1 || count > 16 || reg + count > m_chip.size()) {
            ++m_refused;
            m_bridge[kControl] = kNoAck;
            m_dataReady = false;
            return;
        }
        // Replaces the start code with a clean status, which drops the no-acknowledge bit of an
        // earlier command.
        m_bridge[kControl] = 0;
        if (read) {
            std::copy_n(m_chip.begin() + reg, count, m_bridge.begin() + kData);
            m_dataReady = true;
            if (m_notifyArmed) {
                m_notifyArmed = false;
                notification.assign(kReportLength, 0);
                notification[0] = kReportId;
                notification[4] = m_config.notifyAddress;
                notification[5] = kDataReadyFlag;
                // Copies ten bytes whatever the count; those past the count are what the data area
                // held before.
                std::copy_n(m_bridge.begin() + kData, 10, notification.begin() + 6);
            }
        } else {
            std::copy_n(m_bridge.begin() + kData, count, m_chip.begin() + reg);
            m_dataReady = false;
            wrote = true;
        }
    }
    // Sent after the lock is gone, because a callback from the device into a method such as
    // SaveState() would lock m_mutex again.
    if (!notification.empty()) device.SendInput(collection, notification);
    if (wrote) device.Changed();
}

HidReply HeadsetBridge::OnGetInputReport(HidDevice&, size_t, std::vector<uint8_t>& report) {
    std::lock_guard<std::mutex> l(m_mutex);
    if (report.empty() || report[0] != kReportId) return HidReply::Refused;
    // Grows a short buffer to 16 bytes and clears it, so positions past the requested count or the
    // last register read as 0.
    report.assign(std::max(report.size(), kReportLength), 0);
    report[0] = kReportId;
    report[3] = static_cast<uint8_t>(m_requestAddress >> 8);
    report[4] = static_cast<uint8_t>(m_requestAddress);
    report[5] = m_dataReady ? kDataReadyFlag : 0;
    for (unsigned i = 0; i < m_requestCount && 6 + i < report.size(); ++i) {
        const unsigned a = m_requestAddress + i;
        if (a >= m_bridge.size()) break;
        uint8_t v = m_bridge[a];
        // Busy is added to the reply only, and each read of the control register uses up one poll.
        // With busyPolls 2, a refused command reads 0x81, 0x81, then 0x01.
        if (a == kControl && m_busyLeft > 0) {
            v |= kBusy;
            --m_busyLeft;
        }
        report[6 + i] = v;
    }
    return HidReply::Done;
}

json HeadsetBridge::SaveState() const {
    std::lock_guard<std::mutex> l(m_mutex);
    const uint32_t rgb = static_cast<uint32_t>(m_chip[kRed]) << 16 | m_chip[kGreen] << 8 | m_chip[kBlue];
    json leds = json::array();
    leds.push_back({{"name", "headset"}, {"rgb", RgbText(rgb)}, {"mode", "effect " + std::to_string(m_chip[kEffect])}});
    // Only the first 16 chip registers are saved, which covers colour and effect; the bridge
    // registers are not.
    return {{"chip", std::vector<int>(m_chip.begin(), m_chip.begin() + 16)}, {"leds", leds}};
}

void HeadsetBridge::LoadState(const json& state) {
    std::lock_guard<std::mutex> l(m_mutex);
    if (!state.is_object() || !state.contains("chip") || !state["chip"].is_array()) return;
    const json& chip = state["chip"];
    // Entries that are not unsigned numbers leave their register as it was, and entries past the
    // sixteenth are ignored.
    for (size_t i = 0; i < chip.size() && i < 16; ++i)
        if (chip[i].is_number_unsigned()) m_chip[i] = static_cast<uint8_t>(chip[i].get<unsigned>());
}

void HeadsetBridge::SetBusyPolls(int polls) {
    std::lock_guard<std::mutex> l(m_mutex);
    // Takes effect with the next command, since Run() copies the value into m_busyLeft.
    m_config.busyPolls = polls;
}

void HeadsetBridge::SetNotifyAddress(uint8_t address) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_config.notifyAddress = address;
}

void HeadsetBridge::StallReports(int n, int after) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_stalls = n;
    m_stallAfter = after;
}

uint8_t HeadsetBridge::Chip(uint8_t reg) const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_chip[reg];
}

void HeadsetBridge::SetChip(uint8_t reg, uint8_t value) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_chip[reg] = value;
}

int HeadsetBridge::Commands() const {
    std::lock_guard<std::mutex> l(m_mutex);
    // Includes the refused commands, because Run() counts before it checks the address.
    return m_commands;
}

int HeadsetBridge::Refused() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_refused;
}

}  // namespace sim
