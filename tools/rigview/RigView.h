// What a rig holds, for the rig viewer: the rig file's parts (processor,
// PCI functions, firmware tables, SMBus segments and their devices) and the
// saved device state of its state folder.
//
// A device's saved state may hold its LEDs as
//   "leds": [{"name": "...", "rgb": "#RRGGBB", "mode": "...", ...}, ...]
// and the viewer shows each with a block in its colour.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace rigview {

using json = nlohmann::json;

// Loads the rig file (its state folder as the file names it, or
// LIRO_RIG_STATE). Throws std::runtime_error with a readable message.
json DescribeRig(const std::string& rigFile);

// The description as terminal text; `colour` adds ANSI 24-bit colour
// blocks for the LEDs.
std::string RenderText(const json& description, bool colour);

// "#RRGGBB" (or "RRGGBB") as 0xRRGGBB; false when it is none.
bool ParseRgb(const std::string& text, unsigned& rgb);

}  // namespace rigview
