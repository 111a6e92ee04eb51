/*
 * Checks the mainboard LED controller against a simulated chip, from discovery and the first read
 * of the registers through modes, Apply, Save and the LED switch to the colour order of strips. A
 * test adds its chips first and makes the controller afterwards, since the controller takes its
 * LED count and colours from the chip when it is made. Clear() then drops the traffic so far, and
 * what the calls under test put on the bus, pauses included, is compared step by step or judged by
 * what the chip shows. Apply sends the S0 settings and Save the non-S0 ones, each from what the
 * setters left behind. Controller colours have red in the low byte, the chip's Show() has it in
 * the high byte.
 */
#include "Liro3572Controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "BoardRig.h"
#include "EffectTable.h"
#include "LastProfileFile.h"
#include "models/BiosItems.h"

namespace {

using namespace boardtest;

// Keeps the order of the list, so the comparisons below check the order of the effects as well as
// their ids.
std::vector<int> Modes(const std::vector<std::shared_ptr<LiroEffect>>& effects) {
    std::vector<int> out;
    for (const auto& e : effects) out.push_back(e->GetMode());
    return out;
}

// --- discovery --------------------------------------------------------------------

struct DiscoveryCase {
    const char* name;
    int masterAddress;  // 0: no chip
    int masterCount;    // what its 0xC1 reports
    int slaveRegister;  // its 0xAA
    int otherAddress;   // a second chip elsewhere (0: none)
    std::vector<int> expected;
};

void PrintTo(const DiscoveryCase& c, std::ostream* os) { *os << c.name; }

class Discovery : public BoardRig, public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(Discovery, FindsTheMasterAt0x80Or0x9CAndItsSlave) {
    const DiscoveryCase& c = GetParam();
    if (c.masterAddress) {
        auto m = MasterChip(static_cast<uint8_t>(c.masterAddress), static_cast<uint8_t>(c.slaveRegister));
        // The reported count is set apart from the LEDs the builder gives the chip, which lets a
        // case claim 0 or 7 LEDs.
        m.reportedCount = c.masterCount;
        Add(m);
    }
    if (c.otherAddress) {
        auto o = MasterChip(static_cast<uint8_t>(c.otherAddress), 0);
        o.name = "other";
        Add(o);
    }
    // A slave chip answers wherever the master says, and is never probed.
    if (c.slaveRegister == 0xCC || c.slaveRegister == 0x9E) Add(SlaveChip(static_cast<uint8_t>(c.slaveRegister)));
    EXPECT_EQ(FindEcAddresses(), c.expected);
    // The probe for a master alone has to agree with the list: its first entry, or 0 when the list
    // is empty.
    EXPECT_EQ(ProbeMasterAddress(), c.expected.empty() ? 0 : c.expected[0]);
}

// The cases fix the rules of the search: a chip at 0x80 with an unusable count is passed over and
// 0x9C tried next, a slave register of 0xCE is ignored while 0xCC and 0x9E are taken, and a slave
// is not listed when its master is rejected.
INSTANTIATE_TEST_SUITE_P(
    Boards, Discovery,
    ::testing::Values(DiscoveryCase{"none", 0, 0, 0, 0, {}},
                      DiscoveryCase{"at80", 0x80, 5, 0, 0, {0x80}},
                      DiscoveryCase{"at9C", 0x9C, 5, 0, 0, {0x9C}},
                      DiscoveryCase{"at9CWithSlaveCC", 0x9C, 5, 0xCC, 0, {0x9C, 0xCC}},
                      DiscoveryCase{"at80WithSlave9E", 0x80, 3, 0x9E, 0, {0x80, 0x9E}},
                      DiscoveryCase{"slaveRegisterElsewhere", 0x9C, 5, 0xCE, 0, {0x9C}},
                      DiscoveryCase{"80ReportsNoLeds", 0x80, 0, 0, 0x9C, {0x9C}},
                      DiscoveryCase{"80ReportsSevenLeds", 0x80, 7, 0, 0x9C, {0x9C}},
                      DiscoveryCase{"onlyChipReportsTooMany", 0x9C, 6, 0xCC, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardRig, TheBuilderMakesAMasterAndASlaveKeyedAfterIt) {
    Add(MasterChip());
    Add(SlaveChip());
    auto master = Master();
    // The slave's LEDs are numbered after the master's, so the master has to exist first: its
    // count of 5 becomes the slave's index offset. Within the slave the entries still count from
    // 0.
    auto slave = Slave(static_cast<int>(master->GetLedCount()));
    ASSERT_EQ(master->GetLedCount(), 5u);
    ASSERT_EQ(slave->GetLedCount(), 2u);
    EXPECT_TRUE(master->IsMaster());
    EXPECT_FALSE(slave->IsMaster());
    EXPECT_EQ(slave->GetLedIndexOffset(), 5);
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(master->GetLedEntry(i)->GetName(), L"Mainboard_Master");
    for (unsigned i = 0; i < 2; ++i) {
        EXPECT_EQ(slave->GetLedEntry(i)->GetName(), L"Mainboard_Slave");
        EXPECT_EQ(slave->GetLedEntry(i)->localIndex, static_cast<int>(i));
        EXPECT_EQ(slave->GetLedEntry(i)->owner, slave.get());
    }
}

// --- initialisation ------------------------------------------------------------------

TEST_F(BoardRig, InitialisationReadsTheChip) {
    auto chip = Add(MasterChip());
    // Five triples in the chip's order R, B, G. The first, 11 33 22, is therefore the colour R 11,
    // G 22, B 33.
    const uint8_t effect[15] = {0x11, 0x33, 0x22, 0x44, 0x66, 0x55, 0, 0, 0, 0, 0, 0, 0x77, 0x99, 0x88};
    for (int i = 0; i < 15; ++i) {
        chip->SetReg(static_cast<uint8_t>(0x10 + i), effect[i]);
        // The non-S0 colours hold each byte plus one, so a mix-up of the two register ranges
        // shows. LED 0 becomes R 12, G 23, B 34, and the zeros of LED 2 become 01 01 01.
        chip->SetReg(static_cast<uint8_t>(0xB0 + i), static_cast<uint8_t>(effect[i] + 1));
    }
    // Registers 0x22 and 0x23 hold speed and direction for S0, 0x26 and 0x27 the same pair for
    // non-S0. There is one pair for the whole chip, so the records of different LEDs report the
    // same values.
    chip->SetReg(0x22, 2);
    chip->SetReg(0x23, 1);
    chip->SetReg(0x26, 0xFE);
    chip->SetReg(0x27, 3);
    // Cleared before the controller is made, so that the check for register writes further down
    // covers the whole initialisation.
    Clear();
    auto c = Master();
    ASSERT_EQ(c->GetLedCount(), 5u);
    // Chip R, B, G come back as R, G, B.
    EXPECT_EQ(c->GetEffectBuffer(),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0, 0, 0, 0, 0, 0, 0x77, 0x88, 0x99}));
    EXPECT_EQ(c->GetNonS0Buffer()[0], 0x12);
    EXPECT_EQ(c->GetNonS0Buffer()[1], 0x23);
    EXPECT_EQ(c->GetDirectBuffer(), std::vector<uint8_t>(15, 0));
    EXPECT_EQ(c->GetStripOrder(), (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2}));
    EXPECT_TRUE(RegWrites().empty());  // initialisation only reads
    // The records report what the chip holds, before any profile sets them;
    // speeds are signed (0xFE is -2).
    const struct {
        const LedSetting* record;
        uint32_t rgb;
        int speed, direction;
    } records[] = {
        {c->GetS0Setting(0), 0x11 | 0x22 << 8 | 0x33 << 16, 2, 1},
        {c->GetS0Setting(4), 0x77 | 0x88 << 8 | 0x99 << 16, 2, 1},
        {c->GetNonS0Setting(0), 0x12 | 0x23 << 8 | 0x34 << 16, -2, 3},
        {c->GetNonS0Setting(2), 0x01 | 0x01 << 8 | 0x01 << 16, -2, 3},
    };
    for (const auto& r : records) {
        ASSERT_NE(r.record, nullptr);
        EXPECT_EQ(r.record->rgb, r.rgb);
        float h = 0, s = 0, l = 0;
        // The chip stores no HSL, so the record's hue, saturation and lightness have to be the
        // ones worked out from the colour read.
        RgbToHslPacked(r.rgb, h, s, l);
        EXPECT_FLOAT_EQ(r.record->hue, h);
        EXPECT_FLOAT_EQ(r.record->saturation, s);
        EXPECT_FLOAT_EQ(r.record->lightness, l);
        EXPECT_EQ(r.record->speed, r.speed);
        EXPECT_EQ(r.record->direction, r.direction);
    }

    const LedCapability& cap = *c->GetLedCapability();
    EXPECT_EQ(cap.ledCount, 5);
    EXPECT_EQ(cap.locationIds, (std::vector<int>{0, 2, 5, 6, 7}));
    EXPECT_EQ(cap.stateIds, (std::vector<int>{0, 1}));
    EXPECT_TRUE(cap.flag1 && cap.flag2);
    // Mask 0x0FFF: ids 2..13, with 3 offered to the Group as 17.
    EXPECT_EQ(Modes(cap.groupEffects), (std::vector<int>{1, 2, 17, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 18, 19}));
    // Id 1 is in both lists although no mask bit gives it. The device list keeps 3 under its own
    // number and ends with 101, where the Group's list ends with 18 and 19.
    EXPECT_EQ(Modes(cap.deviceEffects), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 101}));

    // Nothing changed yet and the mode unknown: Apply sends nothing.
    Clear();
    // The colours read at initialisation do not count as changes, otherwise this Apply would send
    // them straight back.
    c->Apply();
    EXPECT_TRUE(Writes().empty());
}

TEST_F(BoardRig, EffectListFollowsTheMaskBits) {
    auto s = SlaveChip(0x9C);
    s.effectMask = 0x8005;  // bits 0, 2, 15: ids 2, 4, 17
    Add(s);
    auto c = Master();
    // Bit 1, which gives id 3, is clear in this mask, so the 17 comes from bit 15 and not from the
    // renaming of 3.
    EXPECT_EQ(Modes(c->GetLedCapability()->groupEffects), (std::vector<int>{1, 2, 4, 17, 18, 19}));
    EXPECT_EQ(Modes(c->GetLedCapability()->deviceEffects), (std::vector<int>{1, 2, 4, 17, 101}));
}

TEST_F(BoardRig, ACountOutsideOneToFiveIsNoUsableChip) {
    for (int count : {0, 6, 7, 0xFF}) {
        SCOPED_TRACE(count);
        // Each count gets a rig of its own, so no chip of an earlier round is left at the address.
        sim::Rig local;
        auto m = MasterChip();
        m.reportedCount = count;
        m.name = "c" + std::to_string(count);
        auto chip = sim::LedChip::Add(local, m);
        auto& s = local.Segment("board");
        // The lambda holds a reference to this round's segment, so each round has to install its
        // factory before it makes a controller.
        SetEcHostFactory([&s] { return std::make_shared<testsupport::SegmentSmbus>(s, 0x1C); });
        auto c = CreateMainboardController(0x9C);
        EXPECT_EQ(c->GetLedCount(), 0u);
        EXPECT_EQ(c->GetLedCapability()->ledCount, 0);
        EXPECT_TRUE(c->GetLedCapability()->locationIds.empty());
        // Nothing reaches the colour, mode and flag registers through it.
        uint8_t before[256];
        // Taken after the controller is made and before the setters run, so that any difference
        // later is due to the setters or Apply.
        for (int r = 0; r < 256; ++r) before[r] = chip->Reg(static_cast<uint8_t>(r));
        c->SetMode(1);
        c->EnterDirectMode();
        // Runs past index 4 on purpose: neither the usual indexes nor those beyond five may reach
        // a register when the count is 0.
        for (int i = 0; i < 7; ++i) {
            c->SetDirectColor(i, 0xFFFFFF);
            c->SetEffectRgb(i, 0xFFFFFF);
        }
        c->Apply();
        for (int r = 0; r < 256; ++r) {
            // The mode register is left out of the comparison, as SetMode writes the mode there
            // without going through the LEDs.
            if (r == 0x21) continue;
            EXPECT_EQ(chip->Reg(static_cast<uint8_t>(r)), before[r]) << r;
        }
    }
}

TEST_F(BoardRig, AFailedColourReadLeavesZeros) {
    auto m = MasterChip();
    m.blockReadLimit = 8;  // sends 8 of the 15 bytes
    auto chip = Add(m);
    for (int i = 0; i < 15; ++i) chip->SetReg(static_cast<uint8_t>(0x10 + i), 0x5A);
    auto c = Master();
    ASSERT_EQ(c->GetLedCount(), 5u);
    // The eight bytes that did arrive are dropped as well: a short read counts as failed as a
    // whole, and no half-filled colours are kept. The LED count is read separately and stays 5.
    EXPECT_EQ(c->GetEffectBuffer(), std::vector<uint8_t>(15, 0));
}

// --- modes ---------------------------------------------------------------------------------

struct ModeCase {
    // One mode number, the setter it goes through and the traffic expected from it. The same case
    // is run on a master and on a slave.
    int mode;
    bool ec;          // SetEcMode instead of SetMode
    int modeRegister; // value written to 0x21, -1: none
    // The value each LED's flag gets. In an EC case without a mode register value no flags are
    // written, and this is not looked at.
    uint8_t flags;
    bool restartsMaster;  // on a slave: master's 0xF1 := 1
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << (c.ec ? "SetEcMode " : "SetMode ") << c.mode; }

class ModeTable : public BoardRig, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeTable, WritesTheModeAndFlagsAtOnce) {
    const ModeCase& c = GetParam();
    Add(MasterChip());
    Add(SlaveChip());
    auto master = Master();
    auto slave = Slave(5);
    // The bus is cleared at the start of each round, so the slave's round does not see what the
    // master's wrote.
    for (Liro3572Controller* ctl : {master.get(), slave.get()}) {
        const bool isSlave = ctl == slave.get();
        const uint8_t addr = isSlave ? 0xCC : 0x9C;
        const int n = isSlave ? 2 : 5;
        SCOPED_TRACE(isSlave ? "slave" : "master");
        Clear();
        if (c.ec)
            ctl->SetEcMode(c.mode);
        else
            ctl->SetMode(c.mode);
        std::vector<Step> expected;
        if (c.modeRegister >= 0) expected.push_back(W(0x21, static_cast<uint8_t>(c.modeRegister)));
        // The mode goes out before the flags. SetMode writes the flags even when it leaves the
        // mode register alone, while SetEcMode without a register value writes neither.
        if (c.modeRegister >= 0 || !c.ec) expected = Concat({expected, Flags(n, c.flags)});
        EXPECT_EQ(Writes(addr), expected);
        const std::vector<Step> restart = {W(0xF1, 1)};
        // Only a slave's call may produce this single write at the master's address. In the
        // master's own round the traffic there is its mode and flags, or nothing, so the
        // comparison is false as expected.
        EXPECT_EQ(Writes(0x9C) == restart, isSlave && c.restartsMaster);
        // The controller remembers the number it was given, not the one it sent: EC mode 17 writes
        // 3 to the chip and still reads back as 17.
        EXPECT_EQ(ctl->GetS0Mode(), c.mode);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ModeTable,
    ::testing::Values(ModeCase{1, false, 1, 0, true}, ModeCase{2, false, 2, 0, true}, ModeCase{4, false, 4, 0, true},
                      ModeCase{0, false, 0, 0, true},
                      // Strobing is never run by the chip through SetMode.
                      ModeCase{3, false, -1, 1, true}, ModeCase{-1, false, -1, 1, true},
                      ModeCase{5, false, -1, 1, false}, ModeCase{17, false, -1, 1, false},
                      // The EC modes: 17 runs as 3.
                      ModeCase{17, true, 3, 0, true}, ModeCase{2, true, 2, 0, true}, ModeCase{13, true, 13, 0, false},
                      ModeCase{18, true, -1, 0, false}, ModeCase{-1, true, -1, 0, true}),
    [](const auto& info) {
        // Test names may not contain a minus sign, so mode -1 is spelt None, as in SetNone and
        // EcNone.
        return std::string(info.param.ec ? "Ec" : "Set") + (info.param.mode < 0 ? "None" : std::to_string(info.param.mode));
    });

TEST_F(BoardRig, CycleFramesComeFromTheModeRegister) {
    auto chip = Add(MasterChip());
    auto c = Master();
    // Register value and cycle length in frames. Only 2, 3 and 4 have a cycle; any other value
    // gives 0, including 17 and 0xFF. The register is set behind the controller's back, which
    // shows that the answer is read from the chip and not taken from the last SetMode.
    const std::pair<uint8_t, int> table[] = {{0, 0}, {1, 0}, {2, 188}, {3, 40}, {4, 128}, {5, 0}, {17, 0}, {0xFF, 0}};
    for (auto [reg, frames] : table) {
        chip->SetReg(0x21, reg);
        EXPECT_EQ(c->GetEffectCycleFrames(), frames) << int(reg);
    }
    chip->SetReg(0x21, 2);
    // The register holds 2, which would give 188, so the 0 below can only come from the failed
    // read.
    seg.InjectFault(0x9C, sim::SmbusStatus::NoAck);
    EXPECT_EQ(c->GetEffectCycleFrames(), 0);
}

TEST_F(BoardRig, FramesGoThroughTheFrameRegisters) {
    auto chip = Add(MasterChip());
    auto c = Master();
    c->SetMode(2);
    c->SetEffectRgb(0, 0x0000FF);
    c->Apply();
    const int start = c->GetSyncFrame();
    fake.Advance(20 * sim::LedChip::kFrameMs);
    // The counter wraps at the 188 frames of mode 2, and it need not start at 0, so the
    // expectation is taken relative to the first reading: a start of 180 would give 12.
    EXPECT_EQ(c->GetSyncFrame(), (start + 20) % 188);
    Clear();
    // The value is 406, or 0x196, of which 0x96 = 150 fits the register.
    c->SetSyncFrame(0x100 + 150);  // the low byte goes out
    EXPECT_EQ(Writes(), std::vector<Step>{W(0xF2, 150)});
    EXPECT_EQ(c->GetSyncFrame(), 150);
    fake.Advance(5 * sim::LedChip::kFrameMs);
    EXPECT_EQ(c->GetSyncFrame(), 155);
    // Without the fault the counter would read 155 again; a failed read gives 0 and not the last
    // known frame.
    seg.InjectFault(0x9C, sim::SmbusStatus::Collision);
    EXPECT_EQ(c->GetSyncFrame(), 0);
}

// --- apply -----------------------------------------------------------------------------------

TEST_F(BoardRig, ApplyOfAChipRunModeWritesColoursAndTheCommandWithItsPause) {
    auto chip = Add(MasterChip());
    auto c = Master();
    c->SetMode(1);
    for (int i = 0; i < 5; ++i) c->SetEffectRgb(i, 0x00FF00);  // green
    Clear();
    c->Apply();
    std::vector<Step> colours;
    for (int i = 0; i < 5; ++i) {
        // Three registers per LED from 0x10 on, in the order R, B, G. Green therefore lands in the
        // third one, and LED 1 starts at 0x13.
        colours.push_back(W(static_cast<uint8_t>(0x10 + 3 * i), 0x00));
        colours.push_back(W(static_cast<uint8_t>(0x11 + 3 * i), 0x00));
        colours.push_back(W(static_cast<uint8_t>(0x12 + 3 * i), 0xFF));
    }
    // The order matters here: colours first, then command 1, the pause, the second command 0xAA,
    // the flags, and last the restart register 0xF1.
    EXPECT_EQ(Writes(), Concat({colours, {W(0xA0, 1), Pause(50), W(0xA0, 0xAA)}, Flags(5, 1), {W(0xF1, 1)}}));
    EXPECT_FALSE(log.Contains("MB_Apply_comand:"));
    // The chip shows it.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(chip->Show(i).mode, "static");
        EXPECT_EQ(chip->Show(i).rgb, 0x00FF00u);
    }
    // The command register is written twice, but only the value 1 counts as an apply.
    EXPECT_EQ(chip->Applies(), 1);
}

TEST_F(BoardRig, ApplyOfOtherModesSendsTheCommandAloneAndLogsItUnderTheDebugSwitch) {
    Add(MasterChip());
    auto c = Master();
    c->SetMode(5);
    c->SetEffectRgb(0, 0x0000FF);
    Clear();
    ::setenv("LIRO_DEBUG", "1", 1);
    // The environment is not looked at on every call, so the switch has to be read again after
    // each change. The second call, after the variable is removed, keeps the logging out of later
    // tests.
    plat::RereadDebugSwitch();
    c->Apply();
    ::unsetenv("LIRO_DEBUG");
    plat::RereadDebugSwitch();
    // Only LED 0 was set, yet SetEffectRgb has all fifteen colour bytes sent. In mode 5 the apply
    // command then goes out alone, without the pause, the 0xAA, the flags or the restart.
    EXPECT_EQ(Writes(), (std::vector<Step>{W(0x10, 0xFF), W(0x11, 0), W(0x12, 0), W(0x13, 0), W(0x14, 0), W(0x15, 0),
                                           W(0x16, 0), W(0x17, 0), W(0x18, 0), W(0x19, 0), W(0x1A, 0), W(0x1B, 0),
                                           W(0x1C, 0), W(0x1D, 0), W(0x1E, 0), W(0xA0, 1)}));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"MB_Apply_comand:0"});
}

TEST_F(BoardRig, ApplyWritesOnlyWhatChanged) {
    Add(MasterChip());
    auto c = Master();
    c->SetMode(1);

    Clear();
    // Speed is one register for the whole chip whichever LED is named. As a signed byte -2 goes
    // out as 0xFE, and the direction is always sent along with it.
    c->SetSpeed(2, -2);
    c->Apply();  // both speed and direction, then the command
    EXPECT_EQ(Writes(), Concat({{W(0x22, 0xFE), W(0x23, 0), W(0xA0, 1), Pause(50), W(0xA0, 0xAA)}, Flags(5, 1), {W(0xF1, 1)}}));
    Clear();
    c->SetDirection(0, 1);
    c->Apply();
    // Only the direction was changed, but the pair goes out together, so the earlier speed is
    // repeated.
    EXPECT_EQ(RegWrites()[0], W(0x22, 0xFE));
    EXPECT_EQ(RegWrites()[1], W(0x23, 1));

    Clear();
    c->Apply();  // nothing changed, static
    EXPECT_TRUE(Writes().empty());

    c->SetMode(4);
    // Drops the mode and flag writes of SetMode, leaving only what Apply itself sends.
    Clear();
    c->Apply();  // nothing changed, colour cycle: the command alone
    EXPECT_EQ(Writes(), Concat({{W(0xA0, 1), Pause(50), W(0xA0, 0xAA)}, Flags(5, 1), {W(0xF1, 1)}}));

    // A new mode alone is started by the next apply.
    c->SetMode(1);
    Clear();
    c->Apply();
    EXPECT_EQ(Writes(), Concat({{W(0xA0, 1), Pause(50), W(0xA0, 0xAA)}, Flags(5, 1), {W(0xF1, 1)}}));

    // A colour kept by SetEffectColorKeepMode that differs from what the
    // chip was given goes out with the next apply, that LED's alone; once
    // sent it is not sent again.
    Clear();
    // Hue 0, saturation 1 and lightness 0.5 is pure red, which makes the triple FF 00 00.
    c->SetEffectColorKeepMode(0, 0.0f, 1.0f, 0.5f);
    c->Apply();
    EXPECT_EQ(Writes(), Concat({{W(0x10, 0xFF), W(0x11, 0), W(0x12, 0), W(0xA0, 1), Pause(50), W(0xA0, 0xAA)},
                                Flags(5, 1),
                                {W(0xF1, 1)}}));
    Clear();
    c->SetEffectColorKeepMode(0, 0.0f, 1.0f, 0.5f);
    c->Apply();
    EXPECT_TRUE(Writes().empty());
    // Unlike the variant above, SetEffectColor marks the whole chip for sending: LED 0 goes out
    // again although it is unchanged, so LED 1's red byte is the fourth write, index 3.
    c->SetEffectColor(1, 0.0f, 1.0f, 0.5f);
    c->Apply();
    EXPECT_EQ(RegWrites()[0], W(0x10, 0xFF));
    EXPECT_EQ(RegWrites()[3], W(0x13, 0xFF));
    EXPECT_EQ(c->GetS0Setting(1)->rgb, 0x0000FFu);
}

TEST_F(BoardRig, SingleColourFlagsGiveEveryLedTheColourOfLedZero) {
    auto chip = Add(MasterChip());
    auto c = Master();
    c->SetMode(1);
    c->SetEffectRgb(0, 0x102030);
    // LED 3 is given a colour of its own to show that the flag overrides it when the colours are
    // sent.
    c->SetEffectRgb(3, 0xFFFFFF);
    c->SetSingleColorFlagB(1);
    c->Apply();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(chip->Show(i).rgb, 0x302010u) << i;
}

TEST_F(BoardRig, DirectColoursAreOneBlockAndShowInDirectMode) {
    auto chip = Add(MasterChip());
    auto c = Master();
    c->SetMode(5);
    c->EnterDirectMode();
    Clear();
    for (int i = 0; i < 5; ++i) c->SetDirectColor(i, 0x00FFFF);  // yellow: R FF, G FF
    ::setenv("LIRO_DEBUG", "1", 1);
    plat::RereadDebugSwitch();
    c->Apply();
    ::unsetenv("LIRO_DEBUG");
    plat::RereadDebugSwitch();
    // All fifteen bytes share one register selection, which makes four bus transactions. Sent
    // register by register, each byte would need a selection of its own.
    ASSERT_EQ(seg.Log().size(), 4u);  // select, block, select, command
    EXPECT_EQ(seg.Log()[1].op, sim::SmbusOp::WriteBlock);
    EXPECT_EQ(seg.Log()[1].data.size(), 15u);
    EXPECT_TRUE(log.Contains("MB_SetManualColor_comand:"));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(chip->Show(i).mode, "direct");
        EXPECT_EQ(chip->Show(i).rgb, 0xFFFF00u);
    }
}

// A frame of an effect the service renders whose direct colours the chip
// holds already puts nothing on the bus, neither the colours nor the
// command after them: the chip goes on showing them. Whatever may have
// changed what the chip holds or whether it shows it (the LED flags, the
// default command, the LED switch, a write that failed) has the next frame
// send them again.
TEST_F(BoardRig, DirectColoursTheChipHoldsAreNotSentAgain) {
    auto chip = Add(MasterChip());
    auto c = Master();
    c->SetMode(5);
    c->EnterDirectMode();
    // Sends one frame and returns the number of bus transactions it took, 4 when the colours went
    // out and 0 when they were held back. Either way the chip has to show the colour. Show() asks
    // the model directly and adds nothing to the log.
    auto frame = [&](uint32_t colour) {
        Clear();
        for (int i = 0; i < 5; ++i) c->SetDirectColor(i, colour);
        c->Apply();
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(chip->Show(i).mode, "direct") << i;
            // Swaps red and blue between the two packings: 0x00FFFF, which is R FF and G FF, is
            // shown as 0xFFFF00.
            EXPECT_EQ(chip->Show(i).rgb, (colour & 0xFF) << 16 | (colour & 0xFF00) | colour >> 16) << i;
        }
        return seg.Log().size();
    };
    EXPECT_EQ(frame(0x00FFFF), 4u);  // select, block, select, command
    EXPECT_EQ(frame(0x00FFFF), 0u);
    EXPECT_EQ(frame(0x0000FF), 4u);
    EXPECT_EQ(frame(0x0000FF), 0u);

    // The chip holds the last colours; after each of these they go out again.
    struct Case {
        const char* what;
        std::function<void()> before;
        uint32_t colour;
    } cases[] = {
        {"direct mode entered again", [&] { c->EnterDirectMode(); }, 0x0000FF},
        {"the mode set again", [&] { c->SetMode(5); }, 0x0000FF},
        {"the LED switch", [&] { c->SetLedEnabled(true); }, 0x0000FF},
        {"a failed write",
         [&] {
             // The selection fails: the chip keeps the colours it had.
             seg.InjectFault(0x9C, sim::SmbusStatus::DeviceError);
             // The buffer now holds green while the chip still shows red. If the controller took
             // the buffer for what the chip holds, the green frame that follows would wrongly be
             // held back.
             for (int i = 0; i < 5; ++i) c->SetDirectColor(i, 0x00FF00);
             c->Apply();
             EXPECT_EQ(chip->Show(0).rgb, 0xFF0000u);
         },
         0x00FF00},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.before();
        // The colour is the one last given to the controller, so without the event before it this
        // frame would send nothing.
        EXPECT_EQ(frame(k.colour), 4u);
        EXPECT_EQ(frame(k.colour), 0u);
        // Brings the chip back to red, the state the next case starts from. This costs four
        // transactions only where the case used another colour.
        EXPECT_EQ(frame(0x0000FF), k.colour == 0x0000FF ? 0u : 4u);
    }
}

// --- save, default, LED switch ------------------------------------------------------------------

TEST_F(BoardRig, SaveWritesThePowerOffSettingsAndStoresThem) {
    auto chip = Add(MasterChip());
    auto c = Master();
    Clear();
    c->Save();  // nothing changed, mode unknown
    EXPECT_TRUE(Writes().empty());

    c->SetNonS0Color(1, 0x0000FF);
    c->SetNonS0Color(0, 0x00FF00);
    Clear();
    c->Save();
    std::vector<Step> colours;
    // Again in the order R, B, G: LED 0 is green and has its FF last, LED 1 is red and has it
    // first. The other LEDs were never set and go out as zeros.
    const uint8_t led0[3] = {0, 0, 0xFF}, led1[3] = {0xFF, 0, 0};
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 3; ++k)
            colours.push_back(W(static_cast<uint8_t>(0xB0 + 3 * i + k), i == 0 ? led0[k] : i == 1 ? led1[k] : 0));
    // One changed colour sends all fifteen bytes. The pause comes after the whole sequence, not
    // between two commands as in Apply.
    EXPECT_EQ(Writes(), Concat({colours, {W(0xA0, 0xAA), W(0xF1, 1), Pause(50)}}));
    EXPECT_EQ(chip->Saves(), 1);
    // Register 0xB3 is LED 1's red byte. It is checked in the stored copy, not in the live
    // registers.
    EXPECT_EQ(chip->StoredReg(0xB3), 0xFF);

    c->SetNonS0Speed(2, 1);
    Clear();
    c->Save();
    // The colours were sent by the save before, so only the speed and direction pair goes out
    // ahead of the command.
    EXPECT_EQ(Writes(), (std::vector<Step>{W(0x26, 1), W(0x27, 0), W(0xA0, 0xAA), W(0xF1, 1), Pause(50)}));
}

TEST_F(BoardRig, SaveWithColourCycleAndSyncedColours) {
    Add(MasterChip());
    auto c = Master();
    XmlDoc doc;
    ASSERT_TRUE(doc.Parse(LR"(<device key="Mainboard"><scene key="Non-S0"><state>Non-S0</state>
        <mode key="4"><iscolorsynced>1</iscolorsynced></mode></scene></device>)"));
    c->SetDeviceProfile(doc.GetRoot());
    Clear();
    c->Save();  // no colour changed, colour cycle: the mode, then the command
    EXPECT_EQ(Writes(), (std::vector<Step>{W(0x25, 4), W(0xA0, 0xAA), W(0xF1, 1), Pause(50)}));
    Clear();
    c->Save();  // the mode told: the command alone
    EXPECT_EQ(Writes(), (std::vector<Step>{W(0xA0, 0xAA), W(0xF1, 1), Pause(50)}));

    // R 11, G 22, B 33. The profile has the colours synced, so every LED gets 11 33 22 in the
    // chip's order and the white given to LED 4 is not used.
    c->SetNonS0Color(0, 0x332211);
    c->SetNonS0Color(4, 0xFFFFFF);
    Clear();
    c->Save();
    const auto w = RegWrites();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(w[3 * i], W(static_cast<uint8_t>(0xB0 + 3 * i), 0x11));
        EXPECT_EQ(w[3 * i + 1], W(static_cast<uint8_t>(0xB1 + 3 * i), 0x33));
    }
}

TEST_F(BoardRig, DefaultCommandAndItsPause) {
    auto chip = Add(MasterChip());
    auto c = Master();
    Clear();
    c->SetToDefaultState();
    // Unlike Apply and Save, the default command is not followed by 0xAA or by a write to 0xF1.
    EXPECT_EQ(Writes(), (std::vector<Step>{W(0xA0, 2), Pause(50)}));
    EXPECT_EQ(chip->Defaults(), 1);
}

TEST_F(BoardRig, TheLedSwitchSequence) {
    auto chip = Add(MasterChip());
    auto c = Master();
    c->SetMode(1);
    c->SetEffectRgb(0, 0x0000FF);
    c->Apply();  // leaves every flag at 1
    ASSERT_EQ(chip->Reg(0x20), 1);
    Clear();
    c->SetLedEnabled(false);
    // Register 0x24 holds the switch inverted, 1 for off. Flag 0x20 goes to 0 first and ends at 1,
    // with the apply command and its pause in between.
    EXPECT_EQ(Writes(), (std::vector<Step>{W(0x20, 0), W(0x24, 1), W(0xA0, 1), Pause(50), W(0xA0, 0xAA), W(0x20, 1)}));
    EXPECT_EQ(c->GetLedSwitchState(), 0);
    EXPECT_EQ(chip->Show(0).mode, "off");
    Clear();
    c->SetLedEnabled(true);
    EXPECT_EQ(Writes(), (std::vector<Step>{W(0x20, 0), W(0x24, 0), W(0xA0, 1), Pause(50), W(0xA0, 0xAA), W(0x20, 1)}));
    EXPECT_EQ(c->GetLedSwitchState(), 1);
    EXPECT_EQ(chip->Show(0).mode, "static");
    // Switching off did not touch the colour registers, so the red is back without being sent
    // again.
    EXPECT_EQ(chip->Show(0).rgb, 0xFF0000u);
}

// The board's BIOS LED switch: item 0x13060040, else 0x13060042.
struct SwitchCase {
    // One state of the two BIOS items, and what the controller makes of it before anything is
    // switched.
    const char* name;
    int first;   // value of 0x13060040; -1: absent
    int second;  // value of 0x13060042; -1: absent
    bool failRead;
    bool enabled;
    int state;   // LED-switch state afterwards
};
void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class LedSwitch : public BoardRig, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(LedSwitch, ReadsTheFirstSwitchItemAndWritesItBack) {
    const SwitchCase& c = GetParam();
    auto chip = Add(MasterChip());
    auto& items = sim::BiosItems::Of(rig);
    sim::BiosItemSpec spec;
    spec.indexCount = 2;
    if (c.first >= 0) {
        spec.id = 0x13060040;
        spec.name = "LED Lighting";
        spec.value = static_cast<uint32_t>(c.first);
        items.Add(spec);
    }
    if (c.second >= 0) {
        spec.id = 0x13060042;
        spec.name = "LED Lighting in S5";
        spec.value = static_cast<uint32_t>(c.second);
        items.Add(spec);
    }
    // The failure has to be in place before the controller is made and asked, as the first answers
    // depend on it.
    items.FailMethod("iAcpiGetItem", c.failRead);
    auto ctl = Master();
    EXPECT_EQ(ctl->GetLedEnabled(), c.enabled);
    EXPECT_EQ(ctl->GetLedSwitchState(), c.state);

    items.FailMethod("iAcpiGetItem", false);
    ctl->SetLedEnabled(false);
    EXPECT_EQ(ctl->GetLedSwitchState(), 0);
    EXPECT_EQ(chip->Show(0).mode, "off");
    // The switch item written is the one that was read, with flags 1.
    const uint32_t written = c.first >= 0 ? 0x13060040 : 0x13060042;
    // With neither item there is nothing to check in the BIOS, but the chip itself was still
    // switched off above.
    if (c.first >= 0 || c.second >= 0) {
        EXPECT_EQ(items.Value(written), 0u);
        EXPECT_EQ(items.Get(written)->lastFlags, 1u);
        EXPECT_EQ(items.Get(written)->writes, 1u);
    }
    if (c.first >= 0 && c.second >= 0) {
        EXPECT_EQ(items.Get(0x13060042)->writes, 0u);
    }
    ctl->SetLedEnabled(true);
    EXPECT_EQ(ctl->GetLedSwitchState(), 1);
    if (c.first >= 0 || c.second >= 0) {
        EXPECT_EQ(items.Value(written), 1u);
    }
    // No mode was set in this test, so the check is only that the LED is no longer off.
    EXPECT_NE(chip->Show(0).mode, "off");
}

// Absent items and a failed read both leave the state at -1, but they differ in the answer:
// without an item the LEDs count as enabled, after a failed read they do not.
INSTANTIATE_TEST_SUITE_P(Items, LedSwitch,
                         ::testing::Values(SwitchCase{"BothOn", 1, 0, false, true, 1},
                                           SwitchCase{"FirstOff", 0, 1, false, false, 0},
                                           SwitchCase{"OnlySecondOn", -1, 1, false, true, 1},
                                           // Any nonzero value counts as on for the second item, though
                                           // only 1 sets the state.
                                           SwitchCase{"OnlySecondTwo", -1, 2, false, true, 0},
                                           SwitchCase{"OnlySecondOff", -1, 0, false, false, 0},
                                           SwitchCase{"NoItem", -1, -1, false, true, -1},
                                           SwitchCase{"ReadFails", 1, -1, true, false, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardRig, TheBiosSwitchTurnsTheChipsLedsOff) {
    auto chip = Add(MasterChip());
    sim::BiosItemSpec spec;
    spec.id = 0x13060040;
    spec.name = "LED Lighting";
    spec.value = 1;
    spec.indexCount = 2;
    sim::BiosItems::Of(rig).Add(spec);
    auto ctl = Master();
    ctl->SetMode(1);
    ctl->SetEffectRgb(0, 0x0000FF);
    ctl->Apply();
    EXPECT_EQ(chip->Show(0).mode, "static");
    // The controller is not called between this change and the check: the simulated chip follows
    // the BIOS item by itself.
    sim::BiosItems::Of(rig).SetValue(0x13060040, 0);  // a person in setup
    EXPECT_EQ(chip->Show(0).mode, "off");
}

// --- strip colour order ----------------------------------------------------------------------------

// The chip's R, B, G triple of a colour placed through an order.
std::array<uint8_t, 3> Placed(const std::vector<int>& order, uint8_t r, uint8_t g, uint8_t b) {
    std::array<uint8_t, 3> out{};
    // The order names the target byte for R, B and G in that sequence. With 2, 0, 1 and the colour
    // R 30, G 20, B 10, red goes to byte 2, blue to byte 0 and green to byte 1, giving 10 20 30.
    out[order[0]] = r;
    out[order[1]] = b;
    out[order[2]] = g;
    return out;
}

TEST_F(BoardRig, EveryStripOrderPutsTheSameTripleThroughBothColourPaths) {
    auto chip = Add(MasterChip());
    auto c = Master();
    // Has to start sorted: next_permutation stops after the last arrangement, so only from 0, 1, 2
    // does the loop run through all six.
    std::vector<int> order = {0, 1, 2};
    const uint32_t colour = 0x30 | 0x20 << 8 | 0x10 << 16;  // R 30, G 20, B 10
    do {
        for (int led : {3, 4}) {
            SCOPED_TRACE(::testing::Message() << "LED " << led << " order " << order[0] << order[1] << order[2]);
            c->SetStripRgbOrder(led, order);
            c->SetMode(5);
            c->EnterDirectMode();
            c->SetDirectColor(led, colour);
            c->SetEffectRgb(led, colour);
            // One Apply sends both the direct and the effect colours, so the two register ranges
            // can be compared after it.
            c->Apply();
            const auto expected = Placed(order, 0x30, 0x20, 0x10);
            for (int k = 0; k < 3; ++k) {
                // Direct colours start at register 0 and effect colours at 0x10, both with three
                // bytes per LED: LED 3 is at 9 and at 0x19.
                EXPECT_EQ(chip->Reg(static_cast<uint8_t>(3 * led + k)), expected[k]) << k;
                EXPECT_EQ(chip->Reg(static_cast<uint8_t>(0x10 + 3 * led + k)), expected[k]) << k;
            }
            // What the LED then shows in both modes is one colour.
            const uint32_t direct = chip->Show(led).rgb;
            c->SetMode(1);
            c->SetEffectRgb(led, colour);
            c->Apply();
            EXPECT_EQ(chip->Show(led).mode, "static");
            EXPECT_EQ(chip->Show(led).rgb, direct);
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(BoardRig, IdentityAndSwappedOrderPlaceBytesAsDocumented) {
    Add(MasterChip());
    auto c = Master();
    c->SetDirectColor(0, 0x0000FF);  // red
    EXPECT_EQ(std::vector<uint8_t>(c->GetDirectBuffer().begin(), c->GetDirectBuffer().begin() + 3),
              (std::vector<uint8_t>{0xFF, 0, 0}));
    // In the effect buffer green is the second byte, as the buffer holds R, G, B here. It is
    // brought into the chip's order when sent, where green is the third byte. The direct buffer is
    // in the chip's order already.
    c->SetEffectRgb(0, 0x00FF00);  // green
    EXPECT_EQ(std::vector<uint8_t>(c->GetEffectBuffer().begin(), c->GetEffectBuffer().begin() + 3),
              (std::vector<uint8_t>{0, 0xFF, 0}));
    // This order puts red in byte 0, blue in byte 2 and green in byte 1, so the bytes read as
    // plain R, G, B.
    c->SetStripRgbOrder(1, {0, 2, 1});
    c->SetDirectColor(1, 0x11 | 0x22 << 8 | 0x33 << 16);
    EXPECT_EQ(std::vector<uint8_t>(c->GetDirectBuffer().begin() + 3, c->GetDirectBuffer().begin() + 6),
              (std::vector<uint8_t>{0x11, 0x22, 0x33}));
}

TEST_F(BoardRig, OnlyAPermutationIsAnOrder) {
    Add(MasterChip());
    auto c = Master();
    // Repeated values, values outside 0..2, and lists that are too short, too long or empty.
    const std::vector<std::vector<int>> bad = {{0, 0, 1}, {2, 2, 2}, {3, 1, 2}, {-1, 1, 2}, {0, 1}, {0, 1, 2, 0}, {}};
    for (const auto& order : bad) {
        // A valid order other than the identity comes first. This shows that a bad one resets the
        // LED to 0, 1, 2 and does not merely leave the old order in place.
        c->SetStripRgbOrder(4, {2, 0, 1});
        c->SetStripRgbOrder(4, order);
        EXPECT_EQ(std::vector<int>(c->GetStripOrder().begin() + 12, c->GetStripOrder().end()), (std::vector<int>{0, 1, 2}));
        c->SetDirectColor(4, 0x112233);  // stays inside the LED's bytes
        // Byte 12 is the first of LED 4's three, and with the identity it holds red, the low byte
        // 0x33.
        EXPECT_EQ(c->GetDirectBuffer()[12], 0x33);
    }
    // Out-of-range LEDs are ignored, whatever the setter.
    c->SetStripRgbOrder(5, {2, 0, 1});
    c->SetStripRgbOrder(-1, {2, 0, 1});
    c->SetDirectColor(5, 0xFFFFFF);
    c->SetEffectRgb(-1, 0xFFFFFF);
    c->SetNonS0Color(7, 0xFFFFFF);
    c->SetSpeed(9, 1);
    // Three bytes for each of five LEDs: an index outside the range must not make the buffers
    // grow.
    EXPECT_EQ(c->GetStripOrder().size(), 15u);
    EXPECT_EQ(c->GetDirectBuffer().size(), 15u);
}

// Stored orders, one good and three that test the reader. The element name srtip_led has to keep
// this spelling, because the lookups use it.
const char kStoredOrders[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="no" ?>
<root><strip_rgb_adjust>
  <srtip_led key="3"><order key="R">2</order><order key="B">0</order><order key="G">1</order></srtip_led>
  <srtip_led key="4"><order key="R">1</order><order key="B">1</order><order key="G">1</order></srtip_led>
  <srtip_led key="1"><order key="B">2</order></srtip_led>
  <srtip_led key="9"><order key="R">1</order><order key="B">0</order><order key="G">2</order></srtip_led>
</strip_rgb_adjust></root>
)";

TEST_F(BoardRig, TheMasterTakesStoredOrdersAndKeepsThemInTheFile) {
    Add(MasterChip());
    Add(SlaveChip());
    // Written before the controller is made, which is when the master takes its orders from the
    // file.
    testsupport::WriteFile(programDir.File("LastProfile.xml"), kStoredOrders);
    auto c = Master();
    // LED 3 as stored; LED 4's values are no permutation; LED 1's missing
    // entries default to 0 and 2 next to its B of 2, which is none either;
    // LED 9 does not exist.
    EXPECT_EQ(c->GetStripOrder(), (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2, 2, 0, 1, 0, 1, 2}));
    // The slave keeps the identity.
    auto s = Slave(5);
    EXPECT_EQ(s->GetStripOrder(), (std::vector<int>{0, 1, 2, 0, 1, 2}));

    c->SetStripRgbOrder(4, {1, 0, 2});
    c->SetStripRgbOrder(2, {1, 0, 2});  // no element for it: none is made
    XmlDoc doc;
    ASSERT_TRUE(LastProfileFile::Instance()->Load(doc));
    XmlElem led4 = doc.GetRoot().FindChild("strip_rgb_adjust").FindChildByKey("srtip_led", "4");
    // Starting at -1 makes an entry that is missing from the file show up as a mismatch.
    int r = -1, b = -1, g = -1;
    led4.FindChildByKey("order", "R").GetInt(r);
    led4.FindChildByKey("order", "B").GetInt(b);
    led4.FindChildByKey("order", "G").GetInt(g);
    EXPECT_EQ(std::vector<int>({r, b, g}), (std::vector<int>{1, 0, 2}));
    EXPECT_FALSE(doc.GetRoot().FindChild("strip_rgb_adjust").FindChildByKey("srtip_led", "2").IsValid());

    // The strip calibration shows the channels as wired until the chip is
    // given a mode again; the order in use and the stored one stay.
    const std::vector<int> inUse = c->GetStripOrder();
    const std::string stored = testsupport::ReadFile(programDir.File("LastProfile.xml"));
    // The reset changes how the next colours are placed, not the order that is kept, so both the
    // getter and the file have to stay as they were.
    c->ResetStripRgbOrder();
    EXPECT_EQ(c->GetStripOrder(), inUse);
    EXPECT_EQ(testsupport::ReadFile(programDir.File("LastProfile.xml")), stored);
    auto led3 = [&] {
        const std::vector<uint8_t>& d = c->GetDirectBuffer();
        return std::vector<int>(d.begin() + 9, d.begin() + 12);
    };
    c->SetDirectColor(3, 0x030201);  // R 1, G 2, B 3
    // R 1, B 3, G 2 is the identity placement, although the stored order for LED 3 is 2, 0, 1.
    EXPECT_EQ(led3(), (std::vector<int>{1, 3, 2}));
    // Entering the calibration mode does not end the reset; the next SetMode with another mode, 1
    // here, does.
    c->SetMode(Liro3572Controller::kCalibrationMode);
    c->SetDirectColor(3, 0x030201);
    EXPECT_EQ(led3(), (std::vector<int>{1, 3, 2}));
    c->SetMode(1);
    c->SetDirectColor(3, 0x030201);
    // The stored order is in force again: blue 3 in byte 0, green 2 in byte 1, red 1 in byte 2.
    EXPECT_EQ(led3(), (std::vector<int>{3, 2, 1}));
}

// A controller made anew on a chip that an earlier one set (a restart of
// the service) reports the colours it was given, a strip's through its
// stored order, before any profile is applied.
TEST_F(BoardRig, ANewControllerReportsTheColoursItsChipKeeps) {
    Add(MasterChip());
    testsupport::WriteFile(programDir.File("LastProfile.xml"), kStoredOrders);
    const uint32_t s0[5] = {0x0000FF, 0x00FF00, 0xFF0000, 0x123456, 0xFFFFFF};
    const uint32_t nonS0[5] = {0xFFFFFF, 0x010203, 0, 0xABCDEF, 0x808080};
    {
        // The first controller lives only in this block, so the second can know the colours only
        // from the chip and the strip order only from the file.
        auto before = Master();
        ASSERT_EQ(before->GetStripOrder()[9], 2);  // LED 3 is wired R, B, G = 2, 0, 1
        for (int i = 0; i < 5; ++i) {
            before->SetEffectRgb(i, s0[i]);
            before->SetNonS0Color(i, nonS0[i]);
        }
        // Both are needed: Apply puts the S0 colours into the chip, Save the non-S0 ones.
        before->Apply();
        before->Save();
    }
    auto after = Master();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // For LED 3, 0x123456 is R 56, G 34, B 12 and is stored as 12 34 56. Read back without the
        // order 2, 0, 1, it would come out as another colour.
        EXPECT_EQ(after->GetS0Setting(i)->rgb, s0[i]);
        EXPECT_EQ(after->GetNonS0Setting(i)->rgb, nonS0[i]);
    }
}

// The colour cycle leaves the chip's colours alone: a new controller's
// record of a LED takes an HSL it is given only where that HSL gives the
// colour the chip holds, and nothing is written.
TEST_F(BoardRig, ARebuiltRecordKeepsAnHslThatGivesTheChipsColour) {
    Add(MasterChip());
    {
        auto before = Master();
        before->SetMode(4);
        // Both LEDs get the same HSL, so one record read back later can stand for either.
        before->SetEffectColor(3, 0.3f, 0.4f, 0.5f);
        before->SetEffectColor(4, 0.3f, 0.4f, 0.5f);
        before->Apply();
    }
    auto after = Master();
    const LedSetting read = *after->GetS0Setting(3);
    // Makes sure the test can show something: if the bytes gave back exactly 0.5, a call that did
    // nothing would pass as well.
    ASSERT_NE(read.lightness, 0.5f);  // the bytes give back another HSL
    Clear();
    after->KeepHslOfHeldEffectColor(3, 0.3f, 0.4f, 0.5f);
    after->KeepHslOfHeldEffectColor(4, 0.3f, 0.4f, 0.6f);  // another colour
    EXPECT_TRUE(Writes().empty());
    // Compared exactly, because the values are taken over as given and not worked out from the
    // bytes again.
    EXPECT_EQ(after->GetS0Setting(3)->hue, 0.3f);
    EXPECT_EQ(after->GetS0Setting(3)->saturation, 0.4f);
    EXPECT_EQ(after->GetS0Setting(3)->lightness, 0.5f);
    EXPECT_EQ(after->GetS0Setting(3)->rgb, read.rgb);
    // LED 4 was offered a lightness that gives another colour, so its record keeps what was read
    // from the chip.
    EXPECT_EQ(after->GetS0Setting(4)->lightness, read.lightness);
}

}  // namespace
