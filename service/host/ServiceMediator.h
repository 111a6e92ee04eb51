// The service's one object: every request forwards to the device manager
// and turns the result into a string. It keeps no state of its own beyond
// where its event goes.
#pragma once
#include <functional>
#include <string>

#include "DeviceBackend.h"

namespace host {

class CServiceMediator {
public:
    using CapabilityChangeSink = std::function<void(const std::wstring& profile)>;

    explicit CServiceMediator(DeviceBackend& backend) : m_backend(backend) {}

    // Where OnCapabilityChange goes; set before requests arrive.
    void SetCapabilityChangeSink(CapabilityChangeSink sink) { m_sink = std::move(sink); }

    // Applies the request, then fires OnCapabilityChange with the request
    // text unchanged when its funcid is 5, 7 or 8.
    void SetProfile(const std::wstring& deviceId, const std::wstring& value);
    // No document: always the empty string.
    std::wstring GetProfile(const std::wstring& deviceId);
    std::wstring get_QueryAllDeviceStatus();
    std::wstring get_QueryAllDeviceCap();

    // The funcid of a request document; false without a root, a funcid
    // element or its integer text.
    static bool ReadFuncId(const std::wstring& request, int* funcId);

private:
    DeviceBackend& m_backend;
    CapabilityChangeSink m_sink;
};

}  // namespace host
