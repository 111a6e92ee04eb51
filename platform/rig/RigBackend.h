// The rig backend of the platform facilities. On the virtual rig, the
// facilities that stand for the machine itself (CPU identification, the
// firmware tables, the HID devices, and later audio) answer from the simulated PC
// instead of from Linux. The platform never links the simulator: the rig
// plugs in from outside, as the module "LiroRig.so" in the system folder
// (LIRO_SYSTEM_DIR). That folder already chooses the machine, as it holds
// either the rig builds of the stand-ins or the real ones; the rig's folder
// also holds LiroRig.so, an installed system folder does not.
//
// The module exports one C function, LiroRigBackend, that returns a
// RigBackendTable: one entry per facility. An entry gives the rig's source
// for that facility while a rig is current, and null otherwise, so that the
// facility falls back to its Linux backend.
//
// A facility with a rig backend asks, in this order: the source a test set
// through the facility's own seam, then RigSource(&RigBackendTable::entry),
// then its Linux backend.
#pragma once
#include <cstdint>

namespace plat {

class CpuidSource;
class FirmwareTableSource;
class HidSource;

struct RigBackendTable {
    // sizeof(RigBackendTable) as the module was built; a module of another
    // layout is not used.
    uint32_t size = sizeof(RigBackendTable);
    CpuidSource* (*cpuid)() = nullptr;
    FirmwareTableSource* (*firmwareTables)() = nullptr;
    HidSource* (*hid)() = nullptr;
};

// The module name and its one export:
//   extern "C" const plat::RigBackendTable* LiroRigBackend();
inline constexpr char kRigBackendModule[] = "LiroRig";
inline constexpr char kRigBackendEntry[] = "LiroRigBackend";
using RigBackendEntry = const RigBackendTable* (*)();

// The table of the module in the current system folder, null when the
// folder holds none. Each folder is looked at once; a module stays loaded.
const RigBackendTable* RigBackend();

// The rig's source for one facility, or null.
template <class Source>
Source* RigSource(Source* (*RigBackendTable::*entry)()) {
    const RigBackendTable* table = RigBackend();
    if (!table || !(table->*entry)) return nullptr;
    return (table->*entry)();
}

// Forgets what the folders held (modules stay loaded), so that the next use
// looks again.
void ForgetRigBackendsForTest();

}  // namespace plat
