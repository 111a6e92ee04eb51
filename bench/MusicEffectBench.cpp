// CPU time of one frame of the music effect, per genre, for 10, 200 and
// 1000 LEDs: every LED's hue and lightness from the genre's jobs, the HSL
// to RGB conversion and the direct colour, then one apply per controller.
// The analyser holds the results of a music-like block. Goal: under 0.5 ms
// for 1000 LEDs.
//
// The controllers are the tests' recording controllers; their logs are
// cleared outside the timed part.
//
// Figures of the Release build before and after the jobs stopped copying
// the analyser's samples and spectrum for every LED and the Party hue found
// its step by binary search: instructions per frame (callgrind, stable)
// and, in brackets, the median CPU time of three runs on a shared, loaded
// 8-core machine (noisy).
//
//   genre           10 LEDs                  200 LEDs                  1000 LEDs
//   Default         11k -> 10k (3 -> 4 us)   193k -> 179k (18 -> 18)   986k -> 898k (131 -> 83)
//   Sleep          435k -> 36k (14 -> 8)    8392k -> 292k (141 -> 46)  42056k -> 1347k (758 -> 190)
//   Jazz            13k -> 12k (3 -> 3)      221k -> 212k (25 -> 31)   1058k -> 997k (106 -> 153)
//   Rock           438k -> 38k (11 -> 6)    8430k -> 294k (207 -> 43)  42234k -> 1339k (698 -> 217)
//   Romance        227k -> 26k (8 -> 6)     4397k -> 283k (99 -> 31)   22262k -> 1378k (426 -> 186)
//   Party          358k -> 26k (28 -> 5)    7036k -> 293k (480 -> 46)  35288k -> 1424k (3141 -> 164)
//   HipHop         225k -> 26k (8 -> 7)     4350k -> 286k (83 -> 45)   21812k -> 1353k (588 -> 123)
//   Funk           139k -> 18k (8 -> 4)     2810k -> 226k (58 -> 32)   15280k -> 1106k (405 -> 97)
//   XYZ_Peak_Pulse  26k -> 13k (5 -> 3)      509k -> 235k (66 -> 32)   2595k -> 1178k (319 -> 105)
//
// About 0.9M instructions of a 1000-LED frame are the recording
// controllers' and the colour conversion, the same for every genre.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "AudioEffect.h"
#include "FakeControllerSet.h"
#include "FormulaJobs.h"
#include "MusicAnalyzer.h"
#include "MusicEffectContext.h"
#include "clock/Clock.h"

namespace {

std::vector<uint8_t> Block() {
    std::vector<uint8_t> out;
    uint32_t noise = 12345;
    for (uint32_t i = 0; i < 2400; ++i) {
        double t = i / 48000.0;
        double v = 0.3 * std::sin(2 * std::numbers::pi * 110 * t) + 0.2 * std::sin(2 * std::numbers::pi * 440 * t);
        noise = noise * 1103515245u + 12345u;
        v += 0.05 * (static_cast<int>((noise >> 16) & 0x7FFF) / 16384.0 - 1.0);
        auto s = static_cast<int16_t>(std::lround(v * 32767.0));
        for (int c = 0; c < 2; ++c) {
            out.push_back(static_cast<uint8_t>(s & 0xFF));
            out.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
        }
    }
    return out;
}

// A desktop's devices scaled to `leds` LEDs: boards, cards, a keyboard
// with most of the LEDs, a mouse, DRAM and a display.
testsupport::FakeControllerSet::Counts Devices(int leds) {
    testsupport::FakeControllerSet::Counts c{};
    c[proto::kKindMainboardMaster] = leds / 20;
    c[proto::kKindMainboardSlave] = leds / 20;
    c[proto::kKindVga] = std::clamp(leds / 50, 1, 4);
    c[proto::kKindMouse] = std::clamp(leds / 20, 1, 10);
    c[proto::kKindGSkillDram] = leds / 10;
    c[proto::kKindDisplay] = leds / 10;
    int used = 0;
    for (int n : c) used += n;
    c[proto::kKindKeyboard] = leds - used;
    return c;
}

void BM_MusicFrame(benchmark::State& state) {
    const int genre = static_cast<int>(state.range(0));
    const int leds = static_cast<int>(state.range(1));
    plat::FakeClock clock(1000);
    plat::ScopedClock scoped(clock);
    testsupport::FakeControllerSet devices(Devices(leds));
    MusicAnalyzer analyzer;
    const std::vector<uint8_t> block = Block();
    analyzer.OnCapturedPacket(block.data(), 2400, 0);
    MusicEffectContext context(devices.Set(), &analyzer, devices.Set()->GetLedEntries(), genre);
    EasyEffect loop;
    loop.Prepare(&context);
    loop.RunFrame(FrameTime{});  // the jobs are made by the first frame
    for (auto _ : state) {
        loop.RunFrame(FrameTime{});
        state.PauseTiming();
        devices.ClearCalls();
        state.ResumeTiming();
    }
    state.SetLabel(GenreJobTable::Name(genre));
    state.counters["leds"] = devices.Set()->GetTotalLedCount();
}
BENCHMARK(BM_MusicFrame)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 8, 1), {10, 200, 1000}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
