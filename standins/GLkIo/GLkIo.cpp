// The physical-memory mapping library on the rig: the same live mappings of
// the rig's memory as the I/O driver library's (common/RigMapping.h), with
// this library's order of arguments for the release.
#include <cstdint>

#include "../common/RigMapping.h"

#define GLKIO_EXPORT extern "C" __attribute__((visibility("default")))

// The mapped bytes or null; handle and object name the mapping for
// UnmapPhysicalMemory.
GLKIO_EXPORT void* MapPhysToLin(uint32_t physical, uint32_t length, uint32_t* handle, uint64_t* object) {
    return rigmap::Map(physical, length, handle, object);
}

// Nonzero when the three values named one open mapping.
GLKIO_EXPORT uint32_t UnmapPhysicalMemory(void* pointer, uint32_t handle, uint64_t object) {
    return rigmap::Unmap(pointer, handle, object) ? 1 : 0;
}
