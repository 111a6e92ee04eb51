/*
 * Answers HID reports the way several gaming mice would, keeping LED looks and an effect frame as
 * their visible state. A feature command runs when it is set, and its answer waits in m_answer
 * until the host gets it; the base class does this buffering and leaves the decoding to each
 * model's Command. The KyvNew model works on output reports instead and sends its answer straight
 * back as an input report. Handlers report a change to the device after an accepted command, and
 * the base saves and restores LEDs and frame, with hooks for a model's extra state.
 */
#include "Mice.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace sim {
namespace {

std::string RgbText(uint32_t rgb) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06X", rgb & 0xFFFFFF);
    return buf;
}

uint32_t RgbOf(uint8_t r, uint8_t g, uint8_t b) { return static_cast<uint32_t>(r) << 16 | g << 8 | b; }

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// The size of out fixes the expected length, and out is assigned only after every digit has
// parsed, so malformed text leaves the old bytes untouched.
bool FromHex(const std::string& s, std::vector<uint8_t>& out) {
    if (s.size() != 2 * out.size()) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::vector<uint8_t> bytes(out.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const int hi = nibble(s[2 * i]), lo = nibble(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    out = bytes;
    return true;
}

// Little-endian: 2C 01 00 00 gives 300. The top byte is widened to unsigned before the shift so
// that a value of 0x80 or more does not run into the sign bit of an int. The caller ensures that
// four bytes exist at the offset.
int32_t Int32At(const std::vector<uint8_t>& r, size_t at) {
    return static_cast<int32_t>(r[at] | r[at + 1] << 8 | r[at + 2] << 16 | static_cast<uint32_t>(r[at + 3]) << 24);
}

void PutInt32(std::vector<uint8_t>& r, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

const HidDevices::BehaviourRegistrar kSicor("sicor-mouse",
                                            [](const json& c) { return std::make_unique<SicorMouse>(c); });
const HidDevices::BehaviourRegistrar kMorpho("morpho-mouse",
                                             [](const json&) { return std::make_unique<MorphoMouse>(); });
const HidDevices::BehaviourRegistrar kKyvNew("kyvnew-mouse", [](const json& c) -> std::unique_ptr<HidBehaviour> {
    const uint64_t n = c.contains("leds") ? JsonNumber(c["leds"]) : 3;
    // Zero passes this check and gives a mouse that refuses every LED colour report, since no
    // index is in range.
    if (n > 16) throw std::runtime_error("a KyvNew mouse has at most 16 LEDs");
    return std::make_unique<KyvNewMouse>(static_cast<size_t>(n));
});

}  // namespace

// ------------------------------------------------------------------ common

int MouseBehaviour::Count(uint8_t command) const { return m_counts[command]; }

// The length check comes first because the Command handlers index the report without checks of
// their own. Commands are counted before they are decoded, so refused ones count too. The answer
// starts zeroed, which makes its status kOk unless a handler sets another.
HidReply MouseBehaviour::OnSetFeature(HidDevice& device, size_t, const std::vector<uint8_t>& report) {
    if (report.size() < mouse::kFeatureLength) return HidReply::Refused;
    ++m_counts[report[1]];
    std::vector<uint8_t> answer(report.size(), 0);
    answer[1] = report[1];
    answer[2] = report[2];
    if (!Command(report, answer)) {
        // Drops the answer of the previous command, so that a get after a refusal fails instead of
        // returning old data.
        m_answer.clear();
        return HidReply::Refused;
    }
    m_answer = std::move(answer);
    device.Changed();
    return HidReply::Done;
}

HidReply MouseBehaviour::OnGetFeature(HidDevice&, size_t, std::vector<uint8_t>& report) {
    if (m_answer.empty()) return HidReply::Refused;  // nothing asked
    // The answer is kept after a get, so repeated gets return the same bytes. A longer host buffer
    // keeps its own content past the end of the answer.
    std::copy_n(m_answer.begin(), std::min(m_answer.size(), report.size()), report.begin());
    return HidReply::Done;
}

json MouseBehaviour::SaveState() const {
    json leds = json::array();
    for (size_t i = 0; i < m_leds.size(); ++i)
        leds.push_back({{"name", "LED " + std::to_string(i + 1)}, {"rgb", RgbText(m_leds[i].rgb)}, {"mode", m_leds[i].mode}});
    json s = {{"leds", leds}, {"frame", m_frame}};
    SaveMore(s);
    return s;
}

// Values that are absent keep what the constructor set. The number of LEDs stays that of the
// model: surplus entries are ignored.
void MouseBehaviour::LoadState(const json& state) {
    if (!state.is_object()) return;
    if (state.contains("leds") && state["leds"].is_array()) {
        for (size_t i = 0; i < m_leds.size() && i < state["leds"].size(); ++i) {
            const json& l = state["leds"][i];
            m_leds[i].mode = l.value("mode", m_leds[i].mode);
            const std::string rgb = l.value("rgb", "");
            if (rgb.size() == 7 && rgb[0] == '#') m_leds[i].rgb = static_cast<uint32_t>(std::stoul(rgb.substr(1), nullptr, 16));
        }
    }
    m_frame = state.value("frame", m_frame);
    LoadMore(state);
}

// ------------------------------------------------------------------- Sicor

SicorMouse::SicorMouse(const json& config) : MouseBehaviour(3), m_memory(mouse::kProfileBytes, 0) {
    // A page outside 0..5, such as 0xFF, is kept as it is: kProfileNumber reports it, while
    // kEnable refuses it.
    m_profile = static_cast<int>(config.contains("profileNumber") ? JsonNumber(config["profileNumber"]) : 0);
    m_busy = config.value("busy", "");
    m_refuse = config.value("refuse", "");
    m_enable = config.value("enable", true);
    // Every page: its number in byte 0, and static white on the three LEDs.
    for (size_t p = 0; p < 6; ++p) {
        m_memory[256 * p] = static_cast<uint8_t>(p + 1);
        for (size_t rec : mouse::kLedRecord) {
            m_memory[256 * p + rec] = 1;
            m_memory[256 * p + rec + 1] = 0x5A;
            for (int c = 0; c < 3; ++c) m_memory[256 * p + rec + 2 + c] = 0xFF;
        }
    }
    // Matches the LEDs to the white records just written, as the memory itself reaches them only
    // through kEnable.
    for (auto& l : m_leds) l.rgb = 0xFFFFFF;
}

bool SicorMouse::Command(const std::vector<uint8_t>& r, std::vector<uint8_t>& answer) {
    const size_t chunk = r[2];
    switch (r[1]) {
        case mouse::kReadChunk:
            // 1536 / 32 gives 48 chunks, so 47 is the last valid one and covers bytes 1504..1535.
            if (m_refuse == "load" || chunk >= mouse::kChunks) return false;
            if (m_busy == "load") {
                // Busy is a successful exchange whose status byte says so and whose data stays
                // zero; a refusal leaves the host without an answer.
                answer[3] = mouse::kBusy;
                return true;
            }
            std::copy_n(m_memory.begin() + static_cast<std::ptrdiff_t>(chunk * mouse::kChunk), mouse::kChunk,
                        answer.begin() + 4);
            return true;
        case mouse::kWriteChunk:
            if (chunk >= mouse::kChunks) return false;
            if (m_busy == "write") {
                answer[3] = mouse::kBusy;
                return true;
            }
            // Changes the memory only; the LEDs keep their look until kEnable. The 65-byte minimum
            // checked in OnSetFeature covers the 36 bytes read here.
            std::copy_n(r.begin() + 4, mouse::kChunk, m_memory.begin() + static_cast<std::ptrdiff_t>(chunk * mouse::kChunk));
            return true;
        case mouse::kEnable: {
            if (!m_enable || m_profile < 0 || m_profile >= 6) return false;
            for (size_t k = 0; k < 3; ++k) {
                // Page 2, LED 1 starts at 512 + 0x37 = 567. Byte 1 of the record is skipped, so
                // the colour comes from bytes 2 to 4.
                const uint8_t* rec = &m_memory[256 * static_cast<size_t>(m_profile) + mouse::kLedRecord[k]];
                m_leds[k].mode = rec[0] == 1 ? "static" : rec[0] == 2 ? "breathing" : rec[0] == 0x0E ? "colour cycle" : "off";
                // Only code 0 blanks the colour; other codes without a name show "off" but keep
                // the record's RGB.
                m_leds[k].rgb = rec[0] == 0 ? 0 : RgbOf(rec[2], rec[3], rec[4]);
            }
            return true;
        }
        case mouse::kProfileNumber: answer[4] = static_cast<uint8_t>(m_profile); return true;
        case mouse::kPreview:
            // Data starts at byte 4, so LED 2 takes bytes 10 to 12. The memory is not touched, and
            // a later kEnable brings the stored look back.
            for (size_t k = 0; k < 3; ++k) {
                m_leds[k].mode = "direct";
                m_leds[k].rgb = RgbOf(r[4 + 3 * k], r[5 + 3 * k], r[6 + 3 * k]);
            }
            return true;
        case mouse::kGetFrame: PutInt32(answer, 4, m_frame); return true;
        case mouse::kSetFrame: m_frame = Int32At(r, 4); return true;
        default: return false;
    }
}

void SicorMouse::SaveMore(json& state) const {
    state["profile"] = m_profile;
    state["memory"] = Hex(m_memory);
}

void SicorMouse::LoadMore(const json& state) {
    // The page number is not read back; it stays as the config gave it. Memory text must hold
    // exactly 3072 hex digits to be accepted.
    if (state.contains("memory") && state["memory"].is_string()) FromHex(state["memory"], m_memory);
}

// ------------------------------------------------------------------ Morpho

bool MorphoMouse::Command(const std::vector<uint8_t>& r, std::vector<uint8_t>& answer) {
    switch (r[1]) {
        case mouse::kMorphoPreview:
            m_leds[0].mode = "direct";
            m_leds[0].rgb = RgbOf(r[4], r[5], r[6]);
            return true;
        case mouse::kMorphoEnterSync: {
            // The effect code takes the first data byte here, which moves the colour to bytes 5 to
            // 7, one further than in the preview command.
            const uint8_t code = r[4];
            m_leds[0].mode = code == 1 ? "static" : code == 2 ? "breathing" : code == 3 ? "colour cycle" : "off";
            m_leds[0].rgb = code == 0 ? 0 : RgbOf(r[5], r[6], r[7]);
            return true;
        }
        // Accepted without any effect on the LED, which goes on showing its last look.
        case mouse::kMorphoLeaveSync: return true;
        case mouse::kGetFrame: PutInt32(answer, 4, m_frame); return true;
        case mouse::kSetFrame: m_frame = Int32At(r, 4); return true;
        default: return false;
    }
}

// ------------------------------------------------------------------ KyvNew

KyvNewMouse::KyvNewMouse(size_t leds) : MouseBehaviour(leds) {
    for (auto& l : m_leds) l.rgb = 0xFF0000;
}

// Needs the zero id byte plus 64 data bytes. The command is counted once this form is right, even
// if it is refused further down; a refusal sends no input report.
HidReply KyvNewMouse::OnOutputReport(HidDevice& device, size_t collection, const std::vector<uint8_t>& report) {
    if (report.size() < 1 + mouse::kKyvNewReport || report[0] != 0) return HidReply::Refused;
    const uint8_t* r = report.data() + 1;  // the 64 bytes after the id
    // The answer begins as an echo of the request, so a command without a result returns its own
    // bytes.
    std::vector<uint8_t> answer = report;
    Counted(r[0]);
    if (r[0] == 0x51 && r[1] == 0x28) {
        if (r[2] >= m_leds.size() || r[5] != 0x04) return HidReply::Refused;
        MouseLed& led = m_leds[r[2]];
        led.mode = r[4] == 0 ? "static" : r[4] == 1 ? "breathing" : r[4] == 2 ? "colour cycle" : "off";
        led.rgb = RgbOf(r[6], r[7], r[8]);
    } else if (r[0] == 0x50 && r[1] == 0x00) {
        for (auto& l : m_leds) l = MouseLed{"static", 0xFF0000};
    } else if (r[0] == 0x60 && r[1] == 0x00) {
        // The extra 1 skips the id byte. Only the low byte of the frame fits: a frame of 300 is
        // answered as 44.
        answer[1 + 4] = static_cast<uint8_t>(m_frame);
    } else if (r[0] == 0x60 && r[1] == 0x01) {
        m_frame = r[4];
    } else {
        return HidReply::Refused;
    }
    device.SendInput(collection, answer);
    device.Changed();
    return HidReply::Done;
}

}  // namespace sim
