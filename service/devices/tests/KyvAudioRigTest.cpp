// The headset/microphone controller through the real headset library
// (AudioLightCtl.so of the system folder) on the rig: the headset's LED chip
// behind its HID bridge and the microphone's bridge, read back through the
// models.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "KyvAudioController.h"
#include "Rig.h"
#include "models/HeadsetBridge.h"
#include "models/HidDevices.h"
#include "models/MicrophoneBridge.h"
#include "module/Module.h"
#include "rig/RigBackend.h"

namespace {

// Runs LiroKyvAudioController through the real headset library down to device models, and compares
// the LED registers and the number of writes there. The fixture builds a rig with either device
// present or absent and installs it, and the controllers reach it through the one loader. These
// two numbers choose the device for the library as well as for the helpers Led() and Writes(),
// which hide that the headset is read from its chip and the microphone from its registers. The
// library's connections outlive a controller, so they must be closed before a rig is replaced.
constexpr int kHeadset = 0, kMicrophone = 1;

// Build finds the device by this name and casts its behaviour to HeadsetBridge, so the name and
// the behaviour must change together with the code there.
sim::json HeadsetDevice() {
    return sim::json::parse(R"({ "name": "headset", "vid": "0x0D8C", "pid": "0x01AC", "behaviour": "headset-bridge",
        "collections": [ { "usagePage": "0xFF00", "usage": 1, "input": 16, "output": 16 } ] })");
}

class AudioOnRig : public ::testing::Test {
protected:
    // Both devices are there by default; a test that needs fewer calls Unplug and then Build
    // itself.
    void SetUp() override { Build(true, true); }
    void TearDown() override { Unplug(); }

    // Returns void because ASSERT_NE needs it. A failure there leaves rig null, which Unplug
    // allows for.
    void Build(bool headset, bool microphone) {
        ASSERT_NE(plat::RigBackend(), nullptr) << "LiroRig.so is not in the system folder";
        sim::json d;
        d["hidDevices"]["devices"] = headset ? sim::json::array({HeadsetDevice()}) : sim::json::array();
        d["microphoneBridge"] = {{"present", microphone}};
        rig = sim::Rig::FromJson(d);
        sim::Rig::Install(rig);
        // The microphone's model is looked up even when the device is not present, so that a test
        // can check that nothing reached it. The headset has no such model when absent, and chip
        // is then null.
        mic = sim::MicrophoneBridge::Find(*rig);
        auto* hid = sim::HidDevices::Find(*rig);
        chip = headset ? dynamic_cast<sim::HeadsetBridge*>(&hid->Device("headset")->Behaviour()) : nullptr;
    }
    // The library keeps its connections for the process: close them before
    // the rig they lead to goes.
    void Unplug() {
        // Without a rig there is nothing to close, as when Build stopped at its assertion.
        if (!rig) return;
        loader.DisconnectLEDDevice(kHeadset);
        loader.DisconnectLEDDevice(kMicrophone);
        sim::Rig::Uninstall();
        rig.reset();
    }

    // The LED as the device holds it: red, green, blue, effect.
    std::array<int, 4> Led(int index) const {
        // Needs the headset on the rig, since chip is null without it.
        if (index == kHeadset)
            return {chip->Chip(sim::HeadsetBridge::kRed), chip->Chip(sim::HeadsetBridge::kGreen),
                    chip->Chip(sim::HeadsetBridge::kBlue), chip->Chip(sim::HeadsetBridge::kEffect)};
        return {mic->Register(sim::MicrophoneBridge::kRed), mic->Register(sim::MicrophoneBridge::kGreen),
                mic->Register(sim::MicrophoneBridge::kBlue), mic->Register(sim::MicrophoneBridge::kEffect)};
    }
    // Writes that reached the device so far: chip commands of the headset's
    // bridge (one per register), register writes of the microphone's.
    int Writes(int index) const {
        return index == kHeadset ? chip->Commands() : static_cast<int>(mic->Writes().size());
    }

    // Made with the fixture, so the library is loaded before SetUp installs the rig, and one
    // loader serves every rig a test builds.
    AudioLightCtlDll loader{plat::ModulePath("AudioLightCtl.dll", plat::ModuleFolder::System)};
    std::shared_ptr<sim::Rig> rig;
    // Both pointers lead into the rig and are good until Unplug resets it; Build sets them anew.
    sim::MicrophoneBridge* mic = nullptr;
    sim::HeadsetBridge* chip = nullptr;
};

TEST_F(AudioOnRig, EachModeWritesItsEffectByteOnly) {
    struct Case {
        int index, mode, effect;
    };
    // Mode 4 is effect 4 on the headset but 3 on the microphone, and the modes other than 1, 2 and
    // 4 fall back to effect 1. Modes 3 and 0 in a row both give 1, yet a write is expected for
    // each: the change of mode counts, not the change of the byte.
    const Case cases[] = {
        {kHeadset, 1, 1},    {kHeadset, 2, 2},    {kHeadset, 4, 4}, {kHeadset, 3, 1},    {kHeadset, 0, 1},
        {kMicrophone, 1, 1}, {kMicrophone, 2, 2}, {kMicrophone, 4, 3}, {kMicrophone, 3, 1}, {kMicrophone, 7, 1},
    };
    auto headset = LiroKyvAudioController::Create(kHeadset, loader);
    auto microphone = LiroKyvAudioController::Create(kMicrophone, loader);
    ASSERT_EQ(headset->GetLedCount(), 1u);
    ASSERT_EQ(microphone->GetLedCount(), 1u);
    // The LEDs show their own colours (the first write after a start sends
    // them, as the LEDs may show a frame that the run before painted).
    headset->ForceApply();
    microphone->ForceApply();
    for (const Case& c : cases) {
        SCOPED_TRACE("device " + std::to_string(c.index) + " mode " + std::to_string(c.mode));
        LiroKyvAudioController& controller = c.index == kHeadset ? *headset : *microphone;
        // Puts another value in the effect register, so that a write of the same effect as before
        // still shows. It comes before the count is taken, so it cannot add to the writes judged
        // below.
        if (c.index == kHeadset) chip->SetChip(sim::HeadsetBridge::kEffect, 0xEE);
        const std::array<int, 4> before = Led(c.index);
        const int writes = Writes(c.index);
        controller.SetMode(c.mode);
        controller.Apply();
        EXPECT_EQ(Led(c.index), (std::array<int, 4>{before[0], before[1], before[2], c.effect}));
        // One write means the effect register alone; the three colours are not sent again with it.
        EXPECT_EQ(Writes(c.index), writes + 1);
        // Nothing left to write.
        controller.Apply();
        EXPECT_EQ(Writes(c.index), writes + 1);
    }
    EXPECT_EQ(chip->Refused(), 0);
    EXPECT_EQ(mic->Overlaps(), 0);
}

TEST_F(AudioOnRig, ColoursReachTheDevice) {
    enum How { kDirect, kEffect, kEntry, kBeyondCount };
    struct Case {
        const char* what;
        int index;
        How how;
        uint32_t rgb;  // R | G<<8 | B<<16
        float hue;     // of the LED entry's colour
        std::array<int, 3> shown;
    };
    // Red is the low byte, so 0x336699 shows as 0x99, 0x66, 0x33. The last two cases expect the
    // colour that the loop below puts there first.
    const Case cases[] = {
        {"direct colour", kHeadset, kDirect, 0x336699, 0, {0x99, 0x66, 0x33}},
        {"direct colour", kMicrophone, kDirect, 0x336699, 0, {0x99, 0x66, 0x33}},
        {"effect colour", kHeadset, kEffect, 0x00FF80, 0, {0x80, 0xFF, 0x00}},
        {"effect colour", kMicrophone, kEffect, 0xFF0001, 0, {0x01, 0x00, 0xFF}},
        // The LED entry's colour is brightened by 1.3, at most to full.
        {"entry colour", kHeadset, kEntry, 0, 0.0f, {255, 0, 0}},
        {"entry colour", kMicrophone, kEntry, 0, 2.0f / 3.0f, {0, 0, 255}},
        {"an LED beyond the count", kHeadset, kBeyondCount, 0xFFFFFF, 0, {0x11, 0x22, 0x33}},
        {"an LED beyond the count", kMicrophone, kBeyondCount, 0xFFFFFF, 0, {0x11, 0x22, 0x33}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " on device " + std::to_string(c.index));
        auto controller = LiroKyvAudioController::Create(c.index, loader);
        ASSERT_EQ(controller->GetLedCount(), 1u);
        // A known colour in all three registers, so that a case which must change nothing can be
        // told from one that works.
        controller->SetDirectColor(0, 0x332211);
        controller->Apply();
        // Stops here if the starting colour did not arrive, as the comparisons below would then
        // mean nothing.
        ASSERT_EQ(Led(c.index)[0], 0x11);
        switch (c.how) {
            case kDirect: controller->SetDirectColor(0, c.rgb); break;
            case kEffect: controller->SetEffectRgb(0, c.rgb); break;
            // Lightness 0.4 times 1.3 is 0.52, held at 0.5, where a full colour is pure: hue 0
            // gives 255, 0, 0. At 0.52 the other two would be about 10.
            case kEntry: controller->GetLedEntry(0)->SetDirectColor(c.hue, 1.0f, 0.4f); break;
            // With one LED, index 1 is the first beyond the count; both setters must drop it.
            case kBeyondCount:
                controller->SetDirectColor(1, c.rgb);
                controller->SetEffectRgb(1, c.rgb);
                break;
        }
        const int writes = Writes(c.index);
        controller->Apply();
        const std::array<int, 4> led = Led(c.index);
        EXPECT_EQ((std::array<int, 3>{led[0], led[1], led[2]}), c.shown);
        // A new colour costs three writes, one for each of red, green and blue, and the effect is
        // not written along with them.
        EXPECT_EQ(Writes(c.index), writes + (c.how == kBeyondCount ? 0 : 3));
    }
}

TEST_F(AudioOnRig, DefaultStateAndSwitchedOff) {
    for (int index : {kHeadset, kMicrophone}) {
        SCOPED_TRACE(index);
        auto controller = LiroKyvAudioController::Create(index, loader);
        // Green and mode 4 differ from the default in colour and effect, so both must really be
        // written.
        controller->SetDirectColor(0, 0x00FF00);
        controller->SetMode(4);
        controller->Apply();
        // The default state and switching off reach the device without an Apply().
        controller->SetToDefaultState();
        EXPECT_EQ(Led(index), (std::array<int, 4>{255, 0, 0, 2}));
        controller->SetEnabled(false);
        EXPECT_EQ(Led(index), (std::array<int, 4>{0, 0, 0, 1}));
        // Switching on again writes nothing until the next profile.
        const int writes = Writes(index);
        controller->SetEnabled(true);
        EXPECT_EQ(Writes(index), writes);
    }
}

TEST_F(AudioOnRig, TheMicrophoneKeepsTheSyncFrame) {
    auto headset = LiroKyvAudioController::Create(kHeadset, loader);
    auto microphone = LiroKyvAudioController::Create(kMicrophone, loader);
    microphone->SetSyncFrame(7);
    EXPECT_EQ(mic->Register(sim::MicrophoneBridge::kFrame), 7);
    EXPECT_EQ(microphone->GetSyncFrame(), 7);
    // The headset has no frame counter: it reads as 1 and takes nothing.
    const int commands = chip->Commands();
    headset->SetSyncFrame(9);
    EXPECT_EQ(headset->GetSyncFrame(), 1);
    EXPECT_EQ(chip->Commands(), commands);
    // The headset's 9 must not end up in the microphone's counter either.
    EXPECT_EQ(mic->Register(sim::MicrophoneBridge::kFrame), 7);
}

TEST_F(AudioOnRig, AMissingDeviceHasNoLedAndGetsNothing) {
    struct Case {
        bool headset, microphone;
    };
    // The case with both devices present is what the other tests run on.
    for (const Case c : {Case{false, true}, Case{true, false}, Case{false, false}}) {
        SCOPED_TRACE(std::to_string(c.headset) + " " + std::to_string(c.microphone));
        // SetUp has already built a full rig, and the library may hold connections into it; they
        // are closed before Build puts another in its place.
        Unplug();
        Build(c.headset, c.microphone);
        for (int index : {kHeadset, kMicrophone}) {
            auto controller = LiroKyvAudioController::Create(index, loader);
            const bool present = index == kHeadset ? c.headset : c.microphone;
            EXPECT_EQ(controller->GetLedCount(), present ? 1u : 0u) << index;
            EXPECT_EQ(controller->GetCapability().locationIds.size(), present ? 1u : 0u) << index;
            // Run for an absent device as well, where the calls must pass without effect.
            controller->SetMode(2);
            controller->SetEffectRgb(0, 0xFFFFFF);
            controller->Apply();
        }
        // Led(kHeadset) reads through chip, which is null when the headset is absent.
        if (c.headset) {
            EXPECT_EQ(Led(kHeadset), (std::array<int, 4>{255, 255, 255, 2}));
        }
        if (c.microphone) {
            EXPECT_EQ(Led(kMicrophone), (std::array<int, 4>{255, 255, 255, 2}));
        } else {
            // The model exists though the device is absent, so it can show that neither a write
            // nor a connection was made.
            EXPECT_TRUE(mic->Writes().empty());
            EXPECT_FALSE(mic->Connected());
        }
    }
}

}  // namespace
