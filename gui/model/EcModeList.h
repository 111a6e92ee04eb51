// The effects a device offers, as the capability document lists them.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

class DeviceMaster;

class EcMode {
public:
    EcMode(std::string key, std::string name, bool flag0 = false, bool flag1 = false, bool flag2 = false,
           bool flag3 = false);

    std::string GetKey() const { return m_key; }
    std::string GetName() const { return m_name; }
    bool GetFlag(int index) const { return index >= 0 && index < 4 && m_flags[index]; }

private:
    std::string m_key;   // the effect id as text, e.g. "1"
    std::string m_name;  // e.g. "Static"
    bool m_flags[4];
};

class EcModeList {
public:
    explicit EcModeList(DeviceMaster* owner);
    EcModeList(const EcModeList&) = delete;
    EcModeList& operator=(const EcModeList&) = delete;

    DeviceMaster* GetOwner() const { return m_owner; }

    // Takes the mode and files it under its key's number and under its
    // name; a later mode with the same key or name takes over the map
    // entry, the earlier one stays owned by the list. A key that does not
    // begin with a decimal number is filed by name only.
    EcMode* Add(std::unique_ptr<EcMode> mode);
    // The mode filed under the key's number ("07" finds "7"); null when
    // none, or when the key does not begin with a decimal number.
    EcMode* FindByKey(const std::string& key) const;
    EcMode* FindByName(const std::string& name) const;
    // The modes in ascending effect id.
    std::map<int, EcMode*> GetModes() const { return m_byKey; }

private:
    DeviceMaster* m_owner;
    std::map<int, EcMode*> m_byKey;
    std::map<std::string, EcMode*> m_byName;
    std::vector<std::unique_ptr<EcMode>> m_owned;  // every mode added, once
};
