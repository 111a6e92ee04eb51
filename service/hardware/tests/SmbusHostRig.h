// A rig with every SMBus controller model at once, each on a segment of its
// own with a register-file device at 0x50, the rig build of the I/O
// library bound, a fake clock for the Intel semaphore's sleeps and a
// namespace of named objects for the Super-I/O lock.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "AmdSbSmbus.h"
#include "IntelImcSmbus.h"
#include "IntelSbSmbus.h"
#include "NCTSmbus.h"
#include "RigIoFixture.h"
#include "ScopedObjectNamespace.h"
#include "SmbusBase.h"
#include "clock/Clock.h"
#include "models/AmdSmbusHost.h"
#include "models/ImcSmbus.h"
#include "models/IntelSmbusHost.h"
#include "models/SuperIo.h"

namespace testsupport {

constexpr uint8_t kDeviceAddress = 0x50;
constexpr uint16_t kIntelBase = 0xEFA0;
constexpr uint16_t kAmdBase = 0x0B00;
constexpr uint16_t kSioBase = 0x0290;
const sim::PciAddress kImcFunction{0x7F, 0x13, 0};

// The rig file of the fixture: the sections of the controller models.
inline const char* SmbusHostRigText() {
    return R"({
        "cpu": { "vendor": "GenuineIntel", "leaf1": "0x000406F1" },
        "pci": { "mmcfg": { "base": "0xE0000000" },
                 "functions": [ { "at": "7f:13.0", "vendor": "0x8086", "device": "0x6FA8", "model": "imc_smbus",
                                  "options": { "segments": [ "imc0", "imc1" ] } } ] },
        "firmware": { "mcfg": "auto", "smbios": false },
        "intel_smbus": { "base": "0xEFA0", "segment": "intel" },
        "amd_smbus": { "base": "0x0B00", "segment": "amd" },
        "superio": { "smbus_base": "0x0290", "segment": "sio" }
    })";
}

class SmbusHostTest : public RigIoTest {
protected:
    void SetUp() override {
        RigIoTest::SetUp();
        rig = sim::Rig::FromJson(sim::json::parse(SmbusHostRigText()));
        // The tests read what reached the wire.
        rig->LogSmbusTransfers(true);
        sim::Rig::Install(rig);
        vx::ResetImcReadCheckForTest();
        for (const char* name : {"intel", "amd", "sio", "imc0", "imc1"}) {
            auto dev = std::make_shared<sim::RegisterFileDevice>(6);
            for (int i = 0; i < 256; ++i) dev->regs[i] = static_cast<uint8_t>(i ^ 0x5C);
            rig->Segment(name).Attach(kDeviceAddress, dev);
            devices[name] = dev;
        }
        m_clock.emplace(clock);
    }
    void TearDown() override {
        m_clock.reset();
        vx::ResetImcReadCheckForTest();
        RigIoTest::TearDown();
    }

    sim::IntelSmbusHost& IntelModel() { return *rig->Find<sim::IntelSmbusHost>(); }
    sim::AmdSmbusHost& AmdModel() { return *rig->Find<sim::AmdSmbusHost>(); }
    sim::SuperIoSmbusMaster& SioModel() { return *rig->Find<sim::SuperIoSmbusMaster>(); }
    sim::SuperIo& SuperIoChip() { return *rig->Find<sim::SuperIo>(); }
    sim::ImcSmbusFunction& ImcModel() { return *rig->Find<sim::ImcSmbusFunction>(); }
    sim::RegisterFileDevice& Device(const std::string& segment) { return *devices.at(segment); }

    // Port accesses below 0x10: the legacy DMA controller, where a base of
    // 0 sends a host.
    size_t LowPortAccesses(const std::vector<sim::PortAccess>& log) const {
        size_t n = 0;
        for (const auto& a : log)
            if (a.port < 0x10) ++n;
        return n;
    }

    plat::FakeClock clock;
    ScopedObjectNamespace objects;
    std::map<std::string, std::shared_ptr<sim::RegisterFileDevice>> devices;

private:
    std::optional<plat::ScopedClock> m_clock;
};

}  // namespace testsupport
