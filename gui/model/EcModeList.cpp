/*
 * Keeps a device's effects in one owning vector with two indexes over it, one by numeric id and
 * one by name.
 */
#include "EcModeList.h"

#include "ModelText.h"

EcMode::EcMode(std::string key, std::string name, bool flag0, bool flag1, bool flag2, bool flag3)
    : m_key(std::move(key)), m_name(std::move(name)), m_flags{flag0, flag1, flag2, flag3} {}

EcModeList::EcModeList(DeviceMaster* owner) : m_owner(owner) {}

EcMode* EcModeList::Add(std::unique_ptr<EcMode> mode) {
    if (!mode) return nullptr;
    EcMode* raw = mode.get();
    m_owned.push_back(std::move(mode));
    int32_t id = 0;
    // Parsing makes "7" and "07" share one entry and sorts 10 after 9, which text keys would not.
    // FindByKey must parse the same way to find what was filed here.
    if (liro_model::ParseDecimalInt(raw->GetKey(), &id)) m_byKey[id] = raw;
    m_byName[raw->GetName()] = raw;
    return raw;
}

EcMode* EcModeList::FindByKey(const std::string& key) const {
    int32_t id = 0;
    if (!liro_model::ParseDecimalInt(key, &id)) return nullptr;
    auto it = m_byKey.find(id);
    return it == m_byKey.end() ? nullptr : it->second;
}

EcMode* EcModeList::FindByName(const std::string& name) const {
    auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second;
}
