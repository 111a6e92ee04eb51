// BIOS setup items of the rig, as the board's automation object serves
// them: switches, option lists, numeric settings and sensor readings. An
// item id holds the group (bits 24..31), flags (20..23), type (16..19: 7
// Boolean, 8 option list, 13 composite, others numeric) and the index in
// the group (bits 0..15). Items are found by group and index.
//
// Rig file section "bios_items":
//   {
//     "board": "LIRO DEMO BOARD",      // what the board-information call gives
//     "items": [
//       { "id": "0x13060040", "name": "LED Lighting", "value": 1,
//         "base": "0x0", "step": "0x1", "count": 2 },
//       { "id": "0x06030001", "name": "CPU Temperature", "value": 452,
//         "read_only": true, "base": "0x0", "step": "0x1", "count": 1500 },
//       { "id": "0x0B080002", "name": "Boot Mode", "value": 0,
//         "options": ["UEFI", "Legacy"] },
//       { "id": "0x0B060003", "name": "Fan Step", "extras": ["Auto"] }
//     ]
//   }
// "default" is the descriptor value (default: the starting value); "base"
// and "step" are the numeric descriptor words. The values, the flags of the
// last write and any buffer written to an item persist in the state file
// "bios_items".
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Rig.h"

namespace sim {

struct BiosItemSpec {
    uint32_t id = 0;
    std::string name;
    uint32_t value = 0;
    std::optional<uint32_t> descriptorValue;
    uint32_t baseWord = 0;
    uint32_t stepWord = 1;
    uint32_t indexCount = 0;
    std::vector<std::string> extras;   // numeric items: texts before the numbers
    std::vector<std::string> options;  // option lists
    bool readOnly = false;             // sensors refuse writes
};

struct BiosItemState {
    BiosItemSpec spec;
    uint32_t lastFlags = 0;
    uint32_t writes = 0;
    std::vector<uint8_t> buffer;  // what the last buffer write left
};

// One method call that reached the automation object: the method's name and
// each argument's kind ("ui4", "ui4&", "i1[]&") and value as it arrived (the
// referenced value for references, the first byte for arrays).
struct AcpiMethodCall {
    std::string method;
    std::vector<std::string> kinds;
    std::vector<uint32_t> values;
};

class BiosItems final : public RigComponent, public Stateful {
public:
    static constexpr uint32_t kLedSwitchId = 0x13060040;
    static constexpr uint32_t kLedSwitchAltId = 0x13060042;

    explicit BiosItems(Rig& rig);
    ~BiosItems() override;

    // The rig's items, created on first use.
    static BiosItems& Of(Rig& rig);
    static void Load(Rig& rig, const json& section);
    // The board's LED switch: true while the first switch item present is
    // 1, or when there is none.
    static bool LedSwitchOn(Rig& rig);

    static uint32_t KeyOf(uint32_t id) { return id & 0xFF00FFFFu; }

    // Adds an item, or replaces the one with the same group and index.
    void Add(const BiosItemSpec& spec);
    bool Remove(uint32_t id);
    // A copy of the item's state; none when absent.
    std::optional<BiosItemState> Get(uint32_t id) const;
    std::optional<uint32_t> Value(uint32_t id) const;
    // Changes a value from outside (a sensor moving, a person in setup); no
    // checks, saved.
    bool SetValue(uint32_t id, uint32_t value);
    // The ids of a group, in the order the items were added.
    std::vector<uint32_t> GroupIds(uint32_t group) const;
    bool HasGroup(uint32_t group) const;

    // A write through the automation object: refused for an absent or
    // read-only item, and for a Boolean other than 0 or 1. Saved.
    bool Write(uint32_t id, uint32_t value, uint32_t flags);
    bool WriteBuffer(uint32_t id, const std::vector<uint8_t>& bytes);

    const std::string& Board() const { return m_board; }
    void SetBoard(const std::string& board) { m_board = board; }

    // Faults: a hidden method is unknown to the object, a failing one
    // answers with an error.
    void HideMethod(const std::string& name, bool hidden = true);
    void FailMethod(const std::string& name, bool failing = true);
    bool IsHidden(const std::string& name) const;
    bool IsFailing(const std::string& name) const;
    // A server that reports more result bytes than it returns.
    void OverstateSize(uint32_t extra) { m_overstate = extra; }
    uint32_t SizeOverstatement() const { return m_overstate; }

    void Record(AcpiMethodCall call);
    std::vector<AcpiMethodCall> TakeLog();
    // Objects made so far, and the ones still alive.
    void ObjectMade() { ++m_made; ++m_alive; }
    void ObjectReleased() { --m_alive; }
    int ObjectsMade() const { return m_made; }
    int ObjectsAlive() const { return m_alive; }

    std::string StateKey() const override { return "bios_items"; }
    json SaveState() const override;
    void LoadState(const json& state) override;

private:
    BiosItemState* FindLocked(uint32_t id);
    const BiosItemState* FindLocked(uint32_t id) const;

    Rig& m_rig;
    std::string m_board = "LIRO RIG BOARD";
    std::vector<BiosItemState> m_items;
    json m_pendingState;  // saved values of items not added yet
    std::vector<std::string> m_hidden;
    std::vector<std::string> m_failing;
    std::vector<AcpiMethodCall> m_log;
    uint32_t m_overstate = 0;
    int m_made = 0;
    int m_alive = 0;
};

}  // namespace sim
