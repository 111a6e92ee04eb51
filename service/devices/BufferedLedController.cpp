#include "BufferedLedController.h"

#include "RgbBuffer.h"

void BufferedLedController::GetCurrentColor(uint32_t* r, uint32_t* g, uint32_t* b) {
    if (r) *r = 0;
    if (g) *g = 0;
    if (b) *b = 0;
}

int BufferedLedController::GetMode() const {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    return m_mode;
}

// The default lighting is red breathing on every LED, and the LEDs report
// that red: else a later request that sets only some of them would show
// the others red while the status and the stored profile still gave them
// the colours they had before.
void BufferedLedController::SetToDefaultState() {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    SetMode(2);
    rgb_buffer::Fill(m_effectColors, 0x0000FF);
    for (auto& entry : leds)
        if (entry) entry->SetColorKeepMode(0.0f, 1.0f, 0.5f);
    m_effectDirty = true;
    Apply();
}

void BufferedLedController::SetEnabled(bool on) {
    if (on || GetLedCount() == 0) return;
    std::lock_guard<std::recursive_mutex> l(m_lock);
    EnterDirectMode();
    for (auto& entry : leds) {
        entry->SetDirectRgb(0);
        entry->Apply();
    }
}

void BufferedLedController::SetDirectColor(int led, uint32_t rgb) {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (rgb_buffer::PutRgb(m_directColors, led, rgb)) m_directDirty = true;
}

void BufferedLedController::SetEffectColor(int led, float hue, float saturation, float lightness) {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (!HasLed(led)) return;
    SetEffectColorKeepMode(led, hue, saturation, lightness);
    m_effectDirty = true;
}

void BufferedLedController::SetEffectRgb(int led, uint32_t rgb) {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (rgb_buffer::PutRgb(m_effectColors, led, rgb)) m_effectDirty = true;
}

void BufferedLedController::SetEffectColorKeepMode(int led, float hue, float saturation, float lightness) {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    rgb_buffer::PutHsl(m_effectColors, led, hue, saturation, lightness);
}

bool BufferedLedController::HasLed(int led) const { return rgb_buffer::Has(m_directColors, led); }

void BufferedLedController::InitDirectColor() {
    m_directColors.assign(3 * static_cast<size_t>(m_ledCount), 0);
    m_directDirty = false;
}

void BufferedLedController::InitEffectColor() {
    m_effectColors.assign(3 * static_cast<size_t>(m_ledCount), 0);
    m_effectDirty = false;
}
