// The board's LED controller chips through the hosts the service gives
// them: the Super-I/O SMBus master on Intel machines, the chipset host at
// 0x0B20 on AMD machines, each driven at register level on the rig.
#include <gtest/gtest.h>

#include <memory>

#include "Liro3572Controller.h"
#include "NCTSmbus.h"
#include "RigIoFixture.h"
#include "ScopedObjectNamespace.h"
#include "TempDir.h"
#include "clock/Clock.h"
#include "log/Log.h"
#include "SmbusSegment.h"
#include "models/LedChip.h"
#include "progdir/ProgramDir.h"

namespace {

// One board as a test parameter: the rig's JSON, the segment its LED chips sit on, and the
// addresses the chips answer at. A slave of 0 also steers the tests, which then add no second chip
// and expect one address in place of two.
struct Board {
    const char* name;
    const char* rig;
    const char* segment;
    uint8_t master;
    uint8_t slave;  // 0: none
};
void PrintTo(const Board& b, std::ostream* os) { *os << b.name; }

const char kIntelBoard[] = R"({
    "cpu": { "vendor": "GenuineIntel", "leaf1": "0x000906EA" },
    "superio": { "smbus_base": "0x0290", "segment": "sio" }
})";
const char kAmdBoard[] = R"({
    "cpu": { "vendor": "AuthenticAMD", "leaf1": "0x00870F10" },
    "amd_smbus": [ { "base": "0x0B20", "segment": "board", "pci": false } ]
})";

class BoardHosts : public testsupport::RigIoTest, public ::testing::WithParamInterface<Board> {
protected:
    // The base fixture goes first, because its rig is then replaced by the one the parameter
    // describes. Pointing the program folder at an empty temporary directory keeps stored strip
    // orders out of the tests, and the empty item database stands in for the BIOS.
    void SetUp() override {
        testsupport::RigIoTest::SetUp();
        rig = sim::Rig::FromJson(sim::json::parse(GetParam().rig));
        sim::Rig::Install(rig);
        plat::SetProgramDirOverride(folder.Path());
        SetBoardBiosItems(&bios);
    }
    // The database pointer is withdrawn here because the database is a member and dies with the
    // fixture.
    void TearDown() override {
        SetBoardBiosItems(nullptr);
        plat::SetProgramDirOverride("");
        testsupport::RigIoTest::TearDown();
    }
    // Attaches a chip to the board's own segment. The slave value is what the chip's slave
    // register reports, 0 for none, and leds may be at most 5, the length of the code table.
    std::shared_ptr<sim::LedChip> AddChip(const char* name, uint8_t address, uint8_t slave, int leds) {
        sim::LedChipConfig c;
        c.name = name;
        c.segment = GetParam().segment;
        c.address = address;
        c.slaveAddress = slave;
        c.defaultRgb = 0;
        const uint8_t codes[5] = {0, 1, 5, 6, 7};
        for (int i = 0; i < leds; ++i) c.leds.push_back({"LED " + std::to_string(i), codes[i]});
        return sim::LedChip::Add(*rig, c);
    }

    testsupport::ScopedObjectNamespace ns;
    testsupport::TempDir folder;
    plat::FakeClock clock;
    plat::ScopedClock scoped{clock};
    plat::CapturingLogSink log;
    BiosItemDatabase bios;
};

TEST_P(BoardHosts, DiscoveryFindsTheChipsOnTheBoardsOwnHost) {
    const Board& b = GetParam();
    // With no chip attached yet, discovery has to come back empty, so the addresses found later
    // can only come from the chips added here.
    EXPECT_TRUE(FindEcAddresses().empty());
    AddChip("master", b.master, b.slave, 5);
    if (!b.slave) {
        EXPECT_EQ(FindEcAddresses(), std::vector<int>{b.master});
        return;
    }
    // The master's slave register alone names the slave.
    EXPECT_EQ(FindEcAddresses(), (std::vector<int>{b.master, b.slave}));
    // No chip sits at the slave address yet: discovery lists it on the master's word, but the
    // controller made for it counts no LEDs.
    EXPECT_EQ(CreateMainboardSlaveController(b.slave, b.master)->GetLedCount(), 0u);
    AddChip("slave", b.slave, 0, 2);
    EXPECT_EQ(FindEcAddresses(), (std::vector<int>{b.master, b.slave}));
    EXPECT_EQ(CreateMainboardSlaveController(b.slave, b.master)->GetLedCount(), 2u);
}

// The Super-I/O master reports no device error, so the chip layer tells a
// chip from what it reads: a device whose LED count is outside 1..5 is no
// chip, and neither is an address where nothing answers.
TEST_P(BoardHosts, DevicesThatAreNoLedChipsAreFoundAbsent) {
    const Board& b = GetParam();
    // These are the two addresses a master is looked for at. A count of 6 is the first value above
    // the range, 0xFF one far outside it.
    for (auto [address, count] : {std::pair<uint8_t, uint8_t>{0x80, 0xFF}, {0x9C, 6}}) {
        auto stray = std::make_shared<sim::RegisterFileDevice>();
        stray->regs[0x81] = count;  // what a register read of 0xC1 returns
        stray->regs[0x83] = count;  // the low byte of the word read at 0xC0
        rig->Segment(b.segment).Attach(address, stray);
    }
    EXPECT_TRUE(FindEcAddresses().empty());
    EXPECT_EQ(CreateMainboardController(0x80)->GetLedCount(), 0u);
    // Nothing is attached at 0xCC, so this is the case where no device answers at all.
    EXPECT_EQ(CreateMainboardController(0xCC)->GetLedCount(), 0u);
}

TEST_P(BoardHosts, AppliedColoursReachTheChips) {
    const Board& b = GetParam();
    auto masterChip = AddChip("master", b.master, b.slave, 5);
    auto slaveChip = b.slave ? AddChip("slave", b.slave, 0, 2) : nullptr;
    const std::vector<int> found = FindEcAddresses();
    ASSERT_FALSE(found.empty());
    auto master = CreateMainboardController(found[0]);
    master->SetMaster(true);
    ASSERT_EQ(master->GetLedCount(), 5u);
    EXPECT_EQ(master->GetLedCapability()->locationIds, (std::vector<int>{0, 1, 5, 6, 7}));
    std::unique_ptr<Liro3572Controller> slave;
    if (found.size() > 1) {
        slave = CreateMainboardSlaveController(found[1], found[0]);
        slave->SetMaster(false);
        slave->SetLedIndexOffset(5);
        ASSERT_EQ(slave->GetLedCount(), 2u);
    }

    for (Liro3572Controller* c : {master.get(), slave.get()}) {
        if (!c) continue;
        c->SetMode(1);
        // Colours go in with red in the low byte, so 0x2080FF is R FF, G 80, B 20. The chip model
        // reports red in the high byte, hence 0xFF8020 below.
        for (unsigned i = 0; i < c->GetLedCount(); ++i) c->SetEffectRgb(static_cast<int>(i), 0x2080FF);
        c->Apply();
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(masterChip->Show(i).mode, "static");
        EXPECT_EQ(masterChip->Show(i).rgb, 0xFF8020u);
    }
    if (slaveChip) {
        EXPECT_EQ(slaveChip->Show(1).rgb, 0xFF8020u);
    }
    // Each Apply of mode 1 pauses once for 50 ms, so a board with a slave shows two pauses and a
    // lone master one.
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>(b.slave ? 2 : 1, 50)));

    // A software frame, and the frame counter of a breathing effect.
    master->SetMode(5);
    master->EnterDirectMode();
    master->SetDirectColor(3, 0x0000FF);
    master->Apply();
    EXPECT_EQ(masterChip->Show(3).mode, "direct");
    EXPECT_EQ(masterChip->Show(3).rgb, 0xFF0000u);
    master->SetMode(2);
    master->SetEffectRgb(0, 0x00FF00);
    master->Apply();
    master->SetSyncFrame(40);
    // Ten frame times on the fake clock carry the chip's counter from 40 to 50, still inside the
    // 188 frames of mode 2's cycle.
    clock.Advance(10 * sim::LedChip::kFrameMs);
    EXPECT_EQ(master->GetSyncFrame(), 50);
    EXPECT_EQ(master->GetEffectCycleFrames(), 188);
}

INSTANTIATE_TEST_SUITE_P(Hosts, BoardHosts,
                         ::testing::Values(Board{"SuperIoWithSlave", kIntelBoard, "sio", 0x9C, 0xCC},
                                           Board{"SuperIoAlone", kIntelBoard, "sio", 0x80, 0},
                                           Board{"AmdChipsetWithSlave", kAmdBoard, "board", 0x80, 0x9E},
                                           Board{"AmdChipsetAlone", kAmdBoard, "board", 0x9C, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
