#include "ColorBufferController.h"

#include "RgbBuffer.h"

void ColorBufferController::Initialize(std::vector<std::unique_ptr<LedEntry>>& entries, LedCapability& record) {
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (!GetHandle()) return;
    DoMakeLeds(entries, DoGetLedCount());
    DoGetCapability(record);
    InitDirectColor();
    InitEffectColor();
    // The LEDs report red until something sets them. The effect colours of
    // those LEDs are theirs, not black: an apply that sets some of the LEDs,
    // or that writes every LED's effect colour (the first after a start),
    // shows the others as the status reports them.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i]) rgb_buffer::PutRgb(m_effectColors, static_cast<int>(i), entries[i]->rgb);
}

void ColorBufferController::DoMakeLeds(std::vector<std::unique_ptr<LedEntry>>& entries, int n) {
    entries.clear();
    for (int i = 0; i < n; ++i) {
        auto entry = std::make_unique<LedEntry>(this, i);
        entry->SetDevice(DeviceKey());
        entries.push_back(std::move(entry));
    }
}
