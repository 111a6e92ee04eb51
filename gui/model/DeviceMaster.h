// The desktop program's picture of the devices the service reports:
// devices and their LEDs. The device aggregator builds and owns them; the
// pages hold plain pointers, valid until the next capability reload.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EcModeList.h"
#include "ModeSetting.h"

class ModelNode {
public:
    ModelNode(std::string key, std::string name);
    virtual ~ModelNode();
    ModelNode(const ModelNode&) = delete;
    ModelNode& operator=(const ModelNode&) = delete;

    std::string GetKey() const { return m_key; }
    std::string GetName() const { return m_name; }

protected:
    std::string m_key;   // device key, or the LED's number as text
    std::string m_name;  // display name
};

class DeviceLed : public ModelNode {
public:
    DeviceLed(std::string key, std::string name);
    ~DeviceLed() override;

    std::string GetLocation() const { return m_location; }
    void SetLocation(const std::string& location) { m_location = location; }
    std::string GetType() const { return m_type; }
    void SetType(const std::string& type) { m_type = type; }

    // State index 0 or 1; null, or nothing stored, for any other index.
    // Storing a setting deletes the one stored before.
    ModeSetting* GetSetting(int stateIndex) const;
    ModeSetting* GetLoadedSetting(int stateIndex) const;
    void SetSetting(std::unique_ptr<ModeSetting> setting, int stateIndex);
    void SetLoadedSetting(std::unique_ptr<ModeSetting> setting, int stateIndex);
    void ClearSettings();

    void GetThumbPos(int32_t* x, int32_t* y) const;
    // Also sets the saved position while that is (-1, -1).
    void SetThumbPos(int32_t x, int32_t y);
    void GetSavedThumbPos(int32_t* x, int32_t* y) const;
    void ResetSavedThumbPos();
    void RestoreThumbPos();

private:
    std::string m_location = "-1";
    std::string m_type = std::string(1, '\xFF');  // not "1": no RGB header
    std::array<std::unique_ptr<ModeSetting>, 2> m_settings;
    std::array<std::unique_ptr<ModeSetting>, 2> m_loadedSettings;
    int32_t m_thumbX = -1, m_thumbY = -1;
    int32_t m_savedThumbX = -1, m_savedThumbY = -1;
};

class DeviceMaster : public ModelNode {
public:
    DeviceMaster(std::string key, std::string name);
    ~DeviceMaster() override;

    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    int32_t GetInGroup() const { return m_inGroup; }
    void SetInGroup(int32_t inGroup) { m_inGroup = inGroup; }
    int32_t IsGroupLocked() const { return m_groupLocked; }
    void SetGroupLocked(int32_t locked) { m_groupLocked = locked; }

    std::vector<DeviceMaster*> GetChildren() const;
    // Takes the child; a later child with the same key takes over the map
    // entry, the vector keeps both.
    DeviceMaster* AddChild(std::unique_ptr<DeviceMaster> child);
    DeviceMaster* FindChild(const std::string& key) const;

    std::vector<DeviceLed*> GetLeds() const;
    DeviceLed* AddLed(std::unique_ptr<DeviceLed> led);
    // The first LED whose key equals the key; null when none.
    DeviceLed* FindLed(const std::string& key) const;
    DeviceLed* FindLedByName(const std::string& name) const;

    EcModeList* GetModeList() const { return m_modeList.get(); }
    void SetModeList(std::unique_ptr<EcModeList> list) { m_modeList = std::move(list); }

    ModeSetting* GetSetting() const { return m_setting.get(); }
    void SetSetting(std::unique_ptr<ModeSetting> setting) { m_setting = std::move(setting); }
    ModeSetting* GetLoadedSetting() const { return m_loadedSetting.get(); }
    void SetLoadedSetting(std::unique_ptr<ModeSetting> setting) { m_loadedSetting = std::move(setting); }
    void ClearSettings();

    void CommitLedThumbs();
    void RevertLedThumbs();
    // Adds every LED whose type is exactly "1" (an RGB header), key to
    // name; an existing entry's name is overwritten.
    void GetHeaderLeds(std::map<std::string, std::string>* headers) const;
    int HasHeaderLeds() const;

private:
    bool m_enabled = false;
    int32_t m_inGroup = 1;
    int32_t m_groupLocked = 0;
    std::vector<std::unique_ptr<DeviceMaster>> m_children;
    std::map<std::string, DeviceMaster*> m_childrenByKey;
    std::vector<std::unique_ptr<DeviceLed>> m_leds;
    std::map<std::string, DeviceLed*> m_ledsByName;
    std::unique_ptr<EcModeList> m_modeList;
    std::unique_ptr<ModeSetting> m_setting;
    std::unique_ptr<ModeSetting> m_loadedSetting;
};
