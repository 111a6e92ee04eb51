#include "DeviceBackend.h"
#include "KyvLiroDeviceManager.h"
#include "QeIo.h"
#include "DefaultFactories.h"

namespace host {
namespace {

class Manager final : public DeviceBackend {
public:
    // The controllers of this build, and the port and SMBus I/O library
    // that their detection reads through, before the manager's first pass.
    Manager() {
        InstallDefaultControllerFactories();
        vx::LoadQeIO();
    }
    void SetProfile(const std::wstring& deviceId, const std::wstring& request) override {
        if (auto* m = KyvLiroDeviceManager::Instance()) m->SetProfile(deviceId, request);
    }
    std::wstring QueryAllDeviceStatus() override {
        std::wstring reply;
        if (auto* m = KyvLiroDeviceManager::Instance()) m->QueryAllDeviceStatus(reply);
        return reply;
    }
    std::wstring QueryAllDeviceCap() override {
        std::wstring reply;
        if (auto* m = KyvLiroDeviceManager::Instance()) m->QueryAllDeviceCap(reply);
        return reply;
    }
    void RestoreAll() override {
        if (auto* m = KyvLiroDeviceManager::Instance()) m->RestoreAll();
    }
    void StopAllAndRedetect() override {
        if (auto* m = KyvLiroDeviceManager::Instance()) m->StopAllAndRedetect();
    }
};

}  // namespace

DeviceBackend& ManagerBackend() {
    static Manager manager;
    return manager;
}

}  // namespace host
