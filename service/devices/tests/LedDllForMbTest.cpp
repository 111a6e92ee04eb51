/*
 * Checks how the LED library's exports are bound, using simulated graphics cards. Each test has
 * LoadVgaLedLibrary fill a VgaLedLibrary and then looks at the return code and the loaded flag
 * separately, since a library can load and still answer -1. The first two tests install a rig
 * built from a JSON section, and the first also calls cards through the bound function pointers.
 * The last one points LIRO_SYSTEM_DIR at an empty folder, so that there is nothing to load.
 */
#include "LedDllForMb.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "Rig.h"
#include "TempDir.h"
#include "log/Log.h"
#include "models/GraphicsCards.h"

namespace {

class LedLibraryBinding : public ::testing::Test {
protected:
    void TearDown() override { sim::Rig::Uninstall(); }
    void Use(const std::string& section) {
        sim::Rig::Install(sim::Rig::FromJson(sim::json::parse(R"({ "graphicsCards": )" + section + "}")));
    }
};

TEST_F(LedLibraryBinding, BindsTheNineExportsAndAsksWhetherTheCardsCanBeDriven) {
    Use(R"({ "cards": [ { "name": "A" }, { "name": "B" } ] })");
    VgaLedLibrary lib;
    ASSERT_EQ(LoadVgaLedLibrary(lib), 0);
    EXPECT_TRUE(lib.loaded);
    EXPECT_TRUE(lib.fnEnumSupportDevice && lib.fnSetLEDColor && lib.fnSetLEDEFFECT && lib.fnEffectReset &&
                lib.fnSetLEDFrame && lib.fnGetLEDFrame && lib.fnGetGPUTemperatureColor &&
                lib.fnGetLastError_VGA_LIRO && lib.fnLoadDefaultSetting);

    VgaDeviceList list{};
    ASSERT_EQ(lib.fnEnumSupportDevice(&list), 0);
    ASSERT_EQ(VgaDeviceCount(list), 2u);
    // Records go back by value, as the library handed them out.
    EXPECT_EQ(lib.fnSetLEDColor(list.records[1], 0, 0, 255), 0);
    int frame = -1;
    EXPECT_EQ(lib.fnSetLEDFrame(list.records[0], 42), 0);
    EXPECT_EQ(lib.fnGetLEDFrame(list.records[0], &frame), 0);
    EXPECT_EQ(frame, 42);
    int r = 0, g = 0, b = 0;
    EXPECT_EQ(lib.fnGetGPUTemperatureColor(list.records[1], &r, &g, &b), 0);
    auto* cards = sim::GraphicsCards::Find(*sim::Rig::Current());
    // Packs red into bits 16 to 23, green into 8 to 15 and blue into the low byte, the layout of
    // the model's rgb field.
    EXPECT_EQ(static_cast<uint32_t>(r << 16 | g << 8 | b), cards->Card(1).rgb);
    // A record it did not hand out is refused.
    VgaDeviceRecord forged = list.records[1];
    forged.words[1] = 5;
    EXPECT_NE(lib.fnSetLEDEFFECT(forged, 1), 0);
}

TEST_F(LedLibraryBinding, NotReadyWithoutCardsOrWithAnError) {
    Use(R"({ "lastError": 1, "cards": [ { "name": "A" } ] })");
    VgaLedLibrary lib;
    EXPECT_EQ(LoadVgaLedLibrary(lib), -1);
    // The -1 here means not ready, not missing, so the flag stays set.
    EXPECT_TRUE(lib.loaded);
    sim::Rig::Uninstall();
    EXPECT_EQ(LoadVgaLedLibrary(lib), -1);
}

TEST_F(LedLibraryBinding, MissingLibraryIsNotLoaded) {
    testsupport::TempDir empty;
    // Copied into a string because setenv may overwrite or free the text that getenv pointed to.
    const std::string saved = std::getenv("LIRO_SYSTEM_DIR") ? std::getenv("LIRO_SYSTEM_DIR") : "";
    ::setenv("LIRO_SYSTEM_DIR", empty.Path().c_str(), 1);
    VgaLedLibrary lib;
    plat::CapturingLogSink log;
    EXPECT_EQ(LoadVgaLedLibrary(lib), -1);
    EXPECT_FALSE(lib.loaded);
    // The entries stay null after a failed load, so a caller must check the result before calling
    // through them.
    EXPECT_EQ(lib.fnSetLEDColor, nullptr);
    EXPECT_TRUE(log.Contains("LED_DLL_forMB.dll not loaded"));
    ::setenv("LIRO_SYSTEM_DIR", saved.c_str(), 1);
}

}  // namespace
