// A command and its answer over feature reports, as the Sicor and Morpho
// mice take them (sim/models/Mice.h): set the command, get the answer.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hid/Hid.h"
#include "models/Mice.h"
#include "strings/Strings.h"

#define MOUSE_EXPORT extern "C" __attribute__((visibility("default")))

namespace mouselink {

inline std::unique_ptr<plat::HidConnection> Open(const wchar_t* path) {
    if (!path) return nullptr;
    return plat::OpenHid(plat::WideToUtf8(path));
}

// False when the mouse refuses or is gone; answer holds the full report.
inline bool Transfer(plat::HidConnection& c, uint8_t command, uint8_t argument, const uint8_t* data, size_t n,
                     std::vector<uint8_t>& answer) {
    std::vector<uint8_t> report(sim::mouse::kFeatureLength, 0);
    report[1] = command;
    report[2] = argument;
    if (data) std::memcpy(report.data() + 4, data, std::min(n, report.size() - 4));
    if (c.SetFeature(report.data(), report.size()) != plat::HidResult::Ok) return false;
    answer.assign(sim::mouse::kFeatureLength, 0);
    return c.GetFeature(answer.data(), answer.size()) == plat::HidResult::Ok && answer[1] == command;
}

inline bool Command(const wchar_t* path, uint8_t command, const uint8_t* data = nullptr, size_t n = 0,
                    std::vector<uint8_t>* out = nullptr) {
    auto c = Open(path);
    std::vector<uint8_t> answer;
    if (!c || !Transfer(*c, command, 0, data, n, answer) || answer[3] != sim::mouse::kOk) return false;
    if (out) *out = answer;
    return true;
}

inline int GetFrame(const wchar_t* path) {
    std::vector<uint8_t> a;
    if (!Command(path, sim::mouse::kGetFrame, nullptr, 0, &a)) return 0;
    return static_cast<int>(a[4] | a[5] << 8 | a[6] << 16 | static_cast<uint32_t>(a[7]) << 24);
}

inline int SetFrame(const wchar_t* path, int frame) {
    uint8_t d[4];
    for (int i = 0; i < 4; ++i) d[i] = static_cast<uint8_t>(static_cast<uint32_t>(frame) >> (8 * i));
    return Command(path, sim::mouse::kSetFrame, d, 4) ? 1 : 0;
}

}  // namespace mouselink
