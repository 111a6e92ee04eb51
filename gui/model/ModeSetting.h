// One effect setting of a device or an LED for one power state. The pages
// edit the working copies in place.
#pragma once
#include <cstdint>
#include <map>
#include <string>

class EcMode;

struct ModeSetting {
    int32_t stateIndex = 0;       // 0 "S0" (power on), 1 "Non-S0" (power off)
    EcMode* mode = nullptr;       // in the owning device's mode list; not owned
    uint32_t color = 0;           // R + G * 256 + B * 65536
    float hue = 0.0f;             // 0 to 1
    float saturation = 0.0f;
    float lightness = 0.0f;
    int32_t speed = 0;            // of an LED
    int32_t direction = 0;        // of an LED
    int32_t colorType = 0;        // 0 "Plain", 1 "Gradient", 2 "Cycle"
    float cycleStart = 0.0f;
    float cycleEnd = 0.0f;
    float cycleRange = 0.0f;
    bool reversed = false;        // start_to_end_or_end_to_start is not 1
    int32_t musicIndex = 0;
    int32_t effectSpeed = 0;
    std::map<std::string, int32_t> pathOrder;  // device key to its place on the effect's path
};
