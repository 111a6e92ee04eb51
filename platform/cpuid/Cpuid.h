// CPU identification: what the CPUID instruction answers for a leaf
// (sub-leaf 0). On the rig the processor is the rig's (rig/RigBackend.h).
#pragma once
#include <cstdint>

namespace plat {

class CpuidSource {
public:
    virtual ~CpuidSource();
    // EAX, EBX, ECX, EDX of the leaf.
    virtual void Query(uint32_t leaf, uint32_t regs[4]) = 0;
};

// The source a test set, else the rig's when a rig is current, else the
// instruction.
void Cpuid(uint32_t leaf, uint32_t regs[4]);
// The instruction itself.
void NativeCpuid(uint32_t leaf, uint32_t regs[4]);
// Null restores the choice above. The caller keeps ownership.
void SetCpuidSource(CpuidSource* source);

}  // namespace plat
