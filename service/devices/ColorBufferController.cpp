#include "ColorBufferController.h"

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
