#include "ColorConversion.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << ", " << c.g << ", " << c.b << ")"; }

Rgb ToRgb(float h, float s, float l) {
    uint8_t r = 1, g = 2, b = 3;
    HslToRgb(h, s, l, r, g, b);
    uint8_t r2 = 0, g2 = 0, b2 = 0;
    HslToRgbBytes(h, s, l, r2, g2, b2);
    EXPECT_EQ(r, r2);
    EXPECT_EQ(g, g2);
    EXPECT_EQ(b, b2);
    return {r, g, b};
}

struct HslCase {
    float h, s, l;
    Rgb rgb;
};

TEST(ColorConversion, HslToRgbTable) {
    const HslCase cases[] = {
        {0.0f, 1.0f, 0.5f, {255, 0, 0}},
        {0.333333f, 1.0f, 0.5f, {0, 255, 0}},
        {0.666666f, 1.0f, 0.5f, {0, 0, 255}},
        {0.5f, 1.0f, 0.5f, {0, 255, 255}},
        {1.0f, 1.0f, 0.5f, {255, 0, 0}},
        {0.0833333f, 1.0f, 0.5f, {255, 127, 0}},  // 127.49995 rounds down
        {0.1f, 0.5f, 0.25f, {96, 70, 32}},
        // Grey whatever the hue; white and black whatever the saturation.
        {0.0f, 0.0f, 0.5f, {128, 128, 128}},
        {0.42f, 0.0f, 0.5f, {128, 128, 128}},
        {0.9f, 0.0f, 0.5f, {128, 128, 128}},
        {0.0f, 1.0f, 1.0f, {255, 255, 255}},
        {0.3f, 0.4f, 1.0f, {255, 255, 255}},
        {0.7f, 0.0f, 1.0f, {255, 255, 255}},
        {0.0f, 1.0f, 0.0f, {0, 0, 0}},
        {0.6f, 0.3f, 0.0f, {0, 0, 0}},
    };
    for (const HslCase& c : cases) {
        EXPECT_EQ(ToRgb(c.h, c.s, c.l), c.rgb) << "HSL " << c.h << " " << c.s << " " << c.l;
    }
}

// Saturation and lightness outside 0..1 are clamped and NaN counts as 0,
// where the bare conversion wrapped through the low 8 bits or converted NaN
// to an integer.
TEST(ColorConversion, HslOutOfRangeAndNanAreClamped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const HslCase cases[] = {
        {0.0f, 1.0f, 2.0f, {255, 255, 255}},    // lightness 1
        {0.0f, 1.0f, -0.5f, {0, 0, 0}},         // lightness 0
        {0.0f, 0.0f, 1.5f, {255, 255, 255}},    // grey branch too
        {0.0f, 3.0f, 0.5f, {255, 0, 0}},        // saturation 1
        {0.5f, -1.0f, 0.5f, {128, 128, 128}},   // saturation 0
        {0.5f, nan, 0.5f, {128, 128, 128}},
        {0.5f, 1.0f, nan, {0, 0, 0}},
        {0.0f, 1.0f, inf, {255, 255, 255}},
        {0.0f, 1.0f, -inf, {0, 0, 0}},
    };
    for (const HslCase& c : cases) {
        EXPECT_EQ(ToRgb(c.h, c.s, c.l), c.rgb) << "HSL " << c.h << " " << c.s << " " << c.l;
    }
    // The caller's values are not touched.
    float h = 1.7f, s = 3.0f, l = nan;
    uint8_t r, g, b;
    HslToRgb(h, s, l, r, g, b);
    EXPECT_EQ(h, 1.7f);
    EXPECT_EQ(s, 3.0f);
    EXPECT_TRUE(std::isnan(l));
}

// The hue is not clamped: each channel wraps its hue once, so hues a little
// outside 0..1 (as effects hand them over) still give their colour. Far-off
// and infinite hues push a channel outside 0..1; it is clamped before it
// becomes a byte, so the integer conversion never overflows (the sanitizer
// build checks float-to-integer casts).
TEST(ColorConversion, HueWrapsOnceAndChannelsAreClamped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const HslCase cases[] = {
        {1.1f, 1.0f, 0.5f, {255, 153, 0}},
        {-0.2f, 1.0f, 0.5f, {204, 0, 255}},
        {1.5f, 1.0f, 0.5f, {0, 255, 255}},
        {-0.5f, 1.0f, 0.5f, {0, 255, 255}},
        {1.7f, 1.0f, 0.5f, {0, 0, 255}},    // red's hue still above 1 after one wrap
        {-0.7f, 1.0f, 0.5f, {51, 255, 0}},  // blue's channel below 0 -> 0
        {-0.7f, 1.0f, 0.25f, {26, 128, 0}},
        {-5.0f, 1.0f, 0.5f, {0, 0, 0}},
        {-1e30f, 1.0f, 0.5f, {0, 0, 0}},
        {-1e30f, 0.5f, 0.75f, {0, 0, 0}},
        {1e30f, 1.0f, 0.5f, {0, 0, 0}},
        {-inf, 1.0f, 0.5f, {0, 0, 0}},
        {inf, 1.0f, 0.5f, {0, 0, 0}},
        {nan, 1.0f, 0.5f, {0, 0, 0}},
        {-std::numeric_limits<float>::max(), 1.0f, 0.9f, {0, 0, 0}},
    };
    for (const HslCase& c : cases) {
        EXPECT_EQ(ToRgb(c.h, c.s, c.l), c.rgb) << "HSL " << c.h << " " << c.s << " " << c.l;
    }
}

TEST(ColorConversion, RgbToHslTable) {
    struct Case {
        Rgb rgb;
        float h, s, l;
    };
    const Case cases[] = {
        {{255, 0, 0}, 0.0f, 1.0f, 0.5f},
        {{0, 255, 0}, 0.33333334f, 1.0f, 0.5f},
        {{0, 0, 255}, 0.6666667f, 1.0f, 0.5f},
        {{128, 128, 128}, 0.0f, 0.0f, 0.5019608f},
        {{0, 0, 0}, 0.0f, 0.0f, 0.0f},
        {{255, 255, 255}, 0.0f, 0.0f, 1.0f},
        {{255, 128, 0}, 0.08366013f, 1.0f, 0.5f},
        {{255, 0, 255}, 0.8333333f, 1.0f, 0.5f},
    };
    for (const Case& c : cases) {
        float h = -1, s = -1, l = -1;
        RgbToHsl(static_cast<uint8_t>(c.rgb.r), static_cast<uint8_t>(c.rgb.g), static_cast<uint8_t>(c.rgb.b), h, s,
                 l);
        EXPECT_EQ(h, c.h) << c.rgb;
        EXPECT_EQ(s, c.s) << c.rgb;
        EXPECT_EQ(l, c.l) << c.rgb;
    }
}

TEST(ColorConversion, PackedColourUnpacksRedLowBlueHigh) {
    struct Case {
        uint32_t packed;
        float h, s, l;
    };
    const Case cases[] = {
        {16711680u, 0.6666667f, 1.0f, 0.5f},  // blue
        {65280u, 0.33333334f, 1.0f, 0.5f},    // green
        {255u, 0.0f, 1.0f, 0.5f},             // red
        {16777215u, 0.0f, 0.0f, 1.0f},        // white
        {0xFF0000FFu, 0.0f, 1.0f, 0.5f},      // bits 24..31 are not colour
    };
    for (const Case& c : cases) {
        float h = -1, s = -1, l = -1;
        RgbToHslPacked(c.packed, h, s, l);
        EXPECT_EQ(h, c.h) << c.packed;
        EXPECT_EQ(s, c.s) << c.packed;
        EXPECT_EQ(l, c.l) << c.packed;
    }
}

// Every byte triple of a coarse grid comes back after a round trip.
TEST(ColorConversion, RoundTripKeepsRgb) {
    for (int r = 0; r < 256; r += 15) {
        for (int g = 0; g < 256; g += 17) {
            for (int b = 0; b < 256; b += 51) {
                float h, s, l;
                RgbToHsl(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), h, s, l);
                ASSERT_EQ(ToRgb(h, s, l), (Rgb{r, g, b})) << h << " " << s << " " << l;
            }
        }
    }
}

}  // namespace
