// rigapply: applies one colour to the LEDs of the virtual rig, the board's
// and the DRAM modules', through the service's controller set.
//   rigapply [--rgb #RRGGBB] [--mode static|breathing|color-cycle|strobing]
//            [--devices board|dram|all] [rig file]
// The rig file defaults to LIRO_RIG; the I/O library is the rig build from
// LIRO_SYSTEM_DIR, by default the build's rigsys folder.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "RigApply.h"
#include "progdir/ProgramDir.h"

int main(int argc, char** argv) {
    rigapply::Options o;
    std::string error;
    if (!rigapply::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), &o, &error)) {
        std::cerr << "rigapply: " << error << "\n";
        return 2;
    }
    if (o.help) {
        std::cout << "usage: rigapply [--rgb #RRGGBB] [--mode static|breathing|color-cycle|strobing]"
                     " [--devices board|dram|all] [rig file]\n";
        return 0;
    }
    if (!o.rigFile.empty()) ::setenv("LIRO_RIG", std::filesystem::absolute(o.rigFile).c_str(), 1);
    if (!std::getenv("LIRO_RIG")) {
        std::cerr << "rigapply: no rig file (give one or set LIRO_RIG)\n";
        return 2;
    }
    if (!std::getenv("LIRO_SYSTEM_DIR"))
        ::setenv("LIRO_SYSTEM_DIR", (std::filesystem::path(plat::ProgramDir()) / ".." / "rigsys").lexically_normal().c_str(), 1);
    return rigapply::ApplyColour(o.rgb, o.mode, o.devices, std::cout) > 0 ? 0 : 1;
}
