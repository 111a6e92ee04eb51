// LiroRig.so: the rig backend of the platform facilities (see
// platform/rig/RigBackend.h): CPU identification, the firmware tables and
// the HID devices. Each source answers from the current rig
// (sim::Rig::Current(): the one a test installed, or the one LIRO_RIG
// names) and is handed out only while there is one.
#include "Firmware.h"
#include "models/HidDevices.h"
#include "Rig.h"
#include "cpuid/Cpuid.h"
#include "firmware/FirmwareTables.h"
#include "hid/Hid.h"
#include "rig/RigBackend.h"

namespace {

class RigCpuid final : public plat::CpuidSource {
public:
    void Query(uint32_t leaf, uint32_t regs[4]) override {
        if (auto rig = sim::Rig::Current())
            rig->Cpu().Query(leaf, regs);
        else
            regs[0] = regs[1] = regs[2] = regs[3] = 0;  // the rig went away under the caller
    }
};

class RigFirmwareTables final : public plat::FirmwareTableSource {
public:
    plat::FirmwareQuery Query(uint32_t provider, uint32_t tableId, std::vector<uint8_t>& out) override {
        out.clear();
        auto rig = sim::Rig::Current();
        if (!rig) return plat::FirmwareQuery::Unavailable;
        std::lock_guard<sim::RigMutex> l(rig->Mutex());
        const sim::Firmware* fw = rig->Find<sim::Firmware>();
        switch (provider) {
            case plat::kFirmwareAcpi: {
                const std::vector<uint8_t>* t = fw ? fw->Table(tableId) : nullptr;
                if (!t) return plat::FirmwareQuery::Absent;
                out = *t;
                return plat::FirmwareQuery::Found;
            }
            case plat::kFirmwareRsmb: {
                std::vector<uint8_t> entry, table;
                if (tableId != 0 || !fw || !fw->SmbiosData(entry, table)) return plat::FirmwareQuery::Absent;
                return plat::PackRawSmbios(entry.data(), entry.size(), table.data(), table.size(), out)
                           ? plat::FirmwareQuery::Found
                           : plat::FirmwareQuery::Absent;
            }
            default: return plat::FirmwareQuery::Unavailable;
        }
    }
};

// The rig's HID devices; a rig without any lists none.
class RigHid final : public plat::HidSource {
public:
    std::vector<plat::HidDeviceRecord> Enumerate() override {
        auto rig = sim::Rig::Current();
        sim::HidDevices* devices = rig ? sim::HidDevices::Find(*rig) : nullptr;
        return devices ? devices->Enumerate() : std::vector<plat::HidDeviceRecord>{};
    }
    std::unique_ptr<plat::HidConnection> Open(const std::string& path) override {
        auto rig = sim::Rig::Current();
        sim::HidDevices* devices = rig ? sim::HidDevices::Find(*rig) : nullptr;
        return devices ? devices->Open(path, rig) : nullptr;
    }
};

RigCpuid g_cpuid;
RigHid g_hid;
RigFirmwareTables g_firmware;

template <class Source>
Source* WhileRigCurrent(Source& source) {
    return sim::Rig::Current() ? &source : nullptr;
}

const plat::RigBackendTable g_table = [] {
    plat::RigBackendTable t;
    t.cpuid = [] { return static_cast<plat::CpuidSource*>(WhileRigCurrent(g_cpuid)); };
    t.firmwareTables = [] { return static_cast<plat::FirmwareTableSource*>(WhileRigCurrent(g_firmware)); };
    t.hid = [] { return static_cast<plat::HidSource*>(WhileRigCurrent(g_hid)); };
    return t;
}();

}  // namespace

extern "C" __attribute__((visibility("default"))) const plat::RigBackendTable* LiroRigBackend() { return &g_table; }
