// A device model on documents that a test writes, for the device strips'
// tests: the client answers the capability and status queries with the
// texts set and keeps every request sent.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DeviceAggregator.h"
#include "ModelText.h"
#include "ServiceMediatorClient.h"

namespace striptest {

class DocumentClient : public ServiceMediatorClient {
public:
    void SetProfile(const std::wstring& deviceId, const std::wstring& xml) override {
        sent.push_back({deviceId, xml});
        if (onRequest) onRequest(xml);
    }
    void QueryAllDeviceCap(std::wstring& out) override { out = liro_model::WidenBytes(capability); }
    void QueryAllDeviceStatus(std::wstring& out) override { out = liro_model::WidenBytes(status); }
    void GetProfile(const std::wstring&, std::wstring&) override {}

    std::string capability;
    std::string status = "<root><header>BRENLO_LIRO</header><funcid>0</funcid></root>";
    std::vector<std::pair<std::wstring, std::wstring>> sent;
    std::function<void(const std::wstring&)> onRequest;
};

inline std::string Led(int key, int location, const std::string& name) {
    return "<led key=\"" + std::to_string(key) + "\"><location>" + std::to_string(location) +
           "</location><locationname>" + name + "</locationname><type>0</type></led>";
}

inline std::string Device(const std::string& key, const std::string& leds) {
    return "<device key=\"" + key + "\"><ledlist><ledcount>0</ledcount>" + leds +
           "</ledlist><ecmodelist><mode key=\"1\"><name>Static</name></mode></ecmodelist></device>";
}

// The capability reply of a board (always in the group, first), the
// devices named in `synced` in the group with one LED each, the members
// named in `unsynced` lit on their own, and `others` as further top-level
// devices of their own.
inline std::string Capability(const std::vector<std::string>& synced, const std::vector<std::string>& unsynced = {},
                              const std::vector<std::string>& others = {}) {
    std::string groupLeds = Led(0, 0, "AURA");
    int key = 1;
    for (const std::string& name : synced) groupLeds += Led(key++, 1001, name);
    std::string out = "<root><header>BRENLO_LIRO</header><funcid>2</funcid>" + Device("Group", groupLeds) +
                      Device("Mainboard", Led(0, 0, "AURA"));
    for (const std::string& name : unsynced) out += Device(name, Led(0, 1002, name));
    for (const std::string& name : others) out += Device(name, Led(0, 1003, name));
    return out + "</root>";
}

}  // namespace striptest
