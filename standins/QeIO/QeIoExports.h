// The eleven exports of the I/O driver library. Every argument is a 32-bit
// value or a plain pointer.
#pragma once
#include <cstdint>

#define QEIO_EXPORT extern "C" __attribute__((visibility("default")))

// Nonzero when the driver is ready.
QEIO_EXPORT uint32_t QEIO_Open(uint32_t reserved);
// Nonzero when the register was read into low and high.
QEIO_EXPORT uint32_t QEIO_ReadMSR(uint32_t msr, uint32_t* low, uint32_t* high);
QEIO_EXPORT uint32_t QEIO_WriteMSR(uint32_t msr, uint32_t low, uint32_t high);
QEIO_EXPORT uint32_t QEIO_InPortB(uint32_t port);
// Nonzero when written.
QEIO_EXPORT uint32_t QEIO_OutPortB(uint32_t port, uint32_t value);
QEIO_EXPORT uint32_t QEIO_InPortD(uint32_t port);
QEIO_EXPORT uint32_t QEIO_OutPortD(uint32_t port, uint32_t value);
// The mapped bytes or null; handle and object identify the mapping for
// UnmapPhysicalMemory.
QEIO_EXPORT void* MapPhysToLin(uint32_t physical, uint32_t length, uint32_t* handle, uint64_t* object);
QEIO_EXPORT uint32_t UnmapPhysicalMemory(uint32_t handle, void* pointer, uint64_t object);
QEIO_EXPORT void* QEIO_MapMem(uint32_t physical, uint32_t length);
QEIO_EXPORT uint32_t QEIO_UnmapMem(void* pointer, uint32_t length);
