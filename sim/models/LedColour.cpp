/*
 * Turns colours into hex text and colour-wheel positions into packed RGB, without keeping state.
 */
#include "LedColour.h"

#include <cmath>
#include <cstdio>

namespace sim {

std::string RgbText(uint32_t rgb) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06X", rgb & 0xFFFFFF);
    return buf;
}

uint32_t WheelRgb(double sixths, double v) {
    // Triangle wave for the channel in transition: sixths 1.5 gives x 0.5, so full brightness
    // yields red 128, green 255: 0x80FF00.
    const double x = 1.0 - std::fabs(std::fmod(sixths, 2.0) - 1.0);
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(sixths)) {
        case 0: r = 1, g = x; break;
        case 1: r = x, g = 1; break;
        case 2: g = 1, b = x; break;
        case 3: g = x, b = 1; break;
        case 4: r = x, b = 1; break;
        default: r = 1, b = x; break;
    }
    auto byte = [v](double c) { return static_cast<uint32_t>(std::lround(c * v * 255.0)) & 0xFF; };
    return byte(r) << 16 | byte(g) << 8 | byte(b);
}

}  // namespace sim
