#include "ColorBufferController.h"

#include "ColorConversion.h"

namespace {

void PutRgb(std::vector<uint8_t>& buffer, int led, uint32_t rgb) {
    buffer[3 * led] = static_cast<uint8_t>(rgb & 0xFF);
    buffer[3 * led + 1] = static_cast<uint8_t>((rgb >> 8) & 0xFF);
    buffer[3 * led + 2] = static_cast<uint8_t>((rgb >> 16) & 0xFF);
}

}  // namespace

void ColorBufferController::GetCurrentColor(uint32_t* r, uint32_t* g, uint32_t* b) {
    if (r) *r = 0;
    if (g) *g = 0;
    if (b) *b = 0;
}

int ColorBufferController::GetMode() const {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    return m_mode;
}

void ColorBufferController::SetToDefaultState() {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    SetMode(2);
    for (size_t i = 0; 3 * i + 2 < m_effectColors.size(); ++i) PutRgb(m_effectColors, static_cast<int>(i), 0x0000FF);
    m_effectDirty = true;
    Apply();
}

void ColorBufferController::SetEnabled(bool on) {
    if (on || GetLedCount() == 0) return;
    std::lock_guard<std::recursive_mutex> l(m_lock);
    EnterDirectMode();
    for (auto& entry : leds) {
        entry->SetDirectRgb(0);
        entry->Apply();
    }
}

void ColorBufferController::SetDirectColor(int led, uint32_t rgb) {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (!HasLed(led)) return;
    PutRgb(m_directColors, led, rgb);
    m_directDirty = true;
}

void ColorBufferController::SetEffectColor(int led, float hue, float saturation, float lightness) {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (!HasLed(led)) return;
    SetEffectColorKeepMode(led, hue, saturation, lightness);
    m_effectDirty = true;
}

void ColorBufferController::SetEffectRgb(int led, uint32_t rgb) {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (!HasLed(led)) return;
    PutRgb(m_effectColors, led, rgb);
    m_effectDirty = true;
}

void ColorBufferController::SetEffectColorKeepMode(int led, float hue, float saturation, float lightness) {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (!HasLed(led)) return;
    uint8_t r, g, b;
    HslToRgbBytes(hue, saturation, lightness, r, g, b);
    m_effectColors[3 * led] = r;
    m_effectColors[3 * led + 1] = g;
    m_effectColors[3 * led + 2] = b;
}

void ColorBufferController::Initialize(std::vector<std::unique_ptr<LedEntry>>& entries, LedCapability& record) {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (!GetHandle()) return;
    DoMakeLeds(entries, DoGetLedCount());
    DoGetCapability(record);
    InitDirectColor();
    InitEffectColor();
}

void ColorBufferController::DoMakeLeds(std::vector<std::unique_ptr<LedEntry>>& entries, int n) {
    entries.clear();
    for (int i = 0; i < n; ++i) {
        auto entry = std::make_unique<LedEntry>(this, i);
        entry->SetDevice(DeviceKey());
        entries.push_back(std::move(entry));
    }
}

void ColorBufferController::InitDirectColor() {
    m_directColors.assign(3 * static_cast<size_t>(m_ledCount), 0);
    m_directDirty = false;
}

void ColorBufferController::InitEffectColor() {
    m_effectColors.assign(3 * static_cast<size_t>(m_ledCount), 0);
    m_effectDirty = false;
}
