// The exports' work on the rig: the headset over its HID bridge, the
// microphone through the bridge library's stand-in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "HeadsetRig.h"

namespace {

using headsettest::HeadsetRig;

// Every headset test starts the reader thread (run under ThreadSanitizer too).
class HeadsetThreads : public HeadsetRig {};

TEST_F(HeadsetThreads, ColourAndEffectReachTheChipAndReadBack) {
    ASSERT_TRUE(library->GetLEDDevice(0));
    EXPECT_TRUE(log.Contains("Connect Headset(0d8c) OK!"));
    EXPECT_TRUE(hid.ReaderRunning());

    Device().ClearWrites();
    ASSERT_TRUE(library->SetLEDColor(0, 255, 128, 10));
    EXPECT_TRUE(log.Contains("SetLEDColor to Headset Success!!"));
    EXPECT_EQ(Bridge().Chip(4), 0xFF);
    EXPECT_EQ(Bridge().Chip(5), 0x80);
    EXPECT_EQ(Bridge().Chip(6), 0x0A);
    EXPECT_EQ(Bridge().Commands(), 3);  // one pass per register
    // The first pass's command block: chip address, register 4, its byte, count 1, start.
    const auto writes = Device().Writes();
    ASSERT_GE(writes.size(), 6u);
    const std::vector<uint8_t> firstHalf = {0x01, 0x00, 0x80, 12, 0x52, 0x04, 0x00, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> secondHalf = {0x01, 0x00, 0x8C, 9, 0, 0, 0, 0, 0, 0, 0, 1, 0x9A, 0, 0, 0};
    EXPECT_EQ(writes[3].report, firstHalf);
    EXPECT_EQ(writes[4].report, secondHalf);
    // Each pass pauses once after its command.
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{10, 10, 10}));

    ASSERT_TRUE(library->SetLEDEffect(0, 10));
    EXPECT_EQ(Bridge().Chip(7), 0x0A);
    int effect = -1, r = -1, g = -1, b = -1;
    ASSERT_TRUE(library->GetLEDEffect(0, &effect));
    EXPECT_EQ(effect, 10);
    ASSERT_TRUE(library->GetLEDColor(0, &r, &g, &b));
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 128);
    EXPECT_EQ(b, 10);
    EXPECT_TRUE(log.Contains("Headset: 255 128 10"));

    ASSERT_TRUE(library->SetLEDOFF(0));
    for (uint8_t reg : {4, 5, 6}) EXPECT_EQ(Bridge().Chip(reg), 0) << int(reg);
    EXPECT_EQ(Bridge().Chip(7), 1);

    EXPECT_TRUE(library->DisconnectLEDDevice(0));
    EXPECT_FALSE(hid.IsOpen());
    EXPECT_FALSE(library->SetLEDEffect(0, 1));
    EXPECT_TRUE(log.Contains("SetLEDEffect to Headset Failed!"));
}

TEST_F(HeadsetThreads, TheSecondModelIsOpenedWhenTheFirstIsAbsent) {
    Build(sim::json::array({headsettest::HeadsetDevice("other", "0x0D8C", "0x01AD"),
                            headsettest::HeadsetDevice("headset", "0x0B05", "0x1855")}));
    ASSERT_TRUE(library->GetLEDDevice(0));
    EXPECT_TRUE(log.Contains("Connect Headset(0b05) OK!"));
    ASSERT_TRUE(library->SetLEDColor(0, 1, 2, 3));
    EXPECT_EQ(Bridge().Chip(6), 3);
    EXPECT_TRUE(Device("other").Writes().empty());
}

TEST_F(HeadsetThreads, NoHeadsetFailsTheOpen) {
    Build(sim::json::array({headsettest::HeadsetDevice("other", "0x0D8C", "0x01AD")}));
    EXPECT_FALSE(library->GetLEDDevice(0));
    EXPECT_FALSE(hid.IsOpen());
    EXPECT_TRUE(log.Lines().empty());
}

// A second open while the headset is open keeps what is open: one
// connection pair, one reader, and the transfers still get their data.
TEST_F(HeadsetThreads, ASecondOpenLeavesTheOpenHeadsetAsItIs) {
    ASSERT_TRUE(library->GetLEDDevice(0));
    ASSERT_TRUE(library->GetLEDDevice(0));
    size_t opened = 0;
    for (const std::string& line : log.Lines()) opened += line.find("Connect Headset") != std::string::npos;
    EXPECT_EQ(opened, 1u);
    EXPECT_TRUE(Device().Writes().empty());
    Bridge().SetChip(7, 3);
    int effect = 0;
    ASSERT_TRUE(library->GetLEDEffect(0, &effect));
    EXPECT_EQ(effect, 3);
}

TEST_F(HeadsetThreads, FramesAndTheEffectResetAnswerFalse) {
    ASSERT_TRUE(library->GetLEDDevice(0));
    Device().ClearWrites();
    log.Clear();
    int frame = 1;  // as the service presets it
    EXPECT_FALSE(library->GetLEDFrame(0, &frame));
    EXPECT_EQ(frame, 1);
    EXPECT_FALSE(library->SetLEDFrame(0, 7));
    EXPECT_FALSE(library->LEDEffectReset(0));
    EXPECT_TRUE(Device().Writes().empty());
    EXPECT_TRUE(mic->Writes().empty());
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(HeadsetThreads, BusyPollsUpToTheLimit) {
    struct Case {
        int busyPolls;
        bool done;
    } cases[] = {{3, true}, {4, false}};
    ASSERT_TRUE(library->GetLEDDevice(0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.busyPolls);
        Bridge().SetBusyPolls(c.busyPolls);
        clock.ClearSleeps();
        EXPECT_EQ(library->SetLEDEffect(0, 2), c.done);
        // A busy answer pauses before the next poll; after the last poll there is none.
        EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{10, 10, 10, 10}));
    }
    Bridge().SetBusyPolls(0);
    EXPECT_TRUE(library->SetLEDEffect(0, 2));
}

// A read pass whose data-ready notification never comes has no byte to
// give: the read fails and the outputs stay as they were.
TEST_F(HeadsetThreads, ANotificationForAnotherAddressFailsTheRead) {
    ASSERT_TRUE(library->GetLEDDevice(0));
    ASSERT_TRUE(library->SetLEDColor(0, 9, 8, 7));
    Bridge().SetNotifyAddress(0x84);
    int r = -1, g = -1, b = -1;
    bool result = true;
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        result = library->GetLEDColor(0, &r, &g, &b);
        returned = true;
    });
    // The reader and the caller wait on the clock. The reader takes the
    // other address's notification whenever it comes, and waits again.
    ASSERT_TRUE(clock.AwaitWaiters(2));
    clock.Advance(1999);
    EXPECT_TRUE(clock.AwaitWaiters(2));
    EXPECT_FALSE(returned);
    clock.Advance(1);
    caller.join();
    EXPECT_FALSE(result);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(g, -1);
    EXPECT_EQ(b, -1);
    EXPECT_TRUE(log.Contains("GetLEDColor From Headset Failed!!"));

    Bridge().SetNotifyAddress(0x83);
    ASSERT_TRUE(library->GetLEDColor(0, &r, &g, &b));
    EXPECT_EQ(r, 9);
    EXPECT_EQ(b, 7);
}

// Closing a headset that was never opened leaves no stop behind for the
// reader of the next open.
TEST_F(HeadsetThreads, ACloseWithoutOpenDoesNotStopTheNextReader) {
    EXPECT_TRUE(library->DisconnectLEDDevice(0));
    EXPECT_TRUE(hid.CloseDevice());
    ASSERT_TRUE(library->GetLEDDevice(0));
    Bridge().SetChip(7, 5);
    int effect = 0;
    ASSERT_TRUE(library->GetLEDEffect(0, &effect));
    EXPECT_EQ(effect, 5);
    EXPECT_TRUE(hid.ReaderRunning());
}

// A chip at another address than the one the library sends to does not
// acknowledge: the bridge's status says so, and every write export fails
// at its first pass, says so and leaves the chip as it was.
TEST_F(HeadsetThreads, AChipThatDoesNotAcknowledgeFailsTheWrites) {
    sim::json device = headsettest::HeadsetDevice("headset");
    device["config"] = {{"chipAddress", "0x54"}};
    Build(sim::json::array({device}));
    ASSERT_TRUE(library->GetLEDDevice(0));
    struct Case {
        const char* failure;
        std::function<bool()> call;
    } cases[] = {
        {"SetLEDColor to Headset Failed!", [&] { return library->SetLEDColor(0, 1, 2, 3); }},
        {"SetLEDEffect to Headset Failed!", [&] { return library->SetLEDEffect(0, 2); }},
        {"SetLEDOff to Headset Failed!", [&] { return library->SetLEDOFF(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        log.Clear();
        const int refused = Bridge().Refused();
        EXPECT_FALSE(c.call());
        EXPECT_TRUE(log.Contains(c.failure));
        EXPECT_FALSE(log.Contains("Success!!"));
        EXPECT_EQ(Bridge().Refused(), refused + 1);  // no pass after the first
    }
    EXPECT_EQ(Bridge().Commands(), Bridge().Refused());
    for (uint8_t reg : {4, 5, 6}) EXPECT_EQ(Bridge().Chip(reg), 0) << int(reg);
    EXPECT_EQ(Bridge().Chip(7), 1);
}

// An unplug ends the reader. The next GetLEDDevice closes that dead
// connection: it answers false while the headset is away, and opens the
// headset afresh once it is back, which then takes colours and reads again.
TEST_F(HeadsetThreads, ARepluggedHeadsetIsOpenedAfresh) {
    // The reader sees the unplug on its own thread.
    auto unplug = [&] {
        Device().SetPresent(false);
        for (int i = 0; i < 5000 && hid.ReaderRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(hid.ReaderRunning());
    };
    ASSERT_TRUE(library->GetLEDDevice(0));
    unplug();
    EXPECT_FALSE(library->SetLEDColor(0, 1, 2, 3));

    EXPECT_FALSE(library->GetLEDDevice(0));
    EXPECT_FALSE(hid.IsOpen());
    EXPECT_EQ(Device().Connections(), 0u);

    Device().SetPresent(true);
    log.Clear();
    ASSERT_TRUE(library->GetLEDDevice(0));
    EXPECT_TRUE(log.Contains("Connect Headset(0d8c) OK!"));
    EXPECT_TRUE(hid.ReaderRunning());
    EXPECT_EQ(Device().Connections(), 2u);
    ASSERT_TRUE(library->SetLEDColor(0, 7, 8, 9));
    EXPECT_EQ(Bridge().Chip(6), 9);
    int r = -1, g = -1, b = -1;
    ASSERT_TRUE(library->GetLEDColor(0, &r, &g, &b));
    EXPECT_EQ(r * 100 + g * 10 + b, 789);

    // Unplugged and back before anyone asked: the first GetLEDDevice after
    // it opens the headset again as well.
    unplug();
    Device().SetPresent(true);
    ASSERT_TRUE(library->GetLEDDevice(0));
    EXPECT_EQ(Device().Connections(), 2u);
    ASSERT_TRUE(library->SetLEDEffect(0, 4));
    EXPECT_EQ(Bridge().Chip(7), 4);
}

// A re-plug that the reader has not seen yet leaves a connection that
// still looks open; the detection right after it finds that out, opens the
// headset afresh and its colours reach the chip, every time.
TEST_F(HeadsetThreads, ARedetectionRightAfterAReplugOpensTheHeadsetAfresh) {
    ASSERT_TRUE(library->GetLEDDevice(0));
    int opened = 0;
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        Device().SetPresent(false);
        Device().SetPresent(true);
        if (!library->GetLEDDevice(0)) continue;
        EXPECT_EQ(Device().Connections(), 2u);
        if (!library->SetLEDColor(0, round, 0, 0) || Bridge().Chip(4) != round) continue;
        ++opened;
    }
    EXPECT_EQ(opened, 20);
}

// A write or read that fails on a dead connection closes it, whether or
// not the reader has seen the device go; the next detection opens the
// device again.
TEST_F(HeadsetThreads, AFailedTransferClosesTheConnection) {
    struct Case {
        const char* what;
        std::function<bool()> call;
    } cases[] = {
        {"write", [&] { return library->SetLEDEffect(0, 2); }},
        {"read", [&] {
             int effect = 0;
             return library->GetLEDEffect(0, &effect);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(library->GetLEDDevice(0));
        Device().SetPresent(false);
        EXPECT_FALSE(c.call());
        EXPECT_FALSE(hid.IsOpen());
        EXPECT_EQ(Device().Connections(), 0u);
        Device().SetPresent(true);
    }
    ASSERT_TRUE(library->GetLEDDevice(0));
    ASSERT_TRUE(library->SetLEDEffect(0, 6));
    EXPECT_EQ(Bridge().Chip(7), 6);
}

TEST_F(HeadsetRig, UnknownDevicesTouchNothing) {
    ASSERT_TRUE(library->GetLEDDevice(1));
    ASSERT_TRUE(library->GetLEDDevice(0));
    Device().ClearWrites();
    log.Clear();
    for (int device : {5, -1, 2}) {
        SCOPED_TRACE(device);
        int a = 11, b = 12, c = 13;
        EXPECT_FALSE(library->GetLEDDevice(device));
        EXPECT_TRUE(library->DisconnectLEDDevice(device));
        EXPECT_FALSE(library->SetLEDEffect(device, 2));
        EXPECT_FALSE(library->GetLEDEffect(device, &a));
        EXPECT_FALSE(library->SetLEDColor(device, 1, 2, 3));
        EXPECT_FALSE(library->GetLEDColor(device, &a, &b, &c));
        EXPECT_TRUE(library->SetLEDOFF(device));
        EXPECT_FALSE(library->LEDEffectReset(device));
        EXPECT_FALSE(library->GetLEDFrame(device, &a));
        EXPECT_FALSE(library->SetLEDFrame(device, 3));
        EXPECT_EQ(a, 11);
        EXPECT_EQ(b, 12);
        EXPECT_EQ(c, 13);
    }
    EXPECT_TRUE(Device().Writes().empty());
    EXPECT_TRUE(mic->Writes().empty());
    EXPECT_TRUE(mic->Connected());
    EXPECT_TRUE(hid.IsOpen());
    EXPECT_TRUE(log.Lines().empty());
}

// --- the microphone ---------------------------------------------------------------

TEST_F(HeadsetRig, MicrophoneColourWithOneCommandFailing) {
    ASSERT_TRUE(library->GetLEDDevice(1));
    mic->Refuse(0x05, true);
    EXPECT_FALSE(library->SetLEDColor(1, 0x1FF, 0x80, 0x0A));
    EXPECT_TRUE(log.Contains("SetLEDColor_G to KT300 Failed!"));
    EXPECT_FALSE(log.Contains("SetLEDColor_R"));
    EXPECT_FALSE(log.Contains("SetLEDColor_B"));
    // The blue command still went out; only the low byte is sent.
    const auto writes = mic->Writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].reg, 0x04);
    EXPECT_EQ(writes[0].value, 0xFF);
    EXPECT_EQ(writes[2].reg, 0x06);
    EXPECT_EQ(mic->Register(0x06), 0x0A);

    mic->Refuse(0x05, false);
    int r = 0, g = 0, b = 0;
    ASSERT_TRUE(library->SetLEDColor(1, 1, 2, 3));
    ASSERT_TRUE(library->GetLEDColor(1, &r, &g, &b));
    EXPECT_EQ(r * 100 + g * 10 + b, 123);
    EXPECT_TRUE(log.Contains("Mic: 1 2 3"));
}

TEST_F(HeadsetRig, MicrophoneEffectFrameAndOff) {
    ASSERT_TRUE(library->GetLEDDevice(1));
    ASSERT_TRUE(library->SetLEDEffect(1, 3));
    EXPECT_TRUE(log.Contains("SetLEDEffect to KT300 OK!"));
    ASSERT_TRUE(library->SetLEDFrame(1, 42));
    int effect = 0, frame = 0;
    ASSERT_TRUE(library->GetLEDEffect(1, &effect));
    ASSERT_TRUE(library->GetLEDFrame(1, &frame));
    EXPECT_EQ(effect, 3);
    EXPECT_EQ(frame, 42);
    ASSERT_TRUE(library->LEDEffectReset(1));
    ASSERT_TRUE(library->GetLEDFrame(1, &frame));
    EXPECT_EQ(frame, 0);

    mic->Refuse(0x07, true);
    EXPECT_FALSE(library->SetLEDOFF(1));
    EXPECT_TRUE(log.Contains("SetLEDOff_M to KT300 Failed!"));
    EXPECT_EQ(mic->Register(0x04), 0);

    ASSERT_TRUE(library->DisconnectLEDDevice(1));
    EXPECT_FALSE(library->DisconnectLEDDevice(1));
    EXPECT_TRUE(log.Contains("Disconnect KT300 Failed!"));
}

TEST_F(HeadsetRig, AMicrophoneThatIsNotThereFails) {
    mic->SetPresent(false);
    EXPECT_FALSE(library->GetLEDDevice(1));
    EXPECT_TRUE(log.Contains("Connect KT300 Failed!"));
    log.Clear();
    int effect = 7, frame = 8;
    EXPECT_FALSE(library->GetLEDEffect(1, &effect));
    EXPECT_FALSE(library->GetLEDFrame(1, &frame));
    EXPECT_EQ(effect, 7);
    EXPECT_EQ(frame, 8);
    EXPECT_TRUE(log.Lines().empty());
}

// Microphone calls from several threads: each call's commands go out
// together, and no command overlaps another.
class MicrophoneThreads : public HeadsetRig {};

TEST_F(MicrophoneThreads, ConcurrentCallsDoNotInterleave) {
    ASSERT_TRUE(library->GetLEDDevice(1));
    constexpr int kCalls = 200;
    std::thread a([&] {
        for (int i = 0; i < kCalls; ++i) library->SetLEDColor(1, 1, 1, 1);
    });
    std::thread b([&] {
        for (int i = 0; i < kCalls; ++i) library->SetLEDColor(1, 2, 2, 2);
    });
    std::thread c([&] {
        int r, g, bl;
        for (int i = 0; i < kCalls; ++i) library->GetLEDColor(1, &r, &g, &bl);
    });
    a.join();
    b.join();
    c.join();
    const auto writes = mic->Writes();
    ASSERT_EQ(writes.size(), 2u * 3 * kCalls);
    for (size_t i = 0; i < writes.size(); i += 3) {
        EXPECT_EQ(writes[i].reg, 0x04) << i;
        EXPECT_EQ(writes[i + 1].value, writes[i].value) << i;
        EXPECT_EQ(writes[i + 2].value, writes[i].value) << i;
    }
    EXPECT_EQ(mic->Overlaps(), 0);
}

}  // namespace
