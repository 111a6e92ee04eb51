// The controller set of one detection pass (the name is spelt so): one
// controller per device kind with its presence, its sync-group flag and its
// LEDs in the service-wide LED list, and the numbering, positions and layout
// of those LEDs.
//
// Kinds are those of proto::DeviceKind. The sync-group operations name a
// kind by its device code (proto::kDeviceKinds).
//
// Whenever a change alters the LED counts (construction, the sync-group
// operations, re-detection), the set renumbers the sync indices, rebuilds
// the positions and the layout, and rebuilds the global LED list before it
// returns, so its totals and lists always agree.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "ControllerFactories.h"
#include "LedLayout.h"
#include "LiroController.h"
#include "ProfileProtocol.h"
#include "XmlHelper.h"

// The record of one detection pass: every controller a factory returned,
// also those without LEDs, with the typed operations of its kind.
class DeviceSet {
public:
    // Runs the detection through the table's factories.
    explicit DeviceSet(const ControllerFactories& factories);
    DeviceSet(const DeviceSet&) = delete;
    DeviceSet& operator=(const DeviceSet&) = delete;

    LiroController* Controller(int kind) const;
    MainboardLedControl* Mainboard(int kind) const;
    DramLedControl* Dram() const;
    VgaControl* Vga() const;
    // Puts `fresh` in the kind's place and hands back what was there.
    MadeController Replace(int kind, MadeController fresh);

    std::array<bool, proto::kDeviceKindCount> found{};
    std::array<MadeController, proto::kDeviceKindCount> controllers;
    // No card was found while the cards' link was down.
    bool vgaMissed = false;
};

class IndexConvereter {
public:
    // The in-group bytes of kinds 0..3 in groupFlagsLow (kind 0 in the low
    // byte) and of kinds 4..7 in groupFlagsHigh; a byte other than 0 is
    // true. The first form detects through the installed factory table.
    IndexConvereter(uint32_t groupFlagsLow, uint32_t groupFlagsHigh);
    IndexConvereter(uint32_t groupFlagsLow, uint32_t groupFlagsHigh, ControllerFactories factories);
    ~IndexConvereter();
    IndexConvereter(const IndexConvereter&) = delete;
    IndexConvereter& operator=(const IndexConvereter&) = delete;

    // ---- queries
    bool HasMainboardMaster() const { return present[proto::kKindMainboardMaster]; }
    bool HasMainboardSlave() const { return present[proto::kKindMainboardSlave]; }
    bool HasVga() const { return present[proto::kKindVga]; }
    bool HasKeyboard() const { return present[proto::kKindKeyboard]; }
    bool HasMouse() const { return present[proto::kKindMouse]; }
    bool HasDram() const { return present[proto::kKindGSkillDram]; }
    bool HasAudio() const { return present[proto::kKindMicrophone]; }
    bool HasDisplay() const { return present[proto::kKindDisplay]; }

    bool IsVgaInGroup() const { return IsInGroup(proto::kKindVga); }
    bool IsKeyboardInGroup() const { return IsInGroup(proto::kKindKeyboard); }
    bool IsMouseInGroup() const { return IsInGroup(proto::kKindMouse); }
    bool IsDramInGroup() const { return IsInGroup(proto::kKindGSkillDram); }
    bool IsAudioInGroup() const { return IsInGroup(proto::kKindMicrophone); }
    bool IsDisplayInGroup() const { return IsInGroup(proto::kKindDisplay); }

    bool HasMasterLeds() const;
    bool HasSlaveLeds() const;
    int GetMasterLedCount() const { return ledCounts[proto::kKindMainboardMaster]; }
    int GetDramLedCount() const { return ledCounts[proto::kKindGSkillDram]; }

    LiroController* GetMainboardMaster() const { return Get(proto::kKindMainboardMaster); }
    LiroController* GetMainboardSlave() const { return Get(proto::kKindMainboardSlave); }
    LiroController* GetVga() const { return Get(proto::kKindVga); }
    LiroController* GetKeyboard() const { return Get(proto::kKindKeyboard); }
    LiroController* GetMouse() const { return Get(proto::kKindMouse); }
    LiroController* GetDram() const { return Get(proto::kKindGSkillDram); }
    LiroController* GetAudio() const { return Get(proto::kKindMicrophone); }
    LiroController* GetDisplay() const { return Get(proto::kKindDisplay); }

    // The controllers that take part in synchronised effects, in kind order:
    // the boards when found, then every other kind present and in the group.
    std::vector<LiroController*> GetAllControllers() const;
    // The controllers that write their own device elements: the boards when
    // found, then every other kind not in the group that has LEDs.
    std::vector<LiroController*> GetUngroupedControllers() const;
    // True when only board controllers take part in synchronised effects.
    bool IsMainboardOnly() const;
    // The master, then the slave when present, when the master is present
    // and only boards take part; otherwise empty.
    std::vector<LiroController*> GetMainboardControllers() const;
    // The master's LED switch; without a master *enabled is 0 and the
    // result false.
    bool GetBiosLedEnabled(uint8_t* enabled) const;

    // ---- changes
    // By device code; false for a code that names no kind that can join.
    bool AddToSyncGroup(int code);
    bool RemoveFromSyncGroup(int code);
    // Each device element's ingroup 1 joins, 0 leaves. Always true.
    bool UpdateSyncGroupFromXml(XmlElem devicelist);
    // Creates the hot-pluggable kinds afresh; true when none changed its
    // presence.
    bool RedetectDevices();
    // The last detection of the graphics cards (the construction or a
    // re-detection) found none while the link they are reached through was
    // down: it has not seen them. The link, null when the factories have
    // none.
    bool VgaMissedForLink() const { return m_vgaMissed; }
    DeviceLink* VgaLink() const { return m_factories.vgaLink; }
    // The LED switch. Both always true.
    bool TurnOffAllLeds();
    bool TurnOnBoardLeds();
    // The modules' LED switch off, as TurnOffAllLeds sets it.
    void TurnOffDramLeds();
    // Every device to the switch state, the boards' and the modules' chips
    // where they hold the other.
    void SetAllEnabled(bool on);

    // ---- numbering, positions and layout
    // The results for indices outside the numbering are -1 and null.
    int ToLocalIndex(int globalIndex) const;
    LiroController* GetControllerOfIndex(int globalIndex) const;
    int ToSyncLocalIndex(int syncIndex) const;
    LiroController* GetControllerOfSyncIndex(int syncIndex) const;
    void GetSyncOffsets(int out[proto::kDeviceKindCount]) const;
    std::vector<LedEntry*> GetLedEntries() const { return ledEntries; }
    // The LED list of a set that may be missing: empty without one.
    static std::vector<LedEntry*> LedEntriesOf(const IndexConvereter* set) {
        return set ? set->GetLedEntries() : std::vector<LedEntry*>{};
    }
    LedLayout* GetLedLayout() const { return layout.get(); }
    void GetLedMaps(std::vector<float>* x, std::vector<float>* y, std::vector<float>* z) const;
    void NumberSyncIndices();
    void BuildLedPositions();
    void BuildLedEntryList();

    // The raw fields, for checks: the LEDs in the global list (in all and
    // of one kind) and a kind's stored in-group flag.
    int GetTotalLedCount() const { return totalLeds; }
    int GetLedCountOfKind(int kind) const;
    bool GetInGroupFlag(int kind) const;

private:
    bool IsInGroup(int kind) const { return present[kind] && inGroup[kind]; }
    LiroController* Get(int kind) const { return present[kind] ? controllers[kind] : nullptr; }
    // The LED count of a recorded controller (the graphics card counted by
    // its cards); 0 when there is none.
    int RecordedLedCount(int kind) const;
    void SumLeds();
    // f on the LED switch of each present board chip, then of the modules.
    template <class F>
    void ForEachLedSwitch(F f);
    bool ChangeToGroup(int code);
    bool ChangeFromGroup(int code);
    // Renumbers and rebuilds the lists after a change of counts.
    void Rebuild();
    // Replaces the kind's controller with the fresh one and keeps the old
    // alive while lists outside the set may still point at it.
    void ReplaceController(int kind, MadeController fresh);

    std::array<bool, proto::kDeviceKindCount> present{};
    std::array<bool, proto::kDeviceKindCount> inGroup{};
    int totalLeds = 0;
    std::array<int, proto::kDeviceKindCount> ledCounts{};
    std::array<LiroController*, proto::kDeviceKindCount> controllers{};
    std::unique_ptr<DeviceSet> deviceSet;
    std::unique_ptr<LedLayout> layout;
    std::vector<LedEntry*> ledEntries;
    std::vector<float> posX;
    std::vector<float> posY;
    std::vector<float> posZ;

    ControllerFactories m_factories;
    bool m_vgaMissed = false;
    // Controllers replaced by re-detection while their LEDs were in the
    // global list; the executers' copies of that list may still point at
    // them, so they live as long as the set.
    std::vector<MadeController> m_retired;
    // Layouts replaced by re-detection, which effects may still hold.
    std::vector<std::unique_ptr<LedLayout>> m_retiredLayouts;
};
