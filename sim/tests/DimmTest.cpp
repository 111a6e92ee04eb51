/*
 * Exercises simulated memory modules over SMBus: first their SPD EEPROMs, then the LED chips that
 * some modules carry. Each test builds a rig from JSON, talks to a segment by address and command
 * as a bus master would, and looks into DimmBank where the bus cannot show the result. The LED
 * chip tests rely on a two-step protocol in which a register is selected first and then written or
 * read. Several devices may share one address, so a single write can reach more than one chip.
 */
#include <gtest/gtest.h>

#include "Rig.h"
#include "TempDir.h"
#include "models/Dimm.h"

namespace {

using sim::SmbusStatus;

std::shared_ptr<sim::Rig> RigFrom(const char* text) { return sim::Rig::FromJson(sim::json::parse(text)); }

uint8_t Read(sim::SmbusSegment& seg, uint8_t address, uint8_t command) {
    // Starts at a non-zero value so that a read which reports Ok without storing anything does not
    // pass for a zero byte.
    uint8_t v = 0x5A;
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and so
    // cannot be used in a function that returns one.
    EXPECT_EQ(seg.ReadByte(address, command, v), SmbusStatus::Ok) << std::hex << int(address);
    return v;
}

TEST(DimmSpd, SlotsSitAtTheirSpdAddressesAndEmptySlotsDoNotAnswer) {
    auto rig = RigFrom(R"({"dimms": {"segment": "sb", "slots": [
        {"slot": 0, "type": "DDR4"}, {"slot": 1, "type": "empty"},
        {"slot": 2, "type": "DDR3"}, {"slot": 3, "type": "DDR2"}]}})");
    auto& seg = rig->Segment("sb");
    // Addresses are in 8-bit form, 0xA0 plus twice the slot: slot 2 is at 0xA4 and slot 3 at 0xA6.
    // SPD byte 2 holds the memory type, here 12 for DDR4, 11 for DDR3 and 8 for DDR2.
    EXPECT_EQ(Read(seg, 0xA0, 2), 12);
    EXPECT_EQ(Read(seg, 0xA4, 2), 11);
    EXPECT_EQ(Read(seg, 0xA6, 2), 8);
    uint8_t v = 0;
    EXPECT_EQ(seg.ReadByte(0xA2, 2, v), SmbusStatus::NoAck);
    // Size bytes as the service decodes them.
    EXPECT_EQ(Read(seg, 0xA0, 0), 0x23);
    EXPECT_EQ(Read(seg, 0xA4, 0), 0x92);
    EXPECT_EQ(Read(seg, 0xA6, 1), 8);
    ASSERT_NE(sim::DimmBank::Of(*rig).FindSlot(1), nullptr);
    EXPECT_EQ(sim::DimmBank::Of(*rig).FindSlot(1)->Spd(), nullptr);
}

TEST(DimmSpd, Ddr4PagesFollowTheLastPageSelectOnTheSegment) {
    auto rig = RigFrom(R"({"dimms": {"segment": "sb", "slots": [
        {"slot": 0, "type": "DDR4", "led": true, "spd": {"0x10": 7, "0x110": 9}},
        {"slot": 1, "type": "DDR4"},
        {"slot": 2, "type": "DDR3", "spd": {"0x10": 3}}]}})");
    auto& seg = rig->Segment("sb");
    EXPECT_EQ(Read(seg, 0xA0, 0x10), 7);
    // A write to 0x6E selects page 1 and one to 0x6C page 0; the data does not matter here. A
    // command then reads page * 0x100 + command, so 0x10 on page 1 is the "0x110" entry of the
    // description, value 9.
    ASSERT_EQ(seg.WriteByte(0x6E, 0, 0), SmbusStatus::Ok);
    // Page 1 for every DDR4 EEPROM of the segment; the DDR3 one has none.
    EXPECT_EQ(Read(seg, 0xA0, 0x10), 9);
    // On page 1 this is SPD byte 0x1F0. Only the module with "led" carries the letters; slot 1,
    // without it, reads 0 there.
    EXPECT_EQ(Read(seg, 0xA0, 0xF0), 'R');
    EXPECT_EQ(Read(seg, 0xA0, 0xF2), 'B');
    EXPECT_EQ(Read(seg, 0xA2, 0xF0), 0);
    // The DDR3 module still returns its own byte 0x10 while page 1 is selected.
    EXPECT_EQ(Read(seg, 0xA4, 0x10), 3);
    ASSERT_EQ(seg.WriteByte(0x6C, 0, 0), SmbusStatus::Ok);
    EXPECT_EQ(Read(seg, 0xA0, 0x10), 7);
    // The page-select addresses take writes only.
    uint8_t v = 0;
    EXPECT_EQ(seg.ReadByte(0x6C, 0, v), SmbusStatus::NoAck);
}

TEST(DimmSpd, EepromsAreWriteProtected) {
    auto rig = RigFrom(R"({"dimms": {"segment": "sb", "slots": [{"slot": 0, "type": "DDR4"}]}})");
    auto& seg = rig->Segment("sb");
    EXPECT_EQ(seg.WriteByte(0xA0, 2, 0x55), SmbusStatus::NoAck);
    EXPECT_EQ(seg.WriteWord(0xA0, 0x00, 0x80, 0xF8), SmbusStatus::NoAck);
    EXPECT_EQ(seg.WriteBlock(0xA0, 0x03, {1, 2, 3}), SmbusStatus::NoAck);
    // The type byte is unchanged after the refused write of 0x55 to it.
    EXPECT_EQ(Read(seg, 0xA0, 2), 12);
    EXPECT_TRUE(seg.Quick(0xA0, false) == SmbusStatus::Ok);  // the address itself answers
    // Refused, but every attempt is on record; reads and quick commands are not.
    const auto& writes = sim::DimmBank::Of(*rig).FindSlot(0)->Spd()->WriteAttempts();
    // Three entries for the byte, word and block writes, in the order they were made; the read and
    // the quick command above add none.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].op, sim::SmbusOp::WriteByte);
    EXPECT_EQ(writes[0].command, 2);
    EXPECT_EQ(writes[0].data, std::vector<uint8_t>{0x55});
    EXPECT_EQ(writes[1].op, sim::SmbusOp::WriteWord);
    EXPECT_EQ(writes[1].data, (std::vector<uint8_t>{0x80, 0xF8}));
    EXPECT_EQ(writes[2].op, sim::SmbusOp::WriteBlock);
    EXPECT_EQ(writes[2].data, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(DimmSpd, SegmentWithoutDdr4HasNoPageSelect) {
    auto rig = RigFrom(R"({"dimms": {"segment": "sb", "slots": [{"slot": 0, "type": "DDR3"}]}})");
    EXPECT_EQ(rig->Segment("sb").WriteByte(0x6C, 0, 0), SmbusStatus::NoAck);
}

// The address follows "index", not "slot": index 4 gives 0xA0 + 2 * 4 = 0xA8 for both modules,
// which do not clash because they are on different segments. The "spd" entry replaces byte 2 of
// the second module, so it reads 10 instead of 12.
TEST(DimmSpd, SlotsOnOtherSegmentsUseTheirOwnIndex) {
    auto rig = RigFrom(R"({"dimms": {"slots": [
        {"slot": 2, "type": "DDR4", "segment": "imc0", "index": 4},
        {"slot": 6, "type": "DDR4", "segment": "imc1", "index": 4, "spd": {"2": "0x0A"}}]}})");
    EXPECT_EQ(Read(rig->Segment("imc0"), 0xA8, 2), 12);
    EXPECT_EQ(Read(rig->Segment("imc1"), 0xA8, 2), 10);
}

TEST(DimmSpd, BadSectionsAreRefusedWithAReason) {
    // In order: an unknown type, an LED chip on DDR3, a slot given twice, an SPD offset past the
    // 256 bytes of a DDR3 EEPROM, and a slot with no segment from either level.
    const char* bad[] = {
        R"({"dimms": {"segment": "sb", "slots": [{"slot": 0, "type": "DDR9"}]}})",
        R"({"dimms": {"segment": "sb", "slots": [{"slot": 0, "type": "DDR3", "led": true}]}})",
        R"({"dimms": {"segment": "sb", "slots": [{"slot": 0, "type": "DDR4"}, {"slot": 0, "type": "DDR3"}]}})",
        R"({"dimms": {"segment": "sb", "slots": [{"slot": 0, "type": "DDR3", "spd": {"300": 1}}]}})",
        R"({"dimms": {"slots": [{"slot": 0, "type": "DDR3"}]}})",
    };
    for (const char* text : bad) {
        try {
            RigFrom(text);
            // Records a failure without throwing, so the loop goes on to the remaining
            // descriptions.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("dimms"), std::string::npos) << e.what();
        }
    }
}

}  // namespace

namespace {

// Register writes as the LED chip protocol sends them.
void WriteChipReg(sim::SmbusSegment& seg, uint8_t address, uint8_t reg, uint8_t value) {
    // The word written to command 0x00 selects the register, with its number as the second data
    // byte. The byte to command 0x01 then lands in that register, so the two writes must stay in
    // this order.
    ASSERT_EQ(seg.WriteWord(address, 0x00, 0x80, reg), SmbusStatus::Ok);
    ASSERT_EQ(seg.WriteByte(address, 0x01, value), SmbusStatus::Ok);
}

uint8_t ReadChipReg(sim::SmbusSegment& seg, uint8_t address, uint8_t reg) {
    // Selects the register as WriteChipReg does, then fetches its value with command 0x81.
    EXPECT_EQ(seg.WriteWord(address, 0x00, 0x80, reg), SmbusStatus::Ok);
    return Read(seg, address, 0x81);
}

// Slots 0 and 1 have a chip; slot 2 is DDR4 without one, for the case where no chip matches.
const char* kTwoLightingModules = R"({"dimms": {"segment": "sb", "slots": [
    {"slot": 0, "type": "DDR4", "led": true}, {"slot": 1, "type": "DDR4", "led": true},
    {"slot": 2, "type": "DDR4"}]}})";

TEST(DimmLedChip, ChipsAnswerAtEeAndOnlyTheSelectedOneMoves) {
    auto rig = RigFrom(kTwoLightingModules);
    auto& seg = rig->Segment("sb");
    ASSERT_EQ(seg.DevicesAt(0xEE).size(), 2u);
    // Both chips answer this read together, and as they hold the same value the shared result is
    // still 5.
    EXPECT_EQ(ReadChipReg(seg, 0xEE, 0xC1), 5);
    // The writes reach both chips; only the chip of SPD index 1 moves.
    WriteChipReg(seg, 0xEE, 0xF8, 1);
    // Register 0xF8 names the SPD index and 0xF9 the new address. The index has to be written
    // first, as it decides which of the chips sharing 0xEE obeys the move.
    WriteChipReg(seg, 0xEE, 0xF9, 0xE2);
    EXPECT_EQ(seg.DevicesAt(0xEE).size(), 1u);
    auto& bank = sim::DimmBank::Of(*rig);
    EXPECT_EQ(bank.FindSlot(1)->Chip()->CurrentAddress(), 0xE2);
    EXPECT_EQ(bank.FindSlot(0)->Chip()->CurrentAddress(), 0xEE);
    EXPECT_EQ(ReadChipReg(seg, 0xE2, 0xC1), 5);
    EXPECT_EQ(bank.FindSlot(2)->Chip(), nullptr);
    // A module without a chip of its index: nothing moves.
    WriteChipReg(seg, 0xEE, 0xF8, 2);
    WriteChipReg(seg, 0xEE, 0xF9, 0xE4);
    EXPECT_EQ(bank.FindSlot(0)->Chip()->CurrentAddress(), 0xEE);
}

TEST(DimmLedChip, MovedAddressLastsAsLongAsTheRigState) {
    testsupport::TempDir dir;
    sim::json d = sim::json::parse(kTwoLightingModules);
    d["state"] = dir.Path();
    {
        auto rig = sim::Rig::FromJson(d);
        WriteChipReg(rig->Segment("sb"), 0xEE, 0xF8, 0);
        WriteChipReg(rig->Segment("sb"), 0xEE, 0xF9, 0xE0);
    }
    {
        // Built from the same description and state directory: the chip of slot 0 comes back at
        // 0xE0 and the other is still at 0xEE.
        auto rig = sim::Rig::FromJson(d);
        auto& seg = rig->Segment("sb");
        EXPECT_EQ(seg.DevicesAt(0xE0).size(), 1u);
        EXPECT_EQ(seg.DevicesAt(0xEE).size(), 1u);
        EXPECT_EQ(ReadChipReg(seg, 0xE0, 0xC1), 5);
    }
    // Power cut: without the state every chip is back at 0xEE.
    d.erase("state");
    auto rig = sim::Rig::FromJson(d);
    EXPECT_EQ(rig->Segment("sb").DevicesAt(0xEE).size(), 2u);
}

TEST(DimmLedChip, RigCanPutAChipWhereAnotherDeviceAnswers) {
    auto rig = RigFrom(R"({"dimms": {"segment": "sb", "occupied": ["0xE0"], "slots": [
        {"slot": 0, "type": "DDR4", "led": true, "chipAddress": "0xE2", "count": 3, "effectMask": "0x0500"},
        {"slot": 1, "type": "DDR4", "led": true, "chipAddress": "0xE0"}]}})");
    auto& seg = rig->Segment("sb");
    EXPECT_EQ(seg.Quick(0xE0, false), SmbusStatus::Ok);
    EXPECT_EQ(seg.DevicesAt(0xE0).size(), 2u);
    // The plain device drives zeros: wired-AND hides the chip's count.
    EXPECT_EQ(ReadChipReg(seg, 0xE0, 0xC1), 0);
    EXPECT_EQ(ReadChipReg(seg, 0xE2, 0xC1), 3);
    // The effect mask 0x0500 is read high byte first: 0x05 from register 0xD0 and 0x00 from 0xD1.
    EXPECT_EQ(ReadChipReg(seg, 0xE2, 0xD0), 0x05);
    EXPECT_EQ(ReadChipReg(seg, 0xE2, 0xD1), 0x00);
    // Here 0xE0 is a register number, not the bus address used above.
    EXPECT_EQ(ReadChipReg(seg, 0xE2, 0xE0), sim::kDimmLedLocation);
}

}  // namespace
