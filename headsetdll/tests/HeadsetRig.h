// A rig with the headset's HID bridge and the microphone's bridge, the
// microphone's bridge library (the stand-in ITECCTdll.so of the tests'
// system folder) bound, and a fake clock.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "HidControl.h"
#include "LedLibrary.h"
#include "Rig.h"
#include "clock/Clock.h"
#include "log/Log.h"
#include "models/HeadsetBridge.h"
#include "models/HidDevices.h"
#include "models/MicrophoneBridge.h"
#include "module/Module.h"
#include "rig/RigBackend.h"

namespace headsettest {

// The bridge of the first headset model, its report lengths as given.
inline sim::json HeadsetDevice(const std::string& name, const std::string& vid = "0x0D8C",
                               const std::string& pid = "0x01AC", int input = 16) {
    // The default ids are the pair that GetLEDDevice tries first. The output length equals
    // HidControl::kReportLength, while input can be raised, for instance to 1100, to send more
    // than the reader's 1024-byte buffer holds.
    return {{"name", name},
            {"vid", vid},
            {"pid", pid},
            {"behaviour", "headset-bridge"},
            {"collections", sim::json::array({{{"usagePage", "0xFF00"}, {"usage", 1}, {"input", input}, {"output", 16}}})}};
}

// Returns null pointers when the library or an entry point is not found; Build checks all three
// before it hands them to LedLibrary.
inline headset::MicBridge BindStandIn() {
    headset::MicBridge b;
    plat::ModuleHandle m = plat::LoadModule("ITECCTdll.dll", plat::ModuleFolder::System);
    if (!m) return b;
    b.ConnectDevice = plat::GetProcAs<bool (*)(int, int)>(m, "ConnectDevice");
    b.TestInterruptINOUT = plat::GetProcAs<bool (*)(int, unsigned char*, int)>(m, "TestInterruptINOUT");
    b.DisconnectDevice = plat::GetProcAs<bool (*)()>(m, "DisconnectDevice");
    return b;
}

class HeadsetRig : public ::testing::Test {
protected:
    // devices: the rig's HID devices (the first headset model by default).
    void Build(sim::json devices) {
        ASSERT_NE(plat::RigBackend(), nullptr) << "LiroRig.so is not in the system folder";
        sim::json d;
        d["hidDevices"] = {{"devices", devices}};
        d["microphoneBridge"] = sim::json::object();
        // A test may call Build again after SetUp to get other devices. The pointers into the rig,
        // the binding and the library are then replaced, but hid stays the same object, so build
        // before opening it.
        rig = sim::Rig::FromJson(d);
        sim::Rig::Install(rig);
        hidDevices = sim::HidDevices::Find(*rig);
        mic = sim::MicrophoneBridge::Find(*rig);
        bridgeBinding = BindStandIn();
        ASSERT_TRUE(bridgeBinding.ConnectDevice && bridgeBinding.TestInterruptINOUT && bridgeBinding.DisconnectDevice)
            << "ITECCTdll.so is not in the system folder";
        library = std::make_unique<headset::LedLibrary>(hid, bridgeBinding);
    }
    void SetUp() override { Build(sim::json::array({HeadsetDevice("headset")})); }
    void TearDown() override {
        // The order matters: library refers to hid and goes first, then the close stops the reader
        // thread while the rig it reads from is still installed.
        library.reset();
        hid.CloseDevice();
        sim::Rig::Uninstall();
    }

    sim::HeadsetBridge& Bridge(const std::string& name = "headset") {
        // The reference cast throws std::bad_cast if the named device has a behaviour other than
        // the headset bridge.
        return dynamic_cast<sim::HeadsetBridge&>(hidDevices->Device(name)->Behaviour());
    }
    sim::HidDevice& Device(const std::string& name = "headset") { return *hidDevices->Device(name); }

    plat::FakeClock clock;
    // Members are destroyed in reverse order, so library and hid, with its reader thread, are gone
    // before the rig pointer, the log sink and the fake clock.
    plat::ScopedClock scopedClock{clock};
    plat::CapturingLogSink log;
    std::shared_ptr<sim::Rig> rig;
    sim::HidDevices* hidDevices = nullptr;
    sim::MicrophoneBridge* mic = nullptr;
    headset::MicBridge bridgeBinding;
    headset::HidControl hid;
    std::unique_ptr<headset::LedLibrary> library;
};

}  // namespace headsettest
