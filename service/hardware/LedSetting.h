// One LED's settings for one power state, as the board controllers keep
// them for their status documents.
#pragma once
#include <cstdint>

struct LedSetting {
    uint32_t rgb = 0;  // R | G<<8 | B<<16
    float hue = 0.0f;
    float saturation = 0.0f;
    float lightness = 0.0f;
    int direction = 0;
    int speed = 0;
};
