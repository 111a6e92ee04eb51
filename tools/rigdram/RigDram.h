// Puts one colour on the LEDs of the DRAM modules the way the service does:
// finds the modules behind the SPD of their slots, moves their LED chips to
// addresses of their own (or finds them where an earlier run put them) and
// applies a chip-run effect. On the virtual rig the chips keep what they
// show in the rig's state folder, where the rig viewer finds it.
#pragma once
#include <cstdint>
#include <ostream>

namespace rigdram {

// rgb is 0xRRGGBB; mode 1 static, 2 breathing, 4 colour cycle. Writes one
// line per module chip to `out`; returns the number of LEDs that got the
// colour (0: no lighting-capable module found).
int ApplyDramColour(uint32_t rgb, int mode, std::ostream& out);

}  // namespace rigdram
