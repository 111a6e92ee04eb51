// The KyvNew mice's protocol library: GetHidHandle opens the first present
// collection with the vendor id, product id and usage page (the third
// argument is not looked at); the transfers carry 64-byte reports to it and
// its answers back. Like the library it stands for, it keeps one mouse for
// the whole process and is not meant for calls from several threads at once.
#include <cstring>
#include <memory>

#include "hid/Hid.h"
#include "models/Mice.h"

#define MOUSE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::unique_ptr<plat::HidConnection> g_mouse;
constexpr uint32_t kAnswerMs = 500;
}  // namespace

MOUSE_EXPORT int GetHidHandle(int vendorId, int productId, int, int usagePage) {
    g_mouse.reset();
    for (const plat::HidDeviceRecord& r : plat::EnumerateHid()) {
        if (r.vendorId != vendorId || r.productId != productId || r.usagePage != usagePage) continue;
        if (r.outputReportLength < 1 + sim::mouse::kKyvNewReport) continue;
        g_mouse = plat::OpenHid(r.path);
        if (g_mouse) return 1;
    }
    return 0;
}

MOUSE_EXPORT int InterruptTransfer_Write(const uint8_t* report, int length) {
    if (!g_mouse || !report || length <= 0 || length > static_cast<int>(sim::mouse::kKyvNewReport)) return 0;
    uint8_t out[1 + sim::mouse::kKyvNewReport] = {};
    std::memcpy(out + 1, report, static_cast<size_t>(length));
    return g_mouse->Write(out, sizeof out, kAnswerMs) == plat::HidResult::Ok ? length : 0;
}

MOUSE_EXPORT int InterruptTransfer_Read(uint8_t* buffer, int length) {
    if (!g_mouse || !buffer || length <= 0) return 0;
    uint8_t in[1 + sim::mouse::kKyvNewReport] = {};
    size_t got = 0;
    if (g_mouse->Read(in, sizeof in, got, kAnswerMs) != plat::HidResult::Ok || got < 2) return 0;
    const size_t n = std::min(static_cast<size_t>(length), got - 1);
    std::memcpy(buffer, in + 1, n);
    return static_cast<int>(n);
}
