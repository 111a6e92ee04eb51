/*
 * Stores the device tree behind the model: a device owns its child devices, LEDs and settings
 * through unique_ptr, and the lookups hand out plain pointers to them. Vectors keep insertion
 * order and ownership, while the maps beside them only point into the same objects, so the add
 * methods must fill both. LED thumbs have a current and a saved position, which the device commits
 * or reverts for all its LEDs together.
 */
#include "DeviceMaster.h"

ModelNode::ModelNode(std::string key, std::string name) : m_key(std::move(key)), m_name(std::move(name)) {}
ModelNode::~ModelNode() = default;

// --- DeviceLed -----------------------------------------------------------------

DeviceLed::DeviceLed(std::string key, std::string name) : ModelNode(std::move(key), std::move(name)) {}
DeviceLed::~DeviceLed() = default;

ModeSetting* DeviceLed::GetSetting(int stateIndex) const {
    // The index is checked before it reaches the two-element array, so a state other than 0 or 1
    // reads as null.
    return (stateIndex == 0 || stateIndex == 1) ? m_settings[stateIndex].get() : nullptr;
}

ModeSetting* DeviceLed::GetLoadedSetting(int stateIndex) const {
    return (stateIndex == 0 || stateIndex == 1) ? m_loadedSettings[stateIndex].get() : nullptr;
}

void DeviceLed::SetSetting(std::unique_ptr<ModeSetting> setting, int stateIndex) {
    // With any other index the setting is not kept: the by-value parameter still owns it and
    // deletes it on return.
    if (stateIndex == 0 || stateIndex == 1) m_settings[stateIndex] = std::move(setting);
}

void DeviceLed::SetLoadedSetting(std::unique_ptr<ModeSetting> setting, int stateIndex) {
    if (stateIndex == 0 || stateIndex == 1) m_loadedSettings[stateIndex] = std::move(setting);
}

void DeviceLed::ClearSettings() {
    for (auto& s : m_settings) s.reset();
    for (auto& s : m_loadedSettings) s.reset();
}

void DeviceLed::GetThumbPos(int32_t* x, int32_t* y) const {
    *x = m_thumbX;
    *y = m_thumbY;
}

void DeviceLed::SetThumbPos(int32_t x, int32_t y) {
    m_thumbX = x;
    m_thumbY = y;
    // (-1, -1) marks the saved position as unset, so only the first placement is saved. After (10,
    // 20) and then (30, 40) the current position is (30, 40) and the saved one stays (10, 20).
    if (m_savedThumbX == -1 && m_savedThumbY == -1) {
        m_savedThumbX = x;
        m_savedThumbY = y;
    }
}

void DeviceLed::GetSavedThumbPos(int32_t* x, int32_t* y) const {
    *x = m_savedThumbX;
    *y = m_savedThumbY;
}

void DeviceLed::ResetSavedThumbPos() {
    m_savedThumbX = -1;
    m_savedThumbY = -1;
}

void DeviceLed::RestoreThumbPos() {
    m_thumbX = m_savedThumbX;
    m_thumbY = m_savedThumbY;
}

// --- DeviceMaster --------------------------------------------------------------

DeviceMaster::DeviceMaster(std::string key, std::string name) : ModelNode(std::move(key), std::move(name)) {}
DeviceMaster::~DeviceMaster() = default;

std::vector<DeviceMaster*> DeviceMaster::GetChildren() const {
    std::vector<DeviceMaster*> out;
    out.reserve(m_children.size());
    for (const auto& c : m_children) out.push_back(c.get());
    return out;
}

DeviceMaster* DeviceMaster::AddChild(std::unique_ptr<DeviceMaster> child) {
    if (!child) return nullptr;
    // Taken before the move, which leaves child null. The pointer stays valid when the vector
    // grows, because only the unique_ptrs move.
    DeviceMaster* raw = child.get();
    m_children.push_back(std::move(child));
    m_childrenByKey[raw->GetKey()] = raw;
    return raw;
}

DeviceMaster* DeviceMaster::FindChild(const std::string& key) const {
    auto it = m_childrenByKey.find(key);
    return it == m_childrenByKey.end() ? nullptr : it->second;
}

std::vector<DeviceLed*> DeviceMaster::GetLeds() const {
    std::vector<DeviceLed*> out;
    out.reserve(m_leds.size());
    for (const auto& l : m_leds) out.push_back(l.get());
    return out;
}

DeviceLed* DeviceMaster::AddLed(std::unique_ptr<DeviceLed> led) {
    if (!led) return nullptr;
    DeviceLed* raw = led.get();
    m_leds.push_back(std::move(led));
    // LEDs are indexed by name, not key; of two with the same name, FindLedByName returns the
    // later one.
    m_ledsByName[raw->GetName()] = raw;
    return raw;
}

DeviceLed* DeviceMaster::FindLed(const std::string& key) const {
    for (const auto& l : m_leds) {
        if (l->GetKey() == key) return l.get();
    }
    return nullptr;
}

DeviceLed* DeviceMaster::FindLedByName(const std::string& name) const {
    auto it = m_ledsByName.find(name);
    return it == m_ledsByName.end() ? nullptr : it->second;
}

void DeviceMaster::ClearSettings() {
    // Clears the device's own settings only; those of its LEDs and children stay.
    m_setting.reset();
    m_loadedSetting.reset();
}

void DeviceMaster::CommitLedThumbs() {
    for (const auto& l : m_leds) {
        int32_t x = 0, y = 0;
        l->GetThumbPos(&x, &y);
        // The reset must come between reading and setting: SetThumbPos overwrites the saved
        // position only while it is unset. With current (30, 40) and saved (10, 20), both end as
        // (30, 40).
        l->ResetSavedThumbPos();
        l->SetThumbPos(x, y);
    }
}

void DeviceMaster::RevertLedThumbs() {
    for (const auto& l : m_leds) l->RestoreThumbPos();
}

void DeviceMaster::GetHeaderLeds(std::map<std::string, std::string>* headers) const {
    for (const auto& l : m_leds) {
        if (l->GetType() == "1") (*headers)[l->GetKey()] = l->GetName();
    }
}

int DeviceMaster::HasHeaderLeds() const {
    std::map<std::string, std::string> headers;
    GetHeaderLeds(&headers);
    return headers.empty() ? 0 : 1;
}
