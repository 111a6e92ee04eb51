// What the main window hands the strip calibration: the page texts, the
// RGB header LEDs and the colour answers offered.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct CalibrationRequest {
    // Not read from the caller; in the calibration, the LED key of the
    // header the user chose (-1 while none).
    int32_t selectedHeaderKey = -1;
    std::string title;           // of every page
    std::string introText;       // the introduction page
    std::string headerText;      // the header page
    std::string colourQuestion;  // the colour pages
    // LED key (decimal text) to display name; owned by the caller. The
    // calibration renames the headers.
    std::map<std::string, std::string>* headers = nullptr;
    // Colour answers offered: 2 red, 3 green, 4 blue; at most three.
    std::vector<int32_t> choices;
    // 0 from the caller; in the calibration, the previous answer.
    int32_t lastAnswer = 0;
};
