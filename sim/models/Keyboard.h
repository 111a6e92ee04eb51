// The maker's keyboard on the rig: 184 keys with an RGB LED each, one
// vendor collection that takes 64-byte reports behind report id 0 and
// answers each one with a 64-byte input report (an echo, except the frame
// read, which carries the effect frame in bytes 4 and 5).
//
// Reports understood (bytes after the report id):
//   41 03 / 41 01            direct colours on / off (the keyboard runs its effect)
//   50 10 00 00 01           effect prepare
//   51 28 00 00 code         effect: 0 static, 1 breathing, 2 colour cycle
//   51 2C ...                effect parameters; bytes 10..12 the effect colour
//   51 90 00 00 a b          frame: a while breathing, b while cycling
//   52 90                    frame read: answer bytes 4, 5 as written
//   C0 00 00 00 R G B        every key one colour
//   C0 81 n 00 records       n bytes of records [key, R, G, B] (at most 14)
// Anything else is answered and changes nothing. What persists: the keys'
// colours, the direct flag, the effect, its colour and the frame.
//
// Behaviour "glaivor-keyboard"; config: { "keys": 184 } (optional).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "HidDevices.h"

namespace sim {

class KeyboardModel final : public HidBehaviour {
public:
    explicit KeyboardModel(size_t keys = 184);

    HidReply OnOutputReport(HidDevice& device, size_t collection, const std::vector<uint8_t>& report) override;
    json SaveState() const override;
    void LoadState(const json& state) override;

    size_t KeyCount() const { return m_keys.size(); }
    // Packed R | G<<8 | B<<16 of a key's direct colour.
    uint32_t Key(size_t key) const;
    bool Direct() const { return m_direct; }
    int EffectCode() const { return m_effect; }
    uint32_t EffectColor() const { return m_effectColor; }
    uint8_t FrameA() const { return m_frameA; }
    uint8_t FrameB() const { return m_frameB; }
    // Key-colour records that named a key the keyboard does not have.
    int BadRecords() const { return m_badRecords; }

private:
    std::vector<uint32_t> m_keys;
    bool m_direct = false;
    int m_effect = 1;
    uint32_t m_effectColor = 0x0000FF;
    uint8_t m_frameA = 0, m_frameB = 0;
    int m_badRecords = 0;
};

}  // namespace sim
