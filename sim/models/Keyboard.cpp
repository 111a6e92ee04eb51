/*
 * Emulates the keyboard's vendor protocol: an output report is decoded by its first two bytes,
 * updates the colours, effect or frame, and is answered with an input report. State changes are
 * announced to the device after the answer is sent, and SaveState and LoadState carry that state
 * across sessions.
 */
#include "Keyboard.h"

#include <algorithm>

namespace sim {
namespace {

const HidDevices::BehaviourRegistrar kKeyboard("glaivor-keyboard", [](const json& config) {
    const size_t keys = config.value("keys", 184);
    // A colour record names its key in one byte, so more than 256 keys could not be addressed.
    // Other sizes yield no model.
    return keys > 0 && keys <= 256 ? std::make_unique<KeyboardModel>(keys) : nullptr;
});

uint32_t Pack(uint8_t r, uint8_t g, uint8_t b) { return r | g << 8 | static_cast<uint32_t>(b) << 16; }

}  // namespace

KeyboardModel::KeyboardModel(size_t keys) : m_keys(keys, 0) {}

// An unknown key reads as 0, the same as a black one.
uint32_t KeyboardModel::Key(size_t key) const { return key < m_keys.size() ? m_keys[key] : 0; }

HidReply KeyboardModel::OnOutputReport(HidDevice& device, size_t collection, const std::vector<uint8_t>& out) {
    // out[0] is the report id; the keyboard's report starts at out[1].
    std::vector<uint8_t> r(65, 0);
    // Short reports are padded with zeros and long ones cut, so the fixed offsets below stay
    // within the buffer.
    std::copy(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(out.size(), 65)), r.begin());
    const uint8_t* p = r.data() + 1;
    std::vector<uint8_t> answer = r;
    bool changed = true;
    if (p[0] == 0x41 && (p[1] == 0x03 || p[1] == 0x01)) {
        m_direct = p[1] == 0x03;
    } else if (p[0] == 0x51 && p[1] == 0x28) {
        m_effect = p[4];
    } else if (p[0] == 0x51 && p[1] == 0x2C) {
        m_effectColor = Pack(p[10], p[11], p[12]);
    } else if (p[0] == 0x51 && p[1] == 0x90) {
        m_frameA = p[4];
        m_frameB = p[5];
    } else if (p[0] == 0x52 && p[1] == 0x90) {
        // The 1 skips the report id in the answer, as p does for the request.
        answer[1 + 4] = m_frameA;
        answer[1 + 5] = m_frameB;
        changed = false;
    } else if (p[0] == 0xC0 && p[1] == 0x00) {
        std::fill(m_keys.begin(), m_keys.end(), Pack(p[4], p[5], p[6]));
    } else if (p[0] == 0xC0 && p[1] == 0x81) {
        // A length of 10 gives 2 records and ignores the odd bytes. The cap of 14 ends the last
        // record at byte 59 of the 64.
        const size_t records = std::min<size_t>(p[2] / 4, 14);
        for (size_t i = 0; i < records; ++i) {
            const uint8_t* rec = p + 4 + 4 * i;
            // A record for a missing key is counted and skipped; the others still apply.
            if (rec[0] < m_keys.size())
                m_keys[rec[0]] = Pack(rec[1], rec[2], rec[3]);
            else
                ++m_badRecords;
        }
    } else {
        changed = false;
    }
    device.SendInput(collection, answer);
    if (changed) device.Changed();
    return HidReply::Done;
}

json KeyboardModel::SaveState() const {
    return {{"keys", m_keys}, {"direct", m_direct}, {"effect", m_effect}, {"effectColor", m_effectColor},
            {"frame", {m_frameA, m_frameB}}};
}

void KeyboardModel::LoadState(const json& s) {
    if (!s.is_object()) return;
    // Colours saved for another key count are ignored, which keeps m_keys at its configured size.
    if (s.contains("keys") && s["keys"].is_array() && s["keys"].size() == m_keys.size())
        m_keys = s["keys"].get<std::vector<uint32_t>>();
    m_direct = s.value("direct", m_direct);
    m_effect = s.value("effect", m_effect);
    m_effectColor = s.value("effectColor", m_effectColor);
    if (s.contains("frame") && s["frame"].is_array() && s["frame"].size() == 2) {
        m_frameA = s["frame"][0].get<uint8_t>();
        m_frameB = s["frame"][1].get<uint8_t>();
    }
}

}  // namespace sim
