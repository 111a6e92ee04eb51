/*
 * Checks the colour wheel at fixed points and the text form of a colour.
 */
#include <gtest/gtest.h>

#include "models/LedColour.h"

namespace {

TEST(LedColour, TheWheelByItsSixthsAndBrightness) {
    struct Case {
        double sixths, v;
        uint32_t rgb;
    };
    // At 1.5 sixths red has half faded, so brightness 0.5 gives 63.75 of 255, rounded to 0x40;
    // green at 127.5 becomes 0x80.
    const Case cases[] = {
        {0.0, 1.0, 0xFF0000}, {1.0, 1.0, 0xFFFF00}, {2.0, 1.0, 0x00FF00}, {3.0, 1.0, 0x00FFFF},
        {4.0, 1.0, 0x0000FF}, {5.0, 1.0, 0xFF00FF}, {0.5, 1.0, 0xFF8000}, {5.5, 1.0, 0xFF0080},
        {1.5, 0.5, 0x408000}, {4.0, 0.0, 0x000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sim::WheelRgb(c.sixths, c.v), c.rgb) << c.sixths << " at " << c.v;
}

TEST(LedColour, TextOfAColourIgnoresTheTopByte) {
    EXPECT_EQ(sim::RgbText(0x00A0FF), "#00A0FF");
    EXPECT_EQ(sim::RgbText(0xAB123456), "#123456");
}

}  // namespace
