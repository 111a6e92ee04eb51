// One table of operations on every SMBus host, each driving its controller
// model in the rig: the result, the data and the transfers that reached the
// device's segment.
#include <algorithm>
#include <functional>
#include <numeric>

#include "SmbusHostRig.h"
#include "SmbusPoll.h"

namespace {

using sim::SmbusOp;
using sim::SmbusStatus;
using testsupport::kDeviceAddress;

struct HostKind {
    const char* name;  // also the name of its segment
    bool quick;        // has a quick command of its own
    bool nativeBlock;  // blocks go onto the wire as blocks, not as words
    bool failedReadZeroes;
    bool reportsErrors;  // false: every finished transfer succeeds, reads bring zeros
};

const HostKind kHosts[] = {
    {"intel", true, true, false, true}, {"amd", true, true, false, true}, {"sio", false, true, false, false},
    {"imc0", true, false, true, true},  {"imc1", true, false, true, true},
};

enum class Condition { Present, Absent, DeviceError, Collision, HostFailed };
const char* Name(Condition c) {
    switch (c) {
        case Condition::Present: return "present";
        case Condition::Absent: return "absent";
        case Condition::DeviceError: return "device-error";
        case Condition::Collision: return "collision";
        case Condition::HostFailed: return "host-failed";
    }
    return "?";
}

enum class Op { QuickWrite, QuickRead, WriteByte, ReadByte, WriteWord, ReadWord, WriteBlock, ReadBlock };
const char* Name(Op op) {
    const char* names[] = {"quick-write", "quick-read", "write-byte", "read-byte",
                           "write-word",  "read-word",  "write-block", "read-block"};
    return names[static_cast<int>(op)];
}

struct Wire {
    SmbusOp op;
    int command;  // -1: any
    std::vector<uint8_t> data;
};

const std::vector<uint8_t> kBlock = {1, 2, 3, 4, 5};

class SmbusHostsTest : public testsupport::SmbusHostTest {
protected:
    std::unique_ptr<vx::Smbus> Make(const HostKind& k) {
        const std::string n = k.name;
        if (n == "intel") return std::make_unique<vx::IntelSbSmbus>(testsupport::kIntelBase);
        if (n == "amd") return std::make_unique<vx::AmdSbSmbus>(testsupport::kAmdBase);
        if (n == "sio") return std::make_unique<vx::NCTSmbus>();
        const auto& f = testsupport::kImcFunction;
        if (n == "imc0") return std::make_unique<vx::IntelImcSmbus>(f.bus, f.device, f.function, 0x180, 0x184, 0x188);
        return std::make_unique<vx::IntelImcSmbus>(f.bus, f.device, f.function, 0x190, 0x194, 0x198);
    }

    sim::HostBehaviour& Behaviour(const HostKind& k) {
        const std::string n = k.name;
        if (n == "intel") return IntelModel().Behaviour();
        if (n == "amd") return AmdModel().Behaviour();
        if (n == "sio") return SioModel().Behaviour();
        return ImcModel().Behaviour();
    }

    // What reaches the wire when the device answers.
    std::vector<Wire> Expected(const HostKind& k, Op op, const sim::RegisterFileDevice& d) {
        auto pair = [&](uint8_t c) { return std::vector<uint8_t>{d.regs[c], d.regs[c + 1]}; };
        switch (op) {
            case Op::QuickWrite:
            case Op::QuickRead:
                if (!k.quick) return {};
                if (!k.nativeBlock) return {{SmbusOp::ReadByte, -1, {}}};  // stands in for the quick command
                return {{SmbusOp::Quick, -1, {}}};
            case Op::WriteByte: return {{SmbusOp::WriteByte, 0x10, {0xA7}}};
            case Op::ReadByte: return {{SmbusOp::ReadByte, 0x11, {d.regs[0x11]}}};
            case Op::WriteWord:
                return {{SmbusOp::WriteWord, 0x20, {0x12, 0x34}}};
            case Op::ReadWord: return {{SmbusOp::ReadWord, 0x22, pair(0x22)}};
            case Op::WriteBlock:
                if (k.nativeBlock) return {{SmbusOp::WriteBlock, 0x30, kBlock}};
                return {{SmbusOp::WriteWord, 0x30, {1, 2}}, {SmbusOp::WriteWord, 0x30, {3, 4}}, {SmbusOp::WriteByte, 0x30, {5}}};
            case Op::ReadBlock:
                if (k.nativeBlock) {
                    std::vector<uint8_t> b(d.regs + 0x40, d.regs + 0x46);
                    return {{SmbusOp::ReadBlock, 0x40, b}};
                }
                return {{SmbusOp::ReadWord, 0x40, pair(0x40)}, {SmbusOp::ReadWord, 0x40, pair(0x40)},
                        {SmbusOp::ReadWord, 0x40, pair(0x40)}};
        }
        return {};
    }

    void Check(const HostKind& k, Op op, Condition c) {
        SCOPED_TRACE(std::string(k.name) + " " + Name(op) + " " + Name(c));
        auto host = Make(k);
        sim::SmbusSegment& seg = rig->Segment(k.name);
        sim::RegisterFileDevice& dev = Device(k.name);
        const sim::RegisterFileDevice before = dev;
        const std::vector<Wire> wire = Expected(k, op, dev);
        seg.TakeLog();

        uint8_t address = kDeviceAddress;
        SmbusStatus faultStatus = SmbusStatus::Ok;
        switch (c) {
            case Condition::Present: break;
            case Condition::Absent:
                address = 0x52;
                faultStatus = SmbusStatus::NoAck;
                break;
            case Condition::DeviceError:
                faultStatus = SmbusStatus::DeviceError;
                seg.InjectFault(kDeviceAddress, faultStatus);
                break;
            case Condition::Collision:
                faultStatus = SmbusStatus::Collision;
                seg.InjectFault(kDeviceAddress, faultStatus);
                break;
            case Condition::HostFailed: Behaviour(k).failNext = 1; break;
        }

        bool ok = false;
        uint8_t byte = 0x77;
        uint16_t word = 0x7777;
        std::vector<uint8_t> block = {0xEE};
        switch (op) {
            case Op::QuickWrite: ok = host->Quick(address, false); break;
            case Op::QuickRead: ok = host->Quick(address, true); break;
            case Op::WriteByte: ok = host->WriteByte(address, 0x10, 0xA7); break;
            case Op::ReadByte: ok = host->ReadByte(address, 0x11, &byte); break;
            case Op::WriteWord: ok = host->WriteWord(address, 0x20, 0x1234); break;
            case Op::ReadWord: ok = host->ReadWord(address, 0x22, &word); break;
            case Op::WriteBlock: ok = host->WriteBlock(address, 0x30, kBlock); break;
            case Op::ReadBlock: ok = host->ReadBlock(address, 0x40, block, 6); break;
        }
        Behaviour(k).failNext = 0;
        seg.InjectFault(kDeviceAddress, SmbusStatus::Ok, 0);  // a fault that nothing used up
        const auto log = seg.TakeLog();

        const bool quick = op == Op::QuickWrite || op == Op::QuickRead;
        const bool answers = c == Condition::Present && !(quick && !k.quick);
        EXPECT_EQ(ok, (answers || !k.reportsErrors) && !(quick && !k.quick));

        // The transfers on the wire: all of them when the device answers,
        // else the first, refused, or none when the host failed first.
        std::vector<Wire> expected = wire;
        if (c == Condition::HostFailed) expected.clear();
        if (c != Condition::Present && expected.size() > 1) expected.resize(1);
        ASSERT_EQ(log.size(), expected.size());
        for (size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(log[i].address, address);
            EXPECT_EQ(log[i].op, expected[i].op) << i;
            if (expected[i].command >= 0) { EXPECT_EQ(log[i].command, expected[i].command) << i; }
            if (c == Condition::Present) {
                EXPECT_EQ(log[i].status, SmbusStatus::Ok) << i;
                if (!quick) { EXPECT_EQ(log[i].data, expected[i].data) << i; }
            } else {
                EXPECT_EQ(log[i].status, faultStatus) << i;
            }
        }

        // The data handed back, and what the device holds.
        const std::vector<uint8_t> wordBytes = Expected(k, Op::ReadWord, before)[0].data;
        const uint16_t wordValue = static_cast<uint16_t>(wordBytes[0] << 8 | wordBytes[1]);
        std::vector<uint8_t> blockBytes;
        for (const Wire& w : Expected(k, Op::ReadBlock, before)) blockBytes.insert(blockBytes.end(), w.data.begin(), w.data.end());
        if (answers) {
            if (op == Op::ReadByte) { EXPECT_EQ(byte, before.regs[0x11]); }
            if (op == Op::ReadWord) { EXPECT_EQ(word, wordValue); }
            if (op == Op::ReadBlock) { EXPECT_EQ(block, blockBytes); }
            if (op == Op::WriteByte) { EXPECT_EQ(dev.regs[0x10], 0xA7); }
            if (op == Op::WriteWord) { EXPECT_EQ(dev.regs[0x20], 0x12); }
            if (op == Op::WriteBlock && k.nativeBlock) {
                EXPECT_EQ(std::vector<uint8_t>(dev.regs + 0x30, dev.regs + 0x35), kBlock);
            }
        } else {
            const bool zeroes = k.failedReadZeroes || !k.reportsErrors;
            if (op == Op::ReadByte) { EXPECT_EQ(byte, zeroes ? 0 : 0x77); }
            if (op == Op::ReadWord) { EXPECT_EQ(word, zeroes ? 0 : 0x7777); }
            if (op == Op::ReadBlock) { EXPECT_TRUE(block.empty()); }
            EXPECT_TRUE(std::equal(dev.regs, dev.regs + 256, before.regs));
        }
    }
};

const Op kOps[] = {Op::QuickWrite, Op::QuickRead, Op::WriteByte, Op::ReadByte,
                  Op::WriteWord,  Op::ReadWord,  Op::WriteBlock, Op::ReadBlock};
const Condition kConditions[] = {Condition::Present, Condition::Absent, Condition::DeviceError, Condition::Collision,
                                 Condition::HostFailed};

TEST_F(SmbusHostsTest, EveryOperationOnEveryHost) {
    for (const HostKind& k : kHosts)
        for (Op op : kOps)
            for (Condition c : kConditions) Check(k, op, c);
}

// The same with every controller busy for the wire time of its transfers
// at 100 kHz: each host waits it out on the clock.
TEST_F(SmbusHostsTest, EveryOperationOnEveryHostTakesItsWireTime) {
    for (const HostKind& k : kHosts) Behaviour(k).wireKHz = 100;
    const uint64_t start = clock.TickUs();
    for (const HostKind& k : kHosts)
        for (Op op : kOps)
            for (Condition c : kConditions) Check(k, op, c);
    EXPECT_GT(clock.TickUs() - start, 0u);
}

// At the bus's own 100 kHz the hosts' sleeps match the controller: a
// 15-byte block write sleeps for its wire time and never pauses for a
// further poll, and it sleeps as seldom as the controller lets it: once on
// the AMD host, which takes the block into its buffer; once per FIFO load
// of four bytes on the Super-I/O's master, which sends what its FIFO holds
// back to back; once per byte on the Intel host, which hands the block
// over byte by byte.
TEST_F(SmbusHostsTest, ABlockWriteSleepsForItsWireTimeAndNoMore) {
    const std::vector<uint8_t> block(15, 0x5A);
    struct Case {
        const char* host;
        size_t sleeps;
    } cases[] = {{"amd", 1}, {"sio", 4}, {"intel", 15}};
    for (const Case& c : cases) {
        const HostKind& k = *std::find_if(std::begin(kHosts), std::end(kHosts),
                                          [&](const HostKind& h) { return std::string(h.name) == c.host; });
        SCOPED_TRACE(k.name);
        auto host = Make(k);
        Behaviour(k).wireKHz = 100;
        rig->Segment(k.name).TakeLog();
        clock.ClearSleeps();
        const uint64_t start = clock.TickUs();
        EXPECT_TRUE(host->WriteBlock(kDeviceAddress, 0x20, block));
        const std::vector<uint32_t> pauses = clock.SleepsUs();
        EXPECT_EQ(std::count(pauses.begin(), pauses.end(), vx::PollPace::kPauseUs), 0);
        EXPECT_EQ(pauses.size(), c.sleeps);
        EXPECT_EQ(clock.TickUs() - start, vx::WireMicroseconds(3 + 15, 100));
        const auto wire = rig->Segment(k.name).TakeLog();
        ASSERT_EQ(wire.size(), 1u);
        EXPECT_EQ(wire[0].data, block);
        EXPECT_EQ(Device(k.name).regs[0x20 + 14], 0x5A);
        Behaviour(k).wireKHz = 0;
    }
}

// A base of 0 (BAR disabled, or no driver) would send the transfers to the
// DMA controller's ports 0x00..0x0D.
TEST_F(SmbusHostsTest, BaseZeroTouchesNoPort) {
    SuperIoChip().Register(0x0B, 0x62) = 0;
    SuperIoChip().Register(0x0B, 0x63) = 0;
    std::vector<std::unique_ptr<vx::Smbus>> hosts;
    hosts.push_back(std::make_unique<vx::IntelSbSmbus>(0));
    hosts.push_back(std::make_unique<vx::AmdSbSmbus>(0));
    hosts.push_back(std::make_unique<vx::NCTSmbus>());
    rig->Ports().SetLogging(true);
    for (auto& h : hosts) {
        uint8_t b = 0;
        uint16_t w = 0;
        std::vector<uint8_t> data;
        EXPECT_FALSE(h->Quick(kDeviceAddress, false));
        EXPECT_FALSE(h->WriteByte(kDeviceAddress, 1, 2));
        EXPECT_FALSE(h->ReadByte(kDeviceAddress, 1, &b));
        EXPECT_FALSE(h->WriteWord(kDeviceAddress, 1, 2));
        EXPECT_FALSE(h->ReadWord(kDeviceAddress, 1, &w));
        EXPECT_FALSE(h->WriteBlock(kDeviceAddress, 1, {1, 2}));
        EXPECT_FALSE(h->ReadBlock(kDeviceAddress, 1, data, 2));
    }
    EXPECT_TRUE(rig->Ports().TakeLog().empty());
}

// A controller that never finishes: every wait is bounded, and the Intel
// host still gives the semaphore back.
TEST_F(SmbusHostsTest, HungControllerFailsWithinThePollLimits) {
    for (const HostKind& k : kHosts) {
        SCOPED_TRACE(k.name);
        auto host = Make(k);
        Behaviour(k).stuckBusy = true;
        std::vector<uint8_t> data;
        EXPECT_FALSE(host->WriteByte(kDeviceAddress, 1, 2));
        EXPECT_FALSE(host->ReadBlock(kDeviceAddress, 0x40, data, 4));
        Behaviour(k).stuckBusy = false;
    }
    EXPECT_EQ(IntelModel().SemaphoreOwner(), sim::IntelSmbusHost::Owner::None);
}

// A controller that stays busy, for the wire time of a transfer or for
// ever: the host polls once, sleeps for the transfer's time on the wire at
// its bus clock, polls a few times at once, then pauses on the clock before
// each further poll, and gives up when a time has passed, not a number of
// polls. The fake clock moves only with the pauses.
TEST_F(SmbusHostsTest, BusyControllersArePolledWithPausesUntilATimeBound) {
    struct Bounds {
        const char* host;
        uint32_t firstUs;  // the bound of the wait for the result
        uint32_t hungUs;   // what all waits of a byte write on a hung controller take
        uint16_t statusPort;  // 0: the memory controller's registers
    };
    const Bounds bounds[] = {{"intel", 64000, 80000, testsupport::kIntelBase},
                             {"amd", 64000, 80000, testsupport::kAmdBase},
                             {"sio", 32000, 32000, testsupport::kSioBase + 0x0E},
                             {"imc0", 2000, 2000, 0}};
    constexpr uint32_t kPause = vx::PollPace::kPauseUs;
    constexpr uint32_t kWriteByteWireBits = 3 * 9;  // address, command, data
    constexpr uint32_t kWireUs = kWriteByteWireBits * 10;  // at 100 kHz
    for (const Bounds& b : bounds) {
        const HostKind& k = *std::find_if(std::begin(kHosts), std::end(kHosts),
                                          [&](const HostKind& h) { return std::string(h.name) == b.host; });
        auto host = Make(k);
        struct Case {
            const char* what;
            uint32_t wireUs;  // 0: a hung controller
            bool ok;
        } cases[] = {
            {"100 kHz", kWireUs, true},
            {"half the bound", b.firstUs / 2, true},
            {"hung", 0, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(b.host) + ", " + c.what);
            Behaviour(k).wireKHz = c.wireUs ? 1000.0 * kWriteByteWireBits / c.wireUs : 0;
            Behaviour(k).stuckBusy = c.wireUs == 0;
            clock.ClearSleeps();
            rig->Ports().ResetCounts();
            const uint64_t accesses = ImcModel().RegisterAccesses();
            const uint64_t start = clock.TickUs();

            EXPECT_EQ(host->WriteByte(kDeviceAddress, 0x10, 0x5A), c.ok);

            const uint64_t took = clock.TickUs() - start;
            const std::vector<uint32_t> pauses = clock.SleepsUs();
            if (c.ok) {
                // The model answers one status read after the bits are
                // through: a pause more at most.
                EXPECT_GE(took, c.wireUs);
                EXPECT_LT(took, c.wireUs + 2 * kPause);
            } else {
                EXPECT_GE(took, b.hungUs);
                EXPECT_LE(took, b.hungUs + 2 * kPause);
            }
            // The wait for the result sleeps once for the write's time on the
            // wire at the host's 100 kHz; every other pause is the short one.
            // At the bus's own 100 kHz that one sleep is all.
            EXPECT_EQ(std::count(pauses.begin(), pauses.end(), kWireUs), 1);
            EXPECT_EQ(std::count(pauses.begin(), pauses.end(), kPause), static_cast<long>(pauses.size()) - 1);
            if (c.wireUs == kWireUs) EXPECT_EQ(pauses, std::vector<uint32_t>{kWireUs});
            EXPECT_EQ(took, std::accumulate(pauses.begin(), pauses.end(), uint64_t{0}))
                << "time moves only with the pauses";
            // Each poll but a few of each wait comes after a pause.
            const uint64_t polls = b.statusPort ? rig->Ports().AccessCount(b.statusPort)
                                                : ImcModel().RegisterAccesses() - accesses;
            EXPECT_LE(polls, pauses.size() + 40);
        }
        Behaviour(k).stuckBusy = false;
        Behaviour(k).wireKHz = 0;
    }
}

// A thread held up between a poll and its look at the clock (descheduled on
// a loaded machine) while the controller finishes polls again and finds it
// done: the time it was held up does not count against the bound. A
// controller that never finishes still fails the wait once the pauses add
// up to the bound.
TEST_F(SmbusHostsTest, AWaitHeldUpPastItsBoundPollsAgain) {
    constexpr uint32_t kBoundUs = 32000;
    constexpr uint32_t kHeldMs = 50;
    struct Case {
        const char* what;
        int heldAfterPoll;  // the poll after which the thread is held up
        int doneAtPoll;     // the first poll that finds the controller done (0: never)
    } cases[] = {
        {"held up after the first poll", 1, 2},
        {"held up after a spin poll", 4, 5},
        {"held up after a paused poll", 12, 13},
        {"hung", 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int polls = 0;
        clock.ClearSleeps();
        const bool ok = vx::PollUntil(kBoundUs, 0, [&] {
            ++polls;
            if (polls == c.heldAfterPoll) clock.Advance(kHeldMs);
            return polls == c.doneAtPoll;
        });
        const std::vector<uint32_t> pauses = clock.SleepsUs();
        const uint64_t paused = std::accumulate(pauses.begin(), pauses.end(), uint64_t{0});
        if (c.doneAtPoll) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(polls, c.doneAtPoll);
            // The pace goes on as if the thread had not been held up: a
            // pause before each poll after the spin.
            EXPECT_EQ(pauses.size(), static_cast<size_t>(std::max(0, c.doneAtPoll - 1 - vx::PollPace::kSpinPolls)));
        } else {
            EXPECT_FALSE(ok);
            EXPECT_GE(paused + vx::PollPace::kPollUs, kBoundUs);
            EXPECT_LE(paused, kBoundUs + vx::PollPace::kPauseUs);
        }
    }
}

TEST_F(SmbusHostsTest, CapabilitiesAndSpdAddresses) {
    struct Case {
        const char* host;
        uint32_t caps;
    } cases[] = {{"intel", 0x1D}, {"amd", 0x1D}, {"sio", 0x1C}, {"imc0", 0x0D}};
    for (const Case& c : cases)
        for (const HostKind& k : kHosts)
            if (std::string(k.name) == c.host) { EXPECT_EQ(Make(k)->GetCapabilities(), c.caps) << c.host; }

    vx::IntelSbSmbus intel(testsupport::kIntelBase);
    vx::AmdSbSmbus amd(testsupport::kAmdBase);
    for (vx::DramSmbus* h : std::initializer_list<vx::DramSmbus*>{&intel, &amd}) {
        EXPECT_EQ(h->GetSpdPageAddress(0), 0x6C);
        EXPECT_EQ(h->GetSpdPageAddress(1), 0x6E);
        EXPECT_EQ(h->GetSpdPageAddress(2), 0x6E);
        EXPECT_EQ(h->GetSpdAddress(3), 0xA6);
    }
}

}  // namespace
