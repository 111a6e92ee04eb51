// rigdram: applies one colour to the LEDs of the DRAM modules on the virtual rig.
//   rigdram [--rgb #RRGGBB] [--mode static|breathing|color-cycle] [rig file]
// The rig file defaults to LIRO_RIG; the I/O library is the rig build from
// LIRO_SYSTEM_DIR, by default the build's rigsys folder.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "RigDram.h"
#include "progdir/ProgramDir.h"

namespace {

int ModeFromName(const std::string& name) {
    if (name == "static") return 1;
    if (name == "breathing") return 2;
    if (name == "color-cycle") return 4;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string rgbText = "#FF40C0", modeName = "static", file;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--rgb" || a == "--mode") && i + 1 < argc) {
            (a == "--rgb" ? rgbText : modeName) = argv[++i];
        } else if (a == "-h" || a == "--help") {
            std::cout << "usage: rigdram [--rgb #RRGGBB] [--mode static|breathing|color-cycle] [rig file]\n";
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << "rigdram: unknown option " << a << "\n";
            return 2;
        } else {
            file = a;
        }
    }
    const std::string hex = !rgbText.empty() && rgbText[0] == '#' ? rgbText.substr(1) : rgbText;
    char* end = nullptr;
    const unsigned long rgb = std::strtoul(hex.c_str(), &end, 16);
    if (hex.size() != 6 || *end != '\0') {
        std::cerr << "rigdram: --rgb takes #RRGGBB\n";
        return 2;
    }
    const int mode = ModeFromName(modeName);
    if (mode < 0) {
        std::cerr << "rigdram: --mode takes static, breathing or color-cycle\n";
        return 2;
    }
    if (!file.empty()) ::setenv("LIRO_RIG", std::filesystem::absolute(file).c_str(), 1);
    if (!std::getenv("LIRO_RIG")) {
        std::cerr << "rigdram: no rig file (give one or set LIRO_RIG)\n";
        return 2;
    }
    if (!std::getenv("LIRO_SYSTEM_DIR"))
        ::setenv("LIRO_SYSTEM_DIR", (std::filesystem::path(plat::ProgramDir()) / ".." / "rigsys").lexically_normal().c_str(), 1);
    return rigdram::ApplyDramColour(static_cast<uint32_t>(rgb), mode, std::cout) > 0 ? 0 : 1;
}
