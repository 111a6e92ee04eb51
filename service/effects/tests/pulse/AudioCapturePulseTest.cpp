// The capture against a real PulseAudio daemon: tools/test starts one with
// a null sink and points PULSE_SERVER at it. The tests make null sinks of
// their own, play tones into them and switch the default sink.
#include <gtest/gtest.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <functional>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <unistd.h>

#include "AudioCapture.h"
#include "HelperChildren.h"
#include "MusicAnalyzer.h"
#include "PulsePlayer.h"
#include "SyscallCounter.h"
#include "log/Log.h"

namespace {

using capturetests::ChildPrograms;
using capturetests::HelperPid;

using namespace std::chrono_literals;

bool HavePulseServer() {
    const char* server = std::getenv("PULSE_SERVER");
    return server && *server;
}

#define REQUIRE_PULSE_SERVER()                                                                         \
    if (!HavePulseServer())                                                                            \
    GTEST_SKIP() << "PULSE_SERVER is not set, so there is no PulseAudio daemon for this test "         \
                    "(tools/test starts one)"

// Polls cond until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A synchronous control connection: null sinks and the default sink.
class PulseControl {
public:
    PulseControl() {
        m_loop = pa_mainloop_new();
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), "liro-test-control");
        pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
        Run([this] {
            pa_context_state_t s = pa_context_get_state(m_context);
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        });
        m_ok = pa_context_get_state(m_context) == PA_CONTEXT_READY;
        if (m_ok) m_originalDefault = DefaultSink();
    }
    ~PulseControl() {
        if (m_ok && !m_originalDefault.empty()) SetDefaultSink(m_originalDefault);
        for (uint32_t module : std::vector<uint32_t>(m_modules)) Unload(module);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        pa_mainloop_free(m_loop);
    }
    bool Ok() const { return m_ok; }

    // A null sink at 48000 Hz, unloaded again by the destructor. Returns its
    // module, PA_INVALID_INDEX on failure.
    uint32_t AddNullSink(const std::string& name) {
        struct R {
            bool done = false;
            uint32_t index = PA_INVALID_INDEX;
        } r;
        std::string args = "sink_name=" + name + " rate=48000 channels=2";
        pa_operation* op = pa_context_load_module(
            m_context, "module-null-sink", args.c_str(),
            [](pa_context*, uint32_t idx, void* u) {
                static_cast<R*>(u)->index = idx;
                static_cast<R*>(u)->done = true;
            },
            &r);
        Finish(op, [&] { return r.done; });
        if (r.index != PA_INVALID_INDEX) m_modules.push_back(r.index);
        return r.index;
    }
    bool SetDefaultSink(const std::string& name) {
        struct R {
            bool done = false;
            int ok = 0;
        } r;
        pa_operation* op = pa_context_set_default_sink(
            m_context, name.c_str(),
            [](pa_context*, int success, void* u) {
                static_cast<R*>(u)->ok = success;
                static_cast<R*>(u)->done = true;
            },
            &r);
        Finish(op, [&] { return r.done; });
        return r.ok != 0;
    }
    std::string DefaultSink() {
        struct R {
            bool done = false;
            std::string name;
        } r;
        pa_operation* op = pa_context_get_server_info(
            m_context,
            [](pa_context*, const pa_server_info* i, void* u) {
                if (i && i->default_sink_name) static_cast<R*>(u)->name = i->default_sink_name;
                static_cast<R*>(u)->done = true;
            },
            &r);
        Finish(op, [&] { return r.done; });
        return r.name;
    }

    void Unload(uint32_t module) {
        m_modules.erase(std::remove(m_modules.begin(), m_modules.end(), module), m_modules.end());
        bool done = false;
        pa_operation* op = pa_context_unload_module(
            m_context, module, [](pa_context*, int, void* u) { *static_cast<bool*>(u) = true; }, &done);
        Finish(op, [&] { return done; });
    }

private:
    void Run(const std::function<bool()>& done) {
        auto end = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < end) pa_mainloop_iterate(m_loop, 1, nullptr);
    }
    void Finish(pa_operation* op, const std::function<bool()>& done) {
        if (!op) return;
        Run([&] { return done() || pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
        pa_operation_cancel(op);
        pa_operation_unref(op);
    }

    pa_mainloop* m_loop;
    pa_context* m_context;
    bool m_ok = false;
    std::string m_originalDefault;
    std::vector<uint32_t> m_modules;
};

// Plays a sine of the given amplitude (both channels) into a sink until
// destroyed.
class TonePlayer : public testsupport::PulsePlayer {
public:
    TonePlayer(const std::string& sink, double amplitude, double hz = 1000.0, uint32_t bufferMs = 0)
        : PulsePlayer("liro-test-tone", sink, bufferMs, [amplitude, hz](uint64_t n) {
              return static_cast<int16_t>(
                  std::lround(amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * hz * n / 48000.0)));
          }) {}
};

// Keeps the last second of captured frames and the packet sizes.
class Recorder {
public:
    void Attach(AudioCapture& capture) {
        capture.SetCallback([this](const uint8_t* data, uint32_t frames, uint32_t) {
            std::lock_guard<std::mutex> l(m_mutex);
            m_sizes.push_back(frames);
            const auto* s = reinterpret_cast<const int16_t*>(data);
            m_samples.insert(m_samples.end(), s, s + 2 * frames);
            if (m_samples.size() > 96000) m_samples.erase(m_samples.begin(), m_samples.end() - 96000);
        });
    }
    // Largest absolute sample of the last `frames` frames, 0 to 1.
    double RecentPeak(size_t frames = 4800) {
        std::lock_guard<std::mutex> l(m_mutex);
        size_t n = std::min(m_samples.size(), frames * 2);
        int peak = 0;
        for (size_t i = m_samples.size() - n; i < m_samples.size(); ++i) peak = std::max(peak, std::abs(int(m_samples[i])));
        return peak / 32768.0;
    }
    size_t Packets() {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_sizes.size();
    }
    std::vector<uint32_t> Sizes() {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_sizes;
    }
    uint64_t Frames() {
        std::lock_guard<std::mutex> l(m_mutex);
        uint64_t sum = 0;
        for (uint32_t s : m_sizes) sum += s;
        return sum;
    }

private:
    std::mutex m_mutex;
    std::vector<uint32_t> m_sizes;
    std::vector<int16_t> m_samples;
};

std::string UniqueSink(const char* what) {
    return std::string("liro_test_") + what + "_" + std::to_string(::getpid());
}

TEST(AudioCapturePulseTest, RecordsTheToneOfTheDefaultSinkInSmallPackets) {
    REQUIRE_PULSE_SERVER();
    PulseControl control;
    ASSERT_TRUE(control.Ok());
    std::string sink = UniqueSink("tone");
    ASSERT_NE(PA_INVALID_INDEX, control.AddNullSink(sink));
    ASSERT_TRUE(control.SetDefaultSink(sink));
    TonePlayer tone(sink, 0.25);
    ASSERT_TRUE(tone.Ok());

    AudioCapture capture;
    Recorder recorder;
    recorder.Attach(capture);
    capture.Start();
    ASSERT_TRUE(WaitUntil([&] { return recorder.Frames() >= 48000; })) << "less than a second of audio in 10 s";
    ASSERT_TRUE(WaitUntil([&] { return std::abs(recorder.RecentPeak() - 0.25) < 0.01; }))
        << "peak " << recorder.RecentPeak();
    capture.Stop();

    std::vector<uint32_t> sizes = recorder.Sizes();
    EXPECT_LE(*std::max_element(sizes.begin(), sizes.end()), AudioCapture::kMaxPacketFrames);
    // The null sink renders a few ms at a time, and the capture hands each
    // piece on: most packets are well below a block.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_LE(sizes[sizes.size() / 2], 960u) << "median packet of " << sizes[sizes.size() / 2] << " frames";
}

// How often the threads of a process have gone to sleep so far.
unsigned long SleepsOf(int pid) {
    unsigned long sum = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) return 0;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream status(tasks + "/" + e->d_name + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sum += std::stoul(line.substr(24));
        }
    }
    ::closedir(dir);
    return sum;
}

// The null sink's monitor reaches the analysis through the capture helper,
// a child of the service, not through a connection of the service's own.
TEST(AudioCapturePulseTest, TheAnalyserLevelMatchesTheTone) {
    REQUIRE_PULSE_SERVER();
    PulseControl control;
    ASSERT_TRUE(control.Ok());
    std::string sink = UniqueSink("level");
    ASSERT_NE(PA_INVALID_INDEX, control.AddNullSink(sink));
    ASSERT_TRUE(control.SetDefaultSink(sink));
    TonePlayer tone(sink, 0.3);
    ASSERT_TRUE(tone.Ok());

    MusicAnalyzer analyzer;
    analyzer.StartCapture();
    // 1.2 x the mean absolute sample of both channels: 2.4 x (2/pi) x 0.3.
    const double expected = 2.4 * (2.0 / std::numbers::pi) * 0.3;
    EXPECT_TRUE(WaitUntil([&] { return std::abs(analyzer.GetLevel() - expected) < 0.01; }))
        << "level " << analyzer.GetLevel() << ", expected " << expected;
    const std::vector<std::string> children = ChildPrograms();
    EXPECT_EQ(std::count_if(children.begin(), children.end(),
                            [](const std::string& p) { return p.ends_with("/bin/LiroCaptureHelper"); }),
              1)
        << testing::PrintToString(children);
    analyzer.Stop();
}

// The analyser's capture wakes about once per block of 2400 frames, not
// once for every piece the server renders (the null sink renders a few ms
// at a time), and so does its helper: it gathers on its own instead of
// waiting to be asked.
TEST(AudioCapturePulseTest, TheAnalysersCaptureWakesAboutOncePerBlock) {
    REQUIRE_PULSE_SERVER();
    PulseControl control;
    ASSERT_TRUE(control.Ok());
    std::string sink = UniqueSink("blocks");
    ASSERT_NE(PA_INVALID_INDEX, control.AddNullSink(sink));
    ASSERT_TRUE(control.SetDefaultSink(sink));
    TonePlayer tone(sink, 0.3);
    ASSERT_TRUE(tone.Ok());

    plat::CapturingLogSink log;
    MusicAnalyzer analyzer;
    analyzer.StartCapture();
    ASSERT_TRUE(WaitUntil([&] { return analyzer.GetLevel() > 0.1f; }));
    const int helper = HelperPid();
    ASSERT_NE(helper, 0);
    const unsigned long sleepsBefore = SleepsOf(helper);
    std::this_thread::sleep_for(3s);
    const unsigned long helperSleeps = SleepsOf(helper) - sleepsBefore;
    analyzer.Stop();
    // 60 blocks in 3 s.
    EXPECT_LE(helperSleeps, 60u * 3 / 2) << helperSleeps << " sleeps of the helper in 3 s";
    unsigned passes = 0, frames = 0;
    for (const std::string& line : log.Lines())
        std::sscanf(line.c_str(), "Received stop event after %u passes and %u frames", &passes, &frames);
    ASSERT_GE(frames, 3u * 48000u);
    EXPECT_LE(passes, 2 * frames / 2400 + 10) << passes << " passes for " << frames << " frames";
}

// The helper sleeps until a block's end should be there, a block's time
// after the last one's came: the server sends pieces (10 ms of the
// player's), in bursts of its own rhythm behind a larger player buffer,
// and that rhythm repeats with the blocks. Most blocks take one wake-up of
// the helper whatever the player's buffer; one that it looked for too early
// takes one more, in which the helper waits for the late piece as it comes
// instead of looking again and again. Woken for a block, the helper takes
// the pieces that the server sent meanwhile in one round of its loop and
// looks no further: a poll of the server's connection that finds nothing
// comes only in a wake-up that did not complete the block.
TEST(AudioCapturePulseTest, TheHelperWakesOnceForMostBlocksWhateverThePlayersBuffer) {
    REQUIRE_PULSE_SERVER();
    struct Case {
        uint32_t bufferMs;
        double wakesPerBlock;
    } cases[] = {{10, 1.25}, {50, 1.25}, {200, 1.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "player buffer " << c.bufferMs << " ms");
        PulseControl control;
        ASSERT_TRUE(control.Ok());
        std::string sink = UniqueSink("pieces");
        ASSERT_NE(PA_INVALID_INDEX, control.AddNullSink(sink));
        ASSERT_TRUE(control.SetDefaultSink(sink));
        TonePlayer tone(sink, 0.3, 1000.0, c.bufferMs);
        ASSERT_TRUE(tone.Ok());

        MusicAnalyzer analyzer;
        analyzer.StartCapture();
        ASSERT_TRUE(WaitUntil([&] { return analyzer.GetLevel() > 0.1f; }));
        const int helper = HelperPid();
        ASSERT_NE(helper, 0);
        std::this_thread::sleep_for(500ms);
        // The helper's loop polls the server's connection without waiting
        // (its sleeps are polls of its socket to the service); each block
        // goes to the service in one message, header and frames together.
        testsupport::SyscallCounter emptyPolls(helper, "sys_exit_ppoll", "ret == 0");
        testsupport::SyscallCounter messages(helper, "sys_enter_sendmsg");
        const unsigned long before = SleepsOf(helper);
        std::this_thread::sleep_for(3s);
        const unsigned long sleeps = SleepsOf(helper) - before;
        const uint64_t empty = emptyPolls.Count(), sent = messages.Count();
        analyzer.Stop();
        // 60 blocks in 3 s.
        EXPECT_LE(sleeps, static_cast<unsigned long>(60 * c.wakesPerBlock)) << sleeps << " sleeps of the helper in 3 s";
        if (!emptyPolls.Ok() || !messages.Ok()) continue;  // the kernel's system call events cannot be counted here
        EXPECT_GE(sent, 40u);
        EXPECT_LE(empty + sent, sleeps + 5) << empty << " polls that found nothing for " << sent << " blocks in "
                                            << sleeps << " wake-ups";
    }
}

TEST(AudioCapturePulseTest, FollowsAChangeOfTheDefaultSink) {
    REQUIRE_PULSE_SERVER();
    PulseControl control;
    ASSERT_TRUE(control.Ok());
    std::string quiet = UniqueSink("quiet");
    std::string loud = UniqueSink("loud");
    ASSERT_NE(PA_INVALID_INDEX, control.AddNullSink(quiet));
    ASSERT_NE(PA_INVALID_INDEX, control.AddNullSink(loud));
    ASSERT_TRUE(control.SetDefaultSink(quiet));
    TonePlayer tone(loud, 0.5);
    ASSERT_TRUE(tone.Ok());

    AudioCapture capture;
    Recorder recorder;
    recorder.Attach(capture);
    capture.Start();
    ASSERT_TRUE(WaitUntil([&] { return recorder.Frames() >= 9600; }));
    EXPECT_EQ(recorder.RecentPeak(), 0.0) << "the default sink plays nothing";

    ASSERT_TRUE(control.SetDefaultSink(loud));
    auto changed = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return std::abs(recorder.RecentPeak(480) - 0.5) < 0.01; }))
        << "the capture did not move to the new default sink";
    // It moves once the default has been left alone for a second.
    EXPECT_GE(std::chrono::steady_clock::now() - changed, 900ms);
    capture.Stop();
}

TEST(AudioCapturePulseTest, AStreamWhoseSinkGoesAwayIsReopenedOnTheNewDefault) {
    REQUIRE_PULSE_SERVER();
    PulseControl control;
    ASSERT_TRUE(control.Ok());
    std::string stay = UniqueSink("stay");
    ASSERT_NE(PA_INVALID_INDEX, control.AddNullSink(stay));
    TonePlayer tone(stay, 0.25);
    ASSERT_TRUE(tone.Ok());

    AudioCapture capture;
    Recorder recorder;
    recorder.Attach(capture);
    std::atomic<int> silences{0};
    capture.SetSilenceCallback([&] { ++silences; });
    std::string vanishing = UniqueSink("vanishing");
    uint32_t module = control.AddNullSink(vanishing);
    ASSERT_NE(PA_INVALID_INDEX, module);
    ASSERT_TRUE(control.SetDefaultSink(vanishing));
    capture.Start();
    ASSERT_TRUE(WaitUntil([&] { return recorder.Frames() >= 4800; }));
    EXPECT_EQ(recorder.RecentPeak(), 0.0);

    // The sink goes while the capture still records its monitor.
    ASSERT_TRUE(control.SetDefaultSink(stay));
    control.Unload(module);
    EXPECT_TRUE(WaitUntil([&] { return silences.load() >= 1; })) << "the ended stream published no silence";
    EXPECT_TRUE(WaitUntil([&] { return std::abs(recorder.RecentPeak(480) - 0.25) < 0.01; }));
    capture.Stop();
}

TEST(AudioCapturePulseTest, StopReturnsWhileTheSinkIsIdle) {
    REQUIRE_PULSE_SERVER();
    PulseControl control;
    ASSERT_TRUE(control.Ok());
    std::string sink = UniqueSink("idle");
    ASSERT_NE(PA_INVALID_INDEX, control.AddNullSink(sink));
    ASSERT_TRUE(control.SetDefaultSink(sink));

    AudioCapture capture;
    Recorder recorder;
    recorder.Attach(capture);
    // Right after the start, while it still connects, and once it records.
    capture.Start();
    capture.Stop();
    capture.Start();
    ASSERT_TRUE(WaitUntil([&] { return recorder.Packets() >= 10; }));
    capture.Stop();
    EXPECT_FALSE(capture.IsRunning());
    EXPECT_EQ(recorder.RecentPeak(), 0.0);
    size_t packets = recorder.Packets();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(recorder.Packets(), packets) << "a packet after Stop";
}

}  // namespace
