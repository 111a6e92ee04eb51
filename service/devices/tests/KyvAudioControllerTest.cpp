// The headset/microphone controller over a headset library of the tests
// that notes its calls; the loader keeps a library that lacks an export
// asked for at call time.
#include "KyvAudioController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "log/Log.h"
#include "module/Module.h"

namespace {

std::string FakePath(const char* variant) {
    return std::string(std::getenv("LIRO_BUILD_DIR")) + "/tests/fake-audio/" + variant + "/AudioLightCtl.so";
}

class Audio : public ::testing::Test {
protected:
    void SetUp() override {
        fake = plat::LoadModulePath(FakePath("full"));
        ASSERT_NE(fake, nullptr);
        reset = plat::GetProcAs<void (*)(int, int)>(fake, "FakeAudioReset");
        calls = plat::GetProcAs<const char* (*)()>(fake, "FakeAudioCalls");
        reset(1, 1);
    }
    std::string Calls() {
        std::string c = calls();
        reset(1, 1);
        return c;
    }
    AudioLightCtlDll loader{FakePath("full")};
    plat::ModuleHandle fake = nullptr;
    void (*reset)(int, int) = nullptr;
    const char* (*calls)() = nullptr;
};

TEST_F(Audio, EffectBytesPerDevice) {
    struct Case {
        int index, mode;
        const char* sent;
    };
    const Case cases[] = {{0, 1, "SetLEDEffect 0 1;"}, {0, 2, "SetLEDEffect 0 2;"}, {0, 4, "SetLEDEffect 0 4;"},
                          {1, 4, "SetLEDEffect 1 3;"}, {1, 9, "SetLEDEffect 1 1;"}};
    for (const Case& c : cases) {
        auto controller = LiroKyvAudioController::Create(c.index, loader);
        ASSERT_EQ(controller->GetLedCount(), 1u);
        // The LED shows its own colour (the first write after a start sends
        // it, as the LED may show a frame that the run before painted).
        controller->ForceApply();
        Calls();
        controller->SetMode(c.mode);
        controller->Apply();
        EXPECT_EQ(Calls(), c.sent) << c.index << " " << c.mode;
    }
}

TEST_F(Audio, ColoursDirectFirstAndIndicesBeyondTheCountIgnored) {
    auto mic = LiroKyvAudioController::Create(1, loader);
    Calls();
    mic->SetDirectColor(0, 255);
    mic->SetEffectRgb(0, 0x00FF00);
    mic->SetDirectColor(1, 0xFFFFFF);
    mic->SetEffectRgb(5, 0xFFFFFF);
    mic->Apply();
    EXPECT_EQ(Calls(), "SetLEDColor 1 255 0 0;SetLEDColor 1 0 255 0;");
    mic->SetToDefaultState();
    EXPECT_EQ(Calls(), "SetLEDColor 1 255 0 0;SetLEDEffect 1 2;");
    mic->SetEnabled(false);
    EXPECT_EQ(Calls(), "SetLEDEffect 1 1;SetLEDColor 1 0 0 0;");
    mic->SetEnabled(true);
    EXPECT_EQ(Calls(), "");
}

// The default state lights the LED red, and the LED reports that red, not
// the colour it had before, which the status would give.
TEST_F(Audio, TheDefaultStateLeavesTheLedReportingTheRedItShows) {
    auto mic = LiroKyvAudioController::Create(1, loader);
    mic->SetMode(1);
    mic->GetLedEntry(0)->SetColor(0.333333f, 1.0f, 0.5f);
    mic->Apply();
    Calls();
    mic->SetToDefaultState();
    EXPECT_EQ(Calls(), "SetLEDColor 1 255 0 0;SetLEDEffect 1 2;");
    EXPECT_EQ(mic->GetLedEntry(0)->rgb, 0x0000FFu);
}

TEST_F(Audio, AMissingDeviceHasNoLedAndFrameOne) {
    reset(1, 0);
    auto mic = LiroKyvAudioController::Create(1, loader);
    EXPECT_EQ(mic->GetLedCount(), 0u);
    EXPECT_EQ(mic->GetCapability().ledCount, 0);
    EXPECT_TRUE(mic->GetCapability().locationIds.empty());
    EXPECT_EQ(mic->GetSyncFrame(), 1);
    reset(1, 1);
    auto present = LiroKyvAudioController::Create(1, loader);
    EXPECT_EQ(present->GetSyncFrame(), 42);
}

TEST_F(Audio, AnExportMissingAtCallTimeFailsThatCallOnly) {
    plat::CapturingLogSink log;
    EXPECT_FALSE(loader.LEDEffectReset(1));
    EXPECT_TRUE(log.Contains("GetProc fault:LEDEffectReset"));
    EXPECT_TRUE(loader.Loaded());
    EXPECT_TRUE(loader.SetLEDColor(1, 1, 2, 3));
}

// The exports are looked up once, when the library loads; the colours of
// every frame go to what was found then.
TEST_F(Audio, TheExportsAreLookedUpOnceAtTheLoad) {
    auto mic = LiroKyvAudioController::Create(1, loader);
    const size_t atLoad = loader.Lookups();
    EXPECT_GT(atLoad, 0u);
    Calls();
    for (int frame = 1; frame <= 50; ++frame) {
        mic->SetDirectColor(0, static_cast<uint32_t>(frame));
        mic->Apply();
    }
    EXPECT_EQ(loader.Lookups(), atLoad);
    EXPECT_NE(Calls().find("SetLEDColor 1 50 0 0;"), std::string::npos);
}

TEST_F(Audio, AnExportMissingAtLoadLeavesNoLibrary) {
    plat::CapturingLogSink log;
    AudioLightCtlDll noFrame(FakePath("no-frame"));
    EXPECT_FALSE(noFrame.Loaded());
    EXPECT_TRUE(log.Contains("GetProc fault:SetLEDFrame"));
    EXPECT_FALSE(noFrame.GetLEDDevice(0));
    auto c = LiroKyvAudioController::Create(0, noFrame);
    EXPECT_EQ(c->GetLedCount(), 0u);
}

}  // namespace
