// CPU time of the music analysis of one block of 2400 stereo frames (about
// 50 ms of audio at 48000 Hz), as the capture thread runs it for every
// block: the packet intake with level and channel samples, the 2400-point
// FFT with its bands, and the compression of the spectrum. Goal: under 1 ms.
//
// Release build, 8 cores, lightly loaded (us per block):
//                                  one block   240-frame packets   FFT and bands
//   band edges and curve per block    82.3          83.0               53.1
//   band edges kept, curve skipped    59.0          44.1               23.9
//   where the magnitude is 0
//
// BM_AnalysisAfterIdle, the same block after the thread slept (us per block,
// two runs at idle, load 0.2-0.3; at 0 ms "sleep" is the clock reads alone):
//   slept          0 ms        1 ms        10 ms       50 ms
//   analysis     48.2 48.6   45.6 51.2   62.0 60.2   67.5 75.0
//   sleep         1.4  1.6   10.9 12.3   42.7 33.6   44.9 49.7
// After 50 ms of idling the same work costs half as much again, and the
// wake-up three to four times what it costs after 1 ms: the capture
// thread's share of a block (one wake-up and the analysis) comes to
// 112-125 us, 0.22-0.25 % of a core at 20 blocks a second, before its
// helper's wake-up and hand-over (bench/MusicLatencyBench BM_HandOverFloor).
//
// The real-input transform in place of the complex one, before and after
// (load 6 to 8): BM_KissFftBands 37.1 / 31.8 us, BM_AnalysisAfterIdle/50
// 143 / 117 us; in instructions (callgrind) a block's FFT and bands take
// 516000 before and 309000 after, the transform itself 362000 and 197000.
//
// The level, the channel samples and the mono mix taken in integers (exact,
// the same values), the bands without an array of magnitudes and the curve
// left out past the entries handed out where a band cannot raise the peak;
// before and after, alternating, three runs each at a load of 3.3 to 3.6:
// BM_AnalysisAfterIdle/50 114, 121, 127 / 99, 100, 103 us; in instructions
// (callgrind, BM_AnalysisAfterIdle/0) 595000 and 506000 a block.
//
// A machine of 16 cores under a load of 31 to 32 from other work, before
// and after, alternating, three runs each (us per block): the curve's sine
// and cosine from short series that round as the library's do (the same
// bits for every magnitude), a run of bands at once in vector registers,
// the band roots in single precision (the same bits), no copy of a whole
// block, the mono samples in the buffer of the bins and no bands past the
// top bin:
//                           BM_AnalysisAfterIdle/0      /50
//   before                  55.8 56.5 52.7              115.6 112.2 113.6
//   after                   32.5 36.8 42.5               93.6  98.3  87.0
// in instructions (callgrind, BM_AnalysisAfterIdle/0) 514000 and 340000 a
// block. After 50 ms of idling the analysis costs two to three times what
// it costs warm: the memory it touches comes back from afar (spinning the
// core first does not help, nor do huge pages), so what it saves in
// memory counts as much as what it saves in instructions.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "FastFourierTransform.h"
#include "MusicAnalyzer.h"
#include "ProcessCpu.h"

namespace {

// Music-like content: a few tones and some noise, on both channels.
std::vector<uint8_t> Block() {
    std::vector<uint8_t> out;
    uint32_t noise = 12345;
    for (uint32_t i = 0; i < 2400; ++i) {
        double t = i / 48000.0;
        double v = 0.3 * std::sin(2 * std::numbers::pi * 110 * t) + 0.2 * std::sin(2 * std::numbers::pi * 440 * t) +
                   0.1 * std::sin(2 * std::numbers::pi * 3520 * t);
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

// One whole block through the capture callback.
void BM_AnalysisOfOneBlock(benchmark::State& state) {
    MusicAnalyzer analyzer;
    std::vector<uint8_t> block = Block();
    for (auto _ : state) {
        analyzer.OnCapturedPacket(block.data(), 2400, 0);
        benchmark::DoNotOptimize(analyzer.GetLevel());
    }
}
BENCHMARK(BM_AnalysisOfOneBlock)->Unit(benchmark::kMicrosecond);

// The same block arriving as ten packets of about 5 ms.
void BM_AnalysisOfOneBlockIn240FramePackets(benchmark::State& state) {
    MusicAnalyzer analyzer;
    std::vector<uint8_t> block = Block();
    for (auto _ : state) {
        for (int p = 0; p < 10; ++p) analyzer.OnCapturedPacket(block.data() + p * 240 * 4, 240, 0);
        benchmark::DoNotOptimize(analyzer.GetLevel());
    }
}
BENCHMARK(BM_AnalysisOfOneBlockIn240FramePackets)->Unit(benchmark::kMicrosecond);

using bench::ThreadCpuUs;

// One block after the thread slept the argument's milliseconds, as the
// capture thread takes one every 50 ms: "analysis_cpu_us" is the CPU of the
// analysis alone, "sleep_cpu_us" that of the sleep and the wake-up before it.
// What a thread costs right after it idled is the machine's, not the code's:
// the same work back to back (argument 0) is the warm figure.
void BM_AnalysisAfterIdle(benchmark::State& state) {
    MusicAnalyzer analyzer;
    std::vector<uint8_t> block = Block();
    const long idleNs = static_cast<long>(state.range(0)) * 1000000L;
    double analysis = 0, sleeping = 0;
    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    for (auto _ : state) {
        double before = ThreadCpuUs();
        if (idleNs > 0) {
            due.tv_nsec += idleNs;
            due.tv_sec += due.tv_nsec / 1000000000L;
            due.tv_nsec %= 1000000000L;
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
        }
        double woken = ThreadCpuUs();
        analyzer.OnCapturedPacket(block.data(), 2400, 0);
        benchmark::DoNotOptimize(analyzer.GetLevel());
        double done = ThreadCpuUs();
        sleeping += woken - before;
        analysis += done - woken;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["analysis_cpu_us"] = analysis / n;
    state.counters["sleep_cpu_us"] = sleeping / n;
}
BENCHMARK(BM_AnalysisAfterIdle)->Arg(0)->Arg(1)->Arg(10)->Arg(50)->Iterations(200)->Unit(benchmark::kMillisecond);

// The FFT and its bands alone.
void BM_KissFftBands(benchmark::State& state) {
    KISS_FFT fft(2400);
    std::vector<uint8_t> block = Block();
    std::vector<float> out;
    for (auto _ : state) {
        fft.Analyse(block.data(), 2400, &out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_KissFftBands)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
