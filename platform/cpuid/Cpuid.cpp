/*
 * Answers CPUID queries from the first source there is: the installed override, the current rig's,
 * or the processor itself.
 */
#include "cpuid/Cpuid.h"

#include <cpuid.h>

#include <atomic>

#include "rig/RigBackend.h"

namespace plat {
namespace {
std::atomic<CpuidSource*> g_source{nullptr};
}  // namespace

CpuidSource::~CpuidSource() = default;

void NativeCpuid(uint32_t leaf, uint32_t regs[4]) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // The sub-leaf is passed explicitly because some leaves read ECX as an input, and a leftover
    // value would change their answer.
    __cpuid_count(leaf, 0, a, b, c, d);
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
}

void Cpuid(uint32_t leaf, uint32_t regs[4]) {
    if (CpuidSource* s = g_source.load()) return s->Query(leaf, regs);
    if (CpuidSource* s = RigSource(&RigBackendTable::cpuid)) return s->Query(leaf, regs);
    NativeCpuid(leaf, regs);
}

void SetCpuidSource(CpuidSource* source) { g_source.store(source); }

}  // namespace plat
