#include <atomic>
#include <mutex>

#include "DeviceBackend.h"
#include "KyvLiroDeviceManager.h"
#include "LastProfileFile.h"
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
        if (auto* m = Restored()) m->SetProfile(deviceId, request);
    }
    // The queries answer the last committed state, without waiting for a
    // request at work. Only a stored profile gone from under the service
    // (removed by hand) sends the status query the manager's own way,
    // which stores the default profile again.
    std::wstring QueryAllDeviceStatus() override {
        std::wstring reply;
        auto* m = Restored();
        if (!m) return reply;
        XmlDoc stored;
        if (LastProfileFile::Instance()->Load(stored) && m->CommittedStatus(reply)) return reply;
        m->QueryAllDeviceStatus(reply);
        return reply;
    }
    std::wstring QueryAllDeviceCap() override {
        std::wstring reply;
        auto* m = Restored();
        if (m && !m->CommittedCapability(reply)) m->QueryAllDeviceCap(reply);
        return reply;
    }
    // The first call is the start-up thread's, which finds the start-up
    // restore done; the later ones (after a resume) restore.
    void RestoreAll() override {
        auto* m = Restored();
        if (m && !m_startupCallPending.exchange(false)) m->RestoreAll();
    }
    void StopAllAndRedetect() override {
        if (auto* m = Restored()) m->StopAllAndRedetect();
    }

private:
    // The manager once the start-up restore has run. A request that comes
    // before the start-up thread (the call that started the service, as a
    // rule) runs it and waits for it, so that it is answered from the
    // restored devices and not from those of a bare detection.
    KyvLiroDeviceManager* Restored() {
        KyvLiroDeviceManager* m = KyvLiroDeviceManager::Instance();
        if (m) std::call_once(m_startupRestore, [m] { m->RestoreAll(); });
        return m;
    }

    std::once_flag m_startupRestore;
    std::atomic<bool> m_startupCallPending{true};
};

}  // namespace

DeviceBackend& ManagerBackend() {
    static Manager manager;
    return manager;
}

}  // namespace host
