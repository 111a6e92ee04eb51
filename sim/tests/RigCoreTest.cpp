/*
 * Checks the core of the simulated rig without any driver: port access to PCI configuration space,
 * SMBus segments, state that passes from one rig to the next, and rigs described in JSON. Each
 * test builds its own rigs, puts functions or devices into them, drives them through the rig's
 * ports, segments or processor and compares what comes back. The segment tests judge a transfer by
 * its status, its data and, where logging is on, its log entry. Saved state needs a folder and a
 * registered part before a change can be reported.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "Rig.h"
#include "TempDir.h"

namespace {

TEST(RigPorts, Mech1ReachesConfigSpaceAndAbsentFunctionsReadAllOnes) {
    sim::Rig rig;
    auto& f = rig.Pci().Add(std::make_shared<sim::PciFunction>(sim::PciAddress{0, 0x1F, 4}, 0x8086, 0xA323));
    f.SetDword(0x20, 0x0000EFA1);
    // Bit 31 enables the access; bus, device and function start at bits 16, 11 and 8. Device 0x1F,
    // function 4, register 0x20 gives 0x8000FC20.
    auto addr = [](unsigned bus, unsigned dev, unsigned fn, unsigned reg) {
        return 0x80000000u | bus << 16 | dev << 11 | fn << 8 | reg;
    };
    rig.Ports().Out(0xCF8, 4, addr(0, 0x1F, 4, 0x20));
    EXPECT_EQ(rig.Ports().In(0xCFC, 4), 0x0000EFA1u);
    // Narrow reads pick single bytes of the selected register, lowest first: 0xEFA1 shows 0xA1 at
    // 0xCFC and 0xEF one port higher.
    EXPECT_EQ(rig.Ports().In(0xCFC, 1), 0xA1u);
    EXPECT_EQ(rig.Ports().In(0xCFD, 1), 0xEFu);
    rig.Ports().Out(0xCF8, 4, addr(0, 0x1F, 4, 0x00));
    EXPECT_EQ(rig.Ports().In(0xCFC, 4), 0xA3238086u);
    rig.Ports().Out(0xCF8, 4, addr(0, 0x1E, 0, 0x00));
    EXPECT_EQ(rig.Ports().In(0xCFC, 4), 0xFFFFFFFFu);
    // Unclaimed ports float high; the delay port counts its accesses.
    EXPECT_EQ(rig.Ports().In(0x1234, 1), 0xFFu);
    rig.Ports().In(0xED, 1);
    rig.Ports().Out(0xED, 1, 0);
    EXPECT_EQ(rig.Ports().AccessCount(0xED), 2u);
}

TEST(RigSegment, AbsentAddressDoesNotAcknowledgeAndTransfersAreLogged) {
    sim::Rig rig;
    auto& seg = rig.Segment("test");
    seg.SetLogging(true);
    auto dev = std::make_shared<sim::RegisterFileDevice>(4);
    seg.Attach(0x50, dev);
    uint8_t v = 0;
    EXPECT_EQ(seg.WriteByte(0x50, 0x10, 0x5A), sim::SmbusStatus::Ok);
    EXPECT_EQ(seg.ReadByte(0x51, 0x10, v), sim::SmbusStatus::Ok);  // bit 0 ignored
    EXPECT_EQ(v, 0x5A);
    EXPECT_EQ(seg.ReadByte(0x52, 0x10, v), sim::SmbusStatus::NoAck);
    EXPECT_EQ(seg.Quick(0x52, false), sim::SmbusStatus::NoAck);
    seg.InjectFault(0x50, sim::SmbusStatus::Collision);
    EXPECT_EQ(seg.WriteByte(0x50, 0x10, 1), sim::SmbusStatus::Collision);
    EXPECT_EQ(dev->regs[0x10], 0x5A);  // the faulted write never arrived
    auto log = seg.TakeLog();
    // The write, the read, the two transfers nobody acknowledged and the faulted write: failures
    // are logged too.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[1].op, sim::SmbusOp::ReadByte);
    EXPECT_EQ(log[1].data, std::vector<uint8_t>{0x5A});
}

// A rig that a program drives keeps no record of the transfers, which
// would grow with every frame of an effect; a test asks for it, and then
// every segment keeps it, also one made after the asking.
TEST(RigSegment, KeepsNoTransferLogUnlessAsked) {
    // Declared before the rigs, so the folder outlives them.
    testsupport::TempDir state;
    ::setenv("LIRO_RIG_STATE", state.Path().c_str(), 1);
    const std::shared_ptr<sim::Rig> demo = sim::Rig::FromFile(testsupport::SourceDir() + "/sim/rigs/demo.json");
    ::unsetenv("LIRO_RIG_STATE");
    auto plain = std::make_shared<sim::Rig>();
    // Gives this rig a segment to check; without one the loops below would pass without testing
    // anything.
    plain->Segment("test");
    struct Case {
        const char* what;
        std::shared_ptr<sim::Rig> rig;
    };
    for (const Case& c : {Case{"a rig made in code", plain}, Case{"the demo rig", demo}}) {
        SCOPED_TRACE(c.what);
        sim::Rig& rig = *c.rig;
        ASSERT_FALSE(rig.SegmentNames().empty());
        // The reserved address 0x02: nobody answers, nothing changes.
        auto transfers = [&rig] {
            std::map<std::string, size_t> logged;
            for (const std::string& name : rig.SegmentNames()) {
                sim::SmbusSegment& seg = rig.Segment(name);
                seg.Quick(0x02, false);
                logged[name] = seg.Log().size();
            }
            return logged;
        };
        for (const auto& [name, logged] : transfers()) EXPECT_EQ(logged, 0u) << name;
        rig.LogSmbusTransfers(true);
        rig.Segment("made later");
        for (const auto& [name, logged] : transfers()) EXPECT_EQ(logged, 1u) << name;
        rig.LogSmbusTransfers(false);
        // Every log held one entry before the switch, so zero here means that switching off also
        // drops what was recorded.
        for (const auto& [name, logged] : transfers()) EXPECT_EQ(logged, 0u) << name;
    }
}

TEST(RigSegment, TwoDevicesAtOneAddressReadWiredAnd) {
    sim::Rig rig;
    auto& seg = rig.Segment("test");
    auto a = std::make_shared<sim::RegisterFileDevice>();
    auto b = std::make_shared<sim::RegisterFileDevice>();
    a->regs[1] = 0xF0;
    b->regs[1] = 0x3C;
    seg.Attach(0xEE, a);
    seg.Attach(0xEE, b);
    uint8_t v = 0;
    ASSERT_EQ(seg.ReadByte(0xEE, 1, v), sim::SmbusStatus::Ok);
    // A 0 bit from either device pulls the line low: 0xF0 & 0x3C = 0x30.
    EXPECT_EQ(v, 0x30);
    EXPECT_EQ(seg.WriteByte(0xEE, 2, 7), sim::SmbusStatus::Ok);
    EXPECT_EQ(a->regs[2], 7);
    EXPECT_EQ(b->regs[2], 7);
}

// Each read hands back what its own device answered, also while other
// threads read other devices on the same segment.
TEST(RigSegment, ConcurrentReadsGetTheirOwnAnswers) {
    sim::Rig rig;
    auto& seg = rig.Segment("test");
    constexpr int kThreads = 4;
    for (int i = 0; i < kThreads; ++i) {
        auto dev = std::make_shared<sim::RegisterFileDevice>(3);
        // All registers of a device hold the same value, 0x10 for the first up to 0x40 for the
        // fourth, so an answer from another device shows at once.
        for (auto& r : dev->regs) r = static_cast<uint8_t>(0x10 * (i + 1));
        // Addresses go up in twos, 0x50 to 0x56, because bit 0 does not tell devices apart.
        seg.Attach(static_cast<uint8_t>(0x50 + 2 * i), dev);
    }
    seg.SetLogging(false);
    // Each thread counts in its own element, so no lock is needed; the counts are read only after
    // the joins.
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value, as the loop changes it while the threads run.
        threads.emplace_back([&, i] {
            const uint8_t address = static_cast<uint8_t>(0x50 + 2 * i);
            const uint8_t expected = static_cast<uint8_t>(0x10 * (i + 1));
            for (int n = 0; n < 2000; ++n) {
                uint8_t v = 0;
                std::vector<uint8_t> block;
                if (seg.ReadByte(address, 0, v) != sim::SmbusStatus::Ok || v != expected) ++wrong[i];
                if (seg.ReadBlock(address, 0, block) != sim::SmbusStatus::Ok ||
                    block != std::vector<uint8_t>(3, expected))
                    ++wrong[i];
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

struct Counter final : sim::Stateful {
    int value = 0;
    std::string StateKey() const override { return "counter"; }
    sim::json SaveState() const override { return {{"value", value}}; }
    void LoadState(const sim::json& s) override { value = s.at("value").get<int>(); }
};

TEST(RigState, SavedStateIsLoadedByTheNextRig) {
    testsupport::TempDir dir;
    {
        // Declared before the rig, so it still exists when the rig ends and saves what is pending.
        Counter c;
        sim::Rig rig;
        rig.SetStateDir(dir.Path());
        rig.RegisterStateful(&c);
        // Set after registering, which is the step that loads a saved value.
        c.value = 42;
        rig.StateChanged(c);
    }
    sim::Rig rig;
    rig.SetStateDir(dir.Path());
    Counter c;
    rig.RegisterStateful(&c);
    // The counter started at 0 and only registering can have changed it.
    EXPECT_EQ(c.value, 42);
}

TEST(RigDescription, UnknownSectionAndBadNumbersAreClearErrors) {
    EXPECT_THROW(sim::Rig::FromJson(sim::json::parse(R"({"nonsense": 1})")), std::runtime_error);
    // The whole text must be a number: stopping at the G would give 1 instead of an error.
    EXPECT_THROW(sim::JsonNumber(sim::json("0x1G")), std::runtime_error);
    EXPECT_EQ(sim::JsonNumber(sim::json("0x1F")), 0x1Fu);
    auto rig = sim::Rig::FromJson(sim::json::parse(R"({"cpu": {"vendor": "AuthenticAMD", "ext1": "0x00800F82"}})"));
    uint32_t r[4];
    rig->Cpu().Query(0, r);
    // Leaf 0 returns the vendor's first four letters in EBX, the first letter in the lowest byte.
    EXPECT_EQ(r[1], 0x68747541u);  // "Auth"
    rig->Cpu().Query(0x80000001u, r);
    EXPECT_EQ(r[0], 0x00800F82u);
}

}  // namespace
