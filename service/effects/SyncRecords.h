// The plain records that the device-sync executer hands to the
// software-sync script by value: which device kinds take part in the sync
// and in which order, and the Group effect's settings.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Device kinds in controller-set order: master, slave, graphics card,
// keyboard, mouse, DRAM, microphone, monitor.
struct SyncDeviceTable {
    static constexpr int kKinds = 8;

    // The device key of each kind, in kind order.
    std::vector<std::wstring> keys;
    // Place of each kind in the sync path; -1 for a kind that does not
    // take part.
    std::vector<int32_t> pathOrder;
    int32_t kindCount = kKinds;
    // Present (and, for kinds 2..7, in the sync group).
    std::array<uint8_t, kKinds> inSync{};
    // LED count of each kind that takes part, else 0.
    std::array<int32_t, kKinds> ledCount{};
};

// The Group effect's software-sync settings as last read from the profile.
struct SwSyncSettings {
    int32_t mode = 0;
    int32_t speed = 0;      // -2..2
    int32_t direction = 0;  // of the first led element
    int32_t colorType = 0;  // 0 Plain, 1 Gradient, 2 Cycle
    float hueStart = 0.0f;
    float hueRange = 0.0f;
    float hueEnd = 0.0f;
    uint8_t forward = 1;
};
