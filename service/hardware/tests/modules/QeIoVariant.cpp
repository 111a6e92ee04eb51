// Variants of the I/O library for the binding's tests, built with some
// exports left out. Ports are a small latch; QeIoTestOpenCalls tells how
// often QEIO_Open ran.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int g_openCalls = 0;
uint32_t g_latch = 0;
#ifndef QEIO_NO_MAP
uint8_t g_memory[0x2000];
#endif
}  // namespace

EXPORT int QeIoTestOpenCalls() { return g_openCalls; }

#ifndef QEIO_NO_OPEN
EXPORT uint32_t QEIO_Open(uint32_t) {
    ++g_openCalls;
    return 1;
}
#endif
EXPORT uint32_t QEIO_ReadMSR(uint32_t, uint32_t*, uint32_t*) { return 0; }
EXPORT uint32_t QEIO_WriteMSR(uint32_t, uint32_t, uint32_t) { return 0; }
EXPORT uint32_t QEIO_InPortB(uint32_t) { return g_latch & 0xFF; }
EXPORT uint32_t QEIO_OutPortB(uint32_t, uint32_t v) {
    g_latch = v;
    return 1;
}
EXPORT uint32_t QEIO_InPortD(uint32_t) { return g_latch; }
EXPORT uint32_t QEIO_OutPortD(uint32_t, uint32_t v) {
    g_latch = v;
    return 1;
}
#ifndef QEIO_NO_MAP
EXPORT void* MapPhysToLin(uint32_t, uint32_t, uint32_t* h, uint64_t* o) {
    *h = 1;
    *o = 1;
    return g_memory;
}
EXPORT void* QEIO_MapMem(uint32_t, uint32_t) { return g_memory; }
#endif
#ifndef QEIO_NO_UNMAP
EXPORT uint32_t UnmapPhysicalMemory(uint32_t, void*, uint64_t) { return 1; }
EXPORT uint32_t QEIO_UnmapMem(void*, uint32_t) { return 1; }
#endif
