// The keyboard, the microphone (through the headset library of the system
// folder) and the monitor of the demo rig in the synchronized group, from
// the service's factories to the capability and status documents.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "AudioLightCtlDll.h"
#include "DefaultFactories.h"
#include "IndexConvereter.h"
#include "Rig.h"
#include "models/HeadsetBridge.h"
#include "models/HidDevices.h"
#include "models/Keyboard.h"
#include "models/MicrophoneBridge.h"
#include "models/Monitor.h"
#include "rig/RigBackend.h"

namespace {

// Kind 3 (keyboard) in the top byte of the low word; kind 6 (microphone) in
// the third and kind 7 (monitor) in the top byte of the high word.
constexpr uint32_t kKeyboardInGroup = 0x01000000u;
constexpr uint32_t kMicrophoneAndDisplayInGroup = 0x01010000u;

std::string Text(XmlElem e) {
    std::string t;
    e.GetText(t);
    return t;
}

class PeripheralGroupOnDemoRig : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plat::RigBackend(), nullptr);
        std::ifstream in(std::string(std::getenv("LIRO_SOURCE_DIR")) + "/sim/rigs/demo.json");
        const sim::json demo = sim::json::parse(in);
        sim::json d;
        d["hidDevices"] = demo.at("hidDevices");
        d["microphoneBridge"] = demo.at("microphoneBridge");
        rig = sim::Rig::FromJson(d);
        sim::Rig::Install(rig);
    }
    void TearDown() override {
        // The headset library keeps its connections for the process.
        AudioLightCtlDll::Instance().DisconnectLEDDevice(0);
        AudioLightCtlDll::Instance().DisconnectLEDDevice(1);
        sim::Rig::Uninstall();
    }
    std::shared_ptr<sim::Rig> rig;
};

TEST_F(PeripheralGroupOnDemoRig, FromTheFactoriesToTheStatusDocument) {
    IndexConvereter set(kKeyboardInGroup, kMicrophoneAndDisplayInGroup, DefaultControllerFactories());
    ASSERT_TRUE(set.HasKeyboard());
    ASSERT_TRUE(set.HasAudio());
    ASSERT_TRUE(set.HasDisplay());
    EXPECT_TRUE(set.IsKeyboardInGroup());
    EXPECT_TRUE(set.IsAudioInGroup());
    EXPECT_TRUE(set.IsDisplayInGroup());
    const std::vector<LedEntry*> leds = set.GetLedEntries();
    ASSERT_EQ(leds.size(), 189u);
    EXPECT_EQ(leds[0]->key, L"Keyboard");
    EXPECT_EQ(leds[184]->key, L"KyvAudioDevices_Microphone");
    EXPECT_EQ(leds[185]->key, L"KyvDisplay");

    // A colour through the global list reaches both devices.
    for (LiroController* c : set.GetAllControllers()) c->SetMode(1);
    for (LedEntry* e : leds) e->SetColor(0.0f, 1.0f, 0.5f);
    for (LiroController* c : set.GetAllControllers()) c->Apply();
    auto* hid = sim::HidDevices::Find(*rig);
    auto* monitor = dynamic_cast<sim::MonitorModel*>(&hid->Device("monitor")->Behaviour());
    auto* keyboard = dynamic_cast<sim::KeyboardModel*>(&hid->Device("keyboard")->Behaviour());
    EXPECT_EQ(monitor->Led(3), 0x0000FFu);
    EXPECT_EQ(keyboard->EffectColor(), 0x0000FFu);
    auto* mic = sim::MicrophoneBridge::Find(*rig);
    EXPECT_EQ(mic->Register(sim::MicrophoneBridge::kRed), 255);
    EXPECT_EQ(mic->Register(sim::MicrophoneBridge::kGreen), 0);
    EXPECT_EQ(mic->Register(sim::MicrophoneBridge::kBlue), 0);
    EXPECT_EQ(mic->Register(sim::MicrophoneBridge::kEffect), 1);
    // Only the microphone is in the set; its headset is not written.
    auto* headset = dynamic_cast<sim::HeadsetBridge*>(&hid->Device("headset")->Behaviour());
    EXPECT_EQ(headset->Commands(), 0);

    XmlDoc cap;
    cap.Create();
    XmlElem ledlist = cap.GetRoot().GetOrAddChildByKey("device", "Group").GetOrAddChild("ledlist");
    ledlist.GetOrAddChild("ledcount").SetInt(0);
    for (LiroController* c : set.GetAllControllers()) c->GetGroupCapability(cap.GetRoot());
    EXPECT_EQ(Text(ledlist.FindChild("ledcount")), "189");
    EXPECT_EQ(Text(ledlist.FindChildByKey("led", "0").FindChild("location")), "1002");
    EXPECT_EQ(Text(ledlist.FindChildByKey("led", "1").FindChild("location")), "1006");
    EXPECT_EQ(Text(ledlist.FindChildByKey("led", "1").FindChild("locationname")), "KyvAudioDevices_Microphone");
    EXPECT_EQ(Text(ledlist.FindChildByKey("led", "2").FindChild("location")), "1007");
    EXPECT_EQ(Text(ledlist.FindChildByKey("led", "5").FindChild("locationname")), "KyvDisplay");

    XmlDoc status;
    status.Create();
    XmlElem scene = status.GetRoot().GetOrAddChildByKey("device", "Group").GetOrAddChildByKey("scene", "S0");
    scene.GetOrAddChild("state").SetText("S0");
    XmlElem mode = scene.GetOrAddChildByKey("mode", "1");
    for (LiroController* c : set.GetAllControllers()) c->GetGroupProfile(status.GetRoot());
    // The keyboard as one LED, the microphone's, then the monitor's four.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(Text(mode.FindChildByKey("led", std::to_string(k).c_str()).FindChild("color")), "255") << k;
    EXPECT_FALSE(mode.FindChildByKey("led", "6").IsValid());
}

}  // namespace
