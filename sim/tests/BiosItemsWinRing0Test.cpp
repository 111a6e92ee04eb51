/*
 * Checks the BIOS item store and the WinRing0 LED device through rigs built from one JSON
 * description. To show that state is kept, a test changes a rig inside a block, lets it go, and
 * builds a second rig on the same state directory. The temporary directory is declared outside the
 * block so that it outlasts both rigs.
 */
#include <gtest/gtest.h>

#include "Rig.h"
#include "TempDir.h"
#include "models/BiosItems.h"
#include "models/WinRing0Leds.h"

namespace {

const char* kRig = R"({
  "bios_items": { "items": [
    { "id": "0x13060040", "name": "LED Lighting", "value": 1 },
    { "id": "0x06030001", "name": "CPU Temperature", "value": 452, "read_only": true },
    { "id": "0x20070001", "name": "Fast Boot", "value": 0 }
  ] },
  "winring0": { "leds": ["Fan 1", "Fan 2"] }
})";

std::shared_ptr<sim::Rig> Load(const std::string& stateDir) {
    sim::json d = sim::json::parse(kRig);
    d["state"] = stateDir;
    return sim::Rig::FromJson(d);
}

TEST(BiosItemsModel, WritesAreCheckedAndOutliveTheProcess) {
    testsupport::TempDir dir;
    {
        auto rig = Load(dir.Path());
        sim::BiosItems& items = sim::BiosItems::Of(*rig);
        EXPECT_TRUE(items.Write(0x13060040, 0, 1));
        EXPECT_FALSE(items.Write(0x06030001, 100, 1));  // a sensor
        EXPECT_FALSE(items.Write(0x20070001, 2, 1));    // a Boolean takes 0 or 1
        EXPECT_FALSE(items.Write(0x13060041, 0, 1));    // no such item
        EXPECT_TRUE(items.Write(0x13FF0040, 0, 3));     // bits 16..23 do not matter
        EXPECT_FALSE(sim::BiosItems::LedSwitchOn(*rig));
    }
    auto next = Load(dir.Path());
    sim::BiosItems& items = sim::BiosItems::Of(*next);
    EXPECT_EQ(items.Value(0x13060040), 0u);
    // The flags 3 come from the write to 0x13FF0040, which shows that it reached this same item.
    EXPECT_EQ(items.Get(0x13060040)->lastFlags, 3u);
    EXPECT_EQ(items.Value(0x06030001), 452u);
    EXPECT_FALSE(sim::BiosItems::LedSwitchOn(*next));
}

TEST(BiosItemsModel, ABoardWithoutSwitchItemsHasItsLedsOn) {
    sim::Rig rig;
    EXPECT_TRUE(sim::BiosItems::LedSwitchOn(rig));
    sim::BiosItems::Of(rig).Add({});
    EXPECT_TRUE(sim::BiosItems::LedSwitchOn(rig));
    // 0x1 and 0x00FF0001 differ only in bits 16..23, which do not count, so they name one item.
    EXPECT_THROW(sim::Rig::FromJson(sim::json::parse(
                     R"({"bios_items": {"items": [{"id": "0x1"}, {"id": "0x00FF0001"}]}})")),
                 std::runtime_error);  // the same group and index twice
}

TEST(WinRing0Model, OnlyALatchedFrameAtTheDeviceAddressShowsAndTheFrameOutlivesTheProcess) {
    testsupport::TempDir dir;
    {
        auto rig = Load(dir.Path());
        sim::WinRing0Leds& d = sim::WinRing0Leds::Of(*rig);
        EXPECT_EQ(d.LedCtrl({5, 0xA1, 100, 0xFF, 0, 0, 9, 0, 0, 0, 0, 1}), 0u);  // not initialised
        ASSERT_TRUE(d.Initialize());
        EXPECT_EQ(d.LedCtrl({5, 0xA3, 100, 0xFF, 0, 0, 9, 0, 0, 0, 0, 1}), 0u);  // another device
        EXPECT_EQ(d.LedCtrl({5, 0xA1, 100, 0xFF, 0, 0, 9, 0, 0, 0, 0, 0}), 1u);  // not latched
        EXPECT_EQ(d.Colors(), (std::vector<uint32_t>{0, 0}));
        // Frame 64 of 256 is 90 degrees, halfway between red and green's neighbour yellow and
        // green itself: red at half and green at full. Brightness 50 halves both, giving 0x40 and
        // 0x80.
        EXPECT_EQ(d.LedCtrl({5, 0xA1, 50, 0x01, 0, 0, 64, 0, 0, 0, 0, 1}), 1u);
        // A quarter round of the wheel at half brightness; the second LED
        // is masked off.
        EXPECT_EQ(d.Colors(), (std::vector<uint32_t>{0x408000, 0}));
        // The two refused calls count as well.
        EXPECT_EQ(d.LedCtrlCount(), 4u);
    }
    auto next = Load(dir.Path());
    sim::WinRing0Leds& d = sim::WinRing0Leds::Of(*next);
    EXPECT_EQ(d.Frame(), 64u);
    EXPECT_EQ(d.LedCtrlCount(), 4u);
    // Initialize is not called on this rig; the colours depend on the restored frame alone.
    EXPECT_EQ(d.Colors()[0], 0x408000u);
}

}  // namespace
