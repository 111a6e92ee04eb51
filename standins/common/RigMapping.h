// Physical-memory mappings of the current rig as the driver libraries hand
// them out: the live mapping (sim/PhysMemory.h) with a handle and an object
// word that name it for the release. The object carries the length in its
// high half and the mapping's id in its low half; the handle is the id.
// Each call is the rig's time (sim::RigCall).
#pragma once
#include <cstdint>

#include "Rig.h"

namespace rigmap {

inline uint64_t Object(uint64_t id, uint32_t length) {
    return static_cast<uint64_t>(length) << 32 | (id & 0xFFFFFFFFu);
}

// The mapped bytes or null (no rig, no out-words, or a refused range).
inline void* Map(uint32_t physical, uint32_t length, uint32_t* handle, uint64_t* object) {
    sim::RigCall call;
    auto rig = sim::Rig::Current();
    if (!rig || !handle || !object) return nullptr;
    void* p = rig->Memory().Map(physical, length);
    if (!p) return nullptr;
    const uint64_t id = rig->Memory().MappingId(p);
    *handle = static_cast<uint32_t>(id);
    *object = Object(id, length);
    return p;
}

// True when the three words name one open mapping; anything else is noted
// in the rig's ledger and changes nothing.
inline bool Unmap(void* pointer, uint32_t handle, uint64_t object) {
    sim::RigCall call;
    auto rig = sim::Rig::Current();
    if (!rig) return false;
    if ((object & 0xFFFFFFFFu) != handle) {
        // Recorded in the ledger as a release that matched no mapping.
        rig->Memory().UnmapById(0, pointer, 0);
        return false;
    }
    return rig->Memory().UnmapById(handle, pointer, static_cast<uint32_t>(object >> 32));
}

}  // namespace rigmap
