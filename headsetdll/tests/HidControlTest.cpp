// The bridge transfers themselves, on the rig's headset bridge.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Eventually.h"
#include "HeadsetRig.h"
#include "ScopedObjectNamespace.h"

namespace {

using headsettest::HeadsetRig;

TEST_F(HeadsetRig, ABadBufferOrCountWritesNoReport) {
    ASSERT_TRUE(hid.OpenDevice(0x0D8C, 0x01AC));
    EXPECT_FALSE(hid.I2cTransfer(3, true, 4, nullptr));
    uint8_t bytes[1] = {};
    EXPECT_FALSE(hid.I2cTransfer(0, true, 4, bytes));
    EXPECT_TRUE(Device().Writes().empty());
    EXPECT_TRUE(hid.CloseDevice());
    EXPECT_FALSE(hid.I2cTransfer(1, true, 4, bytes));  // closed
}

TEST_F(HeadsetRig, AClosedControlClosesAgainAndStartsNoReader) {
    headset::HidControl never;
    EXPECT_TRUE(never.CloseDevice());
    EXPECT_FALSE(never.StartReadThread());
    EXPECT_FALSE(never.IsOpen());
}

class HidControlThreads : public HeadsetRig {};

// A report that the bridge never takes ends at its time-out and fails the
// transfer, even after passes that went through; what follows reaches the
// bridge whole.
TEST_F(HidControlThreads, AWriteThatTimesOutFailsTheTransfer) {
    ASSERT_TRUE(hid.OpenDevice(0x0D8C, 0x01AC));
    ASSERT_TRUE(hid.StartReadThread());
    // The reports of a write transfer: 0x94 and 0x95, then per pass 0x94,
    // the two halves of the command and the status request.
    uint8_t bytes[2] = {0x11, 0x22};
    ASSERT_TRUE(hid.I2cTransfer(2, true, 4, bytes));
    EXPECT_EQ(Device().Writes().size(), 2u + 2 * 4);

    // The second pass's 0x94 is the 7th report.
    bytes[0] = 0x55;
    bytes[1] = 0x66;
    Bridge().StallReports(1, 6);
    bool result = true;
    std::thread stalled([&] { result = hid.I2cTransfer(2, true, 4, bytes); });
    ASSERT_TRUE(clock.AwaitWaiters(2));  // the reader and the stalled write
    clock.Advance(499);
    EXPECT_TRUE(clock.AwaitWaiters(2)) << "the write ended before its time-out";
    clock.Advance(1);
    stalled.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(Bridge().Chip(4), 0x55);  // the first pass went through
    EXPECT_EQ(Bridge().Chip(5), 0x22);

    Device().ClearWrites();
    ASSERT_TRUE(hid.I2cTransfer(2, true, 4, bytes));
    EXPECT_EQ(Bridge().Chip(5), 0x66);
    const auto writes = Device().Writes();
    ASSERT_EQ(writes.size(), 10u);
    EXPECT_EQ(writes[3].report[7], 0x55);
    EXPECT_EQ(writes[7].report[7], 0x66);
}

// An input report longer than the reader's buffer is cut to the buffer.
TEST_F(HidControlThreads, TheReaderReadsNoMoreThanItsBuffer) {
    Build(sim::json::array({headsettest::HeadsetDevice("headset", "0x0D8C", "0x01AC", 1100)}));
    ASSERT_TRUE(library->GetLEDDevice(0));
    std::vector<uint8_t> huge(1100, 0);
    huge[0] = 0x01;
    Device().SendInput(0, huge);
    Bridge().SetChip(5, 0x77);
    uint8_t value[1] = {};
    ASSERT_TRUE(hid.I2cTransfer(1, false, 5, value));
    EXPECT_EQ(value[0], 0x77);
}

// The events are the object's own: nothing named is made, and two
// controls on two bridges do not hear each other's notifications.
TEST_F(HidControlThreads, TwoControlsKeepTheirEventsToThemselves) {
    testsupport::ScopedObjectNamespace ns;
    Build(sim::json::array({headsettest::HeadsetDevice("headset"),
                            headsettest::HeadsetDevice("second", "0x0B05", "0x1855")}));
    headset::HidControl other;
    ASSERT_TRUE(hid.OpenDevice(0x0D8C, 0x01AC));
    ASSERT_TRUE(hid.StartReadThread());
    ASSERT_TRUE(other.OpenDevice(0x0B05, 0x1855));
    ASSERT_TRUE(other.StartReadThread());
    Bridge("second").SetNotifyAddress(0x90);
    Bridge("headset").SetChip(4, 0x12);

    uint8_t mine[1] = {}, theirs[1] = {0xEE};
    bool otherResult = true;
    std::atomic<bool> finished{false};
    std::thread waiting([&] {
        otherResult = other.I2cTransfer(1, false, 4, theirs);
        finished = true;
    });
    ASSERT_TRUE(clock.AwaitWaiters(3));  // two readers and the waiting transfer
    ASSERT_TRUE(hid.I2cTransfer(1, false, 4, mine));
    EXPECT_EQ(mine[0], 0x12);
    EXPECT_FALSE(finished);  // the other still waits for its notification
    clock.Advance(2000);
    waiting.join();
    EXPECT_FALSE(otherResult);
    EXPECT_EQ(theirs[0], 0xEE);
    EXPECT_TRUE(ns.Objects().empty());
    EXPECT_TRUE(other.CloseDevice());
}

// A close from another thread does not wait for a transfer at work: a
// read that waits for the bridge's notification wakes at once, finds the
// connection closed and fails, and the close returns without any of the
// clock's time passing. The device opens again as before.
TEST_F(HidControlThreads, ACloseDoesNotWaitForTheTransferAtWork) {
    ASSERT_TRUE(hid.OpenDevice(0x0D8C, 0x01AC));
    ASSERT_TRUE(hid.StartReadThread());
    Bridge().SetNotifyAddress(0x90);  // the notification never comes
    Bridge().SetChip(4, 0x5A);
    uint8_t value[1] = {0xEE};
    std::atomic<bool> transferred{false};
    bool result = true;
    std::thread transfer([&] {
        result = hid.I2cTransfer(1, false, 4, value);
        transferred = true;
    });
    ASSERT_TRUE(clock.AwaitWaiters(2));  // the reader and the wait for the notification
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        hid.CloseDevice();
        closed = true;
    });
    const bool closedAtOnce = testsupport::Eventually([&] { return closed.load(); }, std::chrono::seconds(10));
    EXPECT_TRUE(closedAtOnce) << "the close waits for the transfer";
    EXPECT_TRUE(testsupport::Eventually([&] { return transferred.load(); }, std::chrono::seconds(10)))
        << "the transfer goes on after the close";
    if (!closedAtOnce || !transferred) clock.Advance(headset::HidControl::kDataReadyTimeoutMs);
    closer.join();
    transfer.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(value[0], 0xEE);
    EXPECT_FALSE(hid.IsOpen());
    EXPECT_FALSE(hid.ReaderRunning());

    Bridge().SetNotifyAddress(0x83);
    ASSERT_TRUE(hid.OpenDevice(0x0D8C, 0x01AC));
    ASSERT_TRUE(hid.StartReadThread());
    ASSERT_TRUE(hid.I2cTransfer(1, false, 4, value));
    EXPECT_EQ(value[0], 0x5A);
}

TEST_F(HidControlThreads, CloseStopsTheReaderAndAnUnplugEndsIt) {
    ASSERT_TRUE(hid.OpenDevice(0x0D8C, 0x01AC));
    ASSERT_TRUE(hid.StartReadThread());
    EXPECT_FALSE(hid.StartReadThread());  // one runs
    ASSERT_TRUE(clock.AwaitWaiters(1));
    EXPECT_TRUE(hid.CloseDevice());
    EXPECT_FALSE(hid.ReaderRunning());
    EXPECT_EQ(clock.Waiters(), 0u);

    ASSERT_TRUE(hid.OpenDevice(0x0D8C, 0x01AC));
    ASSERT_TRUE(hid.StartReadThread());
    ASSERT_TRUE(clock.AwaitWaiters(1));
    Device().SetPresent(false);
    uint8_t value[1] = {};
    EXPECT_FALSE(hid.I2cTransfer(1, false, 4, value));
    EXPECT_TRUE(hid.CloseDevice());
}

}  // namespace
