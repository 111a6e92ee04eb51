// Rigs of the DRAM tests: a platform (chipset or memory-controller SMBus)
// with DIMM slots, installed as the current rig with the rig build of the
// I/O library bound, a fake clock for the discovery's pauses and a
// namespace of named objects for the chip lock.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "DramSpd.h"
#include "IntelImcSmbus.h"
#include "RigIoFixture.h"
#include "ScopedObjectNamespace.h"
#include "clock/Clock.h"
#include "models/Dimm.h"

namespace testsupport {

// An Intel desktop with the chipset SMBus controller at 0xEFA0 (00:1f.4)
// on segment "sb".
inline sim::json IntelChipsetRig() {
    return sim::json::parse(R"({
        "cpu": { "vendor": "GenuineIntel", "leaf1": "0x000906EA" },
        "intel_smbus": { "base": "0xEFA0", "segment": "sb" }
    })");
}

// The Intel desktop with the demo board's LED controller chip at 0x9C on
// the Super-I/O segment: five LEDs, two of them on the strip headers
// (locations 6 and 7), and the BIOS LED switch on.
inline sim::json FiveLedBoardRig() {
    sim::json d = IntelChipsetRig();
    d["superio"] = sim::json::parse(R"({ "smbus_base": "0x0290", "segment": "sio" })");
    d["ledChips"] = sim::json::parse(R"([
        { "name": "mb-master", "segment": "sio", "address": "0x9C", "version": 2, "effectMask": "0x0FFF",
          "leds": [ { "name": "CPU", "location": 0 }, { "name": "VRM", "location": 1 },
                    { "name": "Back IO", "location": 5 }, { "name": "Header 1", "location": 6 },
                    { "name": "Header 2", "location": 7 } ] } ])");
    d["bios_items"] = sim::json::parse(R"({ "items": [
        { "id": "0x13060040", "name": "LED Lighting", "value": 1, "base": "0", "step": "1", "count": 2 } ] })");
    return d;
}

// A server CPU of the given leaf-1 signature whose memory controller (the
// function of `deviceId` at 7f:13.0) carries the DIMMs on "imc0" and
// "imc1"; the chipset controller is there too.
inline sim::json ImcRig(const char* leaf1, const char* deviceId) {
    sim::json rig = sim::json::parse(R"({
        "cpu": { "vendor": "GenuineIntel" },
        "pci": { "mmcfg": { "base": "0xE0000000" },
                 "functions": [ { "at": "7f:13.0", "vendor": "0x8086", "model": "imc_smbus",
                                  "options": { "segments": [ "imc0", "imc1" ] } } ] },
        "firmware": { "mcfg": "auto", "smbios": false },
        "intel_smbus": { "base": "0xEFA0", "segment": "sb" }
    })");
    rig["cpu"]["leaf1"] = leaf1;
    rig["pci"]["functions"][0]["device"] = deviceId;
    return rig;
}

class DramRigTest : public RigIoTest {
protected:
    void SetUp() override {
        RigIoTest::SetUp();
        vx::ResetDramSmbusForTest();
        vx::ResetImcReadCheckForTest();
        m_clock.emplace(clock);
    }
    void TearDown() override {
        // Hosts map configuration pages of the rig: drop them first.
        vx::ResetDramSmbusForTest();
        vx::ResetImcReadCheckForTest();
        m_clock.reset();
        RigIoTest::TearDown();
    }

    // Builds the rig, adds the "dimms" section and installs it.
    void Load(sim::json description, const sim::json& dimms = sim::json()) {
        if (!dimms.is_null()) description["dimms"] = dimms;
        rig = sim::Rig::FromJson(description);
        // The tests read what reached the wire.
        rig->LogSmbusTransfers(true);
        sim::Rig::Install(rig);
    }
    sim::DimmBank& Bank() { return sim::DimmBank::Of(*rig); }

    plat::FakeClock clock;
    ScopedObjectNamespace objects;

private:
    std::optional<plat::ScopedClock> m_clock;
};

}  // namespace testsupport
