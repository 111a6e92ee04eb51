#include "Ec3572.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "ChildProcess.h"
#include "Rig.h"
#include "ScopedObjectNamespace.h"
#include "SegmentSmbus.h"
#include "log/Log.h"
#include "models/LedChip.h"
#include "named/NamedMutex.h"

namespace {

using sim::SmbusOp;

sim::LedChipConfig Chip(size_t blockReadLimit = 32) {
    sim::LedChipConfig c;
    c.name = "chip";
    c.segment = "board";
    c.address = 0x9C;
    c.leds = {{"CPU", 0}, {"VRM", 1}, {"PCH", 3}, {"Strip 1", 6}, {"Strip 2", 7}};
    c.blockReadLimit = blockReadLimit;
    return c;
}

struct Ec3572Test : ::testing::Test {
    testsupport::ScopedObjectNamespace ns;
    sim::Rig rig;
    sim::SmbusSegment& seg = rig.Segment("board");

    Ec3572Test() { seg.SetLogging(true); }

    std::shared_ptr<sim::LedChip> AddChip(size_t blockReadLimit = 32) { return sim::LedChip::Add(rig, Chip(blockReadLimit)); }
    std::unique_ptr<Ec3572> Open(uint32_t caps, uint8_t address = 0x9C) {
        return std::make_unique<Ec3572>(std::make_shared<testsupport::SegmentSmbus>(seg, caps), address);
    }
    // The ops and commands that reached the segment since the last call.
    std::vector<std::pair<SmbusOp, uint8_t>> Wire() {
        std::vector<std::pair<SmbusOp, uint8_t>> out;
        for (const auto& t : seg.TakeLog()) out.push_back({t.op, t.command});
        return out;
    }
    // True when the lock is free now (and leaves it free).
    bool LockFree() {
        plat::NamedLockEvent probe;
        EXPECT_TRUE(probe.CreateOrOpen(Ec3572::kLockName));
        if (probe.Take(0) != plat::WaitResult::Signalled) return false;
        probe.Release();
        return true;
    }
};

TEST_F(Ec3572Test, RunsOfRegistersUseBlockTransfersOnlyWhereTheHostHasThem) {
    auto chip = AddChip();
    for (int i = 0; i < 15; ++i) chip->SetReg(static_cast<uint8_t>(0x10 + i), static_cast<uint8_t>(0xA0 + i));
    std::vector<uint8_t> expected;
    for (int i = 0; i < 15; ++i) expected.push_back(static_cast<uint8_t>(0xA0 + i));

    struct Case {
        uint32_t caps;
        std::vector<std::pair<SmbusOp, uint8_t>> read, write;
    };
    const std::vector<std::pair<SmbusOp, uint8_t>> sevenWordsAndAByte = {
        {SmbusOp::WriteWord, 0x00}, {SmbusOp::ReadWord, 0x82}, {SmbusOp::ReadWord, 0x82}, {SmbusOp::ReadWord, 0x82},
        {SmbusOp::ReadWord, 0x82},  {SmbusOp::ReadWord, 0x82}, {SmbusOp::ReadWord, 0x82}, {SmbusOp::ReadWord, 0x82},
        {SmbusOp::ReadByte, 0x81}};
    const Case cases[] = {
        {0x0D, sevenWordsAndAByte, {{SmbusOp::WriteWord, 0x00}, {SmbusOp::WriteWord, 0x02}, {SmbusOp::WriteByte, 0x01}}},
        {0x1D, {{SmbusOp::WriteWord, 0x00}, {SmbusOp::ReadBlock, 0x8F}}, {{SmbusOp::WriteWord, 0x00}, {SmbusOp::WriteBlock, 0x03}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps);
        auto ec = Open(c.caps);
        seg.TakeLog();
        std::vector<uint8_t> out;
        ASSERT_TRUE(ec->ReadRegisters(0x10, out, 15));
        EXPECT_EQ(out, expected);
        EXPECT_EQ(Wire(), c.read);

        ASSERT_TRUE(ec->WriteRegisters(0xB0, {0x11, 0x22, 0x33}));
        EXPECT_EQ(Wire(), c.write);
        EXPECT_EQ(chip->Reg(0xB0), 0x11);
        EXPECT_EQ(chip->Reg(0xB1), 0x22);
        EXPECT_EQ(chip->Reg(0xB2), 0x33);
        chip->SetReg(0xB0, 0);
        chip->SetReg(0xB1, 0);
        chip->SetReg(0xB2, 0);
    }
    // The word at 0xC0: version high, LED count low.
    uint16_t word = 0;
    ASSERT_TRUE(Open(0x1D)->ReadRegisterWord(0xC0, &word));
    EXPECT_EQ(word, 0x0205);
}

TEST_F(Ec3572Test, ABlockReadSucceedsOnlyWithExactlyTheCountAndAtMost32) {
    AddChip(/*blockReadLimit=*/4);
    auto ec = Open(0x1D);
    std::vector<uint8_t> out;
    seg.TakeLog();
    EXPECT_FALSE(ec->ReadRegisters(0x10, out, 15));  // the chip sent 4
    EXPECT_EQ(out.size(), 4u);
    ASSERT_TRUE(ec->ReadRegisters(0xE0, out, 4));
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 1, 3, 6}));
    seg.TakeLog();
    // No block command for more than the bus carries (0x80 + n would also
    // leave the command range from n = 0x80).
    for (uint32_t n : {33u, 0x80u, 0xFFu, 0x100u}) {
        EXPECT_FALSE(ec->ReadRegisters(0x00, out, n)) << n;
    }
    EXPECT_TRUE(Wire().empty());
    // Without block transfers any length is word reads.
    ASSERT_TRUE(Open(0x0D)->ReadRegisters(0x00, out, 40));
    EXPECT_EQ(out.size(), 40u);
}

TEST_F(Ec3572Test, AFailedSelectionSendsNothingElseAndReleasesTheLock) {
    AddChip();
    auto ec = Open(0x1D);
    uint8_t v = 0x5A;
    std::vector<uint8_t> out;
    seg.TakeLog();
    seg.InjectFault(0x9C, sim::SmbusStatus::Collision, 3);
    EXPECT_FALSE(ec->ReadRegister(0xC1, &v));
    EXPECT_FALSE(ec->WriteRegister(0x21, 1));
    EXPECT_FALSE(ec->ReadRegisters(0x10, out, 15));
    EXPECT_EQ(v, 0x5A);
    EXPECT_EQ(Wire(), (std::vector<std::pair<SmbusOp, uint8_t>>(3, {SmbusOp::WriteWord, 0x00})));
    EXPECT_TRUE(LockFree());
    // Nobody at the address: the same.
    EXPECT_FALSE(Open(0x1D, 0x80)->ReadRegister(0xC1, &v));
    EXPECT_TRUE(LockFree());
}

TEST_F(Ec3572Test, IsAddressFreeAsksTheBusWithoutTheLock) {
    AddChip();
    plat::NamedLockEvent other;
    ASSERT_TRUE(other.CreateOrOpen(Ec3572::kLockName));
    ASSERT_EQ(other.Take(0), plat::WaitResult::Signalled);
    auto ec = Open(0x1D, 0xEE);
    seg.TakeLog();
    EXPECT_FALSE(ec->IsAddressFree(0x9C));
    EXPECT_TRUE(ec->IsAddressFree(0xE0));
    EXPECT_EQ(Wire(), (std::vector<std::pair<SmbusOp, uint8_t>>(2, {SmbusOp::Quick, 0x00})));
    EXPECT_FALSE(LockFree());  // still the other holder's
    other.Release();
}

// The one test that waits for real: the bound is the behaviour under test.
// Another process keeps the lock: the first operation fails after the
// bound, the next ones at once, and none reaches the chip or touches the
// other's lock; once it is free, operations run again.
TEST_F(Ec3572Test, ALockHeldPastTheBoundFailsTheOperationsAndLeavesTheOthersLockAlone) {
    using Clock = std::chrono::steady_clock;
    auto chip = AddChip();
    chip->SetReg(0x21, 1);
    testsupport::Pipe taken, release;
    testsupport::ChildProcess holder([&] {
        plat::NamedLockEvent lock;
        if (!lock.CreateOrOpen(Ec3572::kLockName) || lock.Take(0) != plat::WaitResult::Signalled) return 1;
        taken.Send();
        release.Receive();
        return lock.Release() ? 0 : 2;
    });
    ASSERT_TRUE(taken.Receive());

    auto ec = Open(0x1D);
    plat::CapturingLogSink log;
    const auto start = Clock::now();
    EXPECT_FALSE(ec->WriteRegister(0x21, 2));
    const auto firstDone = Clock::now();
    EXPECT_GE(firstDone - start, std::chrono::milliseconds(Ec3572::kLockWaitMs));
    uint8_t value = 0;
    std::vector<uint8_t> run;
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(ec->WriteRegister(0x21, 2));
        EXPECT_FALSE(ec->ReadRegister(0x21, &value));
        EXPECT_FALSE(ec->WriteRegisters(0x10, {1, 2, 3}));
        EXPECT_FALSE(ec->ReadRegisters(0x10, run, 3));
    }
    EXPECT_LT(Clock::now() - firstDone, std::chrono::milliseconds(Ec3572::kLockWaitMs))
        << "two hundred operations after the first cost less than one bound";
    EXPECT_TRUE(Wire().empty());
    EXPECT_EQ(chip->Reg(0x21), 1);
    EXPECT_TRUE(log.Contains("for more than 1000 ms"));
    // Still the other process's: releasing it here would let a third holder
    // in while the other still works.
    EXPECT_FALSE(LockFree());
    release.Send();
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_TRUE(ec->WriteRegister(0x21, 3));
    EXPECT_EQ(chip->Reg(0x21), 3);
    EXPECT_TRUE(LockFree());
}

// An object of another kind under the lock's name: no operation runs
// without the lock.
TEST_F(Ec3572Test, WithoutItsLockNoOperationRuns) {
    auto chip = AddChip();
    chip->SetReg(0x21, 1);
    plat::NamedMutex squatter;
    ASSERT_TRUE(squatter.CreateOrOpen(Ec3572::kLockName));
    plat::CapturingLogSink log;
    auto ec = Open(0x1D);
    uint8_t value = 0;
    EXPECT_FALSE(ec->WriteRegister(0x21, 2));
    EXPECT_FALSE(ec->ReadRegister(0x21, &value));
    EXPECT_TRUE(Wire().empty());
    EXPECT_EQ(chip->Reg(0x21), 1);
    EXPECT_TRUE(log.Contains("not available"));
}

TEST_F(Ec3572Test, AHolderThatDiedDoesNotKeepTheLock) {
    auto chip = AddChip();
    {
        plat::NamedLockEvent probe;
        ASSERT_TRUE(probe.CreateOrOpen(Ec3572::kLockName));
    }
    testsupport::ChildProcess holder([] {
        plat::NamedLockEvent lock;
        if (!lock.CreateOrOpen(Ec3572::kLockName) || lock.Take(0) != plat::WaitResult::Signalled) return 1;
        return 0;  // leaves holding it
    });
    ASSERT_EQ(holder.Wait(), 0);

    auto ec = Open(0x1D);
    EXPECT_TRUE(ec->WriteRegister(0x21, 4));
    EXPECT_EQ(chip->Reg(0x21), 4);
    EXPECT_TRUE(LockFree());  // taken over, then released
}

}  // namespace
