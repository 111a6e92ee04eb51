// Puts one colour on the rig's LEDs the way the service does: detects the
// devices through the controller set with the service's factory table (the
// board's LED controller chips on its own SMBus host, the DRAM modules
// behind the SPD of their slots), then applies a chip-run effect to every
// LED of every controller found. On the virtual rig the chips keep what
// they show in the rig's state folder, where the rig viewer finds it.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace rigapply {

// Which devices a run lights.
enum class Devices { Board, Dram, All };

// Effect ids of the chip-run effects: 1 static, 2 breathing, 4 colour
// cycle, 17 strobing (the board's only). -1 for a name that is none of
// "static", "breathing", "color-cycle", "strobing".
int ModeFromName(const std::string& name);

struct Options {
    uint32_t rgb = 0x00A0FF;  // 0xRRGGBB
    int mode = 1;
    Devices devices = Devices::All;
    std::string rigFile;  // empty: LIRO_RIG
    bool help = false;
};

// The command line after the program name. False with the reason in
// *error for an unknown option, a bad value or a missing one.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);

// rgb is 0xRRGGBB. Writes one line per board controller and per DRAM
// module chip to `out`, and one for each kind asked for that was not found;
// returns the number of LEDs that got the colour (0: nothing lit).
// The DRAM modules have no strobing effect: under mode 17 they keep what
// they show.
int ApplyColour(uint32_t rgb, int mode, Devices devices, std::ostream& out);

}  // namespace rigapply
