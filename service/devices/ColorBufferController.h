// What the headset/microphone and the monitor controllers share: a direct
// and an effect colour buffer (R, G, B per LED) with their change flags, the
// mode for the next write, and the per-LED operations that fill them. An LED
// index at or beyond the LED count is ignored.
#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "LiroController.h"

class ColorBufferController : public LiroController {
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
    ColorBufferController() = default;
    void Initialize(std::vector<std::unique_ptr<LedEntry>>& entries, LedCapability& record) override;

    virtual bool GetHandle() = 0;
    int DoGetLedCount() const { return m_ledCount; }
    void DoMakeLeds(std::vector<std::unique_ptr<LedEntry>>& entries, int n);
    virtual void DoGetCapability(LedCapability& record) = 0;
    virtual const wchar_t* DeviceKey() const = 0;
    void InitDirectColor();
    void InitEffectColor();
    bool HasLed(int led) const { return led >= 0 && 3 * static_cast<size_t>(led) + 2 < m_directColors.size(); }

    // Guards the buffers and flags and keeps one operation's writes
    // together; re-entered by the operations that call others.
    mutable std::recursive_mutex m_lock;
    bool m_directDirty = false;
    std::vector<uint8_t> m_directColors;
    bool m_effectDirty = false;
    std::vector<uint8_t> m_effectColors;
    int m_mode = 0;
    int m_ledCount = 0;
};
