// The colour buffers of the peripheral controllers: three bytes per LED,
// R, G, B, LED 0 first. A packed colour is 0xBBGGRR.
#pragma once
#include <cstdint>
#include <vector>

#include "ColorConversion.h"

namespace rgb_buffer {

// LED led's three bytes lie in the buffer.
inline bool Has(const std::vector<uint8_t>& buffer, int led) {
    return led >= 0 && 3 * static_cast<size_t>(led) + 2 < buffer.size();
}

// Stores the packed colour as LED led's bytes; false, storing nothing,
// for an LED the buffer lacks.
inline bool PutRgb(std::vector<uint8_t>& buffer, int led, uint32_t rgb) {
    if (!Has(buffer, led)) return false;
    buffer[3 * led] = static_cast<uint8_t>(rgb & 0xFF);
    buffer[3 * led + 1] = static_cast<uint8_t>((rgb >> 8) & 0xFF);
    buffer[3 * led + 2] = static_cast<uint8_t>((rgb >> 16) & 0xFF);
    return true;
}

// The same for a colour given as hue, saturation and lightness.
inline bool PutHsl(std::vector<uint8_t>& buffer, int led, float hue, float saturation, float lightness) {
    if (!Has(buffer, led)) return false;
    HslToRgbBytes(hue, saturation, lightness, buffer[3 * led], buffer[3 * led + 1], buffer[3 * led + 2]);
    return true;
}

// Every LED of the buffer to the packed colour.
inline void Fill(std::vector<uint8_t>& buffer, uint32_t rgb) {
    for (int led = 0; Has(buffer, led); ++led) PutRgb(buffer, led, rgb);
}

}  // namespace rgb_buffer
