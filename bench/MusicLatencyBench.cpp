// Audio-to-LED latency of the music effect against a real PulseAudio
// daemon (PULSE_SERVER, as tools/test starts it, with its null sink as the
// default output): a player streams silence into the default sink with a
// 10 ms buffer, then a tone burst; the time runs from the write of the
// burst's first chunk (which then waits in the player's buffer) until the first colour that is not black reaches a
// recording controller through the music effect (default style). Goal:
// under 100 ms.
//
// The chain: the capture's fragments, a full analysis block of 2400 frames
// (50 ms), then the frame loop's 33 ms pause before the next frame.
#include <benchmark/benchmark.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <thread>
#include <vector>

#include "ColorConversion.h"
#include "FakeControllerSet.h"
#include "MusicAnalyzer.h"
#include "MusicEffectExecuter.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Streams 10 ms chunks into the default sink: silence, or a 440 Hz tone
// while `tone` is set. Notes when the first chunk of each burst was written.
class BurstPlayer {
public:
    BurstPlayer() {
        pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(10000, &spec));
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        int error = 0;
        m_simple = pa_simple_new(nullptr, "liro-bench-burst", PA_STREAM_PLAYBACK, nullptr, "burst", &spec, nullptr,
                                 &attr, &error);
        if (!m_simple) return;
        m_thread = std::thread([this] {
            std::vector<int16_t> chunk(480 * 2);
            uint64_t n = 0;
            bool wasTone = false;
            while (!m_stop.load()) {
                const bool tone = m_tone.load();
                for (size_t i = 0; i < 480; ++i, ++n) {
                    const auto s = tone ? static_cast<int16_t>(std::lround(
                                              0.5 * 32767.0 * std::sin(2.0 * std::numbers::pi * 440.0 * n / 48000.0)))
                                        : int16_t{0};
                    chunk[2 * i] = s;
                    chunk[2 * i + 1] = s;
                }
                // Taken before the write, so that the burst cannot reach the
                // LEDs before its start.
                const int64_t before = Clock::now().time_since_epoch().count();
                int err = 0;
                if (pa_simple_write(m_simple, chunk.data(), chunk.size() * sizeof(int16_t), &err) < 0) break;
                if (tone && !wasTone) m_burstWritten.store(before);
                wasTone = tone;
            }
        });
    }
    ~BurstPlayer() {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
        if (m_simple) pa_simple_free(m_simple);
    }
    bool Ok() const { return m_simple != nullptr; }
    void SetTone(bool on) {
        if (on) m_burstWritten.store(0);
        m_tone.store(on);
    }
    // Steady-clock count of the first burst chunk's write; 0 before it.
    int64_t BurstWritten() const { return m_burstWritten.load(); }

private:
    pa_simple* m_simple = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_tone{false};
    std::atomic<int64_t> m_burstWritten{0};
};

void BM_AudioToLedLatency(benchmark::State& state) {
    const char* server = std::getenv("PULSE_SERVER");
    if (!server || !*server) {
        state.SkipWithError("PULSE_SERVER is not set: no PulseAudio daemon to play into");
        return;
    }
    testsupport::FakeControllerSet::Counts counts{};
    counts[proto::kKindMainboardMaster] = 8;
    testsupport::FakeControllerSet devices(counts);
    testsupport::FakeKindController* board = devices.Of(proto::kKindMainboardMaster);

    // The colours as they reach the controller: the time of the first one
    // that is not black, and of the last black one.
    std::atomic<int64_t> firstLit{0};
    std::atomic<int64_t> lastBlack{0};
    board->SetAdjustColor([&](float h, float s, float l) {
        uint8_t r, g, b;
        HslToRgb(h, s, l, r, g, b);
        const int64_t now = Clock::now().time_since_epoch().count();
        if (r | g | b) {
            int64_t expected = 0;
            firstLit.compare_exchange_strong(expected, now);
        } else {
            lastBlack.store(now);
        }
        return HslColor(h, s, l);
    });

    MusicAnalyzer analyzer;
    MusicEffectExecuter music(devices.Set(), &analyzer);
    BurstPlayer player;
    if (!player.Ok()) {
        state.SkipWithError("cannot play into the default sink");
        return;
    }
    music.Start();

    auto waitUntil = [](auto cond, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (!cond()) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    };

    double worst = 0.0;
    for (auto _ : state) {
        // Silence until the LEDs have been black for a while.
        player.SetTone(false);
        const int64_t quietFrom = Clock::now().time_since_epoch().count();
        waitUntil([&] { return lastBlack.load() > quietFrom; }, 5s);
        std::this_thread::sleep_for(300ms);
        board->ClearCalls();
        firstLit.store(0);

        player.SetTone(true);
        if (!waitUntil([&] { return player.BurstWritten() != 0 && firstLit.load() != 0; }, 5s)) {
            state.SkipWithError("no lit colour within 5 s of the burst");
            break;
        }
        const auto latency = std::chrono::duration<double>(Clock::duration(firstLit.load() - player.BurstWritten()));
        state.SetIterationTime(latency.count());
        worst = std::max(worst, latency.count());
    }
    state.counters["max_ms"] = worst * 1000.0;
    player.SetTone(false);
    music.Stop();
}
BENCHMARK(BM_AudioToLedLatency)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
