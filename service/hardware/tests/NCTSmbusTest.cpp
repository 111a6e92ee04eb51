// The Super-I/O host: its base from the Super-I/O, the FIFO rules of its
// transfers, and the machine-wide lock shared with other processes.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "ChildProcess.h"
#include "SmbusHostRig.h"

namespace {

using testsupport::ChildProcess;
using testsupport::kDeviceAddress;
using testsupport::kSioBase;
using testsupport::Pipe;

class NCTSmbusTest : public testsupport::SmbusHostTest {
protected:
    // Writes to one register of the master, in order.
    std::vector<uint32_t> WritesTo(const std::vector<sim::PortAccess>& log, uint16_t offset) {
        std::vector<uint32_t> v;
        for (const auto& a : log)
            if (a.write && a.port == kSioBase + offset) v.push_back(a.value);
        return v;
    }
    // Index of the first write of `value` to the register, or -1.
    int FirstWrite(const std::vector<sim::PortAccess>& log, uint16_t offset, uint32_t value) {
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i].write && log[i].port == kSioBase + offset && log[i].value == value) return static_cast<int>(i);
        return -1;
    }
};

TEST_F(NCTSmbusTest, BaseComesFromTheSuperIoWhichIsLeftInNormalMode) {
    vx::NCTSmbus host;
    EXPECT_EQ(host.Base(), kSioBase);
    EXPECT_FALSE(SuperIoChip().InConfigMode());
}

// Only root's processes may open the lock: any other user could stall the
// service's access to the board by holding it.
TEST_F(NCTSmbusTest, LockIsOpenOnlyToItsOwner) {
    vx::NCTSmbus host;
    struct stat st {};
    ASSERT_EQ(::stat(objects.ObjectFile(vx::NCTSmbus::kLockName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(NCTSmbusTest, LockHeldByAnotherProcess) {
    vx::NCTSmbus host;
    Pipe taken, release;
    ChildProcess holder([&] {
        plat::NamedLockEvent lock;
        if (!lock.CreateOrOpen(vx::NCTSmbus::kLockName)) return 1;
        if (lock.Take(0) != plat::WaitResult::Signalled) return 2;
        taken.Send();
        release.Receive();
        return lock.Release() ? 0 : 3;
    });
    ASSERT_TRUE(taken.Receive());

    // The wait runs out: the transfer is refused without touching the
    // master, and the holder keeps its lock. The transfers after it are
    // refused at once, from this host or another.
    rig->Ports().SetLogging(true);
    EXPECT_FALSE(host.WriteByte(kDeviceAddress, 0x10, 0x42));
    const auto refused = std::chrono::steady_clock::now();
    vx::NCTSmbus second;
    for (int i = 0; i < 20; ++i) EXPECT_FALSE((i % 2 ? host : second).WriteByte(kDeviceAddress, 0x10, 0x42));
    EXPECT_LT(std::chrono::steady_clock::now() - refused, std::chrono::milliseconds(vx::NCTSmbus::kLockWaitMs));
    EXPECT_TRUE(rig->Ports().TakeLog().empty());
    EXPECT_EQ(Device("sio").regs[0x10], 0x10 ^ 0x5C);
    plat::NamedLockEvent other;
    ASSERT_TRUE(other.Open(vx::NCTSmbus::kLockName));
    EXPECT_EQ(other.Take(0), plat::WaitResult::TimedOut);

    release.Send();
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_TRUE(host.WriteByte(kDeviceAddress, 0x10, 0x42));
    EXPECT_EQ(Device("sio").regs[0x10], 0x42);
    // Each transfer gives the lock back.
    EXPECT_EQ(other.Take(0), plat::WaitResult::Signalled);
    other.Release();
}

// The lock was busy while the host was made, so its base could not be
// read: the host does not keep 0 for good but reads the base with its next
// transfer, and only once.
TEST_F(NCTSmbusTest, BaseThatCouldNotBeReadIsReadByTheNextTransfer) {
    Pipe taken, release;
    ChildProcess holder([&] {
        plat::NamedLockEvent lock;
        if (!lock.CreateOrOpen(vx::NCTSmbus::kLockName) || lock.Take(0) != plat::WaitResult::Signalled) return 1;
        taken.Send();
        release.Receive();
        return lock.Release() ? 0 : 3;
    });
    ASSERT_TRUE(taken.Receive());
    vx::NCTSmbus host;
    EXPECT_EQ(host.Base(), 0);
    release.Send();
    ASSERT_EQ(holder.Wait(), 0);

    EXPECT_TRUE(host.WriteByte(kDeviceAddress, 0x10, 0x42));
    EXPECT_EQ(host.Base(), kSioBase);
    EXPECT_EQ(Device("sio").regs[0x10], 0x42);
    EXPECT_FALSE(SuperIoChip().InConfigMode());
    rig->Ports().SetLogging(true);
    uint8_t v = 0;
    EXPECT_TRUE(host.ReadByte(kDeviceAddress, 0x10, &v));
    EXPECT_EQ(v, 0x42);
    for (const auto& a : rig->Ports().TakeLog()) EXPECT_TRUE(a.port != 0x2E && a.port != 0x2F) << a.port;
}

TEST_F(NCTSmbusTest, HolderThatDiedIsRecovered) {
    vx::NCTSmbus host;
    Pipe taken;
    ChildProcess holder([&] {
        plat::NamedLockEvent lock;
        if (!lock.CreateOrOpen(vx::NCTSmbus::kLockName) || lock.Take(0) != plat::WaitResult::Signalled) return 1;
        taken.Send();
        for (;;) ::pause();
    });
    ASSERT_TRUE(taken.Receive());
    holder.Kill(SIGKILL);
    holder.Wait();
    EXPECT_TRUE(host.WriteByte(kDeviceAddress, 0x10, 0x42));
    EXPECT_EQ(Device("sio").regs[0x10], 0x42);
}

// The master's registers are data, block count, protocol, command, control,
// address and status; nothing else of its block is touched. A transfer to
// an address where nothing answers reports no error: reads bring zeros.
TEST_F(NCTSmbusTest, TransfersUseOnlyTheMastersRegisters) {
    vx::NCTSmbus host;
    const std::vector<uint16_t> registers = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x0E};
    for (uint8_t address : {kDeviceAddress, uint8_t(0x52)}) {
        SCOPED_TRACE(int(address));
        const bool present = address == kDeviceAddress;
        rig->Ports().SetLogging(true);
        uint8_t b = 0x77;
        uint16_t w = 0x7777;
        std::vector<uint8_t> block = {0xEE};
        EXPECT_TRUE(host.WriteByte(address, 0x10, 0x42));
        EXPECT_TRUE(host.ReadByte(address, 0x11, &b));
        EXPECT_TRUE(host.WriteWord(address, 0x20, 0x1234));
        EXPECT_TRUE(host.ReadWord(address, 0x20, &w));
        EXPECT_TRUE(host.WriteBlock(address, 0x30, {1, 2, 3, 4, 5}));
        EXPECT_TRUE(host.ReadBlock(address, 0x40, block, 6));
        const auto log = rig->Ports().TakeLog();
        rig->Ports().SetLogging(false);
        for (const auto& a : log) {
            if (a.port < kSioBase || a.port >= kSioBase + 0x10) continue;
            const bool listed = std::find(registers.begin(), registers.end(), a.port - kSioBase) != registers.end();
            EXPECT_TRUE(listed) << "offset " << a.port - kSioBase;
        }
        EXPECT_EQ(b, present ? (0x11 ^ 0x5C) : 0);
        EXPECT_EQ(w, present ? 0x1234 : 0);
        EXPECT_EQ(block.size(), present ? 6u : 0u);
    }
}

TEST_F(NCTSmbusTest, QuickTouchesNothing) {
    vx::NCTSmbus host;
    rig->Ports().SetLogging(true);
    EXPECT_FALSE(host.Quick(kDeviceAddress, false));
    EXPECT_FALSE(host.Quick(kDeviceAddress, true));
    EXPECT_TRUE(rig->Ports().TakeLog().empty());
}

TEST_F(NCTSmbusTest, AddressRegisterKeepsTheWriteAddressForReads) {
    vx::NCTSmbus host;
    auto chip = std::make_shared<sim::RegisterFileDevice>();
    chip->regs[0xC1] = 5;
    rig->Segment("sio").Attach(0x9C, chip);
    rig->Ports().SetLogging(true);
    uint8_t v = 0;
    ASSERT_TRUE(host.ReadByte(0x9C, 0xC1, &v));
    EXPECT_EQ(v, 5);
    const auto log = rig->Ports().TakeLog();
    EXPECT_EQ(WritesTo(log, 0x05), (std::vector<uint32_t>{0x9C}));
    EXPECT_EQ(WritesTo(log, 0x02), (std::vector<uint32_t>{0x00}));
}

// The start command goes out once the FIFO holds the whole of a short block
// or its first four bytes, and never for an empty block.
TEST_F(NCTSmbusTest, BlockWriteStartsOnceTheFifoIsLoaded) {
    vx::NCTSmbus host;
    struct Case {
        size_t length;
        int dataWritesBeforeStart;  // -1: no start
    } cases[] = {{3, 3}, {4, 4}, {7, 4}, {32, 4}, {0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> block(c.length);
        for (size_t i = 0; i < c.length; ++i) block[i] = static_cast<uint8_t>(0x80 + i);
        rig->Segment("sio").TakeLog();
        rig->Ports().SetLogging(true);
        EXPECT_TRUE(host.WriteBlock(kDeviceAddress, 0x30, block));
        const auto log = rig->Ports().TakeLog();
        rig->Ports().SetLogging(false);
        EXPECT_EQ(WritesTo(log, 0x01), (std::vector<uint32_t>{static_cast<uint32_t>(c.length)}));
        const int start = FirstWrite(log, 0x04, 0x80);
        if (c.dataWritesBeforeStart < 0) {
            EXPECT_EQ(start, -1);
            EXPECT_TRUE(rig->Segment("sio").Log().empty());
            continue;
        }
        ASSERT_GE(start, 0);
        int before = 0;
        for (int i = 0; i < start; ++i)
            if (log[i].write && log[i].port == kSioBase) ++before;
        EXPECT_EQ(before, c.dataWritesBeforeStart);
        const auto wire = rig->Segment("sio").TakeLog();
        ASSERT_EQ(wire.size(), 1u);
        EXPECT_EQ(wire[0].data, block);
        EXPECT_LE(SioModel().FifoHighWater(), sim::SuperIoSmbusMaster::kFifoDepth);
    }
}

// The master's ports, through which the thread is held up once, right
// after the first status read that follows a start: as a thread
// descheduled on a loaded machine while the master finishes.
class HeldUpAfterStart final : public sim::PortDevice {
public:
    HeldUpAfterStart(sim::PortDevice& master, plat::FakeClock& clock, uint32_t ms)
        : m_master(master), m_clock(clock), m_ms(ms) {}
    uint32_t In(uint16_t port, int size) override {
        const uint32_t v = m_master.In(port, size);
        if (m_armed && port == kSioBase + 0x0E) {
            m_armed = false;
            m_clock.Advance(m_ms);
        }
        return v;
    }
    void Out(uint16_t port, int size, uint32_t value) override {
        if (port == kSioBase + 0x04 && (value & 0x80)) m_armed = true;
        m_master.Out(port, size, value);
    }

private:
    sim::PortDevice& m_master;
    plat::FakeClock& m_clock;
    const uint32_t m_ms;
    bool m_armed = false;
};

// A transfer that the master finished while the thread was held up past
// the wait's bound reaches the device and succeeds: the lost write of a
// loaded machine.
TEST_F(NCTSmbusTest, TransferHeldUpPastTheWaitStillSucceeds) {
    vx::NCTSmbus host;
    constexpr uint32_t kHeldMs = 50;  // past the 32 ms bound
    std::vector<uint8_t> colours(15);
    for (size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<uint8_t>(0xA0 + i);
    struct Case {
        const char* what;
        std::function<bool()> transfer;
        std::function<bool()> arrived;
    } cases[] = {
        {"write byte", [&] { return host.WriteByte(kDeviceAddress, 0x10, 0x42); },
         [&] { return Device("sio").regs[0x10] == 0x42; }},
        {"write word", [&] { return host.WriteWord(kDeviceAddress, 0x20, 0x1234); },
         [&] { return Device("sio").regs[0x20] == 0x12 && Device("sio").regs[0x21] == 0x34; }},
        {"write block", [&] { return host.WriteBlock(kDeviceAddress, 0x30, colours); },
         [&] { return std::equal(colours.begin(), colours.end(), Device("sio").regs + 0x30); }},
        {"read byte", [&] { uint8_t v = 0; return host.ReadByte(kDeviceAddress, 0x11, &v) && v == (0x11 ^ 0x5C); },
         [] { return true; }},
    };
    sim::PortDevice& master = SioModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldUpAfterStart held(master, clock, kHeldMs);
        rig->Ports().Release(&master);
        rig->Ports().Claim(kSioBase, 0x10, &held);
        const uint64_t start = clock.TickUs();
        EXPECT_TRUE(c.transfer());
        EXPECT_TRUE(c.arrived());
        EXPECT_GE(clock.TickUs() - start, kHeldMs * 1000u) << "the thread was held up";
        rig->Ports().Release(&held);
        rig->Ports().Claim(kSioBase, 0x10, &master);
    }
}

TEST_F(NCTSmbusTest, BlockReadTakesTheDevicesCount) {
    vx::NCTSmbus host;
    for (size_t length : {5u, 2u, 0u, 32u}) {
        SCOPED_TRACE(length);
        auto dev = std::make_shared<sim::RegisterFileDevice>(length);
        for (size_t i = 0; i < length; ++i) dev->regs[i] = static_cast<uint8_t>(0xD0 + i);
        rig->Segment("sio").Attach(0x54, dev);
        std::vector<uint8_t> data = {0xEE};
        EXPECT_TRUE(host.ReadBlock(0x54, 0x00, data, 3));
        EXPECT_EQ(data, std::vector<uint8_t>(dev->regs, dev->regs + length));
        rig->Segment("sio").Detach(dev.get());
    }
}

}  // namespace
