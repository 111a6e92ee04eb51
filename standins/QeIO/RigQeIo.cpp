// The rig build: ports and physical memory of the current rig
// (sim::Rig::Current(), which is the one a test installed or the one named
// by LIRO_RIG). Mappings are the rig's live mappings (common/RigMapping.h),
// so device registers behind a mapping see every access as it happens.
// Each call is the rig's time (sim::RigCall), the look-up of the rig in it.
#include "QeIoExports.h"
#include "Rig.h"
#include "../common/RigMapping.h"

uint32_t QEIO_Open(uint32_t) {
    sim::RigCall call;
    return sim::Rig::Current() ? 1 : 0;
}

// The rig has no model-specific registers.
uint32_t QEIO_ReadMSR(uint32_t, uint32_t*, uint32_t*) { return 0; }
uint32_t QEIO_WriteMSR(uint32_t, uint32_t, uint32_t) { return 0; }

uint32_t QEIO_InPortB(uint32_t port) {
    sim::RigCall call;
    auto rig = sim::Rig::Current();
    return rig ? rig->Ports().In(static_cast<uint16_t>(port), 1) : 0;
}

uint32_t QEIO_OutPortB(uint32_t port, uint32_t value) {
    sim::RigCall call;
    auto rig = sim::Rig::Current();
    if (!rig) return 0;
    rig->Ports().Out(static_cast<uint16_t>(port), 1, value & 0xFF);
    return 1;
}

uint32_t QEIO_InPortD(uint32_t port) {
    sim::RigCall call;
    auto rig = sim::Rig::Current();
    return rig ? rig->Ports().In(static_cast<uint16_t>(port), 4) : 0;
}

uint32_t QEIO_OutPortD(uint32_t port, uint32_t value) {
    sim::RigCall call;
    auto rig = sim::Rig::Current();
    if (!rig) return 0;
    rig->Ports().Out(static_cast<uint16_t>(port), 4, value);
    return 1;
}

void* MapPhysToLin(uint32_t physical, uint32_t length, uint32_t* handle, uint64_t* object) {
    return rigmap::Map(physical, length, handle, object);
}

uint32_t UnmapPhysicalMemory(uint32_t handle, void* pointer, uint64_t object) {
    return rigmap::Unmap(pointer, handle, object) ? 1 : 0;
}

void* QEIO_MapMem(uint32_t physical, uint32_t length) {
    sim::RigCall call;
    auto rig = sim::Rig::Current();
    return rig ? rig->Memory().Map(physical, length) : nullptr;
}

uint32_t QEIO_UnmapMem(void* pointer, uint32_t length) {
    sim::RigCall call;
    auto rig = sim::Rig::Current();
    return rig && rig->Memory().Unmap(pointer, length) ? 1 : 0;
}
