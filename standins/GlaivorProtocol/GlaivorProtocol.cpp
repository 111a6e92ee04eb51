// The keyboard's protocol library: finds the keyboard among the HID
// collections by vendor, product, usage and usage page, keeps one
// connection to it, and carries 64-byte reports each way. The keyboard's
// collection uses no report ids, so every report goes out and comes back
// behind a report id 0.
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "hid/Hid.h"
#include "module/Module.h"

namespace {

// A write or read that the keyboard does not complete in this time fails.
constexpr uint32_t kTransferTimeoutMs = 1000;

std::mutex g_mutex;
std::unique_ptr<plat::HidConnection> g_keyboard;

}  // namespace

#define GLAIVOR_EXPORT extern "C" __attribute__((visibility("default")))

// True when a collection of that vendor and product with that usage page
// and usage is present and opened; a later call opens it afresh.
GLAIVOR_EXPORT bool WINAPI GetHidHandle(int vendorId, int productId, int usage, int usagePage) {
    std::lock_guard<std::mutex> l(g_mutex);
    g_keyboard.reset();
    for (const plat::HidDeviceRecord& r : plat::EnumerateHid()) {
        if (r.vendorId != vendorId || r.productId != productId) continue;
        if (r.usagePage != usagePage || r.usage != usage) continue;
        g_keyboard = plat::OpenHid(r.path);
        if (g_keyboard) return true;
    }
    return false;
}

GLAIVOR_EXPORT bool WINAPI InterruptTransfer_Write(uint8_t* report, int length) {
    std::lock_guard<std::mutex> l(g_mutex);
    if (!g_keyboard || !report || length <= 0) return false;
    std::vector<uint8_t> out(static_cast<size_t>(length) + 1, 0);
    std::memcpy(out.data() + 1, report, static_cast<size_t>(length));
    return g_keyboard->Write(out.data(), out.size(), kTransferTimeoutMs) == plat::HidResult::Ok;
}

GLAIVOR_EXPORT bool WINAPI InterruptTransfer_Read(uint8_t* buffer, int length) {
    std::lock_guard<std::mutex> l(g_mutex);
    if (!g_keyboard || !buffer || length <= 0) return false;
    std::vector<uint8_t> in(static_cast<size_t>(length) + 1, 0);
    size_t received = 0;
    if (g_keyboard->Read(in.data(), in.size(), received, kTransferTimeoutMs) != plat::HidResult::Ok) return false;
    if (received < 1) return false;
    std::memset(buffer, 0, static_cast<size_t>(length));
    std::memcpy(buffer, in.data() + 1, std::min(received - 1, static_cast<size_t>(length)));
    return true;
}
