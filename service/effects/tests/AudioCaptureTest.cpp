#include "AudioCapture.h"

#include <optional>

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

// The server of a user at the desk.
SoundServer Desk(uid_t uid) {
    SoundServer s;
    s.address = "unix:/run/user/" + std::to_string(uid) + "/pulse/native";
    s.uid = uid;
    s.gid = uid;
    s.cookieFile = "/home/u" + std::to_string(uid) + "/.config/pulse/cookie";
    return s;
}

// The test names the server of the moment; every capture thread makes a
// source that answers with it and hears of each change.
class ScriptedServers {
public:
    explicit ScriptedServers(std::optional<SoundServer> first) : m_server(std::move(first)) {}

    // Tells the capture also when nothing changed.
    void Set(std::optional<SoundServer> server, const std::string& why = "the desk is empty") {
        std::function<void()> changed;
        {
            std::lock_guard<std::mutex> l(m_mutex);
            m_server = std::move(server);
            m_why = why;
            changed = m_changed;
        }
        if (changed) changed();
    }
    int Made() const {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_made;
    }
    int Alive() const {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_alive;
    }

    SoundServerFactory Factory() {
        return [this](std::function<void()> changed) -> std::unique_ptr<SoundServerSource> {
            std::lock_guard<std::mutex> l(m_mutex);
            ++m_made;
            ++m_alive;
            m_changed = std::move(changed);
            return std::make_unique<Source>(*this);
        };
    }

private:
    class Source final : public SoundServerSource {
    public:
        explicit Source(ScriptedServers& owner) : m_owner(owner) {}
        ~Source() override {
            std::lock_guard<std::mutex> l(m_owner.m_mutex);
            --m_owner.m_alive;
            m_owner.m_changed = nullptr;
        }
        std::optional<SoundServer> Current(std::string* why) override {
            std::lock_guard<std::mutex> l(m_owner.m_mutex);
            if (!m_owner.m_server) *why = m_owner.m_why;
            return m_owner.m_server;
        }

    private:
        ScriptedServers& m_owner;
    };

    mutable std::mutex m_mutex;
    std::optional<SoundServer> m_server;
    std::string m_why = "the desk is empty";
    std::function<void()> m_changed;
    int m_made = 0;
    int m_alive = 0;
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

    // A capture on the servers that the script names.
    void UseServers() {
        capture->Stop();
        auto backend = std::make_unique<FakeCaptureBackend>("speakers");
        fake = backend.get();
        capture = std::make_unique<AudioCapture>(std::move(backend), servers.Factory());
        capture->SetSilenceCallback([this] { ++silences; });
    }
    size_t LinesWith(const std::string& text) {
        size_t n = 0;
        for (const std::string& line : log.Lines()) n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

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
    // The sources that captures on them make hold on to it: it outlives
    // every capture thread.
    ScriptedServers servers{Desk(1000)};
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

// The capture records from the server of the user at the desk and moves
// with it: to the next user's server, or to silence (reported once) while
// nobody is at the desk, however long that lasts.
TEST_F(AudioCaptureTest, MovesWithTheServerThatTheSourceNames) {
    UseServers();
    StartAndSettle();
    EXPECT_THAT(fake->Servers(), ElementsAre(Desk(1000)));
    EXPECT_TRUE(fake->StreamOpen());

    struct Step {
        const char* what;
        std::optional<SoundServer> server;
        const char* why;  // when there is none
        uint32_t thenMs;  // time that passes after the change
        std::vector<SoundServer> servers;
        bool recording;
        int silences;
        size_t emptyDeskReports;
        size_t lockedReports;
    };
    const std::vector<SoundServer> both{Desk(1000), Desk(1001)};
    const std::vector<SoundServer> back{Desk(1000), Desk(1001), Desk(1000)};
    const Step steps[] = {
        {"another user", Desk(1001), "", 0, both, true, 1, 0, 0},
        {"nobody", std::nullopt, "the desk is empty", 0, both, false, 2, 1, 0},
        {"nobody for an hour", std::nullopt, "the desk is empty", 3600u * 1000u, both, false, 2, 1, 0},
        {"nobody for another reason", std::nullopt, "the desk is locked", 0, both, false, 2, 1, 1},
        {"the first user back", Desk(1000), "", 0, back, true, 2, 1, 1},
        {"the same user again", Desk(1000), "", 5000, back, true, 2, 1, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Something was shown of the server left.
        if (fake->StreamOpen()) fake->Feed(pcm::Constant(10, 0.5, 0.5));
        ASSERT_TRUE(fake->Settle());
        servers.Set(step.server, step.why);
        ASSERT_TRUE(fake->Settle());
        for (uint32_t t = 0; t < step.thenMs; t += 60000) Advance(60000);
        EXPECT_THAT(fake->Servers(), ElementsAreArray(step.servers));
        EXPECT_EQ(fake->StreamOpen(), step.recording);
        EXPECT_EQ(silences.load(), step.silences);
        EXPECT_EQ(LinesWith("no sound server to record from: the desk is empty"), step.emptyDeskReports);
        EXPECT_EQ(LinesWith("no sound server to record from: the desk is locked"), step.lockedReports);
    }
    EXPECT_EQ(fake->Disconnects(), 2);

    // Each capture thread has a source of its own while it runs.
    EXPECT_EQ(servers.Alive(), 1);
    capture->Stop();
    EXPECT_EQ(servers.Alive(), 0);
    StartAndSettle();
    EXPECT_EQ(servers.Made(), 2);
}

// A server that does not answer is tried every second and reported once;
// when the source names another one it is tried at once.
TEST_F(AudioCaptureTest, AServerThatDoesNotAnswerIsReportedOnceAndLeftForTheNext) {
    UseServers();
    fake->SetConnectFails(true);
    StartAndSettle();
    for (int i = 0; i < 5; ++i) Advance(AudioCapture::kRetryDelayMs);
    EXPECT_EQ(fake->ConnectAttempts(), 6);
    EXPECT_EQ(LinesWith("cannot connect to the sound server of user 1000"), 1u);

    // The source says so again: the retries go on as they were.
    servers.Set(Desk(1000));
    ASSERT_TRUE(fake->Settle());
    EXPECT_EQ(fake->ConnectAttempts(), 6);
    EXPECT_EQ(LinesWith("cannot connect to the sound server of user 1000"), 1u);

    fake->SetConnectFails(false);
    servers.Set(Desk(1001));
    ASSERT_TRUE(fake->Settle());
    EXPECT_EQ(fake->Servers().back(), Desk(1001));
    EXPECT_TRUE(fake->StreamOpen());
}

// The names the server gives go into the log cut and escaped, so that
// none forges a line; an output that keeps changing is told a few times a
// minute, the changes after it once the minute is over.
TEST_F(AudioCaptureTest, TheServersNamesAreLoggedEscapedAndAFewTimesAMinute) {
    StartAndSettle();
    auto hostile = [](int n) {
        return "out" + std::to_string(n) + "\nLiroService: FORGED\x1b[2J" + std::string(300, 'x');
    };
    struct Step {
        const char* what;
        int changes;
        uint32_t thenMs;
        size_t told;  // lines of the changes so far
    };
    const Step steps[] = {
        {"a burst of changes", 100, 0, 6},
        {"more within the minute", 100, 60000, 6},
        {"more in the next minute", 100, 0, 12},
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (int i = 0; i < step.changes; ++i) fake->SetDefault(hostile(n++));
        ASSERT_TRUE(fake->Settle());
        EXPECT_EQ(LinesWith("default output is now"), step.told);
        Advance(step.thenMs);
    }
    for (const std::string& line : log.Lines()) {
        EXPECT_NE(line.rfind("LiroService: FORGED", 0), 0u) << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        EXPECT_LE(line.size(), 300u) << line;
    }
    EXPECT_EQ(LinesWith("\\x0aLiroService: FORGED\\x1b[2J"), 12u + 1) << "the changes and the switch to the last";
}

// While it records for an owner that wants a number of frames, the capture
// thread sleeps until they should be there and takes everything at once;
// without one, and while it has no stream, it waits for the server.
TEST_F(AudioCaptureTest, SleepsUntilTheFramesItsOwnerWantsShouldBeThere) {
    using Wait = AudioCaptureBackend::PumpWait;
    std::atomic<uint32_t> wanted{2400};
    capture->SetDemandCallback([&] { return wanted.load(); });
    StartAndSettle();
    struct Case {
        uint32_t wanted;
        uint32_t timeout;
    };
    // The frames at 48 kHz, rounded up; at least 2 ms.
    const Case cases[] = {{2400, 50}, {1200, 25}, {1, 2}, {0, 2}, {96, 2}, {97, 3}, {480, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        wanted.store(c.wanted);
        fake->Feed(pcm::Constant(10, 0, 0));
        ASSERT_TRUE(fake->Settle());
        EXPECT_EQ(fake->LastPump(), std::make_pair(c.timeout, Wait::Gather));
    }
    // A default-output change due earlier cuts the sleep short.
    fake->SetDefault("headphones");
    ASSERT_TRUE(fake->Settle());
    Advance(AudioCapture::kSwitchQuietMs - 3);
    EXPECT_EQ(fake->LastPump(), std::make_pair(3u, Wait::Gather));

    // No stream: it waits for the server's events.
    fake->EndStream();
    ASSERT_TRUE(fake->Settle());
    EXPECT_EQ(fake->LastPump(), std::make_pair(AudioCapture::kRetryDelayMs, Wait::Events));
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
