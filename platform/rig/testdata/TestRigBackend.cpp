// A rig backend for the platform's tests: a "rig" whose CPU is of the
// vendor "LiroTestRig!" and whose firmware holds one table per provider.
// LiroTestRigSetCurrent switches the rig on and off.
#include <cstring>

#include "cpuid/Cpuid.h"
#include "firmware/FirmwareTables.h"
#include "rig/RigBackend.h"

namespace {

bool g_current = true;

class Cpu final : public plat::CpuidSource {
public:
    void Query(uint32_t leaf, uint32_t regs[4]) override {
        regs[0] = leaf == 0 ? 0x16 : leaf;
        std::memcpy(&regs[1], "Liro", 4);
        std::memcpy(&regs[3], "Test", 4);
        std::memcpy(&regs[2], "Rig!", 4);
    }
};

class Tables final : public plat::FirmwareTableSource {
public:
    plat::FirmwareQuery Query(uint32_t provider, uint32_t tableId, std::vector<uint8_t>& out) override {
        out.assign({static_cast<uint8_t>(provider), static_cast<uint8_t>(tableId), 0x5A});
        return plat::FirmwareQuery::Found;
    }
};

Cpu g_cpu;
Tables g_tables;

plat::RigBackendTable MakeTable() {
    plat::RigBackendTable t;
#ifdef LIRO_TEST_RIG_OTHER_LAYOUT
    t.size += 8;
#endif
    t.cpuid = [] { return g_current ? static_cast<plat::CpuidSource*>(&g_cpu) : nullptr; };
    t.firmwareTables = [] { return g_current ? static_cast<plat::FirmwareTableSource*>(&g_tables) : nullptr; };
    return t;
}
const plat::RigBackendTable g_table = MakeTable();

}  // namespace

extern "C" __attribute__((visibility("default"))) const plat::RigBackendTable* LiroRigBackend() { return &g_table; }
extern "C" __attribute__((visibility("default"))) void LiroTestRigSetCurrent(bool current) { g_current = current; }
