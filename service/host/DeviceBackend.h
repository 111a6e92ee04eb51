// What the host and the bus object ask of the device manager. The service
// plugs in the process's manager (ManagerBackend); tests plug in their own.
#pragma once
#include <string>

namespace host {

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;
    virtual void SetProfile(const std::wstring& deviceId, const std::wstring& request) = 0;
    virtual std::wstring QueryAllDeviceStatus() = 0;
    virtual std::wstring QueryAllDeviceCap() = 0;
    // The manager's first use builds it and detects the devices.
    virtual void RestoreAll() = 0;
    virtual void StopAllAndRedetect() = 0;
};

// The process's KyvLiroDeviceManager.
DeviceBackend& ManagerBackend();

}  // namespace host
