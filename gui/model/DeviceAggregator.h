// The desktop program's device model: the service's capability document
// becomes the devices, LEDs and offered effects, its status document their
// settings. Each reload is announced by a signal.
#pragma once
#include <QObject>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DeviceMaster.h"

class ServiceMediatorClient;

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

class DeviceAggregator : public QObject {
    Q_OBJECT
public:
    // The process-wide model, created on first use and never destroyed.
    static DeviceAggregator* instance();

    // A model that talks to the service through the given client (the
    // process-wide one when null).
    explicit DeviceAggregator(ServiceMediatorClient* client = nullptr, QObject* parent = nullptr);
    ~DeviceAggregator() override;

    // Rebuilds the whole model from the capability document. An answer that
    // is empty or does not parse changes nothing and emits nothing.
    void LoadCapability();
    // Refills the settings from the status document, under the same rule.
    void LoadStatus();

    DeviceMaster* GetGroupDevice() const { return m_group.get(); }
    std::vector<DeviceMaster*> GetDevices() const;
    std::map<std::string, DeviceMaster*> GetDeviceMap() const { return m_devicesByKey; }
    bool IsGroupEnabled() const;
    int CountDevicesInGroup() const;
    bool IsMainboardHeaderOnly() const;

    // The command-line options capXml and statusXml: the parsed documents
    // are saved into the program folder as CapabilityModel.xml and
    // Status.xml.
    static void SetDumpCapabilityXml(bool dump);
    static void SetDumpStatusXml(bool dump);

    // The device-alignment request (funcid 7) for device key to in-group
    // value (1 follows the synchronized effect, 0 lit on its own), keys in
    // ascending order, printed compact.
    static std::string BuildAlignmentChangeXml(const std::map<std::string, int>& alignment);
    // Sends the alignment request for the devices of the map, then reloads
    // the capability and the status. An empty map sends and reloads nothing.
    void OnDeviceAlignmentChanged(const std::map<std::string, int>& alignment);

signals:
    void CapabilityModelChanged();
    void StatusModelChanged();

private:
    // Fetches and parses one document; false when there is nothing to use.
    bool FetchDocument(bool capability, tinyxml2::XMLDocument* document);
    void ReadLedList(DeviceMaster* device, const tinyxml2::XMLElement* deviceElement, bool isGroup);
    void ReadModeList(DeviceMaster* device, const tinyxml2::XMLElement* deviceElement);
    void ReadScenes(const std::string& deviceKey, const tinyxml2::XMLElement* deviceElement);
    void ReadGroupSetting(const tinyxml2::XMLElement* modeElement, const std::string& modeKey);
    void ReadLedSettings(const std::string& deviceKey, int stateIndex, const tinyxml2::XMLElement* modeElement,
                         const std::string& modeKey);
    void ClearModel();

    ServiceMediatorClient* m_client;
    std::unique_ptr<DeviceMaster> m_group;
    std::vector<std::unique_ptr<DeviceMaster>> m_devices;
    std::map<std::string, DeviceMaster*> m_devicesByKey;
    // Per capability reload: which once-only children the group has got.
    bool m_mainboardChildAdded = false;
    std::map<std::string, bool> m_onceChildAdded;
};
