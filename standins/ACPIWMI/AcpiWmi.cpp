// The board's WMI library on the rig: a session on the rig's WMI device
// interface (sim/models/AcpiWmi.h) and the status of one device. Without a
// rig, or on a rig without that interface, nothing opens.
#include <cstdint>

#include "Rig.h"
#include "models/AcpiWmi.h"
#include "module/Module.h"

#define ACPIWMI_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

sim::AcpiWmi* Interface() {
    auto rig = sim::Rig::Current();
    return rig ? sim::AcpiWmi::Find(*rig) : nullptr;
}

}  // namespace

// Nonzero when a session was opened.
ACPIWMI_EXPORT uint8_t WINAPI QeWMI_Open() {
    sim::RigCall call;
    sim::AcpiWmi* wmi = Interface();
    return wmi && wmi->Open() ? 1 : 0;
}

// Nonzero when the device answered; its status is then in *status, which is
// left alone otherwise.
ACPIWMI_EXPORT uint8_t WINAPI QeWMI_GetDeviceStatus(uint32_t device, int32_t* status) {
    sim::RigCall call;
    sim::AcpiWmi* wmi = Interface();
    if (!wmi || !status) return 0;
    const auto value = wmi->Status(device);
    if (!value) return 0;
    *status = *value;
    return 1;
}

ACPIWMI_EXPORT void WINAPI QeWMI_Close() {
    sim::RigCall call;
    if (sim::AcpiWmi* wmi = Interface()) wmi->Close();
}
