/*
 * Checks how the DRAM code picks the SMBus host that reaches the DIMMs, and how it then reads each
 * module's SPD EEPROM. A test describes a platform and its slots in JSON, loads them through the
 * fixture, asks GetDramSmbus for a host and wraps that host and a slot number in a DramSpd. The
 * rig has to be loaded first, since the host is chosen from the installed platform. Results are
 * compared with the slot descriptions and, where the order of transfers matters, with the
 * segment's log. Finding a module's type and size uses the bus too, so tests of the wire traffic
 * empty the log beforehand.
 */
#include "DramSpd.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "AmdSbSmbus.h"
#include "DramRig.h"
#include "IntelImcSmbus.h"
#include "IntelSbSmbus.h"

namespace {

using sim::json;
using testsupport::DramRigTest;

json Slots(std::initializer_list<json> slots, const char* segment = "sb") {
    return json{{"segment", segment}, {"slots", json(slots)}};
}

// Keys in `extra` pass through to the rig: "spd" overrides single EEPROM bytes, and "segment" and
// "index" place the module on a bus. A "slot" or "type" in it is overwritten by the arguments.
json Slot(int slot, const char* type, json extra = json::object()) {
    extra["slot"] = slot;
    extra["type"] = type;
    return extra;
}

std::vector<uint32_t> SlotsOf(const std::vector<vx::DramSpd>& dimms) {
    std::vector<uint32_t> out;
    for (const auto& d : dimms) out.push_back(d.Slot());
    return out;
}

// ------------------------------------------------------------ host selection

struct HostCase {
    const char* name;
    std::function<json()> rig;
    const char* expected;  // "intel", "amd", "imc" or "none"
    // Compared only for "intel" and "amd" hosts; the "imc" and "none" cases leave it 0.
    uint16_t base = 0;
};

// Lets Google Test print a failing case by its name.
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

// Tells the host classes apart by dynamic_cast. A null host is "none", and "other" matches no
// case's expectation, so an unforeseen class fails the test.
std::string KindOf(const std::shared_ptr<vx::DramSmbus>& host) {
    if (!host) return "none";
    if (dynamic_cast<vx::IntelSbSmbus*>(host.get())) return "intel";
    if (dynamic_cast<vx::AmdSbSmbus*>(host.get())) return "amd";
    if (dynamic_cast<vx::IntelImcSmbus*>(host.get())) return "imc";
    return "other";
}

// The CPU is an AMD one in each case; `vendor` is the vendor ID of the SMBus controller alone, so
// the cases vary just that.
json AmdRig(const char* vendor) {
    json rig = json::parse(R"({"cpu": {"vendor": "AuthenticAMD", "leaf1": "0x00100F42"},
                               "amd_smbus": {"base": "0x0B00", "segment": "sb", "config_base": true}})");
    rig["amd_smbus"]["vendor"] = vendor;
    return rig;
}

class DramHostSelection : public DramRigTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(DramHostSelection, PicksTheHostOfThePlatformAndReadsTheModuleThroughIt) {
    const HostCase& c = GetParam();
    // The module must sit on the segment the expected host drives, or the reads at the end would
    // find nothing. The std::string makes this a comparison of text, not of pointers.
    json dimms = c.expected == std::string("imc") ? Slots({Slot(0, "DDR4")}, "imc0") : Slots({Slot(0, "DDR4")});
    Load(c.rig(), dimms);
    std::shared_ptr<vx::DramSmbus> host = vx::GetDramSmbus(0);
    ASSERT_EQ(KindOf(host), c.expected);
    // Without a host there is no module to read, so the case ends after checking that enumeration
    // fails and finds nothing.
    if (!host) {
        std::vector<vx::DramSpd> found;
        EXPECT_FALSE(vx::EnumerateDimms(found));
        EXPECT_TRUE(found.empty());
        return;
    }
    if (auto* intel = dynamic_cast<vx::IntelSbSmbus*>(host.get())) {
        EXPECT_EQ(intel->Base(), c.base);
    }
    if (auto* amd = dynamic_cast<vx::AmdSbSmbus*>(host.get())) {
        EXPECT_EQ(amd->Base(), c.base);
    }
    vx::DramSpd spd(host, 0);
    // 12 (0x0C) is the SPD type code of DDR4; reading it shows that the chosen host really reaches
    // the module.
    EXPECT_EQ(spd.DramType(), 12);
    EXPECT_EQ(spd.SpdSize(), 512u);
}

// A memory controller is used only when CPU signature and device ID belong together: 0x306F2 with
// 0x2FA8, or 0x406F1 with 0x6FA8. The mismatched pair and signature 0x306E4 fall back to the
// chipset controller at 0xEFA0, which those rigs also have.
INSTANTIATE_TEST_SUITE_P(
    Platforms, DramHostSelection,
    ::testing::Values(
        HostCase{"IntelChipset", testsupport::IntelChipsetRig, "intel", 0xEFA0},
        HostCase{"AmdFch", [] { return AmdRig("0x1022"); }, "amd", 0x0B00},
        HostCase{"AtiSouthbridge", [] { return AmdRig("0x1002"); }, "amd", 0x0B00},
        // An SMBus controller of another maker is not driven.
        HostCase{"OtherVendor",
                 [] {
                     return json::parse(R"({"pci": {"functions": [{"at": "00:01.1", "vendor": "0x10DE",
                                             "device": "0x0AA2", "class": "0x0C0500"}]}})");
                 },
                 "none"},
        HostCase{"NoSmbusController",
                 [] {
                     return json::parse(R"({"pci": {"functions": [{"at": "00:00.0", "vendor": "0x8086",
                                             "device": "0x3E30", "class": "0x060000"}]}})");
                 },
                 "none"},
        HostCase{"Imc306F", [] { return testsupport::ImcRig("0x000306F2", "0x2FA8"); }, "imc"},
        HostCase{"Imc406F", [] { return testsupport::ImcRig("0x000406F1", "0x6FA8"); }, "imc"},
        // The memory controller of the other generation does not count.
        HostCase{"Imc306FWithOtherDevice", [] { return testsupport::ImcRig("0x000306F2", "0x6FA8"); }, "intel",
                 0xEFA0},
        HostCase{"Signature306E", [] { return testsupport::ImcRig("0x000306E4", "0x2FA8"); }, "intel", 0xEFA0}),
    [](const ::testing::TestParamInfo<HostCase>& info) { return std::string(info.param.name); });

TEST_F(DramRigTest, ChipsetPathScansThePciBusAgainForEverySlot) {
    Load(testsupport::IntelChipsetRig());
    auto first = vx::GetDramSmbus(0);
    auto second = vx::GetDramSmbus(9);
    ASSERT_TRUE(first && second);
    // Both hosts are still held here, so different addresses prove two separate objects and not
    // one reused allocation.
    EXPECT_NE(first.get(), second.get());
    uint8_t bus = 0, device = 0, function = 0;
    uint16_t vendor = 0;
    ASSERT_TRUE(vx::FindSmbusController(&bus, &device, &function, &vendor));
    EXPECT_EQ(bus, 0);
    EXPECT_EQ(device, 31);
    EXPECT_EQ(function, 4);
    EXPECT_EQ(vendor, 0x8086);
}

TEST_F(DramRigTest, MemoryControllerSlotsShareTwoHostsAndEndAtSlotEight) {
    // The slots are listed out of order, and slots 2 and 6 both have index 4 on their own segment.
    // Enumeration must still return 1, 2, 6.
    Load(testsupport::ImcRig("0x000406F1", "0x6FA8"),
         json{{"slots",
               {Slot(2, "DDR4", {{"segment", "imc0"}, {"index", 4}}),
                Slot(6, "DDR3", {{"segment", "imc1"}, {"index", 4}}),
                Slot(1, "DDR4", {{"segment", "imc0"}, {"index", 1}})}}});
    std::vector<std::shared_ptr<vx::DramSmbus>> hosts;
    for (uint32_t slot = 0; slot < 9; ++slot) hosts.push_back(vx::GetDramSmbus(slot));
    // Slots 0 to 3 share the first host and slots 4 to 7 the second; for example slot 6 is
    // compared with hosts[4].
    for (uint32_t slot = 0; slot < 8; ++slot) EXPECT_EQ(hosts[slot], hosts[slot < 4 ? 0 : 4]) << slot;
    EXPECT_NE(hosts[0], hosts[4]);
    EXPECT_EQ(hosts[8], nullptr);
    // Index 4 on a segment gives 0xA0 + 2 * 4 = 0xA8. The two equal addresses do not clash because
    // the slots are on different hosts.
    EXPECT_EQ(hosts[2]->GetSpdAddress(2), 0xA8);
    EXPECT_EQ(hosts[6]->GetSpdAddress(6), 0xA8);

    std::vector<vx::DramSpd> dimms;
    ASSERT_TRUE(vx::EnumerateDimms(dimms));
    EXPECT_EQ(SlotsOf(dimms), (std::vector<uint32_t>{1, 2, 6}));
    EXPECT_EQ(dimms[1].DramType(), 12);
    EXPECT_EQ(dimms[2].DramType(), 11);
}

// ------------------------------------------------------------------- SPD

// Byte writes and reads on the segment: "W6E", "RA0:F0"...
std::vector<std::string> Wire(sim::SmbusSegment& seg) {
    // Takes the log, so each call returns just the transfers since the previous one. A write shows
    // its address only, as that alone selects the page.
    std::vector<std::string> out;
    char text[16];
    for (const auto& t : seg.TakeLog()) {
        if (t.op == sim::SmbusOp::WriteByte)
            std::snprintf(text, sizeof text, "W%02X", t.address);
        else
            std::snprintf(text, sizeof text, "R%02X:%02X", t.address, t.command);
        out.push_back(text);
    }
    return out;
}

TEST_F(DramRigTest, Ddr4ReadsSelectThePageOfEveryOffset) {
    Load(testsupport::IntelChipsetRig(),
         Slots({Slot(0, "DDR4", {{"spd", {{"0x1F0", "0x5A"}, {"0xF0", "0x11"}, {"0x100", "0x77"}}}})}));
    auto& seg = rig->Segment("sb");
    vx::DramSpd spd(vx::GetDramSmbus(0), 0);
    ASSERT_EQ(spd.SpdSize(), 512u);
    // Drops the transfers that finding the size caused, so the comparisons below see only the
    // reads under test.
    seg.TakeLog();
    uint8_t v = 0;
    ASSERT_TRUE(spd.ReadByte(0x1F0, &v));
    EXPECT_EQ(v, 0x5A);
    // Offset 0x1F0 lies in the upper 256 bytes: a write to 0x6E selects page 1, then byte 0xF0 is
    // read. A write to 0x6C selects page 0.
    EXPECT_EQ(Wire(seg), (std::vector<std::string>{"W6E", "RA0:F0"}));
    ASSERT_TRUE(spd.ReadByte(0xF0, &v));
    EXPECT_EQ(v, 0x11);
    // The page is selected again on every read, also when it is current.
    ASSERT_TRUE(spd.ReadByte(0xFF, &v));
    ASSERT_TRUE(spd.ReadByte(0x100, &v));
    EXPECT_EQ(v, 0x77);
    // 0xFF is the last byte of page 0 and 0x100 the first of page 1, which is read as offset 0x00.
    EXPECT_EQ(Wire(seg), (std::vector<std::string>{"W6C", "RA0:F0", "W6C", "RA0:FF", "W6E", "RA0:00"}));
}

TEST_F(DramRigTest, ModulesOfAtMost256BytesAreReadWithoutPageSelection) {
    Load(testsupport::IntelChipsetRig(), Slots({Slot(3, "DDR3", {{"spd", {{"0xF0", "0x42"}}}})}));
    auto& seg = rig->Segment("sb");
    vx::DramSpd spd(vx::GetDramSmbus(3), 3);
    ASSERT_EQ(spd.SpdSize(), 256u);
    seg.TakeLog();
    uint8_t v = 0;
    // Offsets above 255 wrap to their low byte.
    ASSERT_TRUE(spd.ReadByte(0x1F0, &v));
    EXPECT_EQ(v, 0x42);
    // Slot 3 answers at 0xA0 + 2 * 3 = 0xA6, and 0x1F0 wraps to 0xF0. No write to 0x6C or 0x6E
    // comes before the read.
    EXPECT_EQ(Wire(seg), std::vector<std::string>{"RA6:F0"});
}

struct SizeCase {
    const char* type;
    // A value of -1 in either byte leaves the module's own byte in place.
    int byte0;
    int byte1;
    uint32_t size;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.type << " byte0=" << c.byte0 << " byte1=" << c.byte1 << " size=" << c.size;
}

class DramSpdSize : public DramRigTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(DramSpdSize, FollowsTheSizeBytesOfTheType) {
    const SizeCase& c = GetParam();
    json bytes = json::object();
    if (c.byte0 >= 0) bytes["0"] = c.byte0;
    if (c.byte1 >= 0) bytes["1"] = c.byte1;
    Load(testsupport::IntelChipsetRig(), Slots({Slot(0, c.type, {{"spd", bytes}})}));
    vx::DramSpd spd(vx::GetDramSmbus(0), 0);
    EXPECT_EQ(spd.SpdSize(), c.size);
    EXPECT_EQ(spd.ComputeSpdSize(spd.DramType()), c.size);
}

// DDR4 and DDR3 take the size from bits 4 to 6 of byte 0: 0x23 holds 2 and gives 512, 0x92 holds 1
// and gives 256, and 0 means unknown. DDR2 and DDR take byte 1 as a power of two: 8 gives 256, and
// 31 is the largest that fits 32 bits. Type 0x0A has no size, whatever its bytes say.
INSTANTIATE_TEST_SUITE_P(Types, DramSpdSize,
                         ::testing::Values(SizeCase{"DDR4", 0x23, -1, 512}, SizeCase{"DDR4", 0x13, -1, 256},
                                           SizeCase{"DDR4", 0x03, -1, 0}, SizeCase{"DDR3", 0x92, -1, 256},
                                           SizeCase{"DDR3", 0x82, -1, 0}, SizeCase{"DDR2", -1, 8, 256},
                                           SizeCase{"DDR", -1, 7, 128}, SizeCase{"0x0A", 0x23, 8, 0},
                                           // A size byte beyond any EEPROM: unknown, not a wrapped power.
                                           SizeCase{"DDR2", -1, 40, 0}, SizeCase{"DDR2", -1, 31, 0x80000000u}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                             // The index keeps the names unique, which Google Test requires, since
                             // types such as DDR4 occur several times.
                             std::string name = std::string(info.param.type) + "_" + std::to_string(info.index);
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

TEST_F(DramRigTest, SlotWithoutAModuleHasTypeAndSizeZero) {
    Load(testsupport::IntelChipsetRig(), Slots({Slot(0, "DDR4")}));
    vx::DramSpd spd(vx::GetDramSmbus(1), 1);
    EXPECT_EQ(spd.DramType(), 0);
    EXPECT_EQ(spd.SpdSize(), 0u);
    uint8_t v = 0x33;
    EXPECT_FALSE(spd.ReadByte(2, &v));
}

TEST_F(DramRigTest, EnumerationKeepsTheKnownTypesOfAllSixteenSlots) {
    Load(testsupport::IntelChipsetRig(),
         Slots({Slot(0, "DDR4"), Slot(1, "empty"), Slot(2, "DDR3"), Slot(3, "0x0A"),
                Slot(4, "0x0A", {{"spd", {{"2", "0x0B"}}}}), Slot(5, "DDR2"), Slot(6, "DDR"), Slot(15, "DDR4"),
                Slot(14, "0x0D")}));
    auto& seg = rig->Segment("sb");
    seg.TakeLog();
    // Starts with a stale entry for slot 99, which must be gone afterwards: enumeration replaces
    // the list and does not append to it.
    std::vector<vx::DramSpd> dimms{vx::DramSpd(nullptr, 99)};
    ASSERT_TRUE(vx::EnumerateDimms(dimms));
    // Slot 1 is empty, and slots 3 and 14 have types that are not kept. Slot 4 stays because its
    // byte 2 is overridden with 0x0B, the DDR3 code, which is the 11 checked next.
    EXPECT_EQ(SlotsOf(dimms), (std::vector<uint32_t>{0, 2, 4, 5, 6, 15}));
    EXPECT_EQ(dimms[2].DramType(), 11);
    // Every SPD address of the chipset bus was asked for its type.
    std::vector<uint8_t> asked;
    for (const auto& t : seg.Log())
        if (t.op == sim::SmbusOp::ReadByte && t.command == 2) asked.push_back(t.address);
    // Exactly sixteen type reads means one per slot, empty ones included, at 0xA0 up to 0xA0 + 2 *
    // 15 = 0xBE.
    ASSERT_EQ(asked.size(), 16u);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(asked[i], 0xA0 + 2 * i);
}

// A module that answers with a type that is not kept counts as no module, so the result is false
// although the bus is not empty.
TEST_F(DramRigTest, EnumerationWithoutKeptModulesIsFalse) {
    Load(testsupport::IntelChipsetRig(), Slots({Slot(0, "0x0A"), Slot(1, "empty")}));
    std::vector<vx::DramSpd> dimms;
    EXPECT_FALSE(vx::EnumerateDimms(dimms));
    EXPECT_TRUE(dimms.empty());
}

}  // namespace
