// The keyboard and the monitor of the demo rig in the synchronized group,
// from the service's factories to the capability and status documents.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "DefaultFactories.h"
#include "IndexConvereter.h"
#include "Rig.h"
#include "models/HidDevices.h"
#include "models/Keyboard.h"
#include "models/Monitor.h"
#include "rig/RigBackend.h"

namespace {

// Kind 3 (keyboard) in the top byte of the low word, kind 7 (monitor) in the
// top byte of the high word.
constexpr uint32_t kKeyboardInGroup = 0x01000000u;
constexpr uint32_t kDisplayInGroup = 0x01000000u;

std::string Text(XmlElem e) {
    std::string t;
    e.GetText(t);
    return t;
}

class PeripheralGroupOnDemoRig : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plat::RigBackend(), nullptr);
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        oldCwd = cwd;
        ASSERT_EQ(::chdir(std::getenv("LIRO_SYSTEM_DIR")), 0);
        std::ifstream in(std::string(std::getenv("LIRO_SOURCE_DIR")) + "/sim/rigs/demo.json");
        const sim::json demo = sim::json::parse(in);
        sim::json d;
        d["hidDevices"] = demo.at("hidDevices");
        rig = sim::Rig::FromJson(d);
        sim::Rig::Install(rig);
    }
    void TearDown() override {
        sim::Rig::Uninstall();
        (void)::chdir(oldCwd.c_str());
    }
    std::string oldCwd;
    std::shared_ptr<sim::Rig> rig;
};

TEST_F(PeripheralGroupOnDemoRig, FromTheFactoriesToTheStatusDocument) {
    IndexConvereter set(kKeyboardInGroup, kDisplayInGroup, DefaultControllerFactories());
    ASSERT_TRUE(set.HasKeyboard());
    ASSERT_TRUE(set.HasDisplay());
    EXPECT_TRUE(set.IsKeyboardInGroup());
    EXPECT_TRUE(set.IsDisplayInGroup());
    const std::vector<LedEntry*> leds = set.GetLedEntries();
    ASSERT_EQ(leds.size(), 188u);
    EXPECT_EQ(leds[0]->key, L"Keyboard");
    EXPECT_EQ(leds[184]->key, L"KyvDisplay");

    // A colour through the global list reaches both devices.
    for (LiroController* c : set.GetAllControllers()) c->SetMode(1);
    for (LedEntry* e : leds) e->SetColor(0.0f, 1.0f, 0.5f);
    for (LiroController* c : set.GetAllControllers()) c->Apply();
    auto* hid = sim::HidDevices::Find(*rig);
    auto* monitor = dynamic_cast<sim::MonitorModel*>(&hid->Device("monitor")->Behaviour());
    auto* keyboard = dynamic_cast<sim::KeyboardModel*>(&hid->Device("keyboard")->Behaviour());
    EXPECT_EQ(monitor->Led(3), 0x0000FFu);
    EXPECT_EQ(keyboard->EffectColor(), 0x0000FFu);

    XmlDoc cap;
    cap.Create();
    XmlElem ledlist = cap.GetRoot().GetOrAddChildByKey("device", "Group").GetOrAddChild("ledlist");
    ledlist.GetOrAddChild("ledcount").SetInt(0);
    for (LiroController* c : set.GetAllControllers()) c->GetGroupCapability(cap.GetRoot());
    EXPECT_EQ(Text(ledlist.FindChild("ledcount")), "188");
    EXPECT_EQ(Text(ledlist.FindChildByKey("led", "0").FindChild("location")), "1002");
    EXPECT_EQ(Text(ledlist.FindChildByKey("led", "1").FindChild("location")), "1007");
    EXPECT_EQ(Text(ledlist.FindChildByKey("led", "4").FindChild("locationname")), "KyvDisplay");

    XmlDoc status;
    status.Create();
    XmlElem scene = status.GetRoot().GetOrAddChildByKey("device", "Group").GetOrAddChildByKey("scene", "S0");
    scene.GetOrAddChild("state").SetText("S0");
    XmlElem mode = scene.GetOrAddChildByKey("mode", "1");
    for (LiroController* c : set.GetAllControllers()) c->GetGroupProfile(status.GetRoot());
    // The keyboard as one LED, then the monitor's four.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(Text(mode.FindChildByKey("led", std::to_string(k).c_str()).FindChild("color")), "255") << k;
    EXPECT_FALSE(mode.FindChildByKey("led", "5").IsValid());
}

}  // namespace
