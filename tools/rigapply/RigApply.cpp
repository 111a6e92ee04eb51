#include "RigApply.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "Liro3572Controller.h"
#include "QeIo.h"

namespace rigapply {

int ModeFromName(const std::string& name) {
    if (name == "static") return 1;
    if (name == "breathing") return 2;
    if (name == "color-cycle") return 4;
    if (name == "strobing") return 17;
    return -1;
}

int ApplyBoardColour(uint32_t rgb, int mode, std::ostream& out) {
    vx::LoadQeIO();
    const std::vector<int> addresses = FindEcAddresses();
    if (addresses.empty()) {
        out << "no LED controller chip at 0x80 or 0x9C\n";
        return 0;
    }
    std::vector<std::unique_ptr<Liro3572Controller>> controllers;
    controllers.push_back(CreateMainboardController(addresses[0]));
    controllers.back()->SetMaster(true);
    if (addresses.size() > 1) {
        controllers.push_back(CreateMainboardSlaveController(addresses[1], addresses[0]));
        controllers.back()->SetMaster(false);
        controllers.back()->SetLedIndexOffset(static_cast<int>(controllers[0]->GetLedCount()));
    }
    // The controllers take colours as R | G << 8 | B << 16.
    const uint32_t packed = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
    int lit = 0;
    for (size_t k = 0; k < controllers.size(); ++k) {
        Liro3572Controller& c = *controllers[k];
        if (mode == 17)
            c.SetEcMode(mode);
        else
            c.SetMode(mode);
        for (unsigned i = 0; i < c.GetLedCount(); ++i) c.SetEffectRgb(static_cast<int>(i), packed);
        c.Apply();
        char line[96];
        std::snprintf(line, sizeof line, "%s at 0x%02X: %u LEDs, mode %d, #%06X\n", k == 0 ? "master" : "slave",
                      addresses[k], c.GetLedCount(), mode, rgb & 0xFFFFFF);
        out << line;
        lit += static_cast<int>(c.GetLedCount());
    }
    return lit;
}

}  // namespace rigapply
