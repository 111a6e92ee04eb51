// The AMD chipset host and the controller's 32-byte block buffer, whose
// index only a read of the control register resets.
#include "SmbusHostRig.h"

namespace {

using testsupport::kAmdBase;
using testsupport::kDeviceAddress;

class AmdSbSmbusTest : public testsupport::SmbusHostTest {};

TEST_F(AmdSbSmbusTest, BlockIndexIsResetBeforeTheBufferIsUsed) {
    vx::AmdSbSmbus host(kAmdBase);
    auto& dev = Device("amd");
    std::vector<uint8_t> data;
    ASSERT_TRUE(host.ReadBlock(kDeviceAddress, 0x40, data, 6));
    EXPECT_EQ(AmdModel().BlockIndex(), 6u);  // left behind the bytes read

    // A block write after the read sends its own bytes, not the read's.
    ASSERT_TRUE(host.WriteBlock(kDeviceAddress, 0x30, {9, 8, 7}));
    EXPECT_EQ(std::vector<uint8_t>(dev.regs + 0x30, dev.regs + 0x33), (std::vector<uint8_t>{9, 8, 7}));
    const auto log = rig->Segment("amd").TakeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().data, (std::vector<uint8_t>{9, 8, 7}));

    // And a read after the write hands back the device's bytes from the first.
    ASSERT_TRUE(host.ReadBlock(kDeviceAddress, 0x30, data, 3));
    EXPECT_EQ(data, (std::vector<uint8_t>{9, 8, 7}));
}

TEST_F(AmdSbSmbusTest, BlockReadReturnsTheCountAskedFor) {
    vx::AmdSbSmbus host(kAmdBase);
    auto shortDevice = std::make_shared<sim::RegisterFileDevice>(3);
    for (int i = 0; i < 3; ++i) shortDevice->regs[0x60 + i] = static_cast<uint8_t>(0xC0 + i);
    rig->Segment("amd").Attach(0x54, shortDevice);
    std::vector<uint8_t> data;
    ASSERT_TRUE(host.ReadBlock(0x54, 0x60, data, 5));
    ASSERT_EQ(data.size(), 5u);
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 3), (std::vector<uint8_t>{0xC0, 0xC1, 0xC2}));
    // More than the buffer holds would wrap around it.
    EXPECT_FALSE(host.ReadBlock(0x54, 0x60, data, 33));
    EXPECT_FALSE(host.WriteBlock(0x54, 0x60, std::vector<uint8_t>(33, 1)));
}

}  // namespace
