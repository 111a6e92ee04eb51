#include "ColorConversion.h"

#include <cmath>

namespace {

constexpr float kThird = 0.33333334f;

// Out-of-range values would wrap through the low 8 bits (or overflow the
// integer conversion) and NaN has no integer value, so saturation, lightness
// and every channel value are brought into 0..1.
float Clamp01(float v) {
    if (std::isnan(v) || v < 0.0f) return 0.0f;
    if (v > 1.0f) return 1.0f;
    return v;
}

float Channel(float q, float p, float t) {
    if (0.0f > t) t += 1.0f;
    if (t > 1.0f) t -= 1.0f;
    if (1.0f > t * 6.0f) return (q - p) * 6.0f * t + p;
    if (1.0f > t * 2.0f) return q;
    if (2.0f > t * 3.0f) {
        const double qp = static_cast<double>(q - p);
        return static_cast<float>(qp * (0.6666666666666666 - static_cast<double>(t)) * 6.0 +
                                  static_cast<double>(p));
    }
    return p;
}

// A channel value of 0..1 as a byte, rounded half up.
uint8_t ToByte(float channel) {
    const float v = Clamp01(channel) * 255.0f;
    return static_cast<uint8_t>(static_cast<int>(static_cast<double>(v) + 0.5));
}

}  // namespace

void HslToRgb(const float& hue, const float& saturation, const float& lightness, uint8_t& r, uint8_t& g,
              uint8_t& b) {
    // The hue is taken as given: callers hand values outside 0..1 on purpose
    // and each channel wraps its own hue once. Channels that still leave
    // 0..1 (far-off or infinite hues) are clamped when they become bytes.
    const float h = hue;
    const float s = Clamp01(saturation);
    const float l = Clamp01(lightness);
    float fr, fg, fb;
    if (s == 0.0f) {
        fr = fg = fb = l;
    } else {
        const float q = (0.5f > l) ? (s + 1.0f) * l : (l + s) - l * s;
        const float p = l * 2.0f - q;
        fr = Channel(q, p, h + kThird);
        fg = Channel(q, p, h);
        fb = Channel(q, p, h - kThird);
    }
    r = ToByte(fr);
    g = ToByte(fg);
    b = ToByte(fb);
}

void HslToRgbBytes(float hue, float saturation, float lightness, uint8_t& r, uint8_t& g, uint8_t& b) {
    HslToRgb(hue, saturation, lightness, r, g, b);
}

void RgbToHsl(uint8_t r8, uint8_t g8, uint8_t b8, float& hue, float& saturation, float& lightness) {
    const double r = r8 / 255.0;
    const double g = g8 / 255.0;
    const double b = b8 / 255.0;
    const double max = std::fmax(r, std::fmax(g, b));
    const double min = std::fmin(r, std::fmin(g, b));
    double sum = max + min;
    const double delta = max - min;
    lightness = static_cast<float>(sum * 0.5);
    if (delta == 0.0) {
        hue = 0.0f;
        saturation = 0.0f;
        return;
    }
    if (!(lightness < 0.5f)) sum = 2.0 - max - min;
    saturation = static_cast<float>(delta / sum);
    const double dr = ((max - r) / 6.0 + delta * 0.5) / delta;
    const double dg = ((max - g) / 6.0 + delta * 0.5) / delta;
    const double db = ((max - b) / 6.0 + delta * 0.5) / delta;
    double h;
    if (r == max) {
        h = db - dg;
    } else if (g == max) {
        h = 1.0 / 3.0 + dr - db;
    } else {
        h = 2.0 / 3.0 + dg - dr;
    }
    float fh = static_cast<float>(h);
    if (0.0f > fh) {
        fh += 1.0f;
    } else if (fh > 1.0f) {
        fh -= 1.0f;
    }
    hue = fh;
}

void RgbToHslPacked(uint32_t packed, float& hue, float& saturation, float& lightness) {
    RgbToHsl(static_cast<uint8_t>(packed & 0xFF), static_cast<uint8_t>((packed >> 8) & 0xFF),
             static_cast<uint8_t>((packed >> 16) & 0xFF), hue, saturation, lightness);
}
