// The device manager's re-detections on a rig with the headset and its
// microphone: the audio controllers come from the service's own controller
// through the real headset library (AudioLightCtl.so of the system folder).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "AudioLightCtlDll.h"
#include "ControllerFactories.h"
#include "KyvAudioController.h"
#include "KyvLiroDeviceManager.h"
#include "MusicAnalyzer.h"
#include "Rig.h"
#include "TempDir.h"
#include "ThermalEffectExecuter.h"
#include "models/HeadsetBridge.h"
#include "models/HidDevices.h"
#include "module/Module.h"
#include "progdir/ProgramDir.h"
#include "rig/RigBackend.h"

namespace {

constexpr int kHeadset = 0, kMicrophone = 1;

class SteadyTemperature final : public CpuTemperatureSource {
public:
    bool Read(uint32_t* tenths) override {
        *tenths = 400;
        return true;
    }
};

// The library's reader thread runs through every test.
class ManagerHeadsetThreads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plat::RigBackend(), nullptr) << "LiroRig.so is not in the system folder";
        sim::json d = sim::json::parse(R"({ "hidDevices": { "devices": [ { "name": "headset", "vid": "0x0D8C",
            "pid": "0x01AC", "behaviour": "headset-bridge",
            "collections": [ { "usagePage": "0xFF00", "usage": 1, "input": 16, "output": 16 } ] } ] },
            "microphoneBridge": {} })");
        rig = sim::Rig::FromJson(d);
        sim::Rig::Install(rig);
        headset = sim::HidDevices::Find(*rig)->Device("headset");
        plat::SetProgramDirOverride(folder.Path());
        ManagerParts parts;
        parts.makeControllerSet = [this](uint32_t low, uint32_t high) {
            ControllerFactories f = ControllerFactories::NonePresent();
            f.createAudio = [this](int index) { return MadePlain(LiroKyvAudioController::Create(index, loader)); };
            return std::make_unique<IndexConvereter>(low, high, std::move(f));
        };
        parts.makeAnalyzer = [] { return std::unique_ptr<MusicAnalyzer>(); };
        parts.temperature = &temperature;
        manager = std::make_unique<KyvLiroDeviceManager>(std::move(parts));
    }
    // The library keeps its connections for the process: close them before
    // the rig they lead to goes.
    void TearDown() override {
        manager.reset();
        loader.DisconnectLEDDevice(kHeadset);
        loader.DisconnectLEDDevice(kMicrophone);
        sim::Rig::Uninstall();
        plat::SetProgramDirOverride("");
    }
    uint8_t Chip(uint8_t reg) { return dynamic_cast<sim::HeadsetBridge&>(headset->Behaviour()).Chip(reg); }

    testsupport::TempDir folder;
    SteadyTemperature temperature;
    AudioLightCtlDll loader{plat::ModulePath("AudioLightCtl.dll", plat::ModuleFolder::System)};
    std::shared_ptr<sim::Rig> rig;
    sim::HidDevice* headset = nullptr;
    std::unique_ptr<KyvLiroDeviceManager> manager;
};

// A refresh request and a resume each detect the audio devices afresh. One
// while the headset is unplugged drops its dead connection (once the
// library's reader has seen the unplug, on its own thread); one after it is
// plugged in again opens it, and it takes colours again.
TEST_F(ManagerHeadsetThreads, ARedetectionOpensARepluggedHeadsetAgain) {
    const struct {
        const char* what;
        std::function<void()> redetect;
    } cases[] = {
        {"refresh request",
         [&] {
             manager->SetProfile(L"", L"<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>8</funcid>"
                                      L"</root>");
         }},
        {"resume", [&] { manager->StopAllAndRedetect(); }},
    };
    ASSERT_EQ(headset->Connections(), 2u);
    int colour = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        headset->SetPresent(false);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (headset->Connections() > 0 && std::chrono::steady_clock::now() < end) {
            c.redetect();
            if (headset->Connections() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(headset->Connections(), 0u);
        EXPECT_FALSE(loader.SetLEDColor(kHeadset, 1, 2, 3));

        headset->SetPresent(true);
        c.redetect();
        EXPECT_EQ(headset->Connections(), 2u);
        ++colour;
        ASSERT_TRUE(loader.SetLEDColor(kHeadset, 0x10, 0x20, colour));
        EXPECT_EQ(Chip(sim::HeadsetBridge::kBlue), colour);
    }
}

}  // namespace
