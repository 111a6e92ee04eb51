// The software-sync script over a controller set of recording controllers:
// the sync path, the mode-to-script table, the item build and the frames
// it paints.
#include "SwSyncScript.h"

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ControllerFactories.h"
#include "FakeController.h"
#include "IndexConvereter.h"
#include "ProfileProtocol.h"
#include "clock/Clock.h"

using testsupport::FakeController;
using testsupport::FakeOp;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace proto;

namespace {

// A controller set with the given LED count per kind (0: absent), every
// kind in the sync group, and the script's device table over it.
class Devices {
public:
    explicit Devices(std::array<int, kDeviceKindCount> counts) : m_counts(counts) {
        ControllerFactories f;
        // Which mainboards exist is decided by the addresses listed here, so a count of 0 keeps
        // that board out by leaving its address off the list.
        f.findEcAddresses = [this] {
            std::vector<int> a;
            if (m_counts[kKindMainboardMaster] > 0) a.push_back(0x9C);
            if (m_counts[kKindMainboardSlave] > 0) a.push_back(0xCC);
            return a;
        };
        f.createMainboard = [this](int) { return MadePlain(Make(kKindMainboardMaster)); };
        f.createMainboardSlave = [this](int, int) { return MadePlain(Make(kKindMainboardSlave)); };
        f.createVga = [this] { return MadePlain(Make(kKindVga)); };
        f.createKeyboard = [this] { return MadePlain(Make(kKindKeyboard)); };
        f.createMouse = [this] { return MadePlain(Make(kKindMouse)); };
        // DRAM has no address list to keep it out, so the factory itself answers with an empty
        // MadeController when the count is 0.
        f.createDram = [this] {
            return m_counts[kKindGSkillDram] > 0 ? MadePlain(Make(kKindGSkillDram)) : MadeController{};
        };
        f.createAudio = [this](int) { return MadePlain(Make(kKindMicrophone)); };
        f.createDisplay = [this] { return MadePlain(Make(kKindDisplay)); };
        // The set is made in the body, not in the initialiser list. It is declared before m_counts
        // and m_made, so there it would be initialised first, and factories called during its
        // construction would use members that do not exist yet.
        set = std::make_unique<IndexConvereter>(0x01010101u, 0x01010101u, f);
    }

    // Path order values by kind; absent kinds take no part.
    SyncDeviceTable Table(std::array<int, kDeviceKindCount> order) const {
        SyncDeviceTable t;
        for (int k = 0; k < kDeviceKindCount; ++k) {
            const bool in = m_counts[static_cast<size_t>(k)] > 0;
            t.keys.push_back(DeviceKeyOfKind(k));
            // An order of -1 takes a kind off the path, so the order passed for an absent kind has
            // no effect. Tests can fill those places with any number.
            t.pathOrder.push_back(in ? order[static_cast<size_t>(k)] : -1);
            t.inSync[static_cast<size_t>(k)] = in ? 1 : 0;
            t.ledCount[static_cast<size_t>(k)] = in ? m_counts[static_cast<size_t>(k)] : 0;
        }
        return t;
    }

    // The pointer is borrowed: the controller belongs to whoever took the result of Make, so it
    // must not be used once the set is gone. It is null for a kind that was never made.
    FakeController* Of(int kind) const { return m_made[static_cast<size_t>(kind)]; }
    std::vector<LedEntry*> Leds() const { return set->GetLedEntries(); }

    std::unique_ptr<IndexConvereter> set;

private:
    std::unique_ptr<FakeController> Make(int kind) {
        auto c = FakeController::Make(m_counts[static_cast<size_t>(kind)], DeviceKeyOfKind(kind));
        // The raw pointer is noted before the unique_ptr is handed on, since afterwards this class
        // has no other way to reach the controller and read its recorded calls.
        m_made[static_cast<size_t>(kind)] = c.get();
        return c;
    }
    std::array<int, kDeviceKindCount> m_counts;
    std::array<FakeController*, kDeviceKindCount> m_made{};
};

SwSyncSettings Settings(int mode, int speed, int colorType = kColorPlain, bool forward = true) {
    SwSyncSettings s;
    s.mode = mode;
    s.speed = speed;
    s.colorType = colorType;
    s.forward = forward ? 1 : 0;
    // These hues are exact in binary, so widening them from float to double adds no error. The
    // checks on low and high can then compare with plain literals such as 0.25 and 0.75.
    s.hueStart = 0.25f;
    s.hueRange = 0.5f;
    s.hueEnd = 0.75f;
    s.direction = -1;
    return s;
}

// Master 3, graphics card 2, DRAM 2, visited in that order: 6 positions,
// 3 groups.
class ScriptTest : public ::testing::Test {
protected:
    plat::FakeRandom random{{0}};
    plat::ScopedRandom scopedRandom{random};
    // The declaration order is needed: the table is worked out from devices, and the script gets a
    // pointer to the set inside it. Being declared later, the script is also destroyed before the
    // set it points to.
    Devices devices{{3, 0, 2, 0, 0, 2, 0, 0}};
    SyncDeviceTable table = devices.Table({0, 0, 1, 2, 3, 2, 5, 6});
    // One hue for each of the 7 LEDs, each different, so that a script that takes these hues as
    // offsets can be told from one that uses the LEDs' stored hues or zeros.
    std::vector<double> groupHues{0.11, 0.12, 0.13, 0.14, 0.15, 0.16, 0.17};
    SwSyncScript script{devices.set.get()};

    void Build(const SwSyncSettings& s) {
        // The settings have to come first, because BuildModeScript takes only the LEDs and finds
        // mode, speed and device table in the script object.
        script.SetSettings(s, table, groupHues);
        script.BuildModeScript(devices.Leds());
    }
};

TEST_F(ScriptTest, PathOverMasterGraphicsCardAndDram) {
    script.SetSettings(Settings(5, 0), table, groupHues);
    const SyncPath path = script.BuildPath(devices.Leds());
    EXPECT_THAT(path.ledIndexes, ElementsAre(0, 1, 2, 3, 4, 5, 6));
    // The two graphics card LEDs share position 3, while master and DRAM LEDs get one each. That
    // is how 7 LEDs make only 6 positions, and why lengths that count positions use 6 and not 7.
    EXPECT_THAT(path.positions, ElementsAre(0, 1, 2, 3, 3, 4, 5));
    EXPECT_THAT(path.groups, ElementsAre(0, 0, 0, 1, 1, 2, 2));
    EXPECT_THAT(path.syncIndexes, ElementsAre(0, 1, 2, 3, 4, 5, 6));
}

TEST(ScriptPath, OrderKeyboardAndGaps) {
    // DRAM first, then the keyboard (one path LED, colour-synced), then the
    // master; the ranks 1 and 3 are empty.
    Devices devices({2, 0, 0, 100, 0, 2, 0, 0});
    SwSyncScript script(devices.set.get());
    script.SetSettings(Settings(5, 0), devices.Table({4, 4, 0, 2, 0, 0, 0, 0}), {});
    // With the flag set on every LED, a cleared flag can only come from BuildPath. It clears the
    // flag on the master and DRAM LEDs, leaves it on the keyboard's path LED, and does not touch
    // the keyboard LEDs off the path.
    for (LedEntry* e : devices.Leds()) e->SetColorSynced(true);
    const SyncPath path = script.BuildPath(devices.Leds());
    // Global order: master 0..1, keyboard 2..101, DRAM 102..103. Before
    // closing up the positions are 0, 1, 4, 6, 7 and the groups 0, 0, 2, 4,
    // 4; closing up once put the master's first LED on the keyboard's
    // position and left a group without LEDs.
    EXPECT_THAT(path.ledIndexes, ElementsAre(102, 103, 2, 0, 1));
    EXPECT_THAT(path.positions, ElementsAre(0, 1, 2, 3, 4));
    EXPECT_THAT(path.groups, ElementsAre(0, 0, 1, 2, 2));
    const std::vector<LedEntry*> leds = devices.Leds();
    EXPECT_EQ(path.syncIndexes[2], leds[2]->syncIndex);
    EXPECT_TRUE(leds[2]->colorSynced);
    EXPECT_FALSE(leds[0]->colorSynced);
    EXPECT_FALSE(leds[102]->colorSynced);
    EXPECT_TRUE(leds[3]->colorSynced);  // not on the path: untouched
}

TEST(ScriptPath, EmptyWithoutSyncedKinds) {
    Devices devices({2, 0, 0, 0, 0, 0, 0, 0});
    SwSyncScript script(devices.set.get());
    SyncDeviceTable table = devices.Table({0, 0, 0, 0, 0, 0, 0, 0});
    // The master has LEDs and is marked as in sync, so the order of -1 alone must be enough to
    // leave the path empty.
    table.pathOrder[0] = -1;
    script.SetSettings(Settings(8, 0), table, {});
    EXPECT_TRUE(script.BuildPath(devices.Leds()).ledIndexes.empty());
    std::vector<std::unique_ptr<SyncItem>> items;
    // A stale entry is put in first to show that BuildScripts empties the list even when there is
    // no path to build from. Mode 8 would otherwise give a script.
    items.push_back(nullptr);
    script.BuildScripts(items, devices.Leds());
    EXPECT_TRUE(items.empty());
    EXPECT_TRUE(script.ColorSettings().empty());
}

TEST_F(ScriptTest, DurationByModeAndSpeed) {
    struct Row {
        int mode;
        int durations[5];  // speeds -2..2
    };
    // C = 6, G = 3.
    const Row rows[] = {
        {5, {8000, 10000, 12000, 15000, 20000}},
        {11, {15000, 30000, 60000, 80000, 100000}},
        {17, {1800, 2100, 2400, 3000, 3600}},  // 3 groups x L
        {8, {1014, 1170, 1326, 1482, 1638}},   // 6L + the fifth run's start and tail
        {10, {840, 1000, 1160, 1320, 1480}},   // 8L
        {12, {1000, 1200, 1400, 1600, 1800}},  // 10L
        {13, {525, 595, 665, 805, 875}},       // 7L
        {6, {440, 520, 4000, 680, 920}},       // (C + 2) L
        {7, {440, 520, 4000, 680, 920}},
        {9, {440, 520, 4000, 680, 920}},
    };
    for (const Row& r : rows) {
        for (int speed = -2; speed <= 2; ++speed) {
            // The colour type must not change the length. The colour and light windows are also
            // equal, so both jobs of an item finish at the same tick when they are restarted
            // together.
            for (int type : {kColorPlain, kColorGradient, kColorCycle}) {
                Build(Settings(r.mode, speed, type));
                ASSERT_EQ(script.ColorSettings().size(), 1u) << r.mode;
                ASSERT_EQ(script.LightSettings().size(), 1u);
                const int expected = r.durations[speed + 2];
                EXPECT_EQ(script.ColorSettings()[0]->duration, expected) << r.mode << " speed " << speed;
                EXPECT_EQ(script.LightSettings()[0]->duration, expected) << r.mode << " speed " << speed;
            }
        }
        // A speed outside -2..2 gives an empty window.
        Build(Settings(r.mode, 3));
        // An empty window makes the jobs finished from the start, so an unknown speed shows
        // nothing instead of running with a made-up length.
        EXPECT_EQ(script.ColorSettings()[0]->duration, 0) << r.mode;
        EXPECT_EQ(script.LightSettings()[0]->duration, 0) << r.mode;
    }
    // The script still holds the settings built for mode 9 in the loop above, so the empty lists
    // also show that a mode without a script clears what an earlier build left.
    for (int mode : {0, 1, 2, 3, 4, 14, 15, 16, 18, 19}) {
        Build(Settings(mode, 0));
        EXPECT_TRUE(script.ColorSettings().empty()) << mode;
        EXPECT_TRUE(script.LightSettings().empty()) << mode;
    }
}

TEST_F(ScriptTest, ColourScriptByModeAndColourType) {
    const std::vector<LedEntry*> leds = devices.Leds();
    for (size_t i = 0; i < leds.size(); ++i) leds[i]->hue = 0.5f + 0.01f * static_cast<float>(i);
    std::vector<double> ledHues;
    // The hues are read back from the LEDs because they are floats. Widened to double they differ
    // slightly from 0.51 or 0.52 written as double literals, and the offsets are compared exactly.
    for (LedEntry* e : leds) ledHues.push_back(e->hue);
    const std::vector<double> zeros(7, 0.0);
    const std::vector<int32_t> positions{0, 1, 2, 3, 3, 4, 5};
    const std::vector<int32_t> syncIndexes{0, 1, 2, 3, 4, 5, 6};
    enum Offsets { kZeros, kGroupHues, kLedHues };
    struct Row {
        int mode, colorType;
        bool forward;
        int typeCode, direction;
        double low, high;
        Offsets offsets;
        bool bySyncIndex;
    };
    // The forward flag reaches the direction only in modes 8 and 10 and in mode 5 with a gradient
    // or cycle; elsewhere the direction stays 1. The backward gradient of mode 5 ends at 1.25,
    // above a full turn, and relies on the colour channel's wrap, which makes 1.25 into 0.25.
    const Row rows[] = {
        {5, kColorPlain, true, 11, 1, 0.0, 1.0, kZeros, false},
        {5, kColorPlain, false, 11, 1, 0.0, 1.0, kZeros, false},
        {5, kColorGradient, true, 12, 1, 0.25, 0.75, kZeros, false},
        {5, kColorGradient, false, 12, -1, 0.75, 1.25, kZeros, false},
        {5, kColorCycle, true, 11, 1, 0.25, 0.75, kZeros, false},
        {5, kColorCycle, false, 11, -1, 0.25, 0.75, kZeros, false},
        {17, kColorPlain, false, 4, 1, 0.0, 0.0, kGroupHues, true},
        {17, kColorGradient, false, 4, 1, 0.25, 0.75, kZeros, true},
        {8, kColorPlain, false, 4, -1, 0.0, 0.0, kLedHues, false},
        {8, kColorCycle, true, 4, 1, 0.25, 0.75, kZeros, false},
        {10, kColorPlain, true, 4, 1, 0.0, 0.0, kLedHues, false},
        {10, kColorGradient, false, 4, -1, 0.25, 0.75, kZeros, false},
        {11, kColorPlain, false, 4, 1, 0.0, 0.0, kGroupHues, false},
        {11, kColorGradient, false, 4, 1, 0.25, 0.75, kZeros, false},
        {12, kColorPlain, true, 4, 1, 0.0, 0.0, kGroupHues, false},
        {12, kColorCycle, false, 4, 1, 0.25, 0.75, kZeros, false},
        {13, kColorPlain, true, 4, 1, 0.0, 0.0, kGroupHues, false},
        {13, kColorCycle, false, 4, 1, 0.0, 0.04, kZeros, false},
        {13, kColorGradient, true, 4, 1, 0.0, 0.04, kZeros, false},
        {6, kColorGradient, false, 4, 1, 0.0, 0.0, kZeros, false},
        {7, kColorPlain, true, 4, 1, 0.0, 0.0, kZeros, false},
        {9, kColorCycle, false, 4, 1, 0.0, 0.0, kZeros, false},
    };
    for (const Row& r : rows) {
        Build(Settings(r.mode, 0, r.colorType, r.forward));
        ASSERT_EQ(script.ColorSettings().size(), 1u);
        const ControlSetting& c = *script.ColorSettings()[0];
        const std::string what = "mode " + std::to_string(r.mode) + " type " + std::to_string(r.colorType) +
                                 " forward " + std::to_string(r.forward);
        EXPECT_EQ(c.typeCode, r.typeCode) << what;
        EXPECT_EQ(c.direction, r.direction) << what;
        EXPECT_DOUBLE_EQ(c.low, r.low) << what;
        EXPECT_DOUBLE_EQ(c.high, r.high) << what;
        // Plain colours come from stored hues passed as offsets, with both bounds at 0 so that
        // only the offset counts. Gradient and cycle do the opposite, with zero offsets and a hue
        // range in the bounds. Mode 5 uses its bounds for all three types.
        EXPECT_EQ(c.offsets, r.offsets == kZeros ? zeros : r.offsets == kGroupHues ? groupHues : ledHues) << what;
        // Only strobing evaluates its colour at the sync index. Its light runs by group, but each
        // LED must still find its own hue in the offsets, and the two graphics card LEDs would
        // share one at their common position.
        EXPECT_EQ(c.positions, r.bySyncIndex ? syncIndexes : positions) << what;
        EXPECT_THAT(c.leds, ElementsAre(0, 1, 2, 3, 4, 5, 6)) << what;
        EXPECT_EQ(c.ledCount, 7);
        // Restart adds to the start, so a script has to begin at 0 for the first Restart(tick) to
        // set the start to that tick.
        EXPECT_EQ(c.start, 0);
        EXPECT_EQ(c.program.runCount, 0);
    }
}

TEST_F(ScriptTest, LightScriptByMode) {
    const std::vector<int32_t> positions{0, 1, 2, 3, 3, 4, 5};
    const std::vector<int32_t> groups{0, 0, 0, 1, 1, 2, 2};
    struct Row {
        int mode, typeCode, direction;
        double low, high;
        bool byGroup;
        int runs;
        double base;
    };
    // Mode 17 is the only one whose light is evaluated at the group, and it has one run for each
    // group, here 3. The other modes use path positions with a number of runs that belongs to the
    // mode. Modes 5 and 11 use formulas that take no run program, hence 0 runs.
    const Row rows[] = {
        {5, 2, 1, 0.35, 0.45, false, 0, 0.0},    {11, 1, -1, 0.0, 0.0, false, 0, 0.0},
        {17, 21, 1, 0.0, 0.45, true, 3, 0.0},    {8, 21, 1, 0.2, 0.5, false, 5, 0.0},
        {10, 21, 1, 0.2, 0.5, false, 3, 0.15},   {12, 19, 1, 0.15, 0.35, false, 4, 0.0},
        {13, 21, 1, 0.01, 0.3, false, 4, 0.2},   {6, 21, 1, 0.0, 0.0, false, 1, 0.0},
        {7, 21, 1, 0.0, 0.0, false, 1, 0.0},     {9, 21, 1, 0.0, 0.0, false, 1, 0.0},
    };
    for (const Row& r : rows) {
        Build(Settings(r.mode, 1, kColorCycle));
        const ControlSetting& l = *script.LightSettings()[0];
        const std::string what = "mode " + std::to_string(r.mode);
        EXPECT_EQ(l.typeCode, r.typeCode) << what;
        EXPECT_EQ(l.direction, r.direction) << what;
        EXPECT_DOUBLE_EQ(l.low, r.low) << what;
        EXPECT_DOUBLE_EQ(l.high, r.high) << what;
        EXPECT_EQ(l.positions, r.byGroup ? groups : positions) << what;
        EXPECT_EQ(l.program.runCount, r.runs) << what;
        EXPECT_EQ(l.program.base, r.base) << what;
        EXPECT_EQ(l.offsets, std::vector<double>(7, 0.0)) << what;
    }
}

TEST_F(ScriptTest, RunPrograms) {
    struct Run {
        int step, tail, start;
        double rate, width, phase;
        int kind;
        double weight;
    };
    // The program keeps its runs as parallel arrays with one entry per run. They are gathered into
    // one struct per run so that an expected run can be written on one line.
    auto runs = [](const RunProgram& p) {
        std::vector<Run> out;
        for (size_t i = 0; i < static_cast<size_t>(p.runCount); ++i) {
            out.push_back({p.stepLength[i], p.tail[i], p.startTime[i], p.pulseRate[i], p.width[i], p.pulsePhase[i],
                           p.kind[i], p.weight[i]});
        }
        return out;
    };
    auto expect = [&](int mode, int speed, const std::vector<Run>& want) {
        Build(Settings(mode, speed));
        const std::vector<Run> got = runs(script.LightSettings()[0]->program);
        // In a lambda, ASSERT_EQ returns from the lambda and not from the test. It keeps the loop
        // below from reading past the shorter list, and the modes that follow are still checked.
        ASSERT_EQ(got.size(), want.size()) << mode;
        for (size_t i = 0; i < want.size(); ++i) {
            const std::string what = "mode " + std::to_string(mode) + " run " + std::to_string(i);
            EXPECT_EQ(got[i].step, want[i].step) << what;
            EXPECT_EQ(got[i].tail, want[i].tail) << what;
            EXPECT_EQ(got[i].start, want[i].start) << what;
            EXPECT_EQ(got[i].rate, want[i].rate) << what;
            EXPECT_EQ(got[i].width, want[i].width) << what;
            EXPECT_EQ(got[i].phase, want[i].phase) << what;
            EXPECT_EQ(got[i].kind, want[i].kind) << what;
            EXPECT_EQ(got[i].weight, want[i].weight) << what;
        }
    };
    // The direction setting (-1 here) is the kind of the strobing, comet and
    // yo-yo runs.
    expect(17, 0, {{800, 0, 0, 0.25, 1, 0, -1, 0.5}, {800, 0, 0, 0.25, 1, 0, -1, 0.5},
                   {800, 0, 0, 0.25, 1, 0, -1, 0.5}});
    // With L = 105, each run starts half a step after the one before, cut to whole milliseconds:
    // 105, 157, 210, 262, 315. The tails grow by 147, which is 1.4 steps. The later weights are
    // written as floats because 0.2f widened to double is not equal to 0.2, and the comparison is
    // exact.
    expect(8, 2, {{105, 105, 105, 0.5, 1, 0, -1, 0.5},
                  {105, 252, 157, 0.5, 1, 0, -1, 0.2f},
                  {105, 399, 210, 0.5, 1, 0, -1, 0.15f},
                  {105, 546, 262, 0.5, 1, 0, -1, 0.1f},
                  {105, 693, 315, 0.5, 1, 0, -1, 0.05f}});
    // The two lighter runs trail the first by one step. Their start and tail add 2 x 145 to the
    // six positions, which gives the 8L of the duration table.
    expect(10, 0, {{145, 0, 0, 0.5, 1, 0, 4, 2.0}, {145, 145, 145, 0.5, 1, 0, 4, 1.0},
                   {145, 145, 145, 0.5, 1, 0, 4, 1.0}});
    expect(12, -1, {{120, 240, 240, 0.5, 1, 0, -1, 0.5},
                    {120, 240, 240, 0.5, 1, 0, -1, 0.2f},
                    {120, 240, 240, 0.5, 1, 0, -1, 0.15f},
                    {120, 240, 240, 0.5, 1, 0, -1, 0.1f}});
    // The last three runs split up to one step between start and tail, cut to whole milliseconds:
    // 85 and 9, then 76 and 19. The last adds a full 95, so the cycle is 6 x 95 + 95 = 665 ms.
    // Their kind stays 3 whatever the direction setting is.
    expect(13, 0, {{95, 0, 0, 0.001, 1, 78.539815, 0, 0.05},
                   {95, 0, 95, 0.25, 1, 0, 3, 0.5},
                   {95, 9, 85, 0.25, 1, 0, 3, 0.5},
                   {95, 19, 76, 0.25, 1, 0, 3, 0.5}});
    expect(7, -2, {{55, 55, 55, 0.25, 1, 0, 1, 0.5}});
}

TEST(ScriptCycle, CometOnThreePositionsAndStrobingOverTwoRanks) {
    // Comet at speed 2 on 3 positions: run 4 ends last,
    // 3 x 105 + 315 + 693 = 1323 ms.
    Devices master({3, 0, 0, 0, 0, 0, 0, 0});
    SwSyncScript comet(master.set.get());
    comet.SetSettings(Settings(8, 2), master.Table({0, 0, 0, 0, 0, 0, 0, 0}), {});
    comet.BuildModeScript(master.Leds());
    EXPECT_EQ(comet.LightSettings()[0]->duration, 1323);
    EXPECT_EQ(comet.ColorSettings()[0]->duration, 1323);
    EXPECT_EQ(comet.LightSettings()[0]->program.runCount, 5);

    // Strobing at speed -2 over the LEDs of two device ranks: 2 x 600, the
    // light evaluated at the group, the colour at the sync index.
    Devices two({2, 0, 0, 0, 0, 3, 0, 0});
    SwSyncScript strobe(two.set.get());
    strobe.SetSettings(Settings(17, -2), two.Table({0, 0, 0, 0, 0, 1, 0, 0}), {});
    strobe.BuildModeScript(two.Leds());
    EXPECT_EQ(strobe.LightSettings()[0]->duration, 1200);
    EXPECT_THAT(strobe.LightSettings()[0]->positions, ElementsAre(0, 0, 1, 1, 1));
    EXPECT_THAT(strobe.ColorSettings()[0]->positions, ElementsAre(0, 1, 2, 3, 4));

    // Modes 6, 7 and 9 at speed 0: (C + 2) x 500.
    for (int mode : {6, 7, 9}) {
        SwSyncScript single(master.set.get());
        single.SetSettings(Settings(mode, 0), master.Table({0, 0, 0, 0, 0, 0, 0, 0}), {});
        single.BuildModeScript(master.Leds());
        EXPECT_EQ(single.LightSettings()[0]->duration, 2500) << mode;
    }
}

TEST_F(ScriptTest, BuildScriptsMakesOneItemOverThePath) {
    std::vector<std::unique_ptr<SyncItem>> items;
    script.SetSettings(Settings(17, 0), table, groupHues);
    script.BuildScripts(items, devices.Leds());
    ASSERT_EQ(items.size(), 1u);
    // This reference ends with the rebuild at the bottom of the test, which destroys the item.
    // Nothing may read it after that call.
    const SyncItem& item = *items[0];
    const std::vector<LedEntry*> leds = devices.Leds();
    EXPECT_EQ(item.Leds(), leds);
    EXPECT_THAT(item.GetColorPositions(), ElementsAre(0, 1, 2, 3, 4, 5, 6));
    EXPECT_THAT(item.GetLightPositions(), ElementsAre(0, 0, 0, 1, 1, 2, 2));
    ASSERT_NE(item.ColorJob(), nullptr);
    ASSERT_NE(item.LightJob(), nullptr);
    EXPECT_EQ(item.ColorJob()->Params()->typeCode, 4);
    EXPECT_EQ(item.LightJob()->Params()->typeCode, 21);
    // The saturation channel has no job, so nothing about it changes with time; only colour and
    // light have to be restarted and checked for their end.
    EXPECT_EQ(item.Effects()->saturation->Job(), nullptr);
    // A rebuild replaces the items.
    script.SetSettings(Settings(4, 0), table, groupHues);
    script.BuildScripts(items, devices.Leds());
    EXPECT_TRUE(items.empty());
}

// The strobe flashes its groups one after the other, one step each: in
// path order forwards, from the last group backwards, and both ways at once.
TEST_F(ScriptTest, StrobingFlashesEachGroupInTurnInEveryDirection) {
    struct Row {
        int direction;
        std::vector<std::set<int>> litByStep;  // the groups lit in each step of the cycle
    };
    // In direction 2 the runs from both ends meet in step 1. Group 1 is then lit by both at once,
    // so that step lists one group where the others list two.
    const Row rows[] = {{0, {{0}, {1}, {2}}}, {1, {{2}, {1}, {0}}}, {2, {{0, 2}, {1}, {2, 0}}}};
    const std::vector<int32_t> groups{0, 0, 0, 1, 1, 2, 2};
    for (const Row& r : rows) {
        SwSyncSettings s = Settings(17, 0);  // steps of 800 ms
        s.direction = r.direction;
        script.SetSettings(s, table, groupHues);
        std::vector<std::unique_ptr<SyncItem>> items;
        script.BuildScripts(items, devices.Leds());
        ASSERT_EQ(items.size(), 1u);
        SyncItem& item = *items[0];
        const uint32_t t0 = 1000;
        item.ColorJob()->Restart(t0);
        item.LightJob()->Restart(t0);
        for (size_t step = 0; step < r.litByStep.size(); ++step) {
            // The sample is taken in the middle of a step, for example 1000 + 800 + 400 = 2200 for
            // the second, so that rounding at a step's edge cannot decide which group is lit.
            const uint32_t now = t0 + 800 * static_cast<uint32_t>(step) + 400;
            for (size_t led = 0; led < groups.size(); ++led) {
                // The two channels take different positions: the colour the LED's sync index, the
                // light its group. Passing the same value for both would light the wrong LEDs.
                const HslColor c = item.Effects()->Evaluate(now, item.GetColorPositions()[led], groups[led]);
                EXPECT_EQ(c.lightness > 0.0f, r.litByStep[step].count(groups[led]) == 1)
                    << "direction " << r.direction << ", step " << step << ", LED " << led << ": lightness "
                    << c.lightness;
            }
        }
    }
}

// The gradient's wave runs from the path's start forwards and from its end
// backwards: the last position backwards shows at every moment what the
// first shows forwards, and so on along the path, though LEDs share
// positions.
TEST_F(ScriptTest, TheGradientsWaveBackwardsIsItsWaveForwardsFromThePathsEnd) {
    auto lightness = [&](int direction, uint32_t ms, int position) {
        SwSyncSettings s = Settings(11, 0);
        s.direction = direction;
        script.SetSettings(s, table, groupHues);
        std::vector<std::unique_ptr<SyncItem>> items;
        script.BuildScripts(items, devices.Leds());
        // ASSERT_EQ cannot be used here, because it returns nothing and this lambda returns a
        // float. The failure is recorded instead, and the -1 below keeps items[0] from being read
        // when there is none.
        EXPECT_EQ(items.size(), 1u);
        if (items.size() != 1) return -1.0f;
        SyncItem& item = *items[0];
        item.ColorJob()->Restart(1000);
        item.LightJob()->Restart(1000);
        // One position serves both channels, since mode 11 evaluates colour and light along the
        // path positions. The item is built anew on each call, so no state passes from one
        // direction to the other.
        return item.Effects()->Evaluate(1000 + ms, position, position).lightness;
    };
    const int last = 5;  // six positions
    for (uint32_t ms = 0; ms < 4000; ms += 250)
        for (int p = 0; p <= last; ++p)
            EXPECT_EQ(lightness(1, ms, last - p), lightness(0, ms, p)) << ms << " ms, position " << p;
}

TEST_F(ScriptTest, GetLedHuesReadsTheStoredColours) {
    const std::vector<LedEntry*> leds = devices.Leds();
    leds[4]->hue = 0.625f;
    leds[0]->hue = 0.125f;
    // The result has one hue per index asked for, in the order asked. An index outside the LED
    // list gives 0 and is not left out, so later hues keep their places.
    EXPECT_THAT(script.GetLedHues({4, 0, 99, -1}), ElementsAre(0.625, 0.125, 0.0, 0.0));
}

TEST_F(ScriptTest, SelectLedsInListOrder) {
    // Unlike GetLedHues, an index outside the list is dropped here, so the selection can be
    // shorter than the request. A repeated index selects its LED twice.
    script.SelectLeds(devices.Leds(), {5, 1, 42, 1});
    const std::vector<LedEntry*> leds = devices.Leds();
    EXPECT_THAT(script.SelectedLeds(), ElementsAre(leds[5], leds[1], leds[1]));
}

// Rainbow, Plain, speed 0 on a master with 3 LEDs, 3000 ms into the cycle:
// hue 1 - |cos(pi / 8)| - 0.02 p, lightness (0.45 - 0.1 x |cos(pi / 4)|) / 2.
TEST(ScriptFrame, RainbowThreeSecondsIn) {
    plat::FakeRandom random({0});
    plat::ScopedRandom scopedRandom(random);
    Devices master({3, 0, 0, 0, 0, 0, 0, 0});
    SwSyncScript script(master.set.get());
    script.SetSettings(Settings(5, 0), master.Table({0, 0, 0, 0, 0, 0, 0, 0}), {});
    std::vector<std::unique_ptr<SyncItem>> items;
    script.BuildScripts(items, master.Leds());
    ASSERT_EQ(items.size(), 1u);
    SyncItem& item = *items[0];

    // The tick is above 2^31, so it would be negative as a signed 32-bit number. The cycle of
    // 12000 ms makes the sample at 3000 ms a quarter of the way through.
    const uint32_t t0 = 4000000000u;  // near the tick's wrap
    item.ColorJob()->Restart(t0);
    item.LightJob()->Restart(t0);
    const uint32_t now = t0 + 3000;
    ASSERT_TRUE(item.ColorJob()->HasStarted(now));
    ASSERT_FALSE(item.ColorJob()->IsFinished(now));

    const double hues[3] = {0.076120, 0.056120, 0.036120};
    for (int p = 0; p < 3; ++p) {
        const HslColor c = item.Effects()->Evaluate(now, p, p);
        EXPECT_NEAR(c.hue, hues[p], 5e-7) << p;
        EXPECT_EQ(c.saturation, 1.0f);
        EXPECT_NEAR(c.lightness, 0.189645, 5e-7) << p;
    }

    FakeController* board = master.Of(kKindMainboardMaster);
    // Drops the calls recorded so far, so that the lists below hold only what one frame does.
    board->ClearCalls();
    item.RenderFrame(now);
    // The whole frame is written before the first Apply, and Apply then comes once per LED. The
    // colours follow from the values above: red is 2 x 0.189645 x 255, about 96.7 and so 97, and
    // green for the first LED is 0.076120 x 6 of that, about 44. 97 + 44 x 256 = 11361, with red
    // in the low byte.
    EXPECT_THAT(board->Texts({FakeOp::SetDirectColor, FakeOp::Apply}),
                ElementsAre("SetDirectColor(0, 11361)", "SetDirectColor(1, 8545)", "SetDirectColor(2, 5473)",
                            "Apply()", "Apply()", "Apply()"));
    const std::vector<testsupport::FakeCall> calls = board->Calls();
    ASSERT_EQ(board->Count(FakeOp::AdjustColor), 3u);
    // The first recorded call carries the HSL colour, so AdjustColor comes before the direct
    // colour is written for that LED.
    EXPECT_NEAR(calls[0].hsl.hue, 0.076120, 5e-7);
}

TEST_F(ScriptTest, ColourSyncedLedAppliesItsSingleColour) {
    Devices withKeyboard({2, 0, 0, 4, 0, 0, 0, 0});
    SwSyncScript s(withKeyboard.set.get());
    s.SetSettings(Settings(6, 0), withKeyboard.Table({0, 0, 0, 1, 0, 0, 0, 0}), {});
    std::vector<std::unique_ptr<SyncItem>> items;
    s.BuildScripts(items, withKeyboard.Leds());
    ASSERT_EQ(items.size(), 1u);
    // The keyboard has 4 LEDs but gives the path only one, so 2 master LEDs and 1 keyboard LED
    // make 3.
    EXPECT_EQ(items[0]->Leds().size(), 3u);
    items[0]->ColorJob()->Restart(1000);
    items[0]->LightJob()->Restart(1000);
    FakeController* keyboard = withKeyboard.Of(kKindKeyboard);
    FakeController* board = withKeyboard.Of(kKindMainboardMaster);
    // Tick 1100 is 100 ms into a window of (3 + 2) x 500 = 2500 ms, so both jobs are running when
    // the frame is drawn.
    items[0]->RenderFrame(1100);
    EXPECT_EQ(keyboard->Count(FakeOp::ApplySingleColor), 1u);
    EXPECT_EQ(keyboard->Count(FakeOp::Apply), 0u);
    EXPECT_EQ(keyboard->Count(FakeOp::SetDirectColor), 1u);
    EXPECT_EQ(board->Count(FakeOp::Apply), 2u);  // once per path LED
}

TEST_F(ScriptTest, PositionListsOfDifferentLengthsUseTheLightPositions) {
    ControlSetting color;
    color.typeCode = 0;
    color.duration = 1000;
    color.offsets = {0.1, 0.2, 0.3};
    ControlSetting light = color;
    light.ledCount = 3;
    light.offsets = {0.2, 0.4, 0.6};
    const std::vector<LedEntry*> leds = devices.Leds();
    // The colour list has one position for two LEDs and so cannot be matched to them. Had its 2
    // been used, the first hue would be 0.3; the expected 0.1 and 0.2 are the colour offsets at
    // light positions 0 and 1.
    SyncItem item({leds[0], leds[1]}, {2}, {0, 1},
                  std::make_unique<HslEffectSet>(std::make_unique<ColorControlParams>(color), 0,
                                                 std::make_unique<LightControlParams>(light)));
    FakeController* board = devices.Of(kKindMainboardMaster);
    board->ClearCalls();
    item.RenderFrame(500);
    const std::vector<testsupport::FakeCall> calls = board->Calls();
    std::vector<HslColor> adjusted;
    for (const auto& c : calls) {
        if (c.op == FakeOp::AdjustColor) adjusted.push_back(c.hsl);
    }
    ASSERT_EQ(adjusted.size(), 2u);
    EXPECT_FLOAT_EQ(adjusted[0].hue, 0.1f);
    // The offsets of 0.2 and 0.4 arrive as 0.1 and 0.2 because the light job halves its value.
    EXPECT_FLOAT_EQ(adjusted[0].lightness, 0.1f);
    EXPECT_FLOAT_EQ(adjusted[1].hue, 0.2f);
    EXPECT_FLOAT_EQ(adjusted[1].lightness, 0.2f);
}

}  // namespace
