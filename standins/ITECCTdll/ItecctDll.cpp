// The microphone's bridge library on the rig: three exports over the rig's
// microphone bridge (sim/models/MicrophoneBridge.h). Without a rig, or on a
// rig without the bridge, nothing connects.
#include <cstdint>

#include "Rig.h"
#include "models/MicrophoneBridge.h"
#include "module/Module.h"

namespace {

sim::MicrophoneBridge* Bridge(std::shared_ptr<sim::Rig>& rig) {
    rig = sim::Rig::Current();
    return rig ? sim::MicrophoneBridge::Find(*rig) : nullptr;
}

}  // namespace

#define ITE_EXPORT extern "C" __attribute__((visibility("default")))

ITE_EXPORT bool __stdcall ConnectDevice(int bridgeId, int timeoutMs) {
    sim::RigCall call;
    std::shared_ptr<sim::Rig> rig;
    sim::MicrophoneBridge* b = Bridge(rig);
    return b && b->Connect(bridgeId, timeoutMs);
}

ITE_EXPORT bool __stdcall TestInterruptINOUT(int report, unsigned char* buffer, int length) {
    sim::RigCall call;
    std::shared_ptr<sim::Rig> rig;
    sim::MicrophoneBridge* b = Bridge(rig);
    return b && b->Command(report, buffer, length);
}

ITE_EXPORT bool __stdcall DisconnectDevice() {
    sim::RigCall call;
    std::shared_ptr<sim::Rig> rig;
    sim::MicrophoneBridge* b = Bridge(rig);
    return b && b->Disconnect();
}
