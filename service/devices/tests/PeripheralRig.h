// The rig's keyboard and monitor for the peripheral controllers' tests: a
// rig with both installed, the monitor's model at hand, and a fake clock.
// The protocol library comes from the system folder.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Rig.h"
#include "clock/Clock.h"
#include "models/HidDevices.h"
#include "models/Keyboard.h"
#include "models/Monitor.h"
#include "rig/RigBackend.h"

namespace peripheraltest {

inline sim::json KeyboardSpec() {
    return sim::json::parse(R"({ "name": "keyboard", "vid": "0x0B05", "pid": "0x184D", "version": "0x0100",
        "interface": 1, "behaviour": "glaivor-keyboard",
        "collections": [ { "usagePage": "0xFF00", "usage": 1, "input": 65, "output": 65 } ] })");
}
inline sim::json MonitorSpec() {
    return sim::json::parse(R"({ "name": "monitor", "vid": "0x0B05", "pid": "0x1863", "version": "0x0001",
        "behaviour": "kyv-monitor",
        "collections": [ { "usagePage": "0xFF31", "usage": 1, "input": 64, "output": 64 } ] })");
}

class PeripheralRigTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plat::RigBackend(), nullptr) << "LiroRig.so is not in the system folder";
        sim::json d;
        d["hidDevices"]["devices"] = sim::json::array({KeyboardSpec(), MonitorSpec()});
        rig = sim::Rig::FromJson(d);
        sim::Rig::Install(rig);
        hid = sim::HidDevices::Find(*rig);
        keyboardDevice = hid->Device("keyboard");
        monitorDevice = hid->Device("monitor");
        keyboard = dynamic_cast<sim::KeyboardModel*>(&keyboardDevice->Behaviour());
        monitor = dynamic_cast<sim::MonitorModel*>(&monitorDevice->Behaviour());
    }
    void TearDown() override { sim::Rig::Uninstall(); }

    // The reports the device got, without the report id of the keyboard.
    static std::vector<std::vector<uint8_t>> Reports(sim::HidDevice* d, size_t skip) {
        std::vector<std::vector<uint8_t>> out;
        for (auto& w : d->Writes()) out.emplace_back(w.report.begin() + static_cast<std::ptrdiff_t>(skip), w.report.end());
        return out;
    }

    plat::FakeClock clock;
    plat::ScopedClock scopedClock{clock};
    std::shared_ptr<sim::Rig> rig;
    sim::HidDevices* hid = nullptr;
    sim::HidDevice* keyboardDevice = nullptr;
    sim::HidDevice* monitorDevice = nullptr;
    sim::KeyboardModel* keyboard = nullptr;
    sim::MonitorModel* monitor = nullptr;
};

// The leading bytes of a report, the rest zero.
inline std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> head, size_t length = 64) {
    std::vector<uint8_t> r(head);
    r.resize(length, 0);
    return r;
}

}  // namespace peripheraltest
