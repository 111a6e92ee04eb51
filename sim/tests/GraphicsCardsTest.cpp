/*
 * Tests the simulated graphics cards: which settings they refuse, what colour they show for an
 * effect and frame, and what survives in the state directory. Two cards with different defaults
 * serve most tests, so a change to one can be told from the other. Restarts are played by building
 * another rig on the same directory.
 */
#include <gtest/gtest.h>

#include "Rig.h"
#include "TempDir.h"
#include "models/GraphicsCards.h"

namespace {

std::shared_ptr<sim::Rig> Load(const std::string& stateDir, const std::string& cards) {
    sim::json d = sim::json::parse(R"({ "graphicsCards": { "cards": )" + cards + " } }");
    d["state"] = stateDir;
    return sim::Rig::FromJson(d);
}

const char* kTwo = R"([ { "name": "A", "defaultMode": 1, "defaultRgb": "#102030", "temperature": 55 },
                        { "name": "B", "vendor": "0x10DE" } ])";

TEST(GraphicsCardsModel, RefusesWhatACardDoesNotTake) {
    testsupport::TempDir dir;
    auto rig = Load(dir.Path(), kTwo);
    sim::GraphicsCards& g = *sim::GraphicsCards::Find(*rig);
    EXPECT_EQ(g.Card(0).rgb, 0x102030u);
    EXPECT_FALSE(g.SetColor(0, 256, 0, 0));
    EXPECT_FALSE(g.SetColor(2, 1, 1, 1));  // no such card
    EXPECT_FALSE(g.SetEffect(1, 7));
    EXPECT_FALSE(g.SetEffect(1, -1));
    EXPECT_FALSE(g.SetFrame(0, -5));
    // Card B gives no default mode, so 4 is the built-in one and shows that the refused effects
    // changed nothing.
    EXPECT_EQ(g.Card(1).mode, 4u);
    EXPECT_EQ(g.Card(0).rgb, 0x102030u);
    EXPECT_THROW(Load("", R"([ { "defaultMode": 9 } ])"), std::runtime_error);
}

TEST(GraphicsCardsModel, ShownColourFollowsEffectAndFrame) {
    auto rig = Load("", kTwo);
    sim::GraphicsCards& g = *sim::GraphicsCards::Find(*rig);
    ASSERT_TRUE(g.SetColor(0, 200, 100, 0));
    // The colour 200, 100, 0 is 0xC86400. In the table, mode 2 at frame 16 shows half of it, 100
    // and 50, or 0x643200, and reaches it in full at frame 32. Mode 4 ignores it and runs a colour
    // wheel: frame 128 is opposite red, which is cyan.
    struct Case {
        int mode, frame;
        uint32_t shown;
    } cases[] = {
        {0, 0, 0},          {1, 9, 0xC86400},  {2, 0, 0},          {2, 32, 0xC86400}, {2, 16, 0x643200},
        {3, 0, 0xC86400},   {3, 8, 0},         {4, 0, 0xFF0000},   {4, 128, 0x00FFFF},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(g.SetEffect(0, c.mode));
        ASSERT_TRUE(g.SetFrame(0, c.frame));
        EXPECT_EQ(g.ShownRgb(0), c.shown) << c.mode << "/" << c.frame;
    }
    EXPECT_EQ(sim::GraphicsCards::TemperatureRgb(20), 0x0000FFu);
    EXPECT_EQ(sim::GraphicsCards::TemperatureRgb(55), 0x00FF00u);
    EXPECT_EQ(sim::GraphicsCards::TemperatureRgb(95), 0xFF0000u);
}

TEST(GraphicsCardsModel, StateOutlivesTheProcessAndShowsItsLeds) {
    testsupport::TempDir dir;
    {
        auto rig = Load(dir.Path(), kTwo);
        sim::GraphicsCards& g = *sim::GraphicsCards::Find(*rig);
        g.Count("fnSetLEDColor");  // kept with the next change
        ASSERT_TRUE(g.SetColor(1, 1, 2, 3));
        ASSERT_TRUE(g.SetEffect(1, 1));
        uint32_t rgb = 0;
        ASSERT_TRUE(g.TakeTemperatureColor(0, rgb));
    }
    auto next = Load(dir.Path(), kTwo);
    sim::GraphicsCards& g = *sim::GraphicsCards::Find(*next);
    EXPECT_EQ(g.Card(1).rgb, 0x010203u);
    EXPECT_EQ(g.Card(1).mode, 1u);
    // TakeTemperatureColor also stored the colour in card 0: its 55 degrees give pure green.
    EXPECT_EQ(g.Card(0).rgb, 0x00FF00u);
    EXPECT_EQ(g.Calls("fnSetLEDColor"), 1);
    const sim::json leds = g.SaveState()["leds"];
    ASSERT_EQ(leds.size(), 2u);
    EXPECT_EQ(leds[1]["rgb"], "#010203");
    EXPECT_EQ(leds[1]["mode"], "static");

    // A card that is gone from the rig file leaves nothing behind.
    auto fewer = Load(dir.Path(), R"([ { "name": "B" } ])");
    // B was the second card and is now the first, yet has its own colour, so saved cards are
    // matched by name and not by position.
    EXPECT_EQ(sim::GraphicsCards::Find(*fewer)->Card(0).rgb, 0x010203u);
    // Valid JSON of the wrong shape: the cards have to fall back to the defaults of the rig file,
    // 0x102030 for card A.
    testsupport::WriteFile(dir.File("graphics_cards.json"), R"({"cards": 5})");
    auto damaged = Load(dir.Path(), kTwo);
    EXPECT_EQ(sim::GraphicsCards::Find(*damaged)->Card(0).rgb, 0x102030u);
}

}  // namespace
