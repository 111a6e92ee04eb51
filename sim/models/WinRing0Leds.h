// The LED device that the rig's WinRing0 library drives, and the library's
// own condition (whether it initialises, what status it reports).
//
// LEDctrl takes twelve 32-bit words. Function 5 (word 0) at the device's
// address (word 1) shows a frame: word 2 is the brightness in percent,
// word 3 the mask of lit LEDs, word 6 the frame and word 11 the latch (1
// shows it at once, 0 keeps the device as it is). The LEDs run a colour
// wheel of kCycleFrames frames, spread over the LEDs. Every call is counted
// and the last few are kept in the state file "winring0".
//
// Rig file section "winring0":
//   {
//     "initialize": true,       // whether InitializeOls succeeds
//     "status": 0,              // what GetDllStatus reports once initialised
//     "address": "0xA1",        // what LEDGetAddress reports
//     "leds": ["Fan 1", "Fan 2"]
//   }
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Rig.h"

namespace sim {

using LedCtrlArgs = std::array<uint32_t, 12>;

struct WinRing0Config {
    bool initialize = true;
    uint32_t status = 0;
    uint32_t address = 0xA1;
    std::vector<std::string> leds;
};

class WinRing0Leds final : public RigComponent, public Stateful {
public:
    static constexpr uint32_t kShowFrame = 5;
    static constexpr uint32_t kCycleFrames = 256;
    static constexpr size_t kRecentCalls = 16;

    WinRing0Leds(Rig& rig, WinRing0Config config);
    ~WinRing0Leds() override;

    // The rig's device; Of creates one with the default configuration.
    static WinRing0Leds* Find(Rig& rig) { return rig.Find<WinRing0Leds>(); }
    static WinRing0Leds& Of(Rig& rig);
    static WinRing0Leds& Add(Rig& rig, WinRing0Config config);
    static void Load(Rig& rig, const json& section);

    WinRing0Config& Config() { return m_config; }

    // --- the library's calls -------------------------------------------------
    void Count(const std::string& exportName);
    int Calls(const std::string& exportName) const;
    bool Initialize();
    bool Initialized() const { return m_initialized; }
    // 0 once initialised with a ready status; 2 (driver not loaded) before.
    uint32_t DllStatus() const;
    uint32_t LedCtrl(const LedCtrlArgs& args);

    // --- what tests and the viewer see ---------------------------------------
    uint64_t LedCtrlCount() const { return m_ledCtrlCount; }
    std::vector<LedCtrlArgs> RecentLedCtrl() const { return m_recent; }
    uint32_t Frame() const { return m_frame; }
    // 0xRRGGBB of each LED as it shows now.
    std::vector<uint32_t> Colors() const;

    std::string StateKey() const override { return "winring0"; }
    json SaveState() const override;
    void LoadState(const json& state) override;

private:
    Rig& m_rig;
    WinRing0Config m_config;
    std::map<std::string, int> m_calls;
    bool m_initialized = false;
    uint64_t m_ledCtrlCount = 0;
    std::vector<LedCtrlArgs> m_recent;
    bool m_shown = false;  // a frame was latched
    uint32_t m_frame = 0;
    uint32_t m_brightness = 0;
    uint32_t m_mask = 0;
};

}  // namespace sim
