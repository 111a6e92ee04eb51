// Puts one colour on the board's LEDs the way the service does: finds the
// LED controller chips on the board's own SMBus host, creates the master
// (and slave) controllers and applies a chip-run effect. On the virtual rig
// the chips keep what they show in the rig's state folder, where the rig
// viewer finds it.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>

namespace rigapply {

// Effect ids of the chip-run effects: 1 static, 2 breathing, 4 colour
// cycle, 17 strobing. -1 for a name that is none of
// "static", "breathing", "color-cycle", "strobing".
int ModeFromName(const std::string& name);

// rgb is 0xRRGGBB. Writes one line per controller to `out`; returns the
// number of LEDs that got the colour (0: no board chip found).
int ApplyBoardColour(uint32_t rgb, int mode, std::ostream& out);

}  // namespace rigapply
