// Colours as the rig's LED models show them.
#pragma once
#include <cstdint>
#include <string>

namespace sim {

// "#RRGGBB" of 0xRRGGBB.
std::string RgbText(uint32_t rgb);

// The fully saturated colour at `sixths` on the colour wheel (0 red, 2
// green, 4 blue; 0 <= sixths < 6) at brightness v (0..1), as 0xRRGGBB.
uint32_t WheelRgb(double sixths, double v);

}  // namespace sim
