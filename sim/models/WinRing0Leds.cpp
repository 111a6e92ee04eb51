/*
 * Models the LED device behind a WinRing0 library and answers that library's calls in memory.
 * LedCtrl checks each twelve-word call and latches brightness, mask and frame, from which Colors
 * works out the LED colours on demand. SaveState and LoadState carry the latched frame across
 * rigs, while initialisation has to be done again. The methods defined here lock the rig's mutex
 * and some call each other while holding it, so it must allow the same thread to lock it twice.
 */
#include "WinRing0Leds.h"

#include <cmath>
#include <stdexcept>

#include "LedColour.h"

namespace sim {
namespace {

const Rig::SectionRegistrar kSection("winring0", &WinRing0Leds::Load);

}  // namespace

WinRing0Leds::WinRing0Leds(Rig& rig, WinRing0Config config) : m_rig(rig), m_config(std::move(config)) {}

WinRing0Leds::~WinRing0Leds() = default;  // the rig forgets its stateful parts first

WinRing0Leds& WinRing0Leds::Add(Rig& rig, WinRing0Config config) {
    std::lock_guard<RigMutex> l(rig.Mutex());
    WinRing0Leds& d = rig.Add(std::make_shared<WinRing0Leds>(rig, std::move(config)));
    rig.RegisterStateful(&d);
    return d;
}

WinRing0Leds& WinRing0Leds::Of(Rig& rig) {
    std::lock_guard<RigMutex> l(rig.Mutex());
    if (WinRing0Leds* d = Find(rig)) return *d;
    return Add(rig, {});
}

// Keys that are absent keep the defaults of WinRing0Config. Status and address go through
// JsonNumber, so an address can be written as text such as "0xA1". A device that already exists
// makes this throw before a second one is added.
void WinRing0Leds::Load(Rig& rig, const json& section) {
    WinRing0Config c;
    c.initialize = section.value("initialize", true);
    if (section.contains("status")) c.status = static_cast<uint32_t>(JsonNumber(section["status"]));
    if (section.contains("address")) c.address = static_cast<uint32_t>(JsonNumber(section["address"]));
    if (section.contains("leds")) c.leds = section["leds"].get<std::vector<std::string>>();
    if (Find(rig)) throw std::runtime_error("a second WinRing0 device");
    Add(rig, std::move(c));
}

void WinRing0Leds::Count(const std::string& exportName) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    ++m_calls[exportName];
}

int WinRing0Leds::Calls(const std::string& exportName) const {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    // Looks up with find because operator[] would insert an entry, which a const method cannot do.
    auto it = m_calls.find(exportName);
    return it == m_calls.end() ? 0 : it->second;
}

bool WinRing0Leds::Initialize() {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    m_initialized = m_config.initialize;
    return m_initialized;
}

uint32_t WinRing0Leds::DllStatus() const {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    return m_initialized ? m_config.status : 2;
}

uint32_t WinRing0Leds::LedCtrl(const LedCtrlArgs& args) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    ++m_ledCtrlCount;
    m_recent.push_back(args);
    if (m_recent.size() > kRecentCalls) m_recent.erase(m_recent.begin());
    uint32_t result = 0;
    // A frame with the latch at 0 also returns 1 but changes nothing that Colors uses.
    if (m_initialized && args[0] == kShowFrame && args[1] == m_config.address) {
        if (args[11] == 1) {
            m_shown = true;
            m_brightness = args[2] > 100 ? 100 : args[2];
            m_mask = args[3];
            m_frame = args[6];
        }
        result = 1;
    }
    // Reported for refused calls too, since the count and the recent list have changed.
    m_rig.StateChanged(*this);
    return result;
}

std::vector<uint32_t> WinRing0Leds::Colors() const {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    std::vector<uint32_t> colors;
    const size_t n = m_config.leds.size();
    for (size_t i = 0; i < n; ++i) {
        // The index test comes before the shift because shifting a 32-bit mask by 32 or more is
        // undefined, so LEDs from the 33rd on stay dark.
        if (!m_shown || i >= 32 || !(m_mask >> i & 1)) {
            colors.push_back(0);
            continue;
        }
        // With two LEDs at frame 64, LED 0 gets 360 * 64 / 256 = 90 degrees and LED 1 gets 90 +
        // 180 = 270, passed on as 1.5 and 4.5 sixths of the wheel. The sum can pass 360, hence the
        // fmod.
        double hue = 360.0 * (m_frame % kCycleFrames) / kCycleFrames + 360.0 * static_cast<double>(i) / n;
        colors.push_back(WheelRgb(std::fmod(hue, 360.0) / 60.0, m_brightness / 100.0));
    }
    return colors;
}

json WinRing0Leds::SaveState() const {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    json recent = json::array();
    for (const auto& a : m_recent) recent.push_back(a);
    json leds = json::array();
    std::vector<uint32_t> colors = Colors();
    for (size_t i = 0; i < m_config.leds.size(); ++i)
        leds.push_back({{"name", m_config.leds[i]}, {"rgb", RgbText(colors[i])}});
    return {{"initialized", m_initialized},
            {"ledctrl_calls", m_ledCtrlCount},
            {"recent_ledctrl", recent},
            {"shown", m_shown},
            {"frame", m_frame},
            {"brightness", m_brightness},
            {"mask", m_mask},
            {"leds", leds}};
}

void WinRing0Leds::LoadState(const json& s) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    try {
        m_ledCtrlCount = s.value("ledctrl_calls", uint64_t{0});
        m_recent.clear();
        for (const json& a : s.value("recent_ledctrl", json::array())) m_recent.push_back(a.get<LedCtrlArgs>());
        m_shown = s.value("shown", false);
        m_frame = s.value("frame", 0u);
        m_brightness = s.value("brightness", 0u);
        m_mask = s.value("mask", 0u);
    } catch (const json::exception&) {
        m_ledCtrlCount = 0;  // a damaged state file counts as none
        m_recent.clear();
        // Enough to make Colors return zeros, whatever was read before the exception.
        m_shown = false;
    }
}

}  // namespace sim
