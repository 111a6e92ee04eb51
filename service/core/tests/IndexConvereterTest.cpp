// The controller set over recording controllers: detection through the
// factory table, the sync group, re-detection, the LED switch, and the
// numbering, positions and layout of all LEDs.
#include "IndexConvereter.h"

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FakeController.h"
#include "XmlHelper.h"
#include "strings/Strings.h"

using testsupport::FakeController;
using testsupport::FakeOp;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace proto;

namespace {

// Indexed by device kind, in the same order as the kind constants. The names are also the journal
// prefixes, so the expected call strings below depend on them.
constexpr const char* kNames[kDeviceKindCount] = {"Master", "Slave", "Vga",  "Keyboard",
                                                  "Mouse",  "Dram",  "Mic", "Display"};

class Bench;

// A recording controller of one kind. The operations that the controller
// set calls, the typed ones included, also go to the bench's journal as
// "<kind>.<call>", so that order across devices shows.
class KindFake : public FakeController {
public:
    // The constructor enters the fake in the bench's live set and the destructor takes it out,
    // which lets tests see who still exists.
    KindFake(Bench& bench, int kind, int leds);
    ~KindFake() override;

    const int kind;

    // Each override runs the base version first, so the base class still does its own work, and
    // then adds the call to the shared journal.
    void EnterDirectMode() override {
        FakeController::EnterDirectMode();
        Note("EnterDirectMode()");
    }
    void SetMode(int mode) override {
        FakeController::SetMode(mode);
        Note("SetMode(" + std::to_string(mode) + ")");
    }
    void Apply() override {
        FakeController::Apply();
        Note("Apply()");
    }
    void ApplySingleColor() override {
        FakeController::ApplySingleColor();
        Note("ApplySingleColor()");
    }
    void SetToDefaultState() override {
        FakeController::SetToDefaultState();
        Note("SetToDefaultState()");
    }
    void SetEnabled(bool on) override {
        FakeController::SetEnabled(on);
        Note(std::string("SetEnabled(") + (on ? "1" : "0") + ")");
    }
    // The colour is noted as a decimal number, so black reads as 0 in the expected sequences.
    void SetDirectColor(int led, uint32_t rgb) override {
        FakeController::SetDirectColor(led, rgb);
        Note("SetDirectColor(" + std::to_string(led) + ", " + std::to_string(rgb) + ")");
    }

    // Mainboard and DRAM operations.
    void SetMaster(bool master) { Note(std::string("SetMaster(") + (master ? "1" : "0") + ")"); }
    void SetLedIndexOffset(int count) { Note("SetLedIndexOffset(" + std::to_string(count) + ")"); }
    // Returns the value that a test has put into ledEnabled. SetLedEnabled only writes a note and
    // leaves that field alone.
    bool GetLedEnabled() {
        Note("GetLedEnabled()");
        return ledEnabled;
    }
    void SetLedEnabled(bool on) { Note(std::string("SetLedEnabled(") + (on ? "1" : "0") + ")"); }
    // Graphics-card operations.
    int DoGetLedCount() { return cards; }
    // Answers without a note, as DoGetLedCount does, so questions to the card do not appear in the
    // expected call sequences.
    bool GetGpuExisted() { return gpuExisted; }
    void ApplyStatic() { Note("ApplyStatic()"); }
    void SetFrameToAll(int frame) { Note("SetFrameToAll(" + std::to_string(frame) + ")"); }

    bool ledEnabled = true;
    // Filled in by the bench's createVga after construction, together with gpuExisted.
    int cards = 0;
    bool gpuExisted = false;

private:
    // Static because the constructor calls it to build the base class argument, before any member
    // of this object is initialised.
    static Options OptionsFor(int kind, int leds);
    void Note(const std::string& text);
    // The bench must outlive each fake, since the destructor still reaches into it.
    Bench& m_bench;
};

// What each factory finds. A kind with a count of 0 is absent: no board
// chip, no DRAM controller, a peripheral or graphics card without LEDs.
class Bench {
public:
    // Read each time a factory runs, so changing a count between construction and re-detection
    // acts like plugging a device in or out.
    std::array<int, kDeviceKindCount> leds{};
    // The graphics card's cards and presence flag; by default its LEDs.
    std::optional<int> vgaCards;
    std::optional<bool> vgaExisted;

    std::vector<std::string> journal;
    // Holds the addresses of fakes that exist right now. An empty set after the controller set is
    // gone means that nothing leaked.
    std::set<const LiroController*> live;
    // Raw pointers in order of creation, kept after a fake has been destroyed. Check Alive before
    // using an older one.
    std::array<std::vector<KindFake*>, kDeviceKindCount> made;
    std::vector<std::string> arguments;  // addresses and device indices handed in

    // The lambdas capture this bench and read its fields when they are called, not when the table
    // is built. The bench must therefore outlive any controller set that uses the table.
    ControllerFactories Factories() {
        ControllerFactories f;
        f.findEcAddresses = [this] {
            std::vector<int> out;
            // The count test also holds for 0, so a board chip without LEDs is still found;
            // boardChips decides how many addresses come back.
            if (leds[kKindMainboardMaster] >= 0 && boardChips >= 1) out.push_back(0x9C);
            if (boardChips >= 2) out.push_back(0xCC);
            return out;
        };
        f.createMainboard = [this](int address) {
            // Addresses are noted in decimal: 0x9C appears as 156 and 0xCC as 204.
            arguments.push_back("master " + std::to_string(address));
            return MadeMainboard(Make(kKindMainboardMaster));
        };
        f.createMainboardSlave = [this](int slave, int master) {
            arguments.push_back("slave " + std::to_string(slave) + " " + std::to_string(master));
            return MadeMainboard(Make(kKindMainboardSlave));
        };
        f.createVga = [this] {
            auto c = Make(kKindVga);
            // Card count and presence flag can be set apart from the LED count, because
            // construction and re-detection ask different questions of the card.
            c->cards = vgaCards.value_or(leds[kKindVga]);
            c->gpuExisted = vgaExisted.value_or(leds[kKindVga] > 0);
            return MadeVga(std::move(c));
        };
        f.createKeyboard = [this] { return MadePlain(Make(kKindKeyboard)); };
        f.createMouse = [this] { return MadePlain(Make(kKindMouse)); };
        f.createDram = [this] {
            // DRAM is the one kind here whose factory hands back an empty result when absent.
            // Keyboard, mouse, microphone, display and graphics card yield a controller with no
            // LEDs instead.
            if (leds[kKindGSkillDram] == 0) return MadeController{};
            return MadeDram(Make(kKindGSkillDram));
        };
        f.createAudio = [this](int index) {
            arguments.push_back("audio " + std::to_string(index));
            return MadePlain(Make(kKindMicrophone));
        };
        f.createDisplay = [this] { return MadePlain(Make(kKindDisplay)); };
        return f;
    }

    // Board chips found: 0 none, 1 the master, 2 master and slave.
    int boardChips = 0;

    // Gives null when the kind was never made. After a re-detection without changes the newest
    // fake is already destroyed, so this pointer may only be compared or passed to Alive.
    KindFake* Latest(int kind) const { return made[kind].empty() ? nullptr : made[kind].back(); }
    // Looks up the address without dereferencing it, so it also takes a pointer to a destroyed
    // controller.
    bool Alive(const LiroController* c) const { return live.count(c) != 0; }
    // Returns the calls so far and leaves the journal empty, so that the next expectation sees
    // only what follows.
    std::vector<std::string> TakeJournal() { return std::exchange(journal, {}); }

private:
    std::unique_ptr<KindFake> Make(int kind) {
        auto c = std::make_unique<KindFake>(*this, kind, leds[kind]);
        c->Create();
        // The bench keeps a plain pointer for inspection while ownership goes to the caller.
        made[kind].push_back(c.get());
        return c;
    }
};

// The parameters, not the members, go into OptionsFor, because the base class is built before the
// kind member gets its value.
KindFake::KindFake(Bench& bench, int k, int leds) : FakeController(OptionsFor(k, leds)), kind(k), m_bench(bench) {
    m_bench.live.insert(this);
}

KindFake::~KindFake() { m_bench.live.erase(this); }

FakeController::Options KindFake::OptionsFor(int kind, int leds) {
    Options o;
    o.ledCount = leds;
    o.key = DeviceKeyOfKind(kind);
    return o;
}

void KindFake::Note(const std::string& text) { m_bench.journal.push_back(std::string(kNames[kind]) + "." + text); }

// The in-group bytes as the device manager hands them over.
struct Flags {
    // One byte per kind: the low word holds kinds 0 to 3, the high word kinds 4 to 7, each with
    // its lowest kind in the lowest byte.
    uint32_t low = 0;
    uint32_t high = 0;
};
// Sets the byte of each listed kind to 1. Kind 5 goes to the high word at bit 8 * (5 % 4) = 8, so
// {2, 3, 5, 7} gives low 0x01010000 and high 0x01000100.
Flags GroupFlags(std::initializer_list<int> kinds) {
    Flags f;
    for (int kind : kinds) {
        uint32_t& word = kind < 4 ? f.low : f.high;
        word |= 1u << (8 * (kind % 4));
    }
    return f;
}

// The bench is declared before the set, so the set and its controllers are destroyed first, while
// the bench's live set still exists for their destructors.
class ControllerSet : public ::testing::Test {
protected:
    Bench bench;
    std::unique_ptr<IndexConvereter> set;

    void Build(Flags flags) {
        // On a second call the new set is complete before the old one is destroyed, so for a
        // moment the controllers of both are alive.
        set = std::make_unique<IndexConvereter>(flags.low, flags.high, bench.Factories());
    }

    // Kinds of a controller list.
    std::vector<int> Kinds(const std::vector<LiroController*>& list) const {
        std::vector<int> out;
        for (LiroController* c : list) {
            // A controller that did not come from the bench turns into -1 and so fails the
            // comparison with the expected kinds.
            auto* fake = dynamic_cast<KindFake*>(c);
            out.push_back(fake ? fake->kind : -1);
        }
        return out;
    }

    // The global list agrees with the counts, the index conversions and the
    // entries' own indices.
    void ExpectListsAgree() {
        const std::vector<LedEntry*> entries = set->GetLedEntries();
        int total = 0;
        // Adding up the counts by kind gives a total that does not come from GetTotalLedCount or
        // from the length of the list.
        for (int kind = 0; kind < kDeviceKindCount; ++kind) total += set->GetLedCountOfKind(kind);
        // A failed ASSERT leaves only this helper and the calling test carries on. It keeps the
        // loop below from indexing past the list.
        ASSERT_EQ(set->GetTotalLedCount(), total);
        ASSERT_EQ(static_cast<int>(entries.size()), total);
        for (int g = 0; g < total; ++g) {
            LedEntry* e = entries[static_cast<size_t>(g)];
            ASSERT_NE(e, nullptr);
            // Position, stored index, owner and local index must all describe the same LED. With
            // four master LEDs and a grouped keyboard, position 4 belongs to the keyboard and has
            // local index 0.
            EXPECT_EQ(e->globalIndex, g);
            EXPECT_EQ(e->owner, set->GetControllerOfIndex(g));
            EXPECT_EQ(e->localIndex, set->ToLocalIndex(g));
        }
        std::vector<float> x, y, z;
        set->GetLedMaps(&x, &y, &z);
        EXPECT_EQ(static_cast<int>(x.size()), total);
        ASSERT_NE(set->GetLedLayout(), nullptr);
        EXPECT_EQ(set->GetLedLayout()->ledCount, total);
    }
};

// ------------------------------------------------------------ construction

struct ConstructionCase {
    const char* name;
    // Goes into the bench as it is: 0 for no board, 1 for the master alone, 2 for master and
    // slave.
    int boardChips;
    std::array<int, kDeviceKindCount> leds;
    Flags flags;
    // Presence does not depend on the group: a device outside it is present but has a count of 0
    // below.
    std::array<bool, kDeviceKindCount> present;
    // LEDs that take part in the global numbering, meaning those of the boards and of present
    // devices in the group. With every kind found and flags for 2, 3, 5 and 7, the mouse's three
    // LEDs count as 0.
    std::array<int, kDeviceKindCount> counts;
    std::vector<int> all;
    // The boards are listed here as well as in the list above, whatever their flags; absent
    // devices appear in neither.
    std::vector<int> ungrouped;
    // True when no device besides the boards has joined the list, which includes the case where
    // nothing at all was found.
    bool mainboardOnly;
    // Holds the boards only when mainboardOnly is true; as soon as another device is in the group
    // the list is empty.
    std::vector<int> mainboardControllers;
};

// GoogleTest finds this function by its name and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const ConstructionCase& c, std::ostream* os) { *os << c.name; }

class Construction : public ControllerSet, public ::testing::WithParamInterface<ConstructionCase> {};

TEST_P(Construction, TakesPresenceCountsAndGroupFlags) {
    const ConstructionCase& c = GetParam();
    bench.boardChips = c.boardChips;
    bench.leds = c.leds;
    Build(c.flags);

    // The calls must stand in kind order, since the array is compared position by position with
    // the expected flags.
    const std::array<bool, kDeviceKindCount> present = {
        set->HasMainboardMaster(), set->HasMainboardSlave(), set->HasVga(),   set->HasKeyboard(),
        set->HasMouse(),           set->HasDram(),           set->HasAudio(), set->HasDisplay()};
    EXPECT_EQ(present, c.present);
    std::array<int, kDeviceKindCount> counts{};
    for (int kind = 0; kind < kDeviceKindCount; ++kind) counts[kind] = set->GetLedCountOfKind(kind);
    EXPECT_EQ(counts, c.counts);
    EXPECT_EQ(set->GetMasterLedCount(), c.counts[0]);
    EXPECT_EQ(set->GetDramLedCount(), c.counts[5]);

    const std::array<LiroController*, kDeviceKindCount> getters = {
        set->GetMainboardMaster(), set->GetMainboardSlave(), set->GetVga(),   set->GetKeyboard(),
        set->GetMouse(),           set->GetDram(),           set->GetAudio(), set->GetDisplay()};
    for (int kind = 0; kind < kDeviceKindCount; ++kind) {
        // For an absent keyboard the factory has still made a controller without LEDs, yet the
        // getter must answer null and not hand that one out.
        EXPECT_EQ(getters[kind], c.present[kind] ? bench.Latest(kind) : nullptr) << kNames[kind];
    }

    EXPECT_EQ(Kinds(set->GetAllControllers()), c.all);
    EXPECT_EQ(Kinds(set->GetUngroupedControllers()), c.ungrouped);
    EXPECT_EQ(set->IsMainboardOnly(), c.mainboardOnly);
    EXPECT_EQ(Kinds(set->GetMainboardControllers()), c.mainboardControllers);
    ExpectListsAgree();
}

// Kinds: 0 master, 1 slave, 2 vga, 3 keyboard, 4 mouse, 5 dram, 6 mic, 7 display.
INSTANTIATE_TEST_SUITE_P(
    ControllerSet, Construction,
    ::testing::Values(
        ConstructionCase{"MasterOnly", 1, {4, 0, 0, 0, 0, 0, 0, 0}, GroupFlags({}),
                         {true, false, false, false, false, false, false, false},
                         {4, 0, 0, 0, 0, 0, 0, 0}, {0}, {0}, true, {0}},
        ConstructionCase{"NothingFound", 0, {0, 0, 0, 0, 0, 0, 0, 0}, GroupFlags({0, 1, 2, 3, 4, 5, 6, 7}),
                         {false, false, false, false, false, false, false, false},
                         {0, 0, 0, 0, 0, 0, 0, 0}, {}, {}, true, {}},
        // Every kind present, the stored group flags split the devices.
        ConstructionCase{"EveryKindSplitByFlags", 2, {5, 2, 1, 184, 3, 10, 1, 6}, GroupFlags({2, 3, 5, 7}),
                         {true, true, true, true, true, true, true, true},
                         {5, 2, 1, 184, 0, 10, 0, 6}, {0, 1, 2, 3, 5, 7}, {0, 1, 4, 6}, false, {}},
        // The boards stay in the list whatever their flags.
        ConstructionCase{"BoardsIgnoreTheirFlags", 2, {5, 2, 0, 0, 0, 0, 0, 0}, GroupFlags({}),
                         {true, true, false, false, false, false, false, false},
                         {5, 2, 0, 0, 0, 0, 0, 0}, {0, 1}, {0, 1}, true, {0, 1}},
        // A board chip with no LEDs still counts as found, and decides
        // nothing by a first LED it does not have.
        ConstructionCase{"BoardWithoutLeds", 2, {0, 0, 0, 0, 0, 0, 0, 0}, GroupFlags({}),
                         {true, true, false, false, false, false, false, false},
                         {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1}, {0, 1}, true, {0, 1}},
        ConstructionCase{"BoardWithoutLedsAndGroupedDram", 1, {0, 0, 0, 0, 0, 8, 0, 0}, GroupFlags({5}),
                         {true, false, false, false, false, true, false, false},
                         {0, 0, 0, 0, 0, 8, 0, 0}, {0, 5}, {0}, false, {}},
        // Absent devices in the group are not listed anywhere.
        ConstructionCase{"AbsentDevicesInGroup", 1, {3, 0, 0, 0, 2, 0, 0, 0}, GroupFlags({2, 3, 4, 5, 6, 7}),
                         {true, false, false, false, true, false, false, false},
                         {3, 0, 0, 0, 2, 0, 0, 0}, {0, 4}, {0}, false, {}}),
    [](const ::testing::TestParamInfo<ConstructionCase>& info) { return info.param.name; });

TEST_F(ControllerSet, DetectionCreatesBoardsInRoleAndEveryKindInOrder) {
    bench.boardChips = 2;
    bench.leds = {5, 2, 1, 1, 1, 1, 1, 1};
    // With each of these kinds in the group no defaults are applied, so the journal holds just the
    // calls that give the boards their roles.
    Build(GroupFlags({2, 3, 4, 5, 6, 7}));
    // The slave factory receives its own address first and the master's second. The microphone is
    // asked for with index 1.
    EXPECT_THAT(bench.arguments, ElementsAre("master 156", "slave 204 156", "audio 1"));
    // The slave numbers its LED keys after the master's five.
    EXPECT_THAT(bench.TakeJournal(), ElementsAre("Master.SetMaster(1)", "Slave.SetMaster(0)",
                                                 "Slave.SetLedIndexOffset(5)"));
    // A second controller for the same hardware would show here as a size of 2.
    for (int kind = 0; kind < kDeviceKindCount; ++kind) EXPECT_EQ(bench.made[kind].size(), 1u) << kNames[kind];
}

TEST_F(ControllerSet, DevicesOutsideTheGroupGetTheirDefaultsOnceAtConstruction) {
    bench.boardChips = 1;
    bench.leds = {2, 0, 1, 4, 3, 5, 1, 2};
    // Flags only for the boards leave kinds 2 to 7 outside the group.
    Build(GroupFlags({0, 1}));
    // Kind order; the graphics card leaves its effect first.
    EXPECT_THAT(bench.TakeJournal(),
                ElementsAre("Master.SetMaster(1)", "Vga.SetMode(2)", "Vga.SetToDefaultState()",
                            "Keyboard.SetToDefaultState()", "Mouse.SetToDefaultState()", "Dram.SetToDefaultState()",
                            "Mic.SetToDefaultState()", "Display.SetToDefaultState()"));
    // Only the master's two LEDs are numbered; the sixteen LEDs of the ungrouped devices get no
    // global index.
    EXPECT_EQ(set->GetTotalLedCount(), 2);
    EXPECT_FALSE(set->IsKeyboardInGroup());
    EXPECT_TRUE(set->HasKeyboard());
    EXPECT_EQ(Kinds(set->GetUngroupedControllers()), (std::vector<int>{0, 2, 3, 4, 5, 6, 7}));
}

TEST_F(ControllerSet, AnyNonZeroByteOfTheFlagWordsCountsAsInGroup) {
    // Each of these kinds has an LED, so the answers below depend on the flags alone.
    bench.leds = {0, 0, 1, 1, 1, 1, 1, 1};
    // Kind 2 byte 0x80, kind 3 byte 0; kind 4 byte 0x02, kind 5 0, kind 6 0xFF, kind 7 0.
    Build({0x00800000u, 0x00FF0002u});
    // 0x80 and 0x02 both have their lowest bit clear, so a check of that bit alone would wrongly
    // leave these kinds out.
    EXPECT_TRUE(set->IsVgaInGroup());
    EXPECT_FALSE(set->IsKeyboardInGroup());
    EXPECT_TRUE(set->IsMouseInGroup());
    EXPECT_FALSE(set->IsDramInGroup());
    EXPECT_TRUE(set->IsAudioInGroup());
    EXPECT_FALSE(set->IsDisplayInGroup());
}

TEST_F(ControllerSet, GraphicsCardCountsByItsCardsNeverBeyondItsLeds) {
    bench.leds[kKindVga] = 2;
    bench.vgaCards = 0;  // LED entries, but the library sees no card
    Build(GroupFlags({2}));
    EXPECT_FALSE(set->HasVga());
    // An absent card is in no list, and without a board chip nothing else is left.
    EXPECT_EQ(Kinds(set->GetUngroupedControllers()), (std::vector<int>{}));

    bench.vgaCards = 3;  // more cards than LED entries
    Build(GroupFlags({2}));
    EXPECT_TRUE(set->HasVga());
    // The smaller number wins: three cards but two LED entries give 2, so no index points past the
    // entries.
    EXPECT_EQ(set->GetLedCountOfKind(kKindVga), 2);
    ExpectListsAgree();
}

TEST_F(ControllerSet, InstalledTableIsUsedWhenNoneIsGiven) {
    bench.boardChips = 1;
    bench.leds = {3, 0, 0, 2, 0, 0, 0, 0};
    {
        // Installs the bench's table until the end of this block, and the destructor puts the
        // former one back.
        ScopedControllerFactories scoped(bench.Factories());
        IndexConvereter installed(GroupFlags({3}).low, 0);
        // Three LEDs of the master and two of the grouped keyboard.
        EXPECT_EQ(installed.GetTotalLedCount(), 5);
        EXPECT_EQ(installed.GetKeyboard(), bench.Latest(kKindKeyboard));
    }
    // The table that answers "none present" is back.
    IndexConvereter none(0xFFFFFFFFu, 0xFFFFFFFFu);
    EXPECT_FALSE(none.HasMainboardMaster());
    EXPECT_FALSE(none.HasVga());
    EXPECT_FALSE(none.HasDram());
    EXPECT_EQ(none.GetTotalLedCount(), 0);
    EXPECT_TRUE(none.GetUngroupedControllers().empty());
    // Starts at a value that is neither on nor off, so the 0 below shows that the call writes its
    // output even when it returns false.
    uint8_t enabled = 7;
    EXPECT_FALSE(none.GetBiosLedEnabled(&enabled));
    EXPECT_EQ(enabled, 0);
}

TEST_F(ControllerSet, BiosLedSwitchComesFromTheMaster) {
    bench.boardChips = 1;
    bench.leds[0] = 1;
    Build({});
    // The return value tells whether there is a master to ask, the output what it answered, so a
    // switched-off LED still gives true.
    bench.Latest(kKindMainboardMaster)->ledEnabled = false;
    uint8_t enabled = 7;
    EXPECT_TRUE(set->GetBiosLedEnabled(&enabled));
    EXPECT_EQ(enabled, 0);
    bench.Latest(kKindMainboardMaster)->ledEnabled = true;
    EXPECT_TRUE(set->GetBiosLedEnabled(&enabled));
    EXPECT_EQ(enabled, 1);
}

// --------------------------------------------------------------- sync group

struct CodeCase {
    // Codes 2 to 5 equal the kind number, but 7 stands for kind 6 and 8 for kind 7, while 6 names
    // nothing. A code must not be used directly as a kind.
    int code;
    int kind;  // -1: the code names no kind that can join
    // The calls made to the device when it leaves the group. Joining makes none.
    std::vector<std::string> removeCalls;
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << "code " << c.code; }

class SyncGroupCodes : public ControllerSet, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(SyncGroupCodes, AddAndRemoveByDeviceCode) {
    const CodeCase& c = GetParam();
    // The two boards bring 2 + 1 = 3 LEDs, so with nothing else in the group the total starts at
    // 3.
    bench.boardChips = 2;
    bench.leds = {2, 1, 3, 5, 4, 6, 2, 3};
    Build(GroupFlags({}));  // every device outside the group
    // Drops the calls that construction made to the ungrouped devices, which would otherwise mix
    // with those of the group changes.
    bench.TakeJournal();
    const int before = set->GetTotalLedCount();

    // A code that names no joinable kind is refused in both directions and must leave flags,
    // numbering and devices untouched.
    if (c.kind < 0) {
        EXPECT_FALSE(set->AddToSyncGroup(c.code));
        EXPECT_FALSE(set->RemoveFromSyncGroup(c.code));
        EXPECT_EQ(set->GetTotalLedCount(), before);
        EXPECT_TRUE(bench.TakeJournal().empty());
        for (int kind = kKindVga; kind < kDeviceKindCount; ++kind) EXPECT_FALSE(set->GetInGroupFlag(kind));
        return;
    }
    LiroController* controller = bench.Latest(c.kind);
    ASSERT_TRUE(set->AddToSyncGroup(c.code));
    EXPECT_TRUE(set->GetInGroupFlag(c.kind));
    EXPECT_EQ(set->GetLedCountOfKind(c.kind), bench.leds[c.kind]);
    EXPECT_EQ(set->GetTotalLedCount(), before + bench.leds[c.kind]);
    // The boards lead the list and no other device is in the group yet, so the newcomer is last.
    EXPECT_EQ(Kinds(set->GetAllControllers()).back(), c.kind);
    EXPECT_TRUE(bench.TakeJournal().empty());
    // The set has renumbered: the device's LEDs follow the boards'.
    ExpectListsAgree();
    // Indices 0 to 2 belong to the boards, so index 3 is the first LED of the device that joined.
    EXPECT_EQ(set->GetLedEntries()[3]->owner, controller);

    ASSERT_TRUE(set->RemoveFromSyncGroup(c.code));
    EXPECT_FALSE(set->GetInGroupFlag(c.kind));
    EXPECT_EQ(set->GetTotalLedCount(), before);
    EXPECT_EQ(bench.TakeJournal(), c.removeCalls);
    ExpectListsAgree();
}

// The graphics card leaves its effect before taking its defaults. The DRAM also gets a mode and an
// Apply, which it does not get when it starts outside the group at construction.
INSTANTIATE_TEST_SUITE_P(
    ControllerSet, SyncGroupCodes,
    ::testing::Values(CodeCase{2, kKindVga, {"Vga.SetMode(2)", "Vga.SetToDefaultState()"}},
                      CodeCase{3, kKindKeyboard, {"Keyboard.SetToDefaultState()"}},
                      CodeCase{4, kKindMouse, {"Mouse.SetToDefaultState()"}},
                      CodeCase{5, kKindGSkillDram, {"Dram.SetToDefaultState()", "Dram.SetMode(1)", "Dram.Apply()"}},
                      CodeCase{7, kKindMicrophone, {"Mic.SetToDefaultState()"}},
                      CodeCase{8, kKindDisplay, {"Display.SetToDefaultState()"}}, CodeCase{0, -1, {}},
                      CodeCase{1, -1, {}}, CodeCase{6, -1, {}}, CodeCase{9, -1, {}}, CodeCase{-1, -1, {}}),
    [](const ::testing::TestParamInfo<CodeCase>& info) {
        // GoogleTest allows only letters, digits and underscores in these names, so the minus sign
        // of -1 has to be avoided and 99 takes its place.
        return "Code" + std::to_string(info.param.code < 0 ? 99 : info.param.code);
    });

TEST_F(ControllerSet, SyncGroupChangesOfAnAbsentKindTouchOnlyFlags) {
    bench.boardChips = 1;
    bench.leds[0] = 2;
    Build(GroupFlags({}));
    bench.TakeJournal();
    // The wish is stored and the call succeeds although no keyboard is there. The stored flag and
    // IsKeyboardInGroup differ because the latter also needs the device to be present.
    EXPECT_TRUE(set->AddToSyncGroup(3));
    EXPECT_TRUE(set->GetInGroupFlag(kKindKeyboard));
    EXPECT_FALSE(set->IsKeyboardInGroup());
    EXPECT_EQ(set->GetTotalLedCount(), 2);
    // Leaving works the same way: the DRAM is absent, so there is no controller to reset and no
    // call appears.
    EXPECT_TRUE(set->RemoveFromSyncGroup(5));
    EXPECT_TRUE(bench.TakeJournal().empty());
    ExpectListsAgree();
}

TEST_F(ControllerSet, ReplacedEntriesKeepNoStaleIndices) {
    bench.boardChips = 1;
    bench.leds = {2, 0, 0, 9, 3, 0, 0, 0};
    Build(GroupFlags({3, 4}));
    LedEntry* mouse0 = bench.Latest(kKindMouse)->GetLedEntry(0);
    // Two master LEDs and nine keys come before the mouse, giving 11. In the sync numbering the
    // keyboard takes a single position, so the mouse follows at 2 + 1 = 3.
    EXPECT_EQ(mouse0->globalIndex, 11);
    EXPECT_EQ(mouse0->syncIndex, 3);
    ASSERT_TRUE(set->RemoveFromSyncGroup(4));
    // The mouse still exists after leaving the group, and so does its entry. An old index kept
    // there would point at a place that may now belong to another device.
    EXPECT_EQ(mouse0->globalIndex, -1);
    EXPECT_EQ(mouse0->syncIndex, -1);
}

TEST_F(ControllerSet, UpdateSyncGroupFromXml) {
    bench.boardChips = 1;
    bench.leds = {3, 0, 2, 16, 3, 5, 0, 0};
    // The graphics card and the mouse start inside the group, the keyboard and the DRAM outside.
    Build(GroupFlags({2, 4}));
    bench.TakeJournal();

    XmlDoc doc;
    // The document asks the keyboard to join and the graphics card and mouse to leave. Keys are
    // matched with their exact case, and unknown keys do not stop the rest from being applied.
    ASSERT_TRUE(doc.Parse(L"<devicelist>"
                          L"<device key=\"Mainboard\"><ingroup>0</ingroup></device>"
                          L"<device key=\"Keyboard\"><ingroup>1</ingroup></device>"
                          L"<device key=\"Vga\"><ingroup>0</ingroup></device>"
                          L"<device key=\"Mouse\"></device>"              // no ingroup: 0
                          L"<device key=\"GSkillDram\"><ingroup>2</ingroup></device>"  // neither
                          L"<device key=\"keyboard\"><ingroup>0</ingroup></device>"    // not a key
                          L"<device key=\"Pump\"><ingroup>1</ingroup></device>"
                          L"</devicelist>"));
    EXPECT_TRUE(set->UpdateSyncGroupFromXml(doc.GetRoot()));

    // The joining keyboard leaves no trace here, and the DRAM, whose value is neither 0 nor 1,
    // stays as it was.
    EXPECT_THAT(bench.TakeJournal(),
                ElementsAre("Vga.SetMode(2)", "Vga.SetToDefaultState()", "Mouse.SetToDefaultState()"));
    EXPECT_TRUE(set->IsKeyboardInGroup());
    EXPECT_FALSE(set->IsVgaInGroup());
    EXPECT_FALSE(set->IsMouseInGroup());
    EXPECT_FALSE(set->IsDramInGroup());
    EXPECT_EQ(Kinds(set->GetAllControllers()), (std::vector<int>{0, 3}));
    // Three master LEDs and sixteen keys.
    EXPECT_EQ(set->GetTotalLedCount(), 19);
    ExpectListsAgree();
    // The keyboard's columns come after nothing but the empty display group.
    std::vector<float> x;
    // Maps that the caller does not need can be passed as null.
    set->GetLedMaps(&x, nullptr, nullptr);
    EXPECT_FLOAT_EQ(x[3], 1.0f);
}

// -------------------------------------------------------------- re-detection

class Redetection : public ControllerSet {
protected:
    void SetUp() override {
        bench.boardChips = 1;
        bench.leds = {2, 0, 1, 4, 3, 5, 1, 2};
        // In the group are the graphics card, mouse and DRAM, which makes 2 + 1 + 3 + 5 = 11
        // numbered LEDs. Keyboard, microphone and display stay outside.
        Build(GroupFlags({2, 4, 5}));
        bench.TakeJournal();
    }
};

TEST_F(Redetection, NothingChangedKeepsEveryControllerAndDeletesTheFreshOnes) {
    // These copies are taken before the call, so that identity is compared and not just equal
    // counts.
    const std::vector<LiroController*> before = set->GetAllControllers();
    const std::vector<LedEntry*> entries = set->GetLedEntries();
    const size_t liveBefore = bench.live.size();

    // True means that nothing changed; a device that came or went gives false in the tests below.
    EXPECT_TRUE(set->RedetectDevices());

    for (int kind = kKindVga; kind < kDeviceKindCount; ++kind) {
        // One fake comes from construction and one from the re-detection, and it is the fresh one
        // that must be gone.
        EXPECT_EQ(bench.made[kind].size(), 2u) << kNames[kind];
        EXPECT_FALSE(bench.Alive(bench.made[kind].back())) << kNames[kind];
    }
    EXPECT_EQ(bench.live.size(), liveBefore);
    EXPECT_EQ(set->GetAllControllers(), before);
    // The same entry pointers in the same order, so code that holds a copy of the list need not
    // fetch it again.
    EXPECT_EQ(set->GetLedEntries(), entries);
    EXPECT_TRUE(bench.TakeJournal().empty());
    // The master's address is noted once, since re-detection does not create the boards anew; the
    // microphone is asked for twice.
    EXPECT_THAT(bench.arguments, ElementsAre("master 156", "audio 1", "audio 1"));
}

TEST_F(Redetection, GroupedDeviceGoneIsReplacedAndItsOldLedsStayValid) {
    KindFake* oldMouse = bench.Latest(kKindMouse);
    // What an executer copied before the resume.
    const std::vector<LedEntry*> copied = set->GetLedEntries();
    // Kept across the change to check that the old layout can still be read after a new one has
    // been built.
    const LedLayout* oldLayout = set->GetLedLayout();
    bench.leds[kKindMouse] = 0;

    EXPECT_FALSE(set->RedetectDevices());

    EXPECT_FALSE(set->HasMouse());
    EXPECT_EQ(set->GetMouse(), nullptr);
    EXPECT_NE(bench.Latest(kKindMouse), oldMouse);
    EXPECT_TRUE(bench.Alive(bench.Latest(kKindMouse)));  // the record's new controller
    // The set's own list no longer holds the mouse ...
    EXPECT_EQ(set->GetLedCountOfKind(kKindMouse), 0);
    // The group flag outlives the device, which is why the mouse rejoins by itself when it comes
    // back.
    EXPECT_TRUE(set->GetInGroupFlag(kKindMouse));
    ExpectListsAgree();
    for (LedEntry* e : set->GetLedEntries()) EXPECT_NE(e->owner, oldMouse);
    // ... but the copies taken before still point at live controllers.
    ASSERT_TRUE(bench.Alive(oldMouse));
    for (LedEntry* e : copied) {
        // Writes through the old entries, the mouse's among them, which needs the old controller
        // to be alive still.
        e->SetDirectRgb(0x123456);
        e->Apply();
    }
    // The layout from before still counts the mouse: 11 LEDs in all.
    EXPECT_EQ(oldLayout->ledCount, 2 + 1 + 3 + 5);

    // Plugged back in, it rejoins the group with its LEDs.
    bench.leds[kKindMouse] = 3;
    // A device that appears is a change too, so the result is false again.
    EXPECT_FALSE(set->RedetectDevices());
    EXPECT_TRUE(set->IsMouseInGroup());
    EXPECT_EQ(set->GetMouse(), bench.Latest(kKindMouse));
    EXPECT_EQ(set->GetLedCountOfKind(kKindMouse), 3);
    ExpectListsAgree();

    set.reset();
    // The set holds on to replaced controllers of the group for its own lifetime and frees them
    // with itself.
    EXPECT_TRUE(bench.live.empty());
}

TEST_F(Redetection, UngroupedDeviceGoneIsReleasedAtOnce) {
    KindFake* oldKeyboard = bench.Latest(kKindKeyboard);
    bench.leds[kKindKeyboard] = 0;
    EXPECT_FALSE(set->RedetectDevices());
    // The keyboard was outside the group, so its entries were not in the global list and no copy
    // of that list can refer to them.
    EXPECT_FALSE(bench.Alive(oldKeyboard));
    EXPECT_FALSE(set->HasKeyboard());
    EXPECT_EQ(Kinds(set->GetUngroupedControllers()), (std::vector<int>{0, 6, 7}));
    ExpectListsAgree();
}

TEST_F(Redetection, DevicesThatAppearFollowTheirStoredFlags) {
    // Start from a PC with the boards only; the graphics card and the DRAM
    // are stored outside the group, the keyboard and the display inside.
    bench.leds = {2, 0, 0, 0, 0, 0, 0, 0};
    // Replaces the set that SetUp has built, so the devices found there play no part here.
    Build(GroupFlags({3, 7}));
    bench.TakeJournal();
    bench.leds = {2, 0, 2, 4, 0, 5, 0, 3};

    EXPECT_FALSE(set->RedetectDevices());

    // Only the two devices stored outside the group are reset, with the same calls as when they
    // leave it. Keyboard and display join silently.
    EXPECT_THAT(bench.TakeJournal(),
                ElementsAre("Vga.SetMode(2)", "Vga.SetToDefaultState()", "Dram.SetToDefaultState()",
                            "Dram.SetMode(1)", "Dram.Apply()"));
    EXPECT_TRUE(set->HasVga());
    EXPECT_FALSE(set->IsVgaInGroup());
    EXPECT_FALSE(set->IsDramInGroup());
    EXPECT_TRUE(set->IsKeyboardInGroup());
    EXPECT_TRUE(set->IsDisplayInGroup());
    EXPECT_EQ(Kinds(set->GetAllControllers()), (std::vector<int>{0, 3, 7}));
    // Two master LEDs, four keys and three display LEDs. The graphics card and the DRAM are
    // present but not numbered.
    EXPECT_EQ(set->GetTotalLedCount(), 2 + 4 + 3);
    ExpectListsAgree();
}

TEST_F(Redetection, GraphicsCardPresenceComesFromItsExistFlag) {
    // Re-detection goes by the presence flag, whereas construction goes by the card count. The two
    // values are set against each other here to tell which one is used.
    bench.vgaExisted = true;  // as before
    bench.vgaCards = 0;       // though the fresh card answers no cards
    // Nothing counts as changed, so the old card stays and the fresh one's zero cards have no
    // effect.
    EXPECT_TRUE(set->RedetectDevices());
    EXPECT_TRUE(set->HasVga());

    // The opposite pair: one card is reported but the flag says no, and the flag wins.
    bench.vgaExisted = false;
    bench.vgaCards = 1;
    EXPECT_FALSE(set->RedetectDevices());
    EXPECT_FALSE(set->HasVga());
    ExpectListsAgree();
}

// ------------------------------------------------------------- LED switch

TEST_F(ControllerSet, LedSwitchOffAndOnSequences) {
    bench.boardChips = 2;
    bench.leds = {2, 1, 2, 2, 1, 3, 1, 1};
    // Only two devices are in the group, yet the calls below reach each present device: the LED
    // switch does not look at group membership.
    Build(GroupFlags({2, 3}));
    bench.TakeJournal();

    // Boards and DRAM have a switch of their own. The other devices are painted black one LED at a
    // time, each followed by its own Apply, after the graphics card has gone static and the rest
    // have entered direct mode.
    EXPECT_TRUE(set->TurnOffAllLeds());
    EXPECT_THAT(bench.TakeJournal(),
                ElementsAre("Master.SetLedEnabled(0)", "Slave.SetLedEnabled(0)",                          //
                            "Vga.ApplyStatic()",                                                             //
                            "Vga.SetDirectColor(0, 0)", "Vga.Apply()", "Vga.SetFrameToAll(2)",               //
                            "Vga.SetDirectColor(1, 0)", "Vga.Apply()", "Vga.SetFrameToAll(2)",               //
                            "Keyboard.EnterDirectMode()",                                                    //
                            "Keyboard.SetDirectColor(0, 0)", "Keyboard.Apply()",                             //
                            "Keyboard.SetDirectColor(1, 0)", "Keyboard.Apply()",                             //
                            "Mouse.EnterDirectMode()", "Mouse.SetDirectColor(0, 0)", "Mouse.Apply()",        //
                            "Dram.SetLedEnabled(0)",                                                         //
                            "Mic.EnterDirectMode()", "Mic.SetDirectColor(0, 0)", "Mic.Apply()",              //
                            "Display.EnterDirectMode()", "Display.SetDirectColor(0, 0)", "Display.Apply()"));

    // Turns on just the devices that have a switch. The ones painted black get no call and keep
    // that colour until something else writes to them.
    EXPECT_TRUE(set->TurnOnBoardLeds());
    EXPECT_THAT(bench.TakeJournal(),
                ElementsAre("Master.SetLedEnabled(1)", "Slave.SetLedEnabled(1)", "Dram.SetLedEnabled(1)"));

    // Unlike the LED switch this makes one and the same call to each device, again in kind order.
    set->SetAllEnabled(false);
    EXPECT_THAT(bench.TakeJournal(),
                ElementsAre("Master.SetEnabled(0)", "Slave.SetEnabled(0)", "Vga.SetEnabled(0)",
                            "Keyboard.SetEnabled(0)", "Mouse.SetEnabled(0)", "Dram.SetEnabled(0)",
                            "Mic.SetEnabled(0)", "Display.SetEnabled(0)"));
}

TEST_F(ControllerSet, LedSwitchSkipsAbsentKindsAndAppliesColourSyncedLedsAsOne) {
    bench.boardChips = 1;
    bench.leds = {1, 0, 0, 2, 0, 0, 0, 0};
    Build(GroupFlags({}));
    bench.TakeJournal();
    // The second key is marked as colour-synced, so its black must go out through ApplySingleColor
    // while the first key uses the ordinary Apply.
    bench.Latest(kKindKeyboard)->GetLedEntry(1)->SetColorSynced(true);

    EXPECT_TRUE(set->TurnOffAllLeds());
    EXPECT_THAT(bench.TakeJournal(),
                ElementsAre("Master.SetLedEnabled(0)", "Keyboard.EnterDirectMode()",
                            "Keyboard.SetDirectColor(0, 0)", "Keyboard.Apply()", "Keyboard.SetDirectColor(1, 0)",
                            "Keyboard.ApplySingleColor()"));
    // With neither slave nor DRAM present, the master is the only device left to switch.
    EXPECT_TRUE(set->TurnOnBoardLeds());
    EXPECT_THAT(bench.TakeJournal(), ElementsAre("Master.SetLedEnabled(1)"));
    set->SetAllEnabled(true);
    EXPECT_THAT(bench.TakeJournal(), ElementsAre("Master.SetEnabled(1)", "Keyboard.SetEnabled(1)"));
}

// ------------------------------------------------ numbering and layout

TEST_F(ControllerSet, MasterWithFourLeds) {
    bench.boardChips = 1;
    bench.leds[0] = 4;
    Build({});

    const std::vector<LedEntry*> entries = set->GetLedEntries();
    ASSERT_EQ(entries.size(), 4u);
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(entries[static_cast<size_t>(g)]->globalIndex, g);
        // Global and sync index agree while only a board is present. They part once a device comes
        // in that takes a single sync position.
        EXPECT_EQ(entries[static_cast<size_t>(g)]->syncIndex, g);
    }
    int offsets[kDeviceKindCount];
    set->GetSyncOffsets(offsets);
    // A kind without LEDs in the numbering has offset -1, which keeps it apart from the master's
    // real offset 0.
    EXPECT_THAT(offsets, ElementsAre(0, -1, -1, -1, -1, -1, -1, -1));

    const LedLayout* layout = set->GetLedLayout();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->ledCount, 4);
    // The layout orders its groups differently from the kinds: the master is kind 0 but group 4.
    // The microphone has no group.
    EXPECT_EQ(layout->deviceOrder,
              (std::vector<std::wstring>{L"KyvDisplay", L"Keyboard", L"Mouse", L"Vga", L"Mainboard_Master",
                                         L"GSkillDram", L"Mainboard_Slave"}));
    ASSERT_EQ(layout->groupLeds.size(), 7u);
    // Group 4 is Mainboard_Master in the order above; the entries are global LED indices.
    EXPECT_THAT(layout->groupLeds[4], ElementsAre(0, 1, 2, 3));
    // Base positions after the board's offset.
    EXPECT_THAT(layout->groupX[4], ElementsAre(38, 47, 30, 47));
    EXPECT_THAT(layout->groupY[4], ElementsAre(9, 3, 0, 7));
    EXPECT_THAT(layout->orderedLeds, ElementsAre(0, 1, 2, 3));
    // These are columns in which the LEDs follow one another, not the positions in groupX, where
    // the same LEDs stand at 38, 47, 30 and 47.
    EXPECT_THAT(layout->orderedX, ElementsAre(0, 1, 2, 3));

    std::vector<float> x, y, z;
    set->GetLedMaps(&x, &y, &z);
    // The maps are indexed by global LED and take x from the ordered columns, while y keeps the
    // values of the group.
    EXPECT_THAT(x, ElementsAre(0, 1, 2, 3));
    EXPECT_THAT(y, ElementsAre(9, 3, 0, 7));
    EXPECT_THAT(z, ElementsAre(0, 0, 0, 0));
}

TEST_F(ControllerSet, MasterWithFourLedsAndGroupedKeyboard) {
    bench.boardChips = 1;
    bench.leds[kKindMainboardMaster] = 4;
    bench.leds[kKindKeyboard] = 184;
    Build(GroupFlags({3}));
    KindFake* master = bench.Latest(kKindMainboardMaster);
    KindFake* keyboard = bench.Latest(kKindKeyboard);

    ASSERT_EQ(set->GetTotalLedCount(), 188);
    EXPECT_EQ(set->GetControllerOfIndex(3), master);
    EXPECT_EQ(set->GetControllerOfIndex(4), keyboard);
    EXPECT_EQ(set->GetControllerOfIndex(187), keyboard);
    // Local index is global index minus the LEDs before the device: 4 - 4 = 0, and 187 - 4 = 183
    // for the last key.
    EXPECT_EQ(set->ToLocalIndex(4), 0);
    EXPECT_EQ(set->ToLocalIndex(187), 183);

    // Five sync positions, the keyboard at 4.
    int offsets[kDeviceKindCount];
    set->GetSyncOffsets(offsets);
    EXPECT_THAT(offsets, ElementsAre(0, -1, -1, 4, -1, -1, -1, -1));
    EXPECT_EQ(set->GetControllerOfSyncIndex(4), keyboard);
    EXPECT_EQ(set->ToSyncLocalIndex(4), 0);
    // Five sync positions end at index 4, so the next one has no controller and gives null.
    EXPECT_EQ(set->GetControllerOfSyncIndex(5), nullptr);
    EXPECT_EQ(keyboard->GetLedEntry(0)->syncIndex, 4);
    // The keyboard is a single sync position carried by its first key. The other keys must hold
    // -1, or they would claim positions of other devices.
    for (int i = 1; i < 184; ++i) ASSERT_EQ(keyboard->GetLedEntry(i)->syncIndex, -1) << i;

    const LedLayout* layout = set->GetLedLayout();
    ASSERT_EQ(layout->groupLeds[1].size(), 184u);
    // Key 183: base (22, 7), after the offset (22, 26).
    EXPECT_FLOAT_EQ(layout->groupX[1][183], 22.0f);
    // The group keeps the position with its offset added: y is 7 + 19 = 26, while x stays at 22.
    EXPECT_FLOAT_EQ(layout->groupY[1][183], 26.0f);
    ASSERT_EQ(layout->orderedX.size(), 188u);
    // Keyboard columns 1 to 23, eight keys each; the board after the gap.
    for (int i = 0; i < 184; ++i) ASSERT_FLOAT_EQ(layout->orderedX[static_cast<size_t>(i)], 1.0f + i / 8) << i;
    // In the ordered lists the keyboard comes first, so the board's four LEDs are the last ones,
    // from place 184 on.
    EXPECT_THAT(std::vector<float>(layout->orderedX.begin() + 184, layout->orderedX.end()),
                ElementsAre(23, 24, 25, 26));
    std::vector<float> x;
    set->GetLedMaps(&x, nullptr, nullptr);
    // The maps are back in global order, where the board comes first. Its LEDs therefore open the
    // map although they close the ordered list.
    EXPECT_THAT(std::vector<float>(x.begin(), x.begin() + 4), ElementsAre(23, 24, 25, 26));
    // Global 187 is key 183, in column 1 + 183 / 8 = 23 by whole-number division, the same column
    // as the board's first LED.
    EXPECT_FLOAT_EQ(x[187], 23.0f);
}

TEST_F(ControllerSet, DramColumnsAndAMicrophoneWithoutGroup) {
    bench.boardChips = 1;
    bench.leds = {4, 0, 0, 0, 3, 10, 2, 0};
    // Global order is the board at 0 to 3, the mouse at 4 to 6, the DRAM at 7 to 16 and the
    // microphone at 17 and 18.
    Build(GroupFlags({4, 5, 6}));

    const LedLayout* layout = set->GetLedLayout();
    // Mouse (group 2) columns 0..2, the board 3..6; each DRAM module's five
    // LEDs share a column: x 30 and 31, shifted by the base.
    EXPECT_THAT(layout->orderedX, ElementsAreArray<float>({0, 1, 2, 3, 4, 5, 6, 38, 38, 38, 38, 38, 39, 39, 39,
                                                          39, 39}));
    // Within a DRAM column y runs from 0 to 4 and starts again for the second module, so the five
    // LEDs of a module stay apart.
    EXPECT_THAT(layout->orderedY, ElementsAreArray<float>({20, 19, 21, 9, 3, 0, 7, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4}));
    // The mouse is one sync position; the DRAM follows the board and it.
    int offsets[kDeviceKindCount];
    set->GetSyncOffsets(offsets);
    // The board takes 0 to 3, the mouse 4, the ten DRAM LEDs 5 to 14, and the microphone starts at
    // 15.
    EXPECT_THAT(offsets, ElementsAre(0, -1, -1, -1, 4, 5, 15, -1));
    EXPECT_EQ(set->ToSyncLocalIndex(4), 0);
    // Sync index 6 is the DRAM's second LED, 6 - 5 = 1.
    EXPECT_EQ(set->ToSyncLocalIndex(6), 1);
    // Both microphone LEDs have a sync position of their own, 15 and 16, unlike the keyboard and
    // mouse, which share one.
    EXPECT_EQ(set->GetControllerOfSyncIndex(16), bench.Latest(kKindMicrophone));
    for (int i = 1; i < 3; ++i) EXPECT_EQ(bench.Latest(kKindMouse)->GetLedEntry(i)->syncIndex, -1);

    // The microphone's LEDs (global 17 and 18) take the first ordered place.
    std::vector<float> x, y;
    set->GetLedMaps(&x, &y, nullptr);
    // The maps cover all 19 LEDs, although the ordered lists have only 17 places.
    ASSERT_EQ(x.size(), 19u);
    // Here that place belongs to the mouse's first LED, at x 0 and y 20, so the microphone follows
    // the colour of that spot.
    EXPECT_FLOAT_EQ(x[17], layout->orderedX[0]);
    EXPECT_FLOAT_EQ(y[18], layout->orderedY[0]);
    EXPECT_EQ(set->ToLocalIndex(18), 1);
    // One past the end, and -1 below, are answered with null or -1, so callers can test the
    // result.
    EXPECT_EQ(set->GetControllerOfIndex(19), nullptr);
    EXPECT_EQ(set->ToLocalIndex(19), -1);
    EXPECT_EQ(set->ToLocalIndex(-1), -1);
}

}  // namespace
