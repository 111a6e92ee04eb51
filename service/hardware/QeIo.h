// Binding of the I/O driver library QeIO and the CPU questions that decide
// which SMBus hosts exist. The library is loaded once per process from the
// system folder and never unloaded.
#pragma once
#include <cstdint>
#include <functional>

namespace vx {

// The exports, as the library offers them. Entries stay null when the
// library lacks an export.
struct QeIoExports {
    uint32_t (*QEIO_Open)(uint32_t) = nullptr;
    uint32_t (*QEIO_ReadMSR)(uint32_t, uint32_t*, uint32_t*) = nullptr;
    uint32_t (*QEIO_WriteMSR)(uint32_t, uint32_t, uint32_t) = nullptr;
    uint32_t (*QEIO_InPortB)(uint32_t) = nullptr;
    uint32_t (*QEIO_OutPortB)(uint32_t, uint32_t) = nullptr;
    uint32_t (*QEIO_InPortD)(uint32_t) = nullptr;
    uint32_t (*QEIO_OutPortD)(uint32_t, uint32_t) = nullptr;
    void* (*MapPhysToLin)(uint32_t, uint32_t, uint32_t*, uint64_t*) = nullptr;
    uint32_t (*UnmapPhysicalMemory)(uint32_t, void*, uint64_t) = nullptr;
    void* (*QEIO_MapMem)(uint32_t, uint32_t) = nullptr;
    uint32_t (*QEIO_UnmapMem)(void*, uint32_t) = nullptr;
};

// Loads the library and calls QEIO_Open(0) once. A library without
// QEIO_Open is released and the load fails; a map export without its unmap
// export (or the reverse) stays unbound, so no mapping is made that could
// not be released.
bool LoadQeIO();
// The bound entries (all null before a successful load).
const QeIoExports& QeIoBound();
// Drops the binding and releases the library, so that a test can bind
// another build.
void ResetQeIoForTest();

uint8_t InPortB(uint16_t port);
uint32_t OutPortB(uint16_t port, uint8_t value);
uint32_t InPortD(uint16_t port);
uint32_t OutPortD(uint16_t port, uint32_t value);

// The CPU questions ask a seam: the one a test set, else the platform's
// CPU identification (the rig's CPU on the rig, else the instruction).
bool Cpuid(uint32_t leaf, uint32_t* regs);
using CpuidFunction = std::function<void(uint32_t leaf, uint32_t regs[4])>;
// An empty function restores the default.
void SetCpuidForTest(CpuidFunction seam);
void ResetCpuCachesForTest();
bool IsIntelCpu();
uint32_t GetCpuSignature();
bool DetectAmdMmioSmbus();
bool IsAmdMmioSmbusCpu();

}  // namespace vx
