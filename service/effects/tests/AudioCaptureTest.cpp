#include "AudioCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "FakeCaptureBackend.h"
#include "PcmFrames.h"
#include "clock/Clock.h"
#include "event/Event.h"
#include "log/Log.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

struct Packet {
    uint32_t frames;
    uint32_t flags;
    int16_t firstLeft;
};

class AudioCaptureTest : public ::testing::Test {
protected:
    AudioCaptureTest() : m_clockScope(m_clock) {
        auto backend = std::make_unique<FakeCaptureBackend>("speakers");
        fake = backend.get();
        capture = std::make_unique<AudioCapture>(std::move(backend));
        capture->SetCallback([this](const uint8_t* data, uint32_t frames, uint32_t flags) {
            std::lock_guard<std::mutex> l(m_mutex);
            m_packets.push_back({frames, flags, pcm::LeftAt(data, 0)});
        });
        capture->SetSilenceCallback([this] { ++silences; });
    }
    ~AudioCaptureTest() override { capture->Stop(); }

    // Starts and lets the thread open its first stream.
    void StartAndSettle() {
        capture->Start();
        ASSERT_TRUE(fake->Settle());
    }
    void Advance(uint32_t ms) {
        m_clock.Advance(ms);
        ASSERT_TRUE(fake->Settle());
    }
    std::vector<Packet> Packets() {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_packets;
    }

    plat::FakeClock m_clock;
    plat::ScopedClock m_clockScope;
    plat::CapturingLogSink log;
    FakeCaptureBackend* fake = nullptr;
    std::unique_ptr<AudioCapture> capture;
    std::atomic<int> silences{0};

private:
    std::mutex m_mutex;
    std::vector<Packet> m_packets;
};

// Frame i carries i as its left sample, so order and cuts are visible.
std::vector<uint8_t> Numbered(uint32_t frames) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < frames; ++i) pcm::Put(out, static_cast<int16_t>(i), 0);
    return out;
}

TEST_F(AudioCaptureTest, PacketsReachTheCallbackInOrderInPiecesOfAtMost2400Frames) {
    struct Case {
        uint32_t frames;
        std::vector<uint32_t> pieces;
    };
    const Case cases[] = {{240, {240}}, {2400, {2400}}, {2401, {2400, 1}}, {5000, {2400, 2400, 200}}};
    StartAndSettle();
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        fake->Feed(Numbered(c.frames));
        ASSERT_TRUE(fake->Settle());
        std::vector<Packet> packets = Packets();
        ASSERT_EQ(packets.size(), seen + c.pieces.size());
        uint32_t offset = 0;
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(packets[seen + i].frames, c.pieces[i]);
            EXPECT_EQ(packets[seen + i].firstLeft, static_cast<int16_t>(offset));
            offset += c.pieces[i];
        }
        seen = packets.size();
    }
    EXPECT_EQ(capture->FramesCaptured(), 240u + 2400u + 2401u + 5000u);
}

TEST_F(AudioCaptureTest, PassesThePacketFlagsOn) {
    StartAndSettle();
    fake->Feed(pcm::Constant(10, 0, 0), AudioCapture::kFlagSilent);
    ASSERT_TRUE(fake->Settle());
    ASSERT_EQ(Packets().size(), 1u);
    EXPECT_EQ(Packets()[0].flags, AudioCapture::kFlagSilent);
}

// The capture moves to a new default output only after 1000 ms without a
// further change, and then to whatever the default is at that moment.
TEST_F(AudioCaptureTest, FollowsTheDefaultOutputAfterOneSecondOfQuiet) {
    struct Change {
        uint32_t atMs;
        std::string sink;
    };
    struct Case {
        const char* name;
        std::vector<Change> changes;
        uint32_t quietSinceMs;  // time of the last change
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {"one change", {{0, "headphones"}}, 0, {"speakers", "headphones"}},
        {"a second change 300 ms later", {{0, "headphones"}, {300, "hdmi"}}, 300, {"speakers", "hdmi"}},
        {"a burst of four", {{0, "a"}, {400, "b"}, {800, "c"}, {1200, "d"}}, 1200, {"speakers", "d"}},
        {"back to the first", {{0, "headphones"}, {300, "speakers"}}, 300, {"speakers"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture->Stop();
        auto backend = std::make_unique<FakeCaptureBackend>("speakers");
        fake = backend.get();
        capture = std::make_unique<AudioCapture>(std::move(backend));
        StartAndSettle();
        uint32_t now = 0;
        for (const Change& ch : c.changes) {
            Advance(ch.atMs - now);
            now = ch.atMs;
            fake->SetDefault(ch.sink);
            ASSERT_TRUE(fake->Settle());
            EXPECT_THAT(fake->Opened(), ElementsAre("speakers")) << "moved before the changes were over";
        }
        Advance(c.quietSinceMs + 999 - now);
        EXPECT_THAT(fake->Opened(), ElementsAre("speakers")) << "moved before 1000 ms of quiet";
        Advance(1);
        EXPECT_THAT(fake->Opened(), ElementsAreArray(c.opened));
        EXPECT_TRUE(fake->StreamOpen());
    }
}

TEST_F(AudioCaptureTest, AnEndedStreamPublishesSilenceAndIsReopenedAfterTheRetryDelay) {
    StartAndSettle();
    EXPECT_EQ(silences.load(), 0);
    fake->EndStream();
    ASSERT_TRUE(fake->Settle());
    EXPECT_EQ(silences.load(), 1);
    EXPECT_FALSE(fake->StreamOpen());
    // The default moved while the stream was gone: the retry takes the new one.
    fake->SetDefault("headphones");
    Advance(AudioCapture::kRetryDelayMs - 1);
    EXPECT_FALSE(fake->StreamOpen());
    Advance(1);
    EXPECT_TRUE(fake->StreamOpen());
    EXPECT_THAT(fake->Opened(), ElementsAre("speakers", "headphones"));
    EXPECT_EQ(fake->Connects(), 1) << "the connection itself was fine";

    fake->Feed(pcm::Constant(100, 0.5, 0.5));
    ASSERT_TRUE(fake->Settle());
    EXPECT_EQ(Packets().size(), 1u);
}

TEST_F(AudioCaptureTest, ALostConnectionPublishesSilenceAndReconnects) {
    StartAndSettle();
    fake->LoseConnection();
    ASSERT_TRUE(fake->Settle());
    EXPECT_EQ(silences.load(), 1);
    EXPECT_EQ(fake->Disconnects(), 1);
    Advance(AudioCapture::kRetryDelayMs);
    EXPECT_EQ(fake->Connects(), 2);
    EXPECT_TRUE(fake->StreamOpen());
}

TEST_F(AudioCaptureTest, KeepsRetryingWhileTheServerIsAwayAndReportsItOnce) {
    fake->SetConnectFails(true);
    StartAndSettle();
    EXPECT_EQ(silences.load(), 1);
    for (int i = 0; i < 3; ++i) Advance(AudioCapture::kRetryDelayMs);
    EXPECT_EQ(fake->ConnectAttempts(), 4);
    size_t reports = 0;
    for (const std::string& line : log.Lines())
        if (line.find("cannot connect to the sound server") != std::string::npos) ++reports;
    EXPECT_EQ(reports, 1u);

    fake->SetConnectFails(false);
    Advance(AudioCapture::kRetryDelayMs);
    EXPECT_TRUE(fake->StreamOpen());
}

TEST_F(AudioCaptureTest, WithoutADefaultOutputItReportsAndWaitsForOne) {
    fake->SetDefault("");
    StartAndSettle();
    EXPECT_TRUE(log.Contains("get_default_device failed!"));
    EXPECT_FALSE(fake->StreamOpen());
    EXPECT_GE(silences.load(), 1);
    fake->SetDefault("usb");
    Advance(AudioCapture::kRetryDelayMs);
    EXPECT_THAT(fake->Opened(), ElementsAre("usb"));
}

TEST_F(AudioCaptureTest, AFailedSwitchPublishesSilenceAndRetries) {
    StartAndSettle();
    fake->SetOpenFails(true);
    fake->SetDefault("headphones");
    ASSERT_TRUE(fake->Settle());
    Advance(AudioCapture::kSwitchQuietMs);
    EXPECT_FALSE(fake->StreamOpen());
    EXPECT_EQ(silences.load(), 1);
    fake->SetOpenFails(false);
    Advance(AudioCapture::kRetryDelayMs);
    EXPECT_THAT(fake->Opened(), ElementsAre("speakers", "headphones"));
}

TEST_F(AudioCaptureTest, StopReturnsFromTheRetryWaitAndEachStartConnectsAfresh) {
    fake->SetConnectFails(true);
    StartAndSettle();
    capture->Stop();
    EXPECT_FALSE(capture->IsRunning());
    fake->SetConnectFails(false);
    StartAndSettle();
    EXPECT_EQ(fake->Connects(), 1);
    capture->Stop();
    EXPECT_EQ(fake->Disconnects(), 1);
    StartAndSettle();
    EXPECT_EQ(fake->Connects(), 2);
    capture->Stop();
    capture->Stop();  // a second Stop does nothing
    EXPECT_EQ(fake->Disconnects(), 2);
}

TEST_F(AudioCaptureTest, StopWaitsForACallbackInProgress) {
    plat::ManualResetEvent entered;
    plat::ManualResetEvent release;
    std::atomic<bool> stopCalled{false};
    std::atomic<bool> stopReturned{false};
    std::atomic<bool> stopReturnedDuringCallback{false};
    capture->SetCallback([&](const uint8_t*, uint32_t, uint32_t) {
        entered.Set();
        release.Wait(plat::kInfinite);
        stopReturnedDuringCallback.store(stopReturned.load());
    });
    StartAndSettle();
    fake->Feed(pcm::Constant(10, 0, 0));
    ASSERT_TRUE(entered.Wait(10000));
    std::thread stopper([&] {
        stopCalled.store(true);
        capture->Stop();
        stopReturned.store(true);
    });
    while (!stopCalled.load()) std::this_thread::yield();
    std::this_thread::yield();
    release.Set();
    stopper.join();
    EXPECT_FALSE(stopReturnedDuringCallback.load());
    EXPECT_TRUE(stopReturned.load());
    EXPECT_FALSE(fake->StreamOpen());
}

TEST_F(AudioCaptureTest, StopBeforeTheThreadRanStillEndsIt) {
    for (int i = 0; i < 20; ++i) {
        capture->Start();
        capture->Stop();
        EXPECT_FALSE(capture->IsRunning());
    }
}

}  // namespace
