#include "GSkillDramController.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "DramRig.h"
#include "EffectTable.h"
#include "log/Log.h"
#include "models/BiosItems.h"

namespace {

using sim::json;

// ------------------------------------------------------------------ allocator

std::vector<int> Walk(DramAddressAllocator& a, int slot, int max = 200) {
    std::vector<int> out;
    uint8_t address = 0x55;
    while (static_cast<int>(out.size()) < max && a.Pick(slot, &address)) out.push_back(address);
    if (static_cast<int>(out.size()) < max) {
        EXPECT_EQ(address, 0) << "a refused pick reports address 0";
    }
    return out;
}

// The descending range stops above the SPD EEPROMs at 0xA0..0xAF.
TEST(DramAddressAllocator, OneSlotWalksTheFirstChoicesThenEvenAddressesDownToB0) {
    DramAddressAllocator a;
    std::vector<int> expected = {0xE0, 0xE2, 0xE6, 0xE8, 0xEA, 0xEC, 0x9E, 0xCC, 0xCE};
    for (int v = 0xFE; v >= 0xB0; v -= 2)
        if (v != 0xEE && v != 0xE4) expected.push_back(v);
    EXPECT_EQ(Walk(a, 0), expected);
    // Nothing left for anybody from then on.
    uint8_t address = 0x55;
    EXPECT_TRUE(a.Pick(1, &address));  // a new slot starts with the first choices...
    EXPECT_EQ(address, 0xE0);
    for (int i = 0; i < 8; ++i) a.Pick(1, &address);
    EXPECT_FALSE(a.Pick(1, &address));  // ...but the range below them is used up
}

TEST(DramAddressAllocator, SkipsAddressesOfOtherSlotsAndSharesTheDescendingRange) {
    DramAddressAllocator a;
    a.table = {{0, 0xE0}, {2, 0xE6}, {3, 0xFE}};
    uint8_t address = 0;
    ASSERT_TRUE(a.Pick(1, &address));
    EXPECT_EQ(address, 0xE2);
    // A slot with an entry gets its entry.
    ASSERT_TRUE(a.Pick(2, &address));
    EXPECT_EQ(address, 0xE6);
    // Slot 1 goes on where it was, past the addresses of slots 2 and 3.
    EXPECT_EQ(Walk(a, 1, 10), (std::vector<int>{0xE8, 0xEA, 0xEC, 0x9E, 0xCC, 0xCE, 0xFC, 0xFA, 0xF8, 0xF6}));
    // A new slot takes the first choices again, then the descending range
    // from where slot 1 left it.
    EXPECT_EQ(Walk(a, 4, 10), (std::vector<int>{0xE2, 0xE8, 0xEA, 0xEC, 0x9E, 0xCC, 0xCE, 0xF4, 0xF2, 0xF0}));
}

// ------------------------------------------------------------------ the rig

struct Step {
    uint8_t address;  // 0 for a pause
    uint8_t reg;
    uint8_t value;
    bool operator==(const Step&) const = default;
};

void PrintTo(const Step& s, std::ostream* os) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02X:%02X=%02X", s.address, s.reg, s.value);
    *os << buf;
}

Step W(uint8_t address, uint8_t reg, uint8_t value) { return {address, reg, value}; }

// Register writes to LED chips decoded from the chip protocol on the wire;
// `addresses` limits them to some chips (all above 0x80 when empty).
std::vector<Step> ChipWrites(const std::vector<sim::SmbusTransfer>& log, std::vector<uint8_t> addresses = {}) {
    std::vector<Step> out;
    uint8_t pointer[256] = {};
    for (const auto& t : log) {
        if (t.status != sim::SmbusStatus::Ok || t.address < 0x80) continue;
        if (!addresses.empty() && std::find(addresses.begin(), addresses.end(), t.address) == addresses.end()) continue;
        uint8_t& p = pointer[t.address];
        using sim::SmbusOp;
        if (t.op == SmbusOp::WriteWord && t.command == 0x00) {
            p = t.data[1];
        } else if (t.op == SmbusOp::WriteByte || t.op == SmbusOp::WriteWord || t.op == SmbusOp::WriteBlock) {
            for (uint8_t b : t.data) out.push_back(W(t.address, p++, b));
        } else if (t.op == SmbusOp::ReadByte || t.op == SmbusOp::ReadWord || t.op == SmbusOp::ReadBlock) {
            p = static_cast<uint8_t>(p + t.data.size());
        }
    }
    return out;
}

// Quick commands in order, as "E0" texts.
std::vector<std::string> Quicks(const std::vector<sim::SmbusTransfer>& log) {
    std::vector<std::string> out;
    char buf[8];
    for (const auto& t : log) {
        if (t.op != sim::SmbusOp::Quick) continue;
        std::snprintf(buf, sizeof buf, "%02X", t.address);
        out.push_back(buf);
    }
    return out;
}

// 0xRRGGBB (as the rig shows it) of a packed colour R | G<<8 | B<<16.
uint32_t Shown(uint32_t packed) { return (packed & 0xFF) << 16 | (packed & 0xFF00) | packed >> 16; }

uint32_t ColourOf(int g) {
    return static_cast<uint32_t>(10 + 20 * g) | static_cast<uint32_t>(3 * g) << 8 | static_cast<uint32_t>(250 - 9 * g) << 16;
}

json TwoLightingModules(json extraFirst = json::object()) {
    json first = {{"slot", 0}, {"type", "DDR4"}, {"led", true}};
    first.update(extraFirst);
    return json{{"segment", "sb"},
                {"slots", {first, {{"slot", 1}, {"type", "DDR4"}, {"led", true}}, {{"slot", 2}, {"type", "DDR4"}},
                           {{"slot", 3}, {"type", "DDR3"}}}}};
}

class DramController : public testsupport::DramRigTest {
protected:
    void SetUp() override {
        DramRigTest::SetUp();
        GSkillDramController::SetBiosItems(&bios);
    }
    void TearDown() override {
        GSkillDramController::SetBiosItems(nullptr);
        DramRigTest::TearDown();
    }

    void LoadBoard(const json& dimms) {
        json d = testsupport::IntelChipsetRig();
        d["bios_items"] = json::parse(R"({"items": [
            {"id": "0x13060040", "name": "LED Lighting", "value": 1, "base": "0", "step": "1", "count": 2}]})");
        Load(d, dimms);
        seg = &rig->Segment("sb");
    }
    std::unique_ptr<GSkillDramController> Create() {
        return std::unique_ptr<GSkillDramController>(GSkillDramController::Create());
    }
    std::shared_ptr<sim::LedChip> RigChip(unsigned slot) { return Bank().FindSlot(slot)->Chip(); }
    // A discovered controller of the two modules, with the logs cleared.
    std::unique_ptr<GSkillDramController> Ready() {
        LoadBoard(TwoLightingModules());
        auto c = Create();
        EXPECT_EQ(c->GetLedCount(), 10u);
        Clear();
        return c;
    }
    void Clear() {
        seg->TakeLog();
        clock.ClearSleeps();
        log.Clear();
    }

    BiosItemDatabase bios;
    plat::CapturingLogSink log;
    sim::SmbusSegment* seg = nullptr;
};

// ------------------------------------------------------------------ discovery

TEST_F(DramController, MovesBothChipsOffTheSharedAddressInSlotOrder) {
    LoadBoard(TwoLightingModules());
    seg->TakeLog();
    auto c = Create();

    ASSERT_EQ(c->ChipCount(), 2u);
    EXPECT_EQ(c->Chip(0)->GetAddress(), 0xE0);
    EXPECT_EQ(c->Chip(1)->GetAddress(), 0xE2);
    EXPECT_EQ(RigChip(0)->CurrentAddress(), 0xE0);
    EXPECT_EQ(RigChip(1)->CurrentAddress(), 0xE2);
    EXPECT_TRUE(seg->DevicesAt(0xEE).empty());
    EXPECT_EQ(c->ChipLedCounts(), (std::vector<int>{5, 5}));
    EXPECT_EQ(c->GetLedCount(), 10u);
    EXPECT_EQ(GSkillDramController::Allocator().table, (std::map<int, uint8_t>{{0, 0xE0}, {1, 0xE2}}));

    const auto wire = seg->Log();
    // Probe with the slot, select with the SPD index, then the new address.
    EXPECT_EQ(ChipWrites(wire, {0xEE}), (std::vector<Step>{W(0xEE, 0xF8, 0), W(0xEE, 0xF8, 0), W(0xEE, 0xF9, 0xE0),
                                                          W(0xEE, 0xF8, 1), W(0xEE, 0xF8, 1), W(0xEE, 0xF9, 0xE2)}));
    // Slot 1's first choice is slot 0's address: it is not even probed.
    EXPECT_EQ(Quicks(wire), (std::vector<std::string>{"E0", "E2"}));
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{1000, 1, 1000, 1, 1000}));
    const std::vector<std::string> lines = log.Lines();
    const std::vector<std::string> expected = {
        "GSkillDramController::Create.",
        "GSkillDramController::ChangeAddress",
        "GSkillDramController::ChangeAddress : write_1 Success ",
        "GSkillDramController::ChangeAddress() : acquired address=224 for slot=0",
        "GSkillDramController::ChangeAddress : write_2 Success ",
        "GSkillDramController::ChangeAddress",
        "GSkillDramController::ChangeAddress : write_1 Success ",
        "GSkillDramController::ChangeAddress() : acquired address=226 for slot=1",
        "GSkillDramController::ChangeAddress : write_2 Success ",
        // The two plain modules.
        "GSkillDramController::Create : Check SPD Fail.",
        "GSkillDramController::Create : Check SPD Fail.",
        "GSkillDramController::DoGetVerAndCount.",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(DramController, AddressesOtherDevicesHoldAreSkipped) {
    // E0 and E2 answer already; E6 and E8 are the next choices.
    json dimms = TwoLightingModules();
    dimms["occupied"] = {"0xE0", "0xE2"};
    LoadBoard(dimms);
    auto c = Create();
    ASSERT_EQ(c->ChipCount(), 2u);
    EXPECT_EQ(RigChip(0)->CurrentAddress(), 0xE6);
    EXPECT_EQ(RigChip(1)->CurrentAddress(), 0xE8);
    EXPECT_EQ(c->GetLedCount(), 10u);
    EXPECT_EQ(Quicks(seg->Log()), (std::vector<std::string>{"E0", "E2", "E6", "E0", "E2", "E8"}));
}

TEST_F(DramController, DescendingRangePassesOverE4EeAndOddAddresses) {
    // Every first choice and every even address from FE down to E6 taken.
    json dimms = {{"segment", "sb"}, {"slots", {{{"slot", 0}, {"type", "DDR4"}, {"led", true}}}}};
    dimms["occupied"] = json::array();
    for (int a : {0xE0, 0xE2, 0xE6, 0xE8, 0xEA, 0xEC, 0x9E, 0xCC, 0xCE}) dimms["occupied"].push_back(a);
    for (int a = 0xFE; a >= 0xF0; a -= 2) dimms["occupied"].push_back(a);
    LoadBoard(dimms);
    auto c = Create();
    ASSERT_EQ(c->ChipCount(), 1u);
    EXPECT_EQ(RigChip(0)->CurrentAddress(), 0xDE);
    EXPECT_EQ(c->GetLedCount(), 5u);
    const std::vector<std::string> q = Quicks(seg->Log());
    for (const char* never : {"EE", "E4", "FF", "FD", "E5"}) EXPECT_EQ(std::count(q.begin(), q.end(), never), 0) << never;
    EXPECT_EQ(q.back(), "DE");
    // The next discovery walks the same candidates and finds it there.
    c.reset();
    auto again = Create();
    ASSERT_EQ(again->ChipCount(), 1u);
    EXPECT_EQ(again->Chip(0)->GetAddress(), 0xDE);
    EXPECT_EQ(again->GetLedCount(), 5u);
}

TEST_F(DramController, OneModuleIsFoundAgainAtEveryDiscovery) {
    LoadBoard(json{{"segment", "sb"}, {"slots", {{{"slot", 0}, {"type", "DDR4"}, {"led", true}}}}});
    for (int round = 0; round < 3; ++round) {
        auto c = Create();
        ASSERT_EQ(c->ChipCount(), 1u) << round;
        EXPECT_EQ(c->Chip(0)->GetAddress(), 0xE0) << round;
        EXPECT_EQ(c->GetLedCount(), 5u) << round;
    }
}

TEST_F(DramController, NoFreeAddressLeavesTheChipWhereItIs) {
    json dimms = {{"segment", "sb"}, {"slots", {{{"slot", 0}, {"type", "DDR4"}, {"led", true}}}}};
    dimms["occupied"] = {"0x9E"};
    // 0xEE is the module's chip; below 0xB0 no address is tried.
    for (int a = 0xFE; a >= 0xB0; a -= 2)
        if (a != 0xEE) dimms["occupied"].push_back(a);
    LoadBoard(dimms);
    seg->TakeLog();
    auto c = Create();
    EXPECT_EQ(c->ChipCount(), 0u);
    EXPECT_EQ(c->GetLedCount(), 0u);
    EXPECT_EQ(RigChip(0)->CurrentAddress(), 0xEE);
    // Selected, but never told a new address.
    EXPECT_EQ(ChipWrites(seg->Log(), {0xEE}), (std::vector<Step>{W(0xEE, 0xF8, 0), W(0xEE, 0xF8, 0)}));
    EXPECT_TRUE(log.Contains("GSkillDramController::DoGetVerAndCount: SmBus Size == 0."));
}

TEST_F(DramController, LaterDiscoveriesFindTheChipsThatWereMoved) {
    json dimms = TwoLightingModules();
    dimms["occupied"] = {"0xE2"};
    LoadBoard(dimms);
    Create().reset();
    ASSERT_EQ(RigChip(0)->CurrentAddress(), 0xE0);
    ASSERT_EQ(RigChip(1)->CurrentAddress(), 0xE6);
    // Discovery runs again at refresh and resume, in the same process.
    for (int round = 0; round < 2; ++round) {
        Clear();
        auto c = Create();
        ASSERT_EQ(c->ChipCount(), 2u) << round;
        EXPECT_EQ(c->Chip(0)->GetAddress(), 0xE0);
        EXPECT_EQ(c->Chip(1)->GetAddress(), 0xE6);
        EXPECT_EQ(c->GetLedCount(), 10u);
        const auto wire = seg->Log();
        // Nothing answers at 0xEE any more, and no chip is moved again;
        // each candidate is probed before it is read.
        EXPECT_TRUE(ChipWrites(wire, {0xEE}).empty());
        EXPECT_EQ(Quicks(wire), (std::vector<std::string>{"E0", "E2", "E6"}));
        // Slot 1 skips slot 0's address and tries the occupied E2 first.
        EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                                   "GSkillDramController::Create.",
                                   "GSkillDramController::PreGetVerAndCount.",
                                   "[ProbeSmbusAddress] Found address=224 for slot=0",
                                   "GSkillDramController::PreGetVerAndCount.",
                                   "GSkillDramController::PreGetVerAndCount.",
                                   "[ProbeSmbusAddress] Found address=230 for slot=1",
                                   "GSkillDramController::Create : Check SPD Fail.",
                                   "GSkillDramController::Create : Check SPD Fail.",
                                   "GSkillDramController::DoGetVerAndCount.",
                               }));
        EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{1000, 1, 1, 1, 1, 1}));
        EXPECT_EQ(GSkillDramController::Allocator().table, (std::map<int, uint8_t>{{0, 0xE0}, {1, 0xE6}}));
    }
}

// On the memory controller's segment, slot 1's chip still sits at 0xE0 from
// an earlier run while slot 0's chip answers at 0xEE. The probe that follows
// the register write of the address change has to see it there, or both
// chips would end up at 0xE0.
TEST_F(DramController, MemoryControllerProbeSeesAChipMovedEarlier) {
    Load(testsupport::ImcRig("0x000406F1", "0x6FA8"),
         json{{"segment", "imc0"},
              {"slots",
               {{{"slot", 0}, {"type", "DDR4"}, {"led", true}},
                {{"slot", 1}, {"type", "DDR4"}, {"led", true}, {"chipAddress", "0xE0"}}}}});
    auto c = Create();
    EXPECT_EQ(RigChip(0)->CurrentAddress(), 0xE2);
    EXPECT_EQ(RigChip(1)->CurrentAddress(), 0xE0);
    ASSERT_EQ(c->ChipCount(), 2u);
    EXPECT_EQ(c->GetLedCount(), 10u);
    EXPECT_EQ(GSkillDramController::Allocator().table, (std::map<int, uint8_t>{{0, 0xE2}, {1, 0xE0}}));
}

// A run that ended in the pause between two moves: slot 0's chip sits at
// 0xE0, slot 1's still at 0xEE. What answers at 0xEE for slot 0 is slot 1's
// chip, which ignores a move meant for slot 0; slot 0's chip is found where
// it is, slot 1's is moved, and every LED reaches its chip.
TEST_F(DramController, ARunEndedBetweenTwoMovesLeavesNoModuleUndriven) {
    LoadBoard(TwoLightingModules({{"chipAddress", "0xE0"}}));
    auto c = Create();
    ASSERT_EQ(c->ChipCount(), 2u);
    EXPECT_EQ(RigChip(0)->CurrentAddress(), 0xE0);
    EXPECT_EQ(RigChip(1)->CurrentAddress(), 0xE2);
    EXPECT_EQ(c->Chip(0)->GetAddress(), 0xE0);
    EXPECT_EQ(c->Chip(1)->GetAddress(), 0xE2);
    EXPECT_EQ(GSkillDramController::Allocator().table, (std::map<int, uint8_t>{{0, 0xE0}, {1, 0xE2}}));
    ASSERT_EQ(c->GetLedCount(), 10u);
    c->SetMode(1);
    for (int g = 0; g < 10; ++g) c->SetEffectRgb(g, ColourOf(g));
    c->Apply();
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(RigChip(0)->Show(k).rgb, Shown(ColourOf(k))) << k;
        EXPECT_EQ(RigChip(1)->Show(k).rgb, Shown(ColourOf(5 + k))) << k;
    }
}

// The same with every first choice and 0xFE held by other devices: the
// earlier run moved slot 0's chip into the descending range, to 0xFC. The
// move that slot 1's chip ignores has walked past 0xFC already; the probe
// that follows still walks the candidates the earlier run handed out.
TEST_F(DramController, AChipMovedIntoTheDescendingRangeIsFoundAfterAnIgnoredMove) {
    json dimms = TwoLightingModules({{"chipAddress", "0xFC"}});
    dimms["occupied"] = json::array();
    for (int a : DramAddressAllocator::kFirstChoice) dimms["occupied"].push_back(a);
    dimms["occupied"].push_back(0xFE);
    LoadBoard(dimms);
    auto c = Create();
    ASSERT_EQ(c->ChipCount(), 2u);
    EXPECT_EQ(c->Chip(0)->GetAddress(), 0xFC);
    EXPECT_EQ(c->Chip(1)->GetAddress(), 0xFA);
    EXPECT_EQ(RigChip(0)->CurrentAddress(), 0xFC);
    EXPECT_EQ(RigChip(1)->CurrentAddress(), 0xFA);
    EXPECT_EQ(GSkillDramController::Allocator().table, (std::map<int, uint8_t>{{0, 0xFC}, {1, 0xFA}}));
    EXPECT_EQ(c->GetLedCount(), 10u);
}

// The modules' SPD EEPROMs sit at 0xA0..0xAF. A chip that is not found
// again walks every candidate: none of them lies among the EEPROMs, and a
// candidate where nothing answers gets no register write.
TEST_F(DramController, ReFindingNeverWritesToAnSpdOrToAnAddressNobodyAnswers) {
    json dimms = {{"segment", "sb"},
                  {"slots",
                   {{{"slot", 0}, {"type", "DDR4"}, {"led", true}, {"chipAddress", "0xE0"}, {"count", 3}},
                    {{"slot", 1}, {"type", "DDR4"}},
                    {{"slot", 2}, {"type", "DDR3"}},
                    {{"slot", 7}, {"type", "DDR4"}}}}};
    dimms["occupied"] = {"0xE6"};
    LoadBoard(dimms);
    seg->TakeLog();
    auto c = Create();
    EXPECT_EQ(c->ChipCount(), 0u);

    for (const auto& module : Bank().Modules()) {
        if (!module->Spd()) continue;
        EXPECT_TRUE(module->Spd()->WriteAttempts().empty()) << "slot " << module->Slot();
    }
    const auto wire = seg->Log();
    std::vector<std::string> probed = Quicks(wire);
    for (const auto& t : wire) {
        const bool write = t.op == sim::SmbusOp::WriteByte || t.op == sim::SmbusOp::WriteWord ||
                           t.op == sim::SmbusOp::WriteBlock;
        if ((t.address & 0xF0) == 0xA0) {
            EXPECT_FALSE(write || t.op == sim::SmbusOp::Quick) << std::hex << int(t.address);
        }
        // Only the power-up address is written to without a probe.
        if (write && t.address != 0xEE) {
            EXPECT_NE(t.status, sim::SmbusStatus::NoAck) << std::hex << int(t.address);
        }
    }
    // The candidates end above the EEPROMs. Only the chip at E0 and the
    // other device at E6 answered, and only they were read, each time the
    // walk came to them (in the first choices and in the descending range).
    ASSERT_FALSE(probed.empty());
    EXPECT_EQ(probed.front(), "E0");
    EXPECT_EQ(probed.back(), "B0");
    EXPECT_EQ(std::count(probed.begin(), probed.end(), "E6"), 2);
    EXPECT_TRUE(ChipWrites(wire, {0xE0}).empty());
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "GSkillDramController::PreGetVerAndCount."), 4);
}

TEST_F(DramController, ModulesWithoutTheSignatureOrWithOtherChipsAreLeftOut) {
    // Slot 0 lacks "RGB"; slot 1's chip reports three LEDs.
    json dimms = {{"segment", "sb"},
                  {"slots",
                   {{{"slot", 0}, {"type", "DDR4"}, {"led", true}, {"spd", {{"498", 0}}}},
                    {{"slot", 1}, {"type", "DDR4"}, {"led", true}, {"count", 3}}}}};
    LoadBoard(dimms);
    auto c = Create();
    EXPECT_TRUE(log.Contains("GSkillDramController::Create : Check SPD Fail."));
    EXPECT_EQ(RigChip(0)->CurrentAddress(), 0xEE);
    // The other chip answers at its new address with another count than a
    // module chip's: the move does not count as done, the probe that
    // follows finds no module chip, and nothing of it is driven.
    EXPECT_EQ(RigChip(1)->CurrentAddress(), 0xE0);
    EXPECT_TRUE(log.Contains("GSkillDramController::ChangeAddress : no chip at the new address, probing for slot=1"));
    EXPECT_EQ(c->ChipCount(), 0u);
    EXPECT_EQ(c->GetLedCount(), 0u);
    EXPECT_TRUE(GSkillDramController::Allocator().table.empty());
    Clear();
    c->SetMode(2);
    c->SetSyncFrame(7);
    EXPECT_TRUE(ChipWrites(seg->Log()).empty());
}

// -------------------------------------------------------------- LEDs and chips

TEST_F(DramController, LedsAreNumberedModuleAfterModule) {
    auto c = Ready();
    c->SetMode(1);
    for (int g = 0; g < 10; ++g) c->SetEffectRgb(g, ColourOf(g));
    c->SetSpeed(3, 2);
    c->SetDirection(8, 1);
    Clear();
    c->Apply();
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(RigChip(0)->Show(k).rgb, Shown(ColourOf(k))) << k;
        EXPECT_EQ(RigChip(1)->Show(k).rgb, Shown(ColourOf(5 + k))) << k;
        EXPECT_EQ(RigChip(1)->Show(k).mode, "static");
    }
    // Colours one triple per LED (R, B, G), then speed and direction of
    // entry 0 on each chip, then the apply command.
    const auto writes = ChipWrites(seg->Log(), {0xE2});
    const uint32_t c5 = ColourOf(5);
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes[0], W(0xE2, 0x10, static_cast<uint8_t>(c5)));
    EXPECT_EQ(writes[1], W(0xE2, 0x11, static_cast<uint8_t>(c5 >> 16)));
    EXPECT_EQ(writes[2], W(0xE2, 0x12, static_cast<uint8_t>(c5 >> 8)));
    EXPECT_EQ(std::vector<Step>(writes.end() - 3, writes.end()),
              (std::vector<Step>{W(0xE2, 0x22, 2), W(0xE2, 0x23, 1), W(0xE2, 0xA0, 1)}));
    EXPECT_EQ(RigChip(0)->Show(0).speed, 2);
    EXPECT_EQ(RigChip(1)->Show(4).direction, 1);
    EXPECT_EQ(RigChip(0)->Applies(), 1);
}

TEST_F(DramController, SingleColourFlagGivesEveryChipTheFirstLedsColour) {
    auto c = Ready();
    c->SetMode(1);
    c->SetEffectRgb(0, 0x0000FF);  // red
    c->SetEffectRgb(7, 0xFF0000);  // blue
    c->SetSingleColorFlagB(1);
    Clear();
    c->Apply();
    std::vector<Step> expected;
    for (uint8_t address : {0xE0, 0xE2}) {
        for (int k = 0; k < 15; ++k) expected.push_back(W(address, static_cast<uint8_t>(0x10 + k), k % 3 == 0 ? 0xFF : 0));
        // (the apply commands follow both runs)
    }
    auto writes = ChipWrites(seg->Log());
    ASSERT_EQ(writes.size(), 32u);
    EXPECT_EQ(std::vector<Step>(writes.begin(), writes.begin() + 30), expected);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(RigChip(1)->Show(k).rgb, 0xFF0000u);
}

TEST_F(DramController, DirectColoursGoOutAsOneRunPerChip) {
    auto c = Ready();
    c->SetMode(8);  // an effect the service renders: direct control
    EXPECT_EQ(ChipWrites(seg->Log()).size(), 10u);  // flags := 1, five per chip
    for (int g = 0; g < 10; ++g) c->SetDirectColor(g, ColourOf(g));
    Clear();
    c->Apply();
    const auto wire = seg->Log();
    size_t blocks = 0;
    for (const auto& t : wire) blocks += t.op == sim::SmbusOp::WriteBlock && t.data.size() == 15;
    EXPECT_EQ(blocks, 2u);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(RigChip(0)->Show(k).mode, "direct");
        EXPECT_EQ(RigChip(0)->Show(k).rgb, Shown(ColourOf(k)));
        EXPECT_EQ(RigChip(1)->Show(k).rgb, Shown(ColourOf(5 + k)));
    }
    // Direct colours alone: the apply command follows as well.
    EXPECT_EQ(ChipWrites(wire).back(), W(0xE2, 0xA0, 1));
}

// A frame sends each module only what it does not hold already: a module
// whose direct colours are those it was last given gets neither them nor
// the command after them, and its host does not wait for it. The LED
// flags, the LED switch and a failed write have the next frame send them
// again.
TEST_F(DramController, DirectColoursAModuleHoldsAreNotSentAgain) {
    auto c = Ready();
    c->SetMode(8);
    std::vector<uint32_t> colours(10);
    for (int g = 0; g < 10; ++g) colours[g] = ColourOf(g);
    // The chips each frame wrote to, and the host's sleeps.
    auto frame = [&] {
        Clear();
        for (int g = 0; g < 10; ++g) c->SetDirectColor(g, colours[g]);
        c->Apply();
        for (int g = 0; g < 10; ++g) {
            EXPECT_EQ(RigChip(g / 5)->Show(g % 5).mode, "direct") << g;
            EXPECT_EQ(RigChip(g / 5)->Show(g % 5).rgb, Shown(colours[g])) << g;
        }
        std::vector<uint8_t> chips;
        for (const Step& s : ChipWrites(seg->Log()))
            if (chips.empty() || chips.back() != s.address) chips.push_back(s.address);
        return std::pair{chips, clock.SleepsUs().size()};
    };
    using Chips = std::vector<uint8_t>;
    EXPECT_EQ(frame().first, (Chips{0xE0, 0xE2, 0xE0, 0xE2}));  // colours, then the commands
    EXPECT_EQ(frame(), (std::pair{Chips{}, size_t{0}}));
    colours[7] = 0x123456;
    EXPECT_EQ(frame().first, (Chips{0xE2}));
    EXPECT_EQ(ChipWrites(seg->Log()).back(), W(0xE2, 0xA0, 1));
    EXPECT_EQ(frame(), (std::pair{Chips{}, size_t{0}}));

    struct Case {
        const char* what;
        std::function<void()> before;
        Chips written;
    } cases[] = {
        {"direct mode entered again", [&] { c->EnterDirectMode(); }, {0xE0, 0xE2, 0xE0, 0xE2}},
        {"the mode set again", [&] { c->SetMode(8); }, {0xE0, 0xE2, 0xE0, 0xE2}},
        {"the LED switch", [&] { c->SetLedEnabled(true); }, {0xE0, 0xE2, 0xE0, 0xE2}},
        {"a failed write",
         [&] {
             // The second module's selection fails: it keeps what it had.
             colours[2] = colours[9] = 0x654321;
             seg->InjectFault(0xE2, sim::SmbusStatus::DeviceError);
             for (int g = 0; g < 10; ++g) c->SetDirectColor(g, colours[g]);
             c->Apply();
             EXPECT_EQ(RigChip(1)->Show(4).rgb, Shown(ColourOf(9)));
         },
         {0xE2}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.before();
        EXPECT_EQ(frame().first, k.written);
        EXPECT_EQ(frame(), (std::pair{Chips{}, size_t{0}}));
    }
}

TEST_F(DramController, ApplyWithoutChangesSendsOnlyWhatTheModeNeeds) {
    auto c = Ready();
    c->Apply();
    EXPECT_TRUE(seg->Log().empty());
    c->SetMode(4);
    Clear();
    c->Apply();
    EXPECT_EQ(ChipWrites(seg->Log()), (std::vector<Step>{W(0xE0, 0xA0, 1), W(0xE2, 0xA0, 1)}));
    EXPECT_EQ(RigChip(0)->Show(0).mode, "color-cycle");
}

TEST_F(DramController, ModesThatTheChipsRunAreWrittenToEveryChip) {
    auto c = Ready();
    auto flags = [](uint8_t address, uint8_t v) {
        std::vector<Step> out;
        for (int k = 0; k < 5; ++k) out.push_back(W(address, static_cast<uint8_t>(0x20 + 16 * k), v));
        return out;
    };
    auto cat = [](std::vector<Step> a, const std::vector<Step>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    c->SetMode(2);
    EXPECT_EQ(ChipWrites(seg->Log()),
              cat(cat({W(0xE0, 0x21, 2), W(0xE2, 0x21, 2)}, flags(0xE0, 0)), flags(0xE2, 0)));
    for (int mode : {3, -1, 5}) {
        Clear();
        c->SetMode(mode);
        EXPECT_EQ(ChipWrites(seg->Log()), cat(flags(0xE0, 1), flags(0xE2, 1))) << mode;
        EXPECT_EQ(c->GetS0Mode(), mode);
    }
}

TEST_F(DramController, LedSwitchTurnsTheModulesAndTheBoardSwitchOffAndOn) {
    auto c = Ready();
    c->SetMode(1);
    c->SetEffectRgb(0, 0x00FF00);
    c->Apply();
    RigChip(0)->SetReg(0x20, 1);  // a saved flag the switch puts back
    Clear();
    c->SetLedEnabled(false);
    auto seq = [](uint8_t a, uint8_t saved, uint8_t off) {
        return std::vector<Step>{W(a, 0x20, 0), W(a, 0x24, off), W(a, 0xA0, 1), W(a, 0xA0, 0xAA), W(a, 0x20, saved)};
    };
    std::vector<Step> expected = seq(0xE0, 1, 1);
    for (const Step& s : seq(0xE2, 0, 1)) expected.push_back(s);
    EXPECT_EQ(ChipWrites(seg->Log()), expected);
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{50, 50}));
    EXPECT_EQ(RigChip(0)->Show(0).mode, "off");
    EXPECT_EQ(RigChip(1)->Show(3).mode, "off");
    auto& items = sim::BiosItems::Of(*rig);
    EXPECT_EQ(items.Value(0x13060040), 0u);
    EXPECT_EQ(items.Get(0x13060040)->lastFlags, 1u);

    c->SetLedEnabled(true);
    EXPECT_EQ(items.Value(0x13060040), 1u);
    EXPECT_EQ(RigChip(0)->Show(0).mode, "static");
    EXPECT_EQ(RigChip(0)->Show(0).rgb, 0x00FF00u);
}

TEST_F(DramController, FramesAndCycleLengthComeFromTheFirstChip) {
    auto c = Ready();
    c->SetMode(2);
    c->SetEffectRgb(0, 0xFF);
    c->Apply();
    c->SetSyncFrame(0x140);  // only the low byte reaches the chips
    const auto writes = ChipWrites(seg->Log());
    EXPECT_EQ(std::vector<Step>(writes.end() - 2, writes.end()),
              (std::vector<Step>{W(0xE0, 0xF2, 0x40), W(0xE2, 0xF2, 0x40)}));
    EXPECT_EQ(c->GetSyncFrame(), static_cast<int>(RigChip(0)->Frame() & 0xFF));
    clock.Advance(10 * sim::LedChip::kFrameMs);
    EXPECT_EQ(c->GetSyncFrame(), static_cast<int>(RigChip(0)->Frame() & 0xFF));
    EXPECT_EQ(c->GetEffectCycleFrames(), 188);
    for (auto [mode, frames] : {std::pair{4, 128}, {1, 0}}) {
        c->SetMode(mode);
        EXPECT_EQ(c->GetEffectCycleFrames(), frames) << mode;
    }
    RigChip(0)->SetReg(0x21, 3);
    EXPECT_EQ(c->GetEffectCycleFrames(), 40);
}

TEST_F(DramController, ControllerWithoutChipsAnswersQuietly) {
    LoadBoard(json{{"segment", "sb"}, {"slots", {{{"slot", 0}, {"type", "DDR4"}}}}});
    auto c = Create();
    EXPECT_EQ(c->GetLedCount(), 0u);
    EXPECT_EQ(c->GetSyncFrame(), 0);
    EXPECT_EQ(c->GetEffectCycleFrames(), 0);
    EXPECT_EQ(c->GetCapability().ledCount, 0);
    EXPECT_TRUE(c->GetCapability().groupEffects.empty());
    seg->TakeLog();
    c->SetEnabled(false);
    c->SetSpeed(0, 1);
    c->SetEffectRgb(0, 0xFF);
    c->Apply();
    EXPECT_TRUE(seg->Log().empty());
}

TEST_F(DramController, DisablingPaintsEveryLedBlackInStaticMode) {
    auto c = Ready();
    c->SetMode(2);
    for (int g = 0; g < 10; ++g) c->SetEffectRgb(g, ColourOf(g));
    c->Apply();
    c->SetEnabled(false);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(RigChip(0)->Show(k).mode, "static");
        EXPECT_EQ(RigChip(0)->Show(k).rgb, 0u);
        EXPECT_EQ(RigChip(1)->Show(k).rgb, 0u);
    }
    Clear();
    c->SetEnabled(true);
    EXPECT_TRUE(seg->Log().empty());
}

// A colour recorded without a change mark (a software effect's settings
// read back from a profile) after the chips were given another: the next
// apply, a static mode's, gives the chips the recorded colour. Once they
// hold it, it is not sent again; after the default command it is not
// known what they hold, and nothing goes out unmarked.
TEST_F(DramController, AColourRecordedWithoutAMarkReachesTheChipsThatHoldAnother) {
    auto c = Ready();
    c->SetEnabled(false);  // every LED black
    for (int g = 0; g < 10; ++g) c->SetEffectColorKeepMode(g, 0.0f, 1.0f, 0.5f);
    c->SetMode(1);
    c->Apply();
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(RigChip(0)->Show(k).mode, "static") << k;
        EXPECT_EQ(RigChip(0)->Show(k).rgb, 0xFF0000u) << k;
        EXPECT_EQ(RigChip(1)->Show(k).rgb, 0xFF0000u) << k;
    }
    Clear();
    c->Apply();
    EXPECT_TRUE(seg->Log().empty());
    c->SetToDefaultState();
    for (int g = 0; g < 10; ++g) c->SetEffectColorKeepMode(g, 0.333333f, 1.0f, 0.5f);
    Clear();
    c->Apply();
    EXPECT_TRUE(seg->Log().empty());
}

// A new controller (the service started again) on chips that run red: a
// colour recorded without a mark, as the restore of a stored software scene
// records it, reaches them at the next apply, and one they hold already is
// not sent again.
TEST_F(DramController, ANewControllerGivesTheChipsAnUnmarkedColourTheyDoNotHold) {
    auto first = Ready();
    for (int g = 0; g < 10; ++g) first->SetEffectColor(g, 0.0f, 1.0f, 0.5f);
    first->SetMode(1);
    first->Apply();
    first.reset();
    ASSERT_EQ(RigChip(1)->Show(4).rgb, 0xFF0000u);

    struct Case {
        const char* what;
        float hue;
        uint32_t shown;
        bool sent;
    } cases[] = {{"the colour they hold", 0.0f, 0xFF0000u, false}, {"another colour", 0.333333f, 0x00FF00u, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto c = Create();
        ASSERT_EQ(c->GetLedCount(), 10u);
        for (int g = 0; g < 10; ++g) c->SetEffectColorKeepMode(g, k.hue, 1.0f, 0.5f);
        c->SetMode(2);
        Clear();
        c->Apply();
        bool colours = false;
        for (const Step& w : ChipWrites(seg->Log())) colours = colours || (w.reg >= 0x10 && w.reg < 0x1F);
        EXPECT_EQ(colours, k.sent);
        for (int g = 0; g < 10; ++g) {
            EXPECT_EQ(RigChip(g / 5)->Show(g % 5).mode, "breathing") << g;
            EXPECT_EQ(RigChip(g / 5)->Show(g % 5).rgb, k.shown) << g;
        }
    }
}

TEST_F(DramController, DefaultStateCommandGoesToEveryChipWithOnePause) {
    auto c = Ready();
    c->SetMode(2);
    Clear();
    c->SetToDefaultState();
    EXPECT_EQ(ChipWrites(seg->Log()), (std::vector<Step>{W(0xE0, 0xA0, 2), W(0xE2, 0xA0, 2)}));
    EXPECT_EQ(clock.Sleeps(), std::vector<uint32_t>{50});
    EXPECT_EQ(RigChip(1)->Defaults(), 1);
    // The records report the mode the chips run after it (their static).
    EXPECT_EQ(c->GetS0Mode(), 1);
}

// ------------------------------------------------------------------------ XML

struct Doc {
    XmlDoc doc;
    Doc() { doc.Create(); }
    XmlElem Root() const { return doc.GetRoot(); }
    std::string Text(XmlElem e) const {
        std::string t;
        e.GetText(t);
        return t;
    }
    static std::vector<std::string> Keys(XmlElem parent, const char* name) {
        std::vector<std::string> out;
        for (XmlElem e = parent.FindChild(name); e.IsValid(); e = e.NextSibling(name)) {
            std::wstring k;
            e.GetKey(k);
            out.push_back(WstringToMultiByte(k));
        }
        return out;
    }
};

std::vector<std::string> Keys(int from, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(std::to_string(from + i));
    return out;
}

TEST_F(DramController, DeviceCapabilityListsTheLedsAndTheModulesEffects) {
    auto c = Ready();
    const LedCapability& cap = c->GetCapability();
    std::vector<int> group, device;
    for (const auto& e : cap.groupEffects) group.push_back(e->GetMode());
    for (const auto& e : cap.deviceEffects) device.push_back(e->GetMode());
    // Mask bits 0..2 (0xD0 = 0x07 read as the low byte).
    EXPECT_EQ(group, (std::vector<int>{1, 2, 17, 4, 18, 19}));
    EXPECT_EQ(device, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(cap.ledCount, 10);
    EXPECT_EQ(cap.stateIds, (std::vector<int>{0, 1}));
    EXPECT_EQ(cap.locationIds.size(), 10u);
    EXPECT_EQ(cap.locationIds[0], sim::kDimmLedLocation);

    Doc d;
    c->GetDeviceCapability(d.Root());
    XmlElem dev = d.Root().FindChildByKey("device", "GSkillDram");
    ASSERT_TRUE(dev.IsValid());
    XmlElem ledlist = dev.FindChild("ledlist");
    EXPECT_EQ(d.Text(ledlist.FindChild("ledcount")), "10");
    EXPECT_EQ(Doc::Keys(ledlist, "led"), Keys(0, 10));
    XmlElem led9 = ledlist.FindChildByKey("led", "9");
    EXPECT_EQ(d.Text(led9.FindChild("location")), "1004");
    EXPECT_EQ(d.Text(led9.FindChild("locationname")), "GSkillDram");
    EXPECT_EQ(d.Text(led9.FindChild("type")), "-1");
    XmlElem modes = dev.FindChild("ecmodelist");
    EXPECT_EQ(Doc::Keys(modes, "mode"), (std::vector<std::string>{"1", "2", "4"}));
    XmlElem m1 = modes.FindChildByKey("mode", "1");
    EXPECT_EQ(d.Text(m1.FindChild("name")), "Static");
    EXPECT_EQ(d.Text(m1.FindChild("cansetcolor")), "1");
    EXPECT_EQ(d.Text(m1.FindChild("cansetspeed")), "0");
    EXPECT_EQ(d.Text(modes.FindChildByKey("mode", "4").FindChild("name")), "Color cycle");
    EXPECT_EQ(d.Text(modes.FindChildByKey("mode", "2").FindChild("cansetcolor")), "1");
}

TEST_F(DramController, EffectMaskIsReadLowByteFirst) {
    LoadBoard(TwoLightingModules({{"effectMask", "0x0500"}}));
    auto c = Create();
    std::vector<int> group;
    for (const auto& e : c->GetCapability().groupEffects) group.push_back(e->GetMode());
    EXPECT_EQ(group, (std::vector<int>{1, 2, 4, 18, 19}));
}

TEST_F(DramController, GroupCapabilityAppendsTheLedsAfterTheBoards) {
    auto c = Ready();
    {
        Doc d;
        XmlElem ledlist = d.Root().GetOrAddChildByKey("device", "Group").GetOrAddChild("ledlist");
        ledlist.GetOrAddChild("ledcount").SetInt(5);
        for (int i = 0; i < 5; ++i) ledlist.GetOrAddChildByKey("led", std::to_string(i).c_str());
        c->GetGroupCapability(d.Root());
        EXPECT_EQ(d.Text(ledlist.FindChild("ledcount")), "15");
        EXPECT_EQ(Doc::Keys(ledlist, "led"), Keys(0, 15));
        EXPECT_EQ(d.Text(ledlist.FindChildByKey("led", "14").FindChild("locationname")), "GSkillDram");
    }
    {
        // No board LEDs: the modules' LEDs start at key 0.
        Doc d;
        XmlElem ledlist = d.Root().GetOrAddChildByKey("device", "Group").GetOrAddChild("ledlist");
        ledlist.GetOrAddChild("ledcount").SetInt(0);
        c->GetGroupCapability(d.Root());
        EXPECT_EQ(d.Text(ledlist.FindChild("ledcount")), "10");
        EXPECT_EQ(Doc::Keys(ledlist, "led"), Keys(0, 10));
    }
    {
        // Without the Group element nothing is written.
        Doc d;
        c->GetGroupCapability(d.Root());
        EXPECT_FALSE(d.Root().FindChild("device").IsValid());
    }
}

XmlElem GroupS0Mode(Doc& d, int boardLeds) {
    XmlElem scene = d.Root().GetOrAddChildByKey("device", "Group").GetOrAddChildByKey("scene", "S0");
    scene.GetOrAddChild("state").SetText("S0");
    XmlElem mode = scene.GetOrAddChildByKey("mode", "1");
    for (int i = 0; i < boardLeds; ++i) mode.GetOrAddChildByKey("led", std::to_string(i).c_str());
    return mode;
}

TEST_F(DramController, StatusElementsCarryTheLedEntriesValues) {
    auto c = Ready();
    c->SetMode(2);
    c->GetLedEntry(0)->SetColor(0.0f, 1.0f, 0.5f);
    c->GetLedEntry(0)->SetSpeed(1);
    c->GetLedEntry(9)->SetColor(2.0f / 3.0f, 1.0f, 0.5f);
    c->GetLedEntry(9)->SetDirection(1);

    Doc d;
    c->GetDeviceProfile(d.Root());
    XmlElem scene = d.Root().FindChildByKey("device", "GSkillDram").FindChildByKey("scene", "S0");
    EXPECT_EQ(d.Text(scene.FindChild("state")), "S0");
    XmlElem mode = scene.FindChildByKey("mode", "2");
    ASSERT_TRUE(mode.IsValid());
    EXPECT_EQ(d.Text(mode.FindChild("iscolorsynced")), "0");
    EXPECT_EQ(Doc::Keys(mode, "led"), Keys(0, 10));
    XmlElem led0 = mode.FindChildByKey("led", "0");
    EXPECT_EQ(d.Text(led0.FindChild("color")), "255");
    EXPECT_EQ(d.Text(led0.FindChild("hue")), "0.000000");
    EXPECT_EQ(d.Text(led0.FindChild("lightness")), "0.500000");
    EXPECT_EQ(d.Text(led0.FindChild("speed")), "1");
    XmlElem led9 = mode.FindChildByKey("led", "9");
    EXPECT_EQ(d.Text(led9.FindChild("color")), "16711680");
    EXPECT_EQ(d.Text(led9.FindChild("direction")), "1");

    // Under the Group: after the board's five LEDs.
    Doc g;
    XmlElem gm = GroupS0Mode(g, 5);
    c->GetGroupProfile(g.Root());
    EXPECT_EQ(Doc::Keys(gm, "led"), Keys(0, 15));
    EXPECT_EQ(g.Text(gm.FindChildByKey("led", "5").FindChild("color")), "255");
    EXPECT_EQ(g.Text(gm.FindChildByKey("led", "14").FindChild("color")), "16711680");
    EXPECT_FALSE(gm.FindChild("iscolorsynced").IsValid());

    // A mode not known yet is written as -1.
    Ready();
    auto fresh = Create();
    Doc f;
    fresh->GetDeviceProfile(f.Root());
    EXPECT_TRUE(f.Root().FindChildByKey("device", "GSkillDram").FindChildByKey("scene", "S0").FindChildByKey("mode", "-1").IsValid());
}

TEST_F(DramController, DefaultProfileAppendsRedsAtZeroLightnessWithoutTouchingTheChips) {
    auto c = Ready();
    c->GetLedEntry(3)->SetColor(0.5f, 0.5f, 0.5f);
    c->Apply();
    Clear();
    Doc d;
    XmlElem mode = GroupS0Mode(d, 5);
    c->GetDefaultProfile(d.Root());
    EXPECT_EQ(Doc::Keys(mode, "led"), Keys(0, 15));
    XmlElem led = mode.FindChildByKey("led", "8");
    EXPECT_EQ(d.Text(led.FindChild("color")), "0");
    EXPECT_EQ(d.Text(led.FindChild("hue")), "0");
    EXPECT_EQ(d.Text(led.FindChild("saturation")), "1");
    EXPECT_EQ(d.Text(led.FindChild("lightness")), "0");
    EXPECT_EQ(d.Text(led.FindChild("speed")), "0");
    float h = 1, s = 0, l = 1;
    c->GetLedEntry(3)->GetColor(&h, &s, &l);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(l, 0.0f);
    // Kept for the next apply, but not marked as a change.
    c->Apply();
    EXPECT_TRUE(seg->Log().empty());
}

// A request's device element with one scene.
XmlElem RequestScene(Doc& d, const char* state, const char* modeKey) {
    XmlElem scene = d.Root().GetOrAddChildByKey("device", "GSkillDram").GetOrAddChildByKey("scene", "S0");
    scene.GetOrAddChild("state").SetText(state);
    return modeKey ? scene.GetOrAddChildByKey("mode", modeKey) : XmlElem();
}

void LedValues(XmlElem mode, int i, float h, float s, float l, int speed, int direction) {
    XmlElem led = mode.GetOrAddChildByKey("led", std::to_string(i).c_str());
    led.GetOrAddChild("hue").SetText(std::to_string(h));
    led.GetOrAddChild("saturation").SetText(std::to_string(s));
    led.GetOrAddChild("lightness").SetText(std::to_string(l));
    led.GetOrAddChild("speed").SetInt(speed);
    led.GetOrAddChild("direction").SetInt(direction);
}

TEST_F(DramController, ProfileRequestSetsModeAndLedsForTheNextApply) {
    auto c = Ready();
    Doc d;
    XmlElem mode = RequestScene(d, "S0", "2");
    LedValues(mode, 0, 0.0f, 1.0f, 0.5f, 2, 1);
    LedValues(mode, 6, 2.0f / 3.0f, 1.0f, 0.5f, -1, 0);
    c->SetDeviceProfile(d.Root().FindChildByKey("device", "GSkillDram"));
    EXPECT_EQ(c->GetS0Mode(), 2);
    float h = 0, s = 0, l = 0;
    EXPECT_EQ(c->GetLedEntry(0)->GetColor(&h, &s, &l), 0x0000FFu);
    // LED 1 has no element: black.
    EXPECT_EQ(c->GetLedEntry(1)->GetColor(&h, &s, &l), 0u);
    EXPECT_EQ(c->GetLedEntry(6)->GetColor(&h, &s, &l), 0xFF0000u);
    // LEDs 7 to 9 have none either and take LED 6's speed and direction,
    // the last ones set: the speed of every LED and of the chips.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(c->GetLedEntry(i)->GetSpeed(), -1) << i;
        EXPECT_EQ(c->GetLedEntry(i)->GetDirection(), 0) << i;
    }
    // The chips get the mode at once, the colours with the next apply.
    EXPECT_EQ(RigChip(0)->Reg(0x21), 2);
    EXPECT_NE(RigChip(0)->Show(0).rgb, 0xFF0000u);
    c->Apply();
    EXPECT_EQ(RigChip(0)->Show(0).mode, "breathing");
    EXPECT_EQ(RigChip(0)->Show(0).rgb, 0xFF0000u);
    EXPECT_EQ(RigChip(0)->Show(1).rgb, 0u);
    EXPECT_EQ(RigChip(1)->Show(1).rgb, 0x0000FFu);
}

// The chips run one speed and one direction: the last set for any LED.
// Every LED reports it, the status says so, and the status handed back to
// a new controller (a restore after a restart) runs the same.
TEST_F(DramController, EveryLedReportsTheOneSpeedAndDirectionTheChipsRun) {
    auto c = Ready();
    c->SetMode(2);
    c->GetLedEntry(3)->SetSpeed(2);
    c->GetLedEntry(3)->SetDirection(1);
    c->Apply();
    Doc d;
    c->GetDeviceProfile(d.Root());
    XmlElem mode = d.Root().FindChildByKey("device", "GSkillDram").FindChildByKey("scene", "S0").FindChild("mode");
    for (int i = 0; i < 10; ++i) {
        XmlElem led = mode.FindChildByKey("led", std::to_string(i).c_str());
        EXPECT_EQ(d.Text(led.FindChild("speed")), "2") << i;
        EXPECT_EQ(d.Text(led.FindChild("direction")), "1") << i;
    }
    c.reset();

    // A new start: before any profile, the LEDs report what the chips run;
    // the stored status gives them the same again.
    auto again = Create();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(again->GetLedEntry(i)->GetSpeed(), 2) << i;
    again->SetDeviceProfile(d.Root().FindChildByKey("device", "GSkillDram"));
    again->Apply();
    for (unsigned slot : {0u, 1u}) {
        EXPECT_EQ(RigChip(slot)->Show(0).speed, 2) << slot;
        EXPECT_EQ(RigChip(slot)->Show(4).direction, 1) << slot;
    }
}

TEST_F(DramController, ColourCycleRequestResetsTheLedsWhateverTheyHold) {
    auto c = Ready();
    Doc d;
    XmlElem mode = RequestScene(d, "S0", "4");
    LedValues(mode, 0, 0.3f, 0.3f, 0.3f, 2, 1);
    c->GetLedEntry(0)->SetSpeed(1);
    c->SetDeviceProfile(d.Root().FindChildByKey("device", "GSkillDram"));
    float h = 1, s = 0, l = 1;
    c->GetLedEntry(0)->GetColor(&h, &s, &l);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(l, 0.0f);
    EXPECT_EQ(c->GetLedEntry(0)->GetSpeed(), 0);
    EXPECT_EQ(c->GetS0Mode(), 4);
}

// 99 is the boards' header test mode, which no profile keeps: a scene of
// it leaves the modules and their records as they were, and the status
// and the stored profile name the mode the chips run, not 99.
TEST_F(DramController, AProfileSceneAtTheHeaderTestModeChangesNothing) {
    auto c = Ready();
    Doc before;
    LedValues(RequestScene(before, "S0", "2"), 0, 2.0f / 3.0f, 1.0f, 0.5f, 1, 0);
    c->SetDeviceProfile(before.Root().FindChildByKey("device", "GSkillDram"));
    c->Apply();
    const uint32_t shown = RigChip(0)->Show(0).rgb;
    ASSERT_EQ(RigChip(0)->Show(0).mode, "breathing");

    Doc test;
    LedValues(RequestScene(test, "S0", "99"), 0, 0.0f, 1.0f, 0.5f, -2, 1);
    c->SetDeviceProfile(test.Root().FindChildByKey("device", "GSkillDram"));
    c->Apply();
    EXPECT_EQ(c->GetS0Mode(), 2);
    float h = 0, s = 0, l = 0;
    EXPECT_EQ(c->GetLedEntry(0)->GetColor(&h, &s, &l), 0xFF0000u);
    EXPECT_EQ(c->GetLedEntry(0)->GetSpeed(), 1);
    EXPECT_EQ(RigChip(0)->Show(0).mode, "breathing");
    EXPECT_EQ(RigChip(0)->Show(0).rgb, shown);

    Doc status;
    c->GetDeviceProfile(status.Root());
    EXPECT_EQ(Doc::Keys(status.Root().FindChildByKey("device", "GSkillDram").FindChildByKey("scene", "S0"), "mode"),
              std::vector<std::string>{"2"});
}

// The chips' effect registers: per slot, the mode, the speed, the
// direction and the effect colours of the five LEDs.
std::string EffectRegisters(const std::function<std::shared_ptr<sim::LedChip>(unsigned)>& chip) {
    std::string out;
    char buf[16];
    for (unsigned slot : {0u, 1u}) {
        for (uint8_t reg : {0x21, 0x22, 0x23}) {
            std::snprintf(buf, sizeof buf, "%02X ", chip(slot)->Reg(reg));
            out += buf;
        }
        for (uint8_t reg = 0x10; reg < 0x1F; ++reg) {
            std::snprintf(buf, sizeof buf, "%02X", chip(slot)->Reg(reg));
            out += buf;
        }
        out += "\n";
    }
    return out;
}

// The scenes of one element are read in turn, as the same scenes would be
// in elements one after another: each running-state scene sets the mode
// and every LED, an LED without an element goes black and takes the speed
// and direction of the LED before it, a setting missing from an element
// is read as the protocol says (colour 0, speed and direction carried on),
// and the other scenes change nothing. The chips show it after one apply.
TEST_F(DramController, ScenesOfOneElementAreReadInTurn) {
    auto led = [](int i, const char* settings) {
        return "<led key=\"" + std::to_string(i) + "\">" + settings + "</led>";
    };
    auto scene = [](const char* state, const char* key, const std::string& leds) {
        std::string s = std::string("<scene key=\"") + state + "\"><state>" + state + "</state>";
        if (key) s += std::string("<mode key=\"") + key + "\">" + leds + "</mode>";
        return s + "</scene>";
    };
    const char* red = "<hue>0</hue><saturation>1</saturation><lightness>0.5</lightness>";
    const char* green = "<hue>0.333333</hue><saturation>1</saturation><lightness>0.5</lightness>";
    const char* blue = "<hue>0.666667</hue><saturation>1</saturation><lightness>0.5</lightness>";
    auto with = [](const char* colour, const char* rest) { return std::string(colour) + rest; };
    struct Case {
        const char* what;
        std::vector<std::string> scenes;
        // LEDs 0..9 (slot 0 first) as the chips show them (none in a
        // colour cycle, whose colours move), and the mode, speed and
        // direction that every LED shows.
        std::vector<uint32_t> rgb;
        const char* mode;
        int speed, direction;
    };
    const Case cases[] = {
        {"a later scene blackens the LEDs it leaves out",
         {scene("S0", "2", led(0, with(red, "<speed>2</speed><direction>1</direction>").c_str()) +
                               led(6, with(blue, "<speed>-1</speed>").c_str())),
          scene("S0", "1", led(1, green) + led(2, "<speed>1</speed>"))},
         {0, 0x00FF00, 0, 0, 0, 0, 0, 0, 0, 0}, "static", 1, 0},
        {"scenes that are not run change nothing",
         {scene("S0", "2", led(0, with(red, "<speed>2</speed><direction>1</direction>").c_str())),
          scene("Non-S0", "1", led(0, green)), scene("S0", "na", led(0, green)), scene("S0", "-1", led(0, green)),
          scene("S0", nullptr, "")},
         {0xFF0000, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "breathing", 2, 1},
        {"a colour cycle, then a scene with one LED",
         {scene("S0", "4", led(0, red)), scene("S0", "2", led(5, with(blue, "<direction>1</direction>").c_str()))},
         {0, 0, 0, 0, 0, 0x0000FF, 0, 0, 0, 0}, "breathing", 0, 1},
        {"a scene, then a colour cycle",
         {scene("S0", "2", led(3, with(green, "<speed>2</speed>").c_str())), scene("S0", "4", "")},
         {}, "color-cycle", 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto apply = [&](const std::vector<std::string>& elements) {
            auto c = Ready();
            for (const std::string& e : elements) {
                XmlDoc d;
                ASSERT_TRUE(d.Parse(MultiByteToWstring("<root><device key=\"GSkillDram\">" + e + "</device></root>")));
                c->SetDeviceProfile(d.GetRoot().FindChildByKey("device", "GSkillDram"));
            }
            c->Apply();
        };
        std::string all;
        for (const std::string& s : k.scenes) all += s;
        apply({all});
        const std::string inOne = EffectRegisters([this](unsigned slot) { return RigChip(slot); });
        for (int i = 0; i < 10; ++i) {
            const sim::LedChip::Shown s = RigChip(i / 5)->Show(i % 5);
            if (!k.rgb.empty()) EXPECT_EQ(s.rgb, k.rgb[static_cast<size_t>(i)]) << "LED " << i;
            EXPECT_EQ(s.mode, k.mode) << "LED " << i;
            EXPECT_EQ(s.speed, k.speed) << "LED " << i;
            EXPECT_EQ(s.direction, k.direction) << "LED " << i;
        }
        apply(k.scenes);
        EXPECT_EQ(EffectRegisters([this](unsigned slot) { return RigChip(slot); }), inOne);
    }
}

TEST_F(DramController, RequestsWithoutARunningStateSceneChangeNothing) {
    auto c = Ready();
    for (auto [state, key] : {std::pair<const char*, const char*>{"Non-S0", "2"}, {"s0", "2"}, {"S0", "na"},
                              {"S0", "-1"}, {"S0", nullptr}}) {
        Doc d;
        XmlElem mode = RequestScene(d, state, key);
        if (mode.IsValid()) LedValues(mode, 0, 0.5f, 1.0f, 0.5f, 1, 1);
        Clear();
        c->SetDeviceProfile(d.Root().FindChildByKey("device", "GSkillDram"));
        EXPECT_EQ(c->GetS0Mode(), -1) << state << " " << (key ? key : "none");
        EXPECT_TRUE(seg->Log().empty());
        EXPECT_EQ(c->GetLedEntry(0)->GetSpeed(), 0);
    }
}

}  // namespace
