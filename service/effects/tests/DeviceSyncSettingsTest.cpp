// The software-sync settings read from the Group's mode element: colour
// type and hue range, speed and path order, the colours of the sync
// positions, and what counts as a change.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DeviceSyncExecuter.h"
#include "FakeControllerSet.h"

using testsupport::FakeControllerSet;
using testsupport::FakeOp;
using namespace proto;

namespace {

FakeControllerSet::Counts Counts(std::initializer_list<std::pair<int, int>> kinds) {
    FakeControllerSet::Counts c{};
    for (auto [kind, n] : kinds) c[static_cast<size_t>(kind)] = n;
    return c;
}

class Settings : public ::testing::Test {
protected:
    bool Colors(const std::wstring& children) {
        XmlDoc doc;
        doc.Parse(L"<mode>" + children + L"</mode>");
        return executer.ReadColorSettings(doc.GetRoot());
    }
    bool PathOrder(const std::wstring& children) {
        XmlDoc doc;
        doc.Parse(L"<mode>" + children + L"</mode>");
        return executer.ReadSpeedAndPathOrder(doc.GetRoot());
    }
    bool Leds(const std::wstring& leds) {
        XmlDoc doc;
        doc.Parse(L"<mode>" + leds + L"</mode>");
        return executer.ReadGroupLedColors(doc.GetRoot().FindChild(kLed));
    }

    // Master 3 (positions 0..2), keyboard 4 (position 3), DRAM 2 (4, 5).
    FakeControllerSet devices{Counts({{kKindMainboardMaster, 3}, {kKindKeyboard, 4}, {kKindGSkillDram, 2}})};
    WinRing0LedHelper* none = nullptr;
    DeviceSyncExecuter executer{devices.Set(), none};
};

std::wstring Gradient(const std::wstring& start, const std::wstring& range, const std::wstring& more = L"") {
    return L"<color_type>Gradient</color_type><start_end_color_cycle_start>" + start +
           L"</start_end_color_cycle_start><start_end_color_cycle_range>" + range +
           L"</start_end_color_cycle_range><start_end_color_cycle_end>0</start_end_color_cycle_end>" + more;
}

TEST_F(Settings, ColourTypesAndHueRanges) {
    struct Case {
        const char* what;
        std::wstring xml;
        int type;
        float start, range, end;
        bool forward;
    };
    const Case cases[] = {
        {"gradient wraps a start above 1", Gradient(L"1.25", L"0.5"), 1, 0.25f, 0.5f, 0.75f, true},
        {"1.0 stays", Gradient(L"1.0", L"0.25"), 1, 1.0f, 0.25f, 1.25f, true},
        {"2.0 becomes 1.0", Gradient(L"2.0", L"0.5"), 1, 1.0f, 0.5f, 1.5f, true},
        {"many turns in one step", Gradient(L"1e30", L"3.5"), 1, 0.0f, 0.5f, 0.5f, true},
        {"direction 0 runs backwards", Gradient(L"0.1", L"0.2", L"<start_to_end_or_end_to_start>0</start_to_end_or_end_to_start>"),
         1, 0.1f, 0.2f, 0.3f, false},
        {"gradient without its end element",
         L"<color_type>Gradient</color_type><start_end_color_cycle_start>0.4</start_end_color_cycle_start>"
         L"<start_end_color_cycle_range>0.2</start_end_color_cycle_range>"
         L"<start_to_end_or_end_to_start>0</start_to_end_or_end_to_start>",
         1, 0.0f, 0.0f, 0.0f, true},
        {"cycle without a direction runs backwards", L"<color_type>Cycle</color_type>", 2, 0.0f, 1.0f, 1.0f, false},
        {"cycle forwards",
         L"<color_type>Cycle</color_type><start_to_end_or_end_to_start>1</start_to_end_or_end_to_start>", 2, 0.0f,
         1.0f, 1.0f, true},
        {"plain", L"<color_type>Plain</color_type>", 0, 0.0f, 0.0f, 0.0f, true},
        {"other text is plain", L"<color_type>Sparkle</color_type>", 0, 0.0f, 0.0f, 0.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Colors(c.xml);
        const SwSyncSettings& s = executer.Settings();
        EXPECT_EQ(s.colorType, c.type);
        EXPECT_FLOAT_EQ(s.hueStart, c.start);
        EXPECT_FLOAT_EQ(s.hueRange, c.range);
        EXPECT_FLOAT_EQ(s.hueEnd, c.end);
        EXPECT_EQ(s.forward != 0, c.forward);
        // Read again: nothing changed.
        EXPECT_FALSE(Colors(c.xml));
    }
}

TEST_F(Settings, ValuesThatAreNoNumbersLeaveTheColoursAsTheyWere) {
    ASSERT_TRUE(Colors(Gradient(L"0.2", L"0.3")));
    for (const wchar_t* bad : {L"inf", L"-inf", L"nan", L"1e999"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(bad)));
        EXPECT_FALSE(Colors(Gradient(bad, L"0.3")));
        EXPECT_FALSE(Colors(Gradient(L"0.2", bad)));
        EXPECT_EQ(executer.Settings().colorType, 1);
        EXPECT_FLOAT_EQ(executer.Settings().hueStart, 0.2f);
        EXPECT_FLOAT_EQ(executer.Settings().hueEnd, 0.5f);
    }
    // No colour type at all keeps them too.
    EXPECT_FALSE(Colors(L""));
    EXPECT_FLOAT_EQ(executer.Settings().hueStart, 0.2f);
    // A change is reported once.
    EXPECT_TRUE(Colors(L"<color_type>Cycle</color_type>"));
}

TEST_F(Settings, SpeedAndPathOrder) {
    // No path order: the kinds in their own order, no change.
    EXPECT_FALSE(PathOrder(L"<effect_speed>2</effect_speed>"));
    EXPECT_EQ(executer.Settings().speed, 2);
    EXPECT_EQ(executer.Table().pathOrder, (std::vector<int32_t>{0, -1, -1, 2, -1, 4, -1, -1}));
    EXPECT_FALSE(PathOrder(L""));
    EXPECT_EQ(executer.Settings().speed, 0);

    // Mainboard 3, keyboard 5, DRAM 4: shifted down by the smallest; the
    // kinds not named are left out; a later order overrides an earlier one.
    const std::wstring orders =
        L"<effect_path_order><order key=\"Mainboard\">7</order><order key=\"Keyboard\">5</order>"
        L"<order key=\"GSkillDram\">4</order><order key=\"Mainboard\">3</order>"
        L"<order key=\"mouse\">0</order></effect_path_order>";
    EXPECT_TRUE(PathOrder(orders));
    EXPECT_EQ(executer.Table().pathOrder, (std::vector<int32_t>{0, -1, -1, 2, -1, 1, -1, -1}));
    EXPECT_FALSE(PathOrder(L"<effect_path_order><order key=\"Mainboard\">3</order><order key=\"Keyboard\">5</order>"
                           L"<order key=\"GSkillDram\">4</order></effect_path_order>"));

    // The path follows the order: master, DRAM, keyboard.
    SwSyncScript script(devices.Set());
    script.SetSettings(executer.Settings(), executer.Table(), {});
    const SyncPath path = script.BuildPath(devices.Set()->GetLedEntries());
    EXPECT_EQ(path.positions, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(path.groups, (std::vector<int32_t>{0, 0, 0, 1, 1, 2}));
    EXPECT_EQ(path.syncIndexes, (std::vector<int32_t>{0, 1, 2, 4, 5, 3}));
}

TEST_F(Settings, PathOrderOfTheOnlyTwoKindsKeepsItsGap) {
    FakeControllerSet two{Counts({{kKindVga, 2}, {kKindGSkillDram, 2}})};
    DeviceSyncExecuter ex(two.Set(), none);
    XmlDoc doc;
    doc.Parse(L"<mode><effect_path_order><order key=\"Vga\">3</order><order key=\"GSkillDram\">5</order>"
              L"</effect_path_order></mode>");
    EXPECT_TRUE(ex.ReadSpeedAndPathOrder(doc.GetRoot()));
    EXPECT_EQ(ex.Table().pathOrder, (std::vector<int32_t>{-1, -1, 0, -1, -1, 2, -1, -1}));
}

// An order the path has no rank for (ranks are 0..7, -1 is off the path)
// is read as the key's own place, as if the order were not given: the
// device stays on the path.
TEST_F(Settings, PathOrderOutsideTheRanksIsTheKeysOwnPlace) {
    struct Case {
        const wchar_t* keyboard;
        std::vector<int32_t> table;
    };
    const Case cases[] = {
        {L"8", {0, -1, -1, 2, -1, 1, -1, -1}},
        {L"1000", {0, -1, -1, 2, -1, 1, -1, -1}},
        {L"2147483647", {0, -1, -1, 2, -1, 1, -1, -1}},
        {L"-7", {0, -1, -1, 2, -1, 1, -1, -1}},
        {L"7", {0, -1, -1, 7, -1, 1, -1, -1}},
        {L"-1", {0, -1, -1, -1, -1, 1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.keyboard)));
        DeviceSyncExecuter ex(devices.Set(), none);
        XmlDoc doc;
        doc.Parse(std::wstring(L"<mode><effect_path_order><order key=\"Mainboard\">0</order>"
                               L"<order key=\"GSkillDram\">1</order><order key=\"Keyboard\">") +
                  c.keyboard + L"</order></effect_path_order></mode>");
        ex.ReadSpeedAndPathOrder(doc.GetRoot());
        EXPECT_EQ(ex.Table().pathOrder, c.table);
        // Master, DRAM, then the keyboard unless it was taken off.
        SwSyncScript script(devices.Set());
        script.SetSettings(ex.Settings(), ex.Table(), {});
        const std::vector<int32_t> expected =
            c.table[kKindKeyboard] == -1 ? std::vector<int32_t>{0, 1, 2, 4, 5} : std::vector<int32_t>{0, 1, 2, 4, 5, 3};
        EXPECT_EQ(script.BuildPath(devices.Set()->GetLedEntries()).syncIndexes, expected);
        // Read again, it is no change.
        EXPECT_FALSE(ex.ReadSpeedAndPathOrder(doc.GetRoot()));
    }
}

// The shift comes first: only what stays outside the ranks after it is
// read as the key's own place, so that orders above the ranks keep their
// sequence.
TEST_F(Settings, PathOrderIsShiftedBeforeItIsReadAgainstTheRanks) {
    XmlDoc doc;
    doc.Parse(L"<mode><effect_path_order><order key=\"Mainboard\">12</order><order key=\"Keyboard\">10</order>"
              L"<order key=\"GSkillDram\">11</order></effect_path_order></mode>");
    executer.ReadSpeedAndPathOrder(doc.GetRoot());
    EXPECT_EQ(executer.Table().pathOrder, (std::vector<int32_t>{2, -1, -1, 0, -1, 1, -1, -1}));
}

std::wstring Led(int key, float hue) {
    return L"<led key=\"" + std::to_wstring(key) + L"\"><hue>" + std::to_wstring(hue) +
           L"</hue><saturation>1</saturation><lightness>0.5</lightness></led>";
}

TEST_F(Settings, GroupLedColours) {
    // In key order, whatever the document order; the keyboard's one
    // position colours all of its LEDs, keeping their mode.
    EXPECT_TRUE(Leds(Led(5, 0.6f) + Led(0, 0.1f) + Led(1, 0.2f) + Led(2, 0.3f) + Led(3, 0.4f) + Led(4, 0.5f)));
    const std::vector<double> expected{0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    ASSERT_EQ(executer.GroupLedHues().size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(executer.GroupLedHues()[i], expected[i], 1e-6);
    EXPECT_EQ(devices.Of(kKindKeyboard)->Count(FakeOp::SetEffectColorKeepMode), 4u);
    EXPECT_EQ(devices.Of(kKindKeyboard)->Count(FakeOp::SetEffectColor), 0u);
    EXPECT_FLOAT_EQ(devices.Of(kKindGSkillDram)->GetLedEntry(1)->hue, 0.6f);
    EXPECT_FALSE(Leds(Led(0, 0.1f) + Led(1, 0.2f) + Led(2, 0.3f) + Led(3, 0.4f) + Led(4, 0.5f) + Led(5, 0.6f)));

    // A missing position, a negative or a huge key: the hues stay (a list
    // with a gap would give the later positions the wrong hues), the
    // matched LEDs take their colours.
    devices.ClearCalls();
    for (const std::wstring& leds : {Led(0, 0.9f) + Led(2, 0.9f), Led(0, 0.9f) + Led(-1, 0.9f),
                                     Led(0, 0.9f) + std::wstring(L"<led key=\"2147483647\"><hue>0.9</hue></led>")}) {
        EXPECT_FALSE(Leds(leds));
        EXPECT_NEAR(executer.GroupLedHues()[0], 0.1, 1e-6);
    }
    EXPECT_FLOAT_EQ(devices.Of(kKindMainboardMaster)->GetLedEntry(0)->hue, 0.9f);
    // More elements than LEDs.
    std::wstring many;
    for (int i = 0; i < 10; ++i) many += Led(i, 0.7f);
    EXPECT_FALSE(Leds(many));
}

TEST_F(Settings, SpeedAndDirectionChangeOnModeDirectionOrSpeed) {
    XmlDoc doc;
    doc.Parse(L"<mode><led key=\"0\"><direction>1</direction><speed>-1</speed></led></mode>");
    XmlElem led = doc.GetRoot().FindChild(kLed);
    EXPECT_TRUE(executer.ReadSpeedAndDirection(led, 5));
    EXPECT_EQ(executer.Settings().mode, 5);
    EXPECT_EQ(executer.Settings().direction, 1);
    for (LedEntry* e : devices.Set()->GetLedEntries()) {
        EXPECT_EQ(e->speed, -1);
        EXPECT_EQ(e->direction, 1);
    }
    // The led's speed differs from the effect speed (0): a change each time.
    EXPECT_TRUE(executer.ReadSpeedAndDirection(led, 5));
    XmlDoc same;
    same.Parse(L"<mode><effect_speed>-1</effect_speed></mode>");
    executer.ReadSpeedAndPathOrder(same.GetRoot());
    EXPECT_FALSE(executer.ReadSpeedAndDirection(led, 5));
    EXPECT_TRUE(executer.ReadSpeedAndDirection(led, 6));
}

TEST(ReadIntElementOr, DefaultsForMissingEmptyAndNa) {
    XmlDoc doc;
    doc.Parse(L"<led><a>0x10</a><b></b><c>na</c><d>-3</d></led>");
    struct Case {
        const wchar_t* name;
        int expected;
    };
    for (const Case& c : {Case{L"a", 16}, Case{L"b", 7}, Case{L"c", 7}, Case{L"d", -3}, Case{L"e", 7}}) {
        int v = 99;
        ReadIntElementOr(doc.GetRoot(), c.name, v, 7);
        EXPECT_EQ(v, c.expected) << testing::PrintToString(std::wstring(c.name));
    }
}

}  // namespace
