/*
 * Lights the DRAM LEDs through one controller object: it sets a mode and a colour for each LED,
 * applies them once, then reports the chips.
 */
#include "RigDram.h"

#include <cstdio>
#include <memory>

#include "GSkillDramController.h"
#include "QeIo.h"

namespace rigdram {

int ApplyDramColour(uint32_t rgb, int mode, std::ostream& out) {
    vx::LoadQeIO();
    std::unique_ptr<GSkillDramController> c(GSkillDramController::Create());
    // Zero LEDs ends the run before any mode or colour is set.
    const int count = static_cast<int>(c->GetLedCount());
    if (count == 0) {
        out << "no lighting-capable DRAM module found\n";
        return 0;
    }
    // The controllers take colours as R | G << 8 | B << 16.
    const uint32_t packed = (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
    // For 0xFF40C0 packed is 0xC040FF, red now in the low byte.
    c->SetMode(mode);
    for (int i = 0; i < count; ++i) c->SetEffectRgb(i, packed);
    c->Apply();
    for (size_t j = 0; j < c->ChipCount(); ++j) {
        char line[96];
        std::snprintf(line, sizeof line, "module chip at 0x%02X: %d LEDs, mode %d, #%06X\n", c->Chip(j)->GetAddress(),
                      c->ChipLedCounts()[j], mode, rgb & 0xFFFFFF);
        out << line;
    }
    return count;
}

}  // namespace rigdram
