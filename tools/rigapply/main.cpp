// rigapply: applies one colour to the board's LEDs on the virtual rig.
//   rigapply [--rgb #RRGGBB] [--mode static|breathing|color-cycle|strobing] [rig file]
// The rig file defaults to LIRO_RIG; the I/O library is the rig build from
// LIRO_SYSTEM_DIR, by default the build's rigsys folder.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "RigApply.h"
#include "progdir/ProgramDir.h"

int main(int argc, char** argv) {
    std::string rgbText = "#00A0FF", modeName = "static", file;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--rgb" || a == "--mode") && i + 1 < argc) {
            (a == "--rgb" ? rgbText : modeName) = argv[++i];
        } else if (a == "-h" || a == "--help") {
            std::cout << "usage: rigapply [--rgb #RRGGBB] [--mode static|breathing|color-cycle|strobing] [rig file]\n";
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            std::cerr << "rigapply: unknown option " << a << "\n";
            return 2;
        } else {
            file = a;
        }
    }
    const std::string hex = !rgbText.empty() && rgbText[0] == '#' ? rgbText.substr(1) : rgbText;
    char* end = nullptr;
    const unsigned long rgb = std::strtoul(hex.c_str(), &end, 16);
    if (hex.size() != 6 || *end != '\0') {
        std::cerr << "rigapply: --rgb takes #RRGGBB\n";
        return 2;
    }
    const int mode = rigapply::ModeFromName(modeName);
    if (mode < 0) {
        std::cerr << "rigapply: --mode takes static, breathing, color-cycle or strobing\n";
        return 2;
    }
    if (!file.empty()) ::setenv("LIRO_RIG", std::filesystem::absolute(file).c_str(), 1);
    if (!std::getenv("LIRO_RIG")) {
        std::cerr << "rigapply: no rig file (give one or set LIRO_RIG)\n";
        return 2;
    }
    if (!std::getenv("LIRO_SYSTEM_DIR"))
        ::setenv("LIRO_SYSTEM_DIR", (std::filesystem::path(plat::ProgramDir()) / ".." / "rigsys").lexically_normal().c_str(), 1);
    return rigapply::ApplyBoardColour(static_cast<uint32_t>(rgb), mode, std::cout) > 0 ? 0 : 1;
}
