// The rig's gaming mice, as HID behaviours (HidDevices.h) that answer the
// reports of the mouse protocol libraries (standins/). Three models:
//
// "sicor-mouse": three LEDs and 1536 bytes of profile memory (six pages of
//   256 bytes). Commands go as feature reports on the lighting collection:
//   the host sets a command and gets the answer with the next get.
//   Report (kFeatureLength bytes): [0] id 0, [1] command, [2] argument,
//   [3] status of the answer (kOk, kBusy), [4..] data.
//     kReadChunk  n: the answer carries bytes 32n..32n+31 of the memory
//     kWriteChunk n: stores data[0..31] at 32n
//     kEnable:       the current page's LED records take effect
//     kProfileNumber: data[0] of the answer is the current page
//     kPreview:      data[0..8] are R, G, B of the three LEDs, shown at once
//     kGetFrame / kSetFrame: the effect frame, data[0..3] little-endian
//   LED record of page p and LED k at 256p + 0x11 + 0x26k: effect code
//   (1 static, 2 breathing, 0x0E colour cycle, else off), a byte the
//   mouse ignores, R, G, B.
//   Config: "profileNumber" (0..5, 0xFF for a mouse that cannot tell),
//   "busy": "load" or "write" (those transfers never finish), "refuse":
//   "load" (memory reads fail), "enable": false (kEnable fails).
//
// "morpho-mouse": one LED, feature reports as above:
//     kMorphoPreview:   data[0..2] R, G, B shown at once
//     kMorphoEnterSync: data[0] effect code (1 static, 2 breathing,
//                       3 colour cycle, else off), data[1..3] R, G, B
//     kMorphoLeaveSync, kGetFrame, kSetFrame
//
// "kyvnew-mouse": 64-byte output reports without report id (byte 0 of
//   the HID report is 0, the 64 bytes follow); every report is answered
//   with an input report of the same form.
//     0x51 0x28 led 0 mode 4 R G B: LED colour (mode 0 static,
//                       1 breathing, 2 colour cycle)
//     0x50 0x00:        every LED back to its default (static red)
//     0x60 0x00:        get frame, byte 4 of the answer
//     0x60 0x01 0 0 f:  set frame
//   Config: "leds": number of LEDs (default 3).
//
// Each mouse keeps its LEDs (and memory, page and frame) in the rig's HID
// state; the LEDs show as "leds" entries with "rgb" and "mode".
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "HidDevices.h"

namespace sim {
namespace mouse {
constexpr size_t kFeatureLength = 65;
constexpr size_t kProfileBytes = 1536;
constexpr size_t kChunk = 32;
constexpr size_t kChunks = kProfileBytes / kChunk;
constexpr uint8_t kOk = 0, kBusy = 1;
constexpr uint8_t kReadChunk = 0x10, kWriteChunk = 0x11, kEnable = 0x13, kProfileNumber = 0x14;
constexpr uint8_t kPreview = 0x20;
constexpr uint8_t kGetFrame = 0x30, kSetFrame = 0x31;
constexpr uint8_t kMorphoPreview = 0x40, kMorphoEnterSync = 0x41, kMorphoLeaveSync = 0x42;
constexpr size_t kLedRecord[3] = {0x11, 0x37, 0x5D};
constexpr size_t kKyvNewReport = 64;
}  // namespace mouse

struct MouseLed {
    std::string mode = "static";
    uint32_t rgb = 0;  // 0xRRGGBB
};

// The common part: LEDs, frame, and the command-and-answer of feature reports.
class MouseBehaviour : public HidBehaviour {
public:
    explicit MouseBehaviour(size_t leds) : m_leds(leds) {}
    const MouseLed& Led(size_t i) const { return m_leds.at(i); }
    size_t LedCount() const { return m_leds.size(); }
    int32_t Frame() const { return m_frame; }
    // How many reports of each command the mouse got.
    int Count(uint8_t command) const;

    HidReply OnSetFeature(HidDevice& device, size_t collection, const std::vector<uint8_t>& report) override;
    HidReply OnGetFeature(HidDevice& device, size_t collection, std::vector<uint8_t>& report) override;
    json SaveState() const override;
    void LoadState(const json& state) override;

protected:
    // Fills the answer (status and data) to a feature command; false refuses it.
    virtual bool Command(const std::vector<uint8_t>& report, std::vector<uint8_t>& answer) = 0;
    virtual void SaveMore(json&) const {}
    virtual void LoadMore(const json&) {}
    void Counted(uint8_t command) { ++m_counts[command]; }

    std::vector<MouseLed> m_leds;
    int32_t m_frame = 0;
    std::array<int, 256> m_counts{};
    std::vector<uint8_t> m_answer;
};

class SicorMouse final : public MouseBehaviour {
public:
    explicit SicorMouse(const json& config);
    const std::vector<uint8_t>& Memory() const { return m_memory; }
    int ProfileNumber() const { return m_profile; }

protected:
    bool Command(const std::vector<uint8_t>& report, std::vector<uint8_t>& answer) override;
    void SaveMore(json& state) const override;
    void LoadMore(const json& state) override;

private:
    std::vector<uint8_t> m_memory;
    int m_profile = 0;
    std::string m_busy, m_refuse;
    bool m_enable = true;
};

class MorphoMouse final : public MouseBehaviour {
public:
    MorphoMouse() : MouseBehaviour(1) {}

protected:
    bool Command(const std::vector<uint8_t>& report, std::vector<uint8_t>& answer) override;
};

class KyvNewMouse final : public MouseBehaviour {
public:
    explicit KyvNewMouse(size_t leds);
    HidReply OnOutputReport(HidDevice& device, size_t collection, const std::vector<uint8_t>& report) override;

protected:
    bool Command(const std::vector<uint8_t>&, std::vector<uint8_t>&) override { return false; }
};

}  // namespace sim
