/*
 * Keeps the rig's BIOS items in one list, checks writes to them and carries their values across
 * runs. Items come from the rig file through Load and Add, while saved values come through
 * LoadState; either may happen first, because LoadState updates the items present and keeps the
 * saved set for Add to consult later. Lookups and saved entries both use KeyOf, so an item's type
 * and flag bits play no part in its identity. The rig's mutex guards the list, and changes to
 * values or buffers are reported with StateChanged while it is held.
 */
#include "BiosItems.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace sim {
namespace {

// Also forms the keys of the state file, so a change of format would orphan saved values. Item
// 0x13060040 is saved under "0x13000040", its KeyOf value.
std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// For 0x0B080002 the shift gives 0x0B08 and the mask leaves 8, an option list.
uint32_t TypeOf(uint32_t id) { return (id >> 16) & 0xF; }

bool Contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Erasing first keeps a name in the list at most once, so setting it twice and clearing it once
// leaves it off.
void SetIn(std::vector<std::string>& list, const std::string& name, bool on) {
    list.erase(std::remove(list.begin(), list.end(), name), list.end());
    if (on) list.push_back(name);
}

const Rig::SectionRegistrar kSection("bios_items", &BiosItems::Load);

}  // namespace

BiosItems::BiosItems(Rig& rig) : m_rig(rig) {}

// Components live as long as their rig, which forgets its stateful parts
// first.
BiosItems::~BiosItems() = default;

// The lock spans search and creation, so two threads cannot both find nothing and add a set each.
BiosItems& BiosItems::Of(Rig& rig) {
    std::lock_guard<RigMutex> l(rig.Mutex());
    if (BiosItems* items = rig.Find<BiosItems>()) return *items;
    BiosItems& items = rig.Add(std::make_shared<BiosItems>(rig));
    rig.RegisterStateful(&items);
    return items;
}

void BiosItems::Load(Rig& rig, const json& section) {
    BiosItems& items = Of(rig);
    if (section.contains("board")) items.SetBoard(section["board"].get<std::string>());
    for (const json& j : section.value("items", json::array())) {
        BiosItemSpec s;
        s.id = static_cast<uint32_t>(JsonNumber(j.at("id")));
        s.name = j.value("name", std::string());
        if (j.contains("value")) s.value = static_cast<uint32_t>(JsonNumber(j["value"]));
        if (j.contains("default")) s.descriptorValue = static_cast<uint32_t>(JsonNumber(j["default"]));
        if (j.contains("base")) s.baseWord = static_cast<uint32_t>(JsonNumber(j["base"]));
        if (j.contains("step")) s.stepWord = static_cast<uint32_t>(JsonNumber(j["step"]));
        if (j.contains("count")) s.indexCount = static_cast<uint32_t>(JsonNumber(j["count"]));
        if (j.contains("extras")) s.extras = j["extras"].get<std::vector<std::string>>();
        if (j.contains("options")) s.options = j["options"].get<std::vector<std::string>>();
        s.readOnly = j.value("read_only", false);
        // Add would silently replace the earlier item, so duplicates are caught here. Since Get
        // ignores type and flags, 0x13060040 and 0x13080040 count as the same item.
        if (items.Get(s.id)) throw std::runtime_error("BIOS item " + Hex(s.id) + " given twice");
        items.Add(s);
    }
}

// Uses Find rather than Of, so that asking does not create an item set. The alternate id counts
// only when the first is absent: a first switch at 0 wins over an alternate at 1, and a value of 2
// reads as off.
bool BiosItems::LedSwitchOn(Rig& rig) {
    BiosItems* items = rig.Find<BiosItems>();
    if (!items) return true;
    std::optional<uint32_t> v = items->Value(kLedSwitchId);
    if (!v) v = items->Value(kLedSwitchAltId);
    return !v || *v == 1;
}

// The caller must hold the rig's mutex, and the pointer is good only until m_items next grows or
// loses an item.
BiosItemState* BiosItems::FindLocked(uint32_t id) {
    for (auto& item : m_items)
        if (KeyOf(item.spec.id) == KeyOf(id)) return &item;
    return nullptr;
}

// Casting const away lets both overloads share one search; nothing is modified, and the result is
// const again.
const BiosItemState* BiosItems::FindLocked(uint32_t id) const {
    return const_cast<BiosItems*>(this)->FindLocked(id);
}

void BiosItems::Add(const BiosItemSpec& spec) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    BiosItemState state;
    state.spec = spec;
    // A saved value outlives the process, as the BIOS keeps its settings.
    if (m_pendingState.is_object() && m_pendingState.contains(Hex(KeyOf(spec.id)))) {
        // Saved fields override the spec's starting value, and missing ones fall back to it or to
        // zero. A field of the wrong type throws, and the handler then drops whatever was already
        // taken, so the item starts purely from its spec.
        try {
            const json& s = m_pendingState[Hex(KeyOf(spec.id))];
            state.spec.value = s.value("value", spec.value);
            state.lastFlags = s.value("flags", 0u);
            state.writes = s.value("writes", 0u);
            state.buffer = s.value("buffer", std::vector<uint8_t>());
        } catch (const json::exception&) {
            state = BiosItemState();
            state.spec = spec;
        }
    }
    // Replacing in place keeps the item's position, and with it the order that GroupIds reports.
    if (BiosItemState* old = FindLocked(spec.id))
        *old = std::move(state);
    else
        m_items.push_back(std::move(state));
}

bool BiosItems::Remove(uint32_t id) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    auto it = std::find_if(m_items.begin(), m_items.end(),
                           [&](const BiosItemState& s) { return KeyOf(s.spec.id) == KeyOf(id); });
    if (it == m_items.end()) return false;
    m_items.erase(it);
    return true;
}

std::optional<BiosItemState> BiosItems::Get(uint32_t id) const {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    if (const BiosItemState* s = FindLocked(id)) return *s;
    return std::nullopt;
}

std::optional<uint32_t> BiosItems::Value(uint32_t id) const {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    if (const BiosItemState* s = FindLocked(id)) return s->spec.value;
    return std::nullopt;
}

// Works on read-only items too and leaves the write count and last flags alone, so those reflect
// only writes made through Write and WriteBuffer.
bool BiosItems::SetValue(uint32_t id, uint32_t value) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    BiosItemState* s = FindLocked(id);
    if (!s) return false;
    s->spec.value = value;
    m_rig.StateChanged(*this);
    return true;
}

// Gives the ids as they were added, type and flags included, not their keys. For group 0x13 the id
// 0x13060040 matches, as its top byte is 0x13.
std::vector<uint32_t> BiosItems::GroupIds(uint32_t group) const {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    std::vector<uint32_t> ids;
    for (const auto& s : m_items)
        if (s.spec.id >> 24 == group) ids.push_back(s.spec.id);
    return ids;
}

bool BiosItems::HasGroup(uint32_t group) const { return !GroupIds(group).empty(); }

// A refused write changes nothing, not even the write count. The type is taken from the stored id,
// because the caller's id may differ from it in the bits that the lookup ignores.
bool BiosItems::Write(uint32_t id, uint32_t value, uint32_t flags) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    BiosItemState* s = FindLocked(id);
    if (!s || s->spec.readOnly) return false;
    if (TypeOf(s->spec.id) == 7 && value > 1) return false;
    // With two options the values 0 and 1 pass and 2 is refused; a list without options refuses
    // every value. Numeric items get no range check.
    if (TypeOf(s->spec.id) == 8 && value >= s->spec.options.size()) return false;
    s->spec.value = value;
    s->lastFlags = flags;
    ++s->writes;
    m_rig.StateChanged(*this);
    return true;
}

// Stores the bytes beside the item's value, which stays as it was, as do the last flags. The write
// count is shared with Write.
bool BiosItems::WriteBuffer(uint32_t id, const std::vector<uint8_t>& bytes) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    BiosItemState* s = FindLocked(id);
    if (!s || s->spec.readOnly) return false;
    s->buffer = bytes;
    ++s->writes;
    m_rig.StateChanged(*this);
    return true;
}

void BiosItems::HideMethod(const std::string& name, bool hidden) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    SetIn(m_hidden, name, hidden);
}

void BiosItems::FailMethod(const std::string& name, bool failing) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    SetIn(m_failing, name, failing);
}

bool BiosItems::IsHidden(const std::string& name) const {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    return Contains(m_hidden, name);
}

bool BiosItems::IsFailing(const std::string& name) const {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    return Contains(m_failing, name);
}

void BiosItems::Record(AcpiMethodCall call) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    m_log.push_back(std::move(call));
}

// Swapping empties the log under the lock, so each recorded call is handed out once and the next
// call starts from an empty log.
std::vector<AcpiMethodCall> BiosItems::TakeLog() {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    std::vector<AcpiMethodCall> log;
    log.swap(m_log);
    return log;
}

json BiosItems::SaveState() const {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    // Keep what was saved for items this rig does not carry.
    json items = m_pendingState.is_object() ? m_pendingState : json::object();
    for (const auto& s : m_items) {
        json j = {{"name", s.spec.name}, {"value", s.spec.value}, {"flags", s.lastFlags}, {"writes", s.writes}};
        if (!s.buffer.empty()) j["buffer"] = s.buffer;
        // The whole entry is replaced, so a buffer saved earlier does not linger once the item's
        // buffer is empty.
        items[Hex(KeyOf(s.spec.id))] = j;
    }
    return {{"board", m_board}, {"items", items}};
}

void BiosItems::LoadState(const json& state) {
    std::lock_guard<RigMutex> l(m_rig.Mutex());
    // State without an "items" object is ignored, and the current values stay.
    if (!state.is_object() || !state.contains("items") || !state["items"].is_object()) return;
    try {
        m_pendingState = state["items"];
        for (auto& s : m_items) {
            auto key = Hex(KeyOf(s.spec.id));
            // Without this check, operator[] would insert a null entry for the missing key, and
            // SaveState would carry it along.
            if (!m_pendingState.contains(key)) continue;
            const json& j = m_pendingState[key];
            s.spec.value = j.value("value", s.spec.value);
            s.lastFlags = j.value("flags", 0u);
            s.writes = j.value("writes", 0u);
            s.buffer = j.value("buffer", std::vector<uint8_t>());
        }
    } catch (const json::exception&) {
        m_pendingState = nullptr;  // a damaged state file counts as none
    }
}

}  // namespace sim
