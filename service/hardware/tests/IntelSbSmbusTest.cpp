// The Intel chipset host and the in-use semaphore it shares with other
// agents (firmware, other drivers), played by the controller model.
#include "SmbusHostRig.h"

namespace {

using Owner = sim::IntelSmbusHost::Owner;
using testsupport::kDeviceAddress;
using testsupport::kIntelBase;

class IntelSbSmbusTest : public testsupport::SmbusHostTest {
protected:
    // One transfer of every protocol the host drives.
    std::vector<std::pair<const char*, std::function<bool(vx::IntelSbSmbus&)>>> Transfers() {
        return {
            {"quick", [](vx::IntelSbSmbus& h) { return h.Quick(kDeviceAddress, false); }},
            {"write-byte", [](vx::IntelSbSmbus& h) { return h.WriteByte(kDeviceAddress, 0x10, 1); }},
            {"read-word", [](vx::IntelSbSmbus& h) { uint16_t w; return h.ReadWord(kDeviceAddress, 0x10, &w); }},
            {"write-block", [](vx::IntelSbSmbus& h) { return h.WriteBlock(kDeviceAddress, 0x10, {1, 2, 3}); }},
            {"read-block",
             [](vx::IntelSbSmbus& h) {
                 std::vector<uint8_t> d;
                 return h.ReadBlock(kDeviceAddress, 0x10, d, 6);
             }},
        };
    }
};

TEST_F(IntelSbSmbusTest, SemaphoreHeldByAnotherAgentIsWaitedFor) {
    vx::IntelSbSmbus host(kIntelBase);
    ASSERT_TRUE(IntelModel().AgentAcquire());
    IntelModel().AgentReleaseAfterReads(3);
    EXPECT_TRUE(host.WriteByte(kDeviceAddress, 0x10, 0x42));
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{1500, 2, 2}));
    EXPECT_EQ(IntelModel().UnguardedStarts(), 0u);
    EXPECT_EQ(IntelModel().SemaphoreOwner(), Owner::None);
    EXPECT_EQ(Device("intel").regs[0x10], 0x42);
}

// An agent that wants the controller takes the semaphore the moment it is
// free. The host must hold it from its first status read to its final
// release, on every protocol.
TEST_F(IntelSbSmbusTest, TransactionKeepsTheSemaphoreUntilItEnds) {
    vx::IntelSbSmbus host(kIntelBase);
    for (auto& [name, transfer] : Transfers()) {
        SCOPED_TRACE(name);
        auto& model = IntelModel();
        model.AgentRelease();
        ASSERT_TRUE(model.AgentAcquire());
        model.AgentReleaseAfterReads(0);  // lets go at the host's first look
        model.SetAgentWaiting(true);
        const uint64_t unguarded = model.UnguardedStarts();
        const uint64_t broken = model.AgentHoldsBroken();
        EXPECT_TRUE(transfer(host));
        EXPECT_EQ(model.UnguardedStarts(), unguarded);
        EXPECT_EQ(model.AgentHoldsBroken(), broken);
        // The agent got the controller once the host let go.
        EXPECT_EQ(model.SemaphoreOwner(), Owner::Agent);
    }
    EXPECT_TRUE(clock.Sleeps().empty());
}

TEST_F(IntelSbSmbusTest, SemaphoreNeverGrantedFailsWithoutTouchingTheController) {
    vx::IntelSbSmbus host(kIntelBase);
    ASSERT_TRUE(IntelModel().AgentAcquire());
    rig->Ports().SetLogging(true);
    rig->Segment("intel").TakeLog();

    EXPECT_FALSE(host.WriteByte(kDeviceAddress, 0x10, 0x42));

    const auto sleeps = clock.Sleeps();
    ASSERT_EQ(sleeps.size(), 1001u);
    EXPECT_EQ(sleeps.front(), 1500u);
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 2u), 1000);
    for (const auto& a : rig->Ports().TakeLog()) {
        EXPECT_FALSE(a.write) << std::hex << a.port;
        EXPECT_EQ(a.port, kIntelBase);  // status reads only
    }
    EXPECT_TRUE(rig->Segment("intel").Log().empty());
    EXPECT_EQ(IntelModel().SemaphoreOwner(), Owner::Agent);
    EXPECT_EQ(IntelModel().AgentHoldsBroken(), 0u);
    EXPECT_EQ(IntelModel().UnguardedStarts(), 0u);
}

// A block whose next byte never comes: the byte-done waits give up, and the
// host still clears up and releases the semaphore.
TEST_F(IntelSbSmbusTest, ByteDoneWaitsAreBounded) {
    vx::IntelSbSmbus host(kIntelBase);
    const std::vector<uint8_t> block = {1, 2, 3, 4, 5};
    for (bool read : {true, false}) {
        SCOPED_TRACE(read ? "read" : "write");
        IntelModel().Behaviour().blockStallAfter = 2;
        rig->Ports().ResetCounts();
        std::vector<uint8_t> data;
        EXPECT_FALSE(read ? host.ReadBlock(kDeviceAddress, 0x40, data, 6) : host.WriteBlock(kDeviceAddress, 0x30, block));
        EXPECT_LT(rig->Ports().AccessCount(kIntelBase), 32768u + 16383u + 64u);
        EXPECT_EQ(IntelModel().SemaphoreOwner(), Owner::None);
        // The stalled controller is left busy: kill its transaction.
        IntelModel().Behaviour().blockStallAfter = -1;
        rig->Ports().Out(kIntelBase + 0x02, 1, 0x02);
        rig->Ports().Out(kIntelBase, 1, 0xFF);
    }
}

TEST_F(IntelSbSmbusTest, BlockTransfersTurnTheBufferModeOff) {
    vx::IntelSbSmbus host(kIntelBase);
    rig->Ports().Out(kIntelBase + 0x0D, 1, 0x03);
    std::vector<uint8_t> data;
    EXPECT_TRUE(host.ReadBlock(kDeviceAddress, 0x40, data, 6));
    EXPECT_EQ(data.size(), 6u);
    EXPECT_EQ(IntelModel().Peek(0x0D), 0x00);
}

TEST_F(IntelSbSmbusTest, EmptyAndOversizedBlocksAreRefused) {
    vx::IntelSbSmbus host(kIntelBase);
    rig->Ports().SetLogging(true);
    EXPECT_FALSE(host.WriteBlock(kDeviceAddress, 0x30, {}));
    EXPECT_FALSE(host.WriteBlock(kDeviceAddress, 0x30, std::vector<uint8_t>(33, 1)));
    EXPECT_TRUE(rig->Ports().TakeLog().empty());
    EXPECT_TRUE(host.WriteBlock(kDeviceAddress, 0x30, std::vector<uint8_t>(32, 7)));
}

}  // namespace
