// HSL <-> RGB conversion. Colours travel as HSL floats (0..1 each) and as
// packed integers R | G<<8 | B<<16.
#pragma once
#include <cstdint>

// Hue, saturation and lightness, each 0..1.
struct HslColor {
    HslColor() = default;
    HslColor(float h, float s, float l) : hue(h), saturation(s), lightness(l) {}
    float hue = 0.0f;
    float saturation = 0.0f;
    float lightness = 0.0f;
};

// Saturation and lightness are clamped to 0..1, NaN taken as 0. The hue is
// used as given, each channel wrapping its hue once into 0..1; each channel
// value is then clamped to 0..1 (NaN as 0) before it is scaled to a byte.
void HslToRgb(const float& hue, const float& saturation, const float& lightness, uint8_t& r, uint8_t& g,
              uint8_t& b);
void HslToRgbBytes(float hue, float saturation, float lightness, uint8_t& r, uint8_t& g, uint8_t& b);
void RgbToHsl(uint8_t r, uint8_t g, uint8_t b, float& hue, float& saturation, float& lightness);
// R in the low byte, then G, then B.
void RgbToHslPacked(uint32_t packed, float& hue, float& saturation, float& lightness);
