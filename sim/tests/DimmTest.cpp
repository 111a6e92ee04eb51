#include <gtest/gtest.h>

#include "Rig.h"
#include "models/Dimm.h"

namespace {

using sim::SmbusStatus;

std::shared_ptr<sim::Rig> RigFrom(const char* text) { return sim::Rig::FromJson(sim::json::parse(text)); }

uint8_t Read(sim::SmbusSegment& seg, uint8_t address, uint8_t command) {
    uint8_t v = 0x5A;
    EXPECT_EQ(seg.ReadByte(address, command, v), SmbusStatus::Ok) << std::hex << int(address);
    return v;
}

TEST(DimmSpd, SlotsSitAtTheirSpdAddressesAndEmptySlotsDoNotAnswer) {
    auto rig = RigFrom(R"({"dimms": {"segment": "sb", "slots": [
        {"slot": 0, "type": "DDR4"}, {"slot": 1, "type": "empty"},
        {"slot": 2, "type": "DDR3"}, {"slot": 3, "type": "DDR2"}]}})");
    auto& seg = rig->Segment("sb");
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
    ASSERT_EQ(seg.WriteByte(0x6E, 0, 0), SmbusStatus::Ok);
    // Page 1 for every DDR4 EEPROM of the segment; the DDR3 one has none.
    EXPECT_EQ(Read(seg, 0xA0, 0x10), 9);
    EXPECT_EQ(Read(seg, 0xA0, 0xF0), 'R');
    EXPECT_EQ(Read(seg, 0xA0, 0xF2), 'B');
    EXPECT_EQ(Read(seg, 0xA2, 0xF0), 0);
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
    EXPECT_EQ(Read(seg, 0xA0, 2), 12);
    EXPECT_TRUE(seg.Quick(0xA0, false) == SmbusStatus::Ok);  // the address itself answers
}

TEST(DimmSpd, SegmentWithoutDdr4HasNoPageSelect) {
    auto rig = RigFrom(R"({"dimms": {"segment": "sb", "slots": [{"slot": 0, "type": "DDR3"}]}})");
    EXPECT_EQ(rig->Segment("sb").WriteByte(0x6C, 0, 0), SmbusStatus::NoAck);
}

TEST(DimmSpd, SlotsOnOtherSegmentsUseTheirOwnIndex) {
    auto rig = RigFrom(R"({"dimms": {"slots": [
        {"slot": 2, "type": "DDR4", "segment": "imc0", "index": 4},
        {"slot": 6, "type": "DDR4", "segment": "imc1", "index": 4, "spd": {"2": "0x0A"}}]}})");
    EXPECT_EQ(Read(rig->Segment("imc0"), 0xA8, 2), 12);
    EXPECT_EQ(Read(rig->Segment("imc1"), 0xA8, 2), 10);
}

TEST(DimmSpd, BadSectionsAreRefusedWithAReason) {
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
            ADD_FAILURE() << "accepted: " << text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("dimms"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
