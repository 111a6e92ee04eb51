// What the SMBus host models share: the timing and the faults that a
// controller adds on top of the answers of the devices on its segment, and
// the parsing of the common keys of their rig file sections.
#pragma once
#include <cstdint>
#include <string>

#include "Rig.h"

namespace sim {

struct HostBehaviour {
    // Status reads that show the controller busy after a start, before the
    // result is there.
    int latency = 1;
    // The controller never finishes a transaction (a hung controller).
    bool stuckBusy = false;
    // The next transactions end as failed (killed) transactions without
    // reaching the bus (on a master without an error status, such as the
    // Super-I/O's, they end with nothing received).
    int failNext = 0;
    // A block transfer stops moving after this many bytes, with the
    // controller busy for ever (-1: never). Intel controller only.
    int blockStallAfter = -1;
};

// Reads "latency", "stuck_busy" and "fail_next" of a section.
void LoadHostBehaviour(const json& section, HostBehaviour& behaviour);

// Reads a PCI address {"bus", "device", "function"}; missing keys keep the
// given defaults.
PciAddress LoadPciAddress(const json& value, PciAddress defaults);

}  // namespace sim
