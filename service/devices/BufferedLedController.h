// What the keyboard, headset/microphone and monitor controllers share: a
// direct and an effect colour buffer (R, G, B per LED) with their change
// flags, the mode for the next write, and the per-LED operations that fill
// them. An LED index the buffers lack is ignored. Adds no virtual function
// of its own, so the controllers built on it keep the base's slots.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "LiroController.h"

class BufferedLedController : public LiroController {
public:
    void GetCurrentColor(uint32_t* r, uint32_t* g, uint32_t* b) override;
    void SetToDefaultState() override;
    void SetSingleColorFlagA(int) override {}
    void SetSingleColorFlagB(int) override {}
    void ResetStripRgbOrder() override {}
    uint8_t GetEffectCycleFrames() override { return 0; }
    void SetEnabled(bool on) override;
    void SetStripRgbOrder(int, std::vector<int>) override {}
    void SetDirectColor(int led, uint32_t rgb) override;
    void SetEffectColor(int led, float hue, float saturation, float lightness) override;
    void SetEffectRgb(int led, uint32_t rgb) override;
    void SetSpeed(int, int) override {}
    void SetDirection(int, int) override {}
    void SetEffectColorKeepMode(int led, float hue, float saturation, float lightness) override;

    int GetMode() const;

protected:
    BufferedLedController() = default;

    // Both buffers to m_ledCount LEDs of black, nothing changed.
    void InitDirectColor();
    void InitEffectColor();
    bool HasLed(int led) const;
    // The effect colours differ from those last written to the device: a
    // record took them without a change mark (a software scene's, which
    // paints them only once it runs).
    bool EffectColorsUnsent() const { return !m_effectSent.empty() && m_effectSent != m_effectColors; }

    // Guards the buffers and flags and keeps one operation's writes
    // together; re-entered by the operations that call others.
    mutable std::recursive_mutex m_lock;
    bool m_directDirty = false;
    std::vector<uint8_t> m_directColors;
    bool m_effectDirty = false;
    std::vector<uint8_t> m_effectColors;
    // The effect colours as last written to the device.
    std::vector<uint8_t> m_effectSent;
    int m_mode = 0;
    int m_ledCount = 0;
};
