// Per-kind queries of the controller set by kind number, shared by the
// apply and sync-group operations of the device manager.
#pragma once
#include "IndexConvereter.h"

namespace manager_kinds {

inline bool Present(const IndexConvereter& set, int kind) {
    switch (kind) {
        case proto::kKindMainboardMaster: return set.HasMainboardMaster();
        case proto::kKindMainboardSlave: return set.HasMainboardSlave();
        case proto::kKindVga: return set.HasVga();
        case proto::kKindKeyboard: return set.HasKeyboard();
        case proto::kKindMouse: return set.HasMouse();
        case proto::kKindGSkillDram: return set.HasDram();
        case proto::kKindMicrophone: return set.HasAudio();
        case proto::kKindDisplay: return set.HasDisplay();
        default: return false;
    }
}

// Present and following the sync group (the boards always follow it).
inline bool InSync(const IndexConvereter& set, int kind) {
    if (kind == proto::kKindMainboardMaster || kind == proto::kKindMainboardSlave) return Present(set, kind);
    return Present(set, kind) && set.GetInGroupFlag(kind);
}

inline LiroController* ControllerOf(const IndexConvereter& set, int kind) {
    switch (kind) {
        case proto::kKindMainboardMaster: return set.GetMainboardMaster();
        case proto::kKindMainboardSlave: return set.GetMainboardSlave();
        case proto::kKindVga: return set.GetVga();
        case proto::kKindKeyboard: return set.GetKeyboard();
        case proto::kKindMouse: return set.GetMouse();
        case proto::kKindGSkillDram: return set.GetDram();
        case proto::kKindMicrophone: return set.GetAudio();
        case proto::kKindDisplay: return set.GetDisplay();
        default: return nullptr;
    }
}

// The own place of each path key (Mainboard 0 .. KyvDisplay 6), which a
// position outside the path's ranks falls back to (proto::FitPathOrder).
inline constexpr int kPathOwnPlaces[proto::kPathDeviceCount] = {0, 1, 2, 3, 4, 5, 6};

}  // namespace manager_kinds
