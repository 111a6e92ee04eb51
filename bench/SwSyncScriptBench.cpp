// CPU time of one software-sync frame: every path LED's hue and lightness
// from the mode's scripts, its direct colour (adjustment and HSL to RGB)
// and its apply, for each scripted mode over 10, 200 and 1000 path LEDs.
// The controllers do nothing, so the figure is the effect engine's own.
// "frame_us" is the thread CPU time per frame, "pct_of_33ms" its share of
// the 33 ms pause between frames.
//
// SinGumEnvelope shows what the per-time envelope cache saves: the run
// envelope summed over all steps for every position (quadratic in the LED
// count) against once per frame.
//
// Figures of the Release build before and after the formulas worked out
// what every position shares at a time once per time and each channel was
// evaluated over all positions at once: instructions per frame (callgrind,
// stable) and, in brackets, the median CPU time in us of three runs on a
// shared, loaded 8-core machine (noisy).
//
//   mode  10 LEDs                200 LEDs                 1000 LEDs
//    5    6.8k -> 5.1k (0.9 -> 0.7)   135k -> 93k (16 -> 13)    672k -> 465k (75 -> 43)
//    6    8.5k -> 5.4k (0.9 -> 0.5)   162k -> 88k (20 -> 10)    788k -> 435k (110 -> 31)
//    7    8.5k -> 5.4k (1.2 -> 0.4)   163k -> 88k (21 -> 7)     791k -> 435k (91 -> 51)
//    8   14.4k -> 7.6k (1.2 -> 0.6)   283k -> 114k (22 -> 8)   1370k -> 535k (170 -> 40)
//    9    8.5k -> 5.4k (1.2 -> 0.6)   163k -> 88k (13 -> 6)     785k -> 435k (66 -> 31)
//   10   12.8k -> 6.7k (1.2 -> 0.8)   245k -> 101k (35 -> 12)  1141k -> 493k (166 -> 36)
//   11    9.9k -> 5.6k (1.5 -> 0.8)   195k -> 81k (31 -> 9)     964k -> 382k (169 -> 27)
//   12   13.9k -> 8.7k (2.2 -> 0.8)   253k -> 121k (42 -> 10)  1243k -> 586k (208 -> 74)
//   13   13.6k -> 8.7k (2.0 -> 1.1)   250k -> 143k (34 -> 18)  1200k -> 690k (176 -> 85)
//   17   11.9k -> 6.2k (1.7 -> 0.8)   225k -> 98k (18 -> 12)   1123k -> 481k (146 -> 58)
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <vector>

#include "ControllerFactories.h"
#include "IndexConvereter.h"
#include "ProfileProtocol.h"
#include "SwSyncScript.h"
#include "clock/Clock.h"
#include "log/Log.h"

namespace {

constexpr double kFramePeriodUs = 33000.0;

double ThreadCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) * 1e-3;
}

void ReportFrame(benchmark::State& state, double cpuUs) {
    const double perFrame = cpuUs / static_cast<double>(state.iterations());
    state.counters["frame_us"] = perFrame;
    state.counters["pct_of_33ms"] = 100.0 * perFrame / kFramePeriodUs;
}

// A board of n LEDs that ignores what it is sent.
class SilentBoard final : public NoDeviceController {
public:
    explicit SilentBoard(int n) : m_n(n) {}

protected:
    void Initialize(std::vector<std::unique_ptr<LedEntry>>& entries, LedCapability& record) override {
        for (int i = 0; i < m_n; ++i) {
            auto e = std::make_unique<LedEntry>(this, -1);
            e->SetDevice(proto::kKeyMainboardMasterW);
            entries.push_back(std::move(e));
        }
        record.ledCount = m_n;
    }

private:
    int m_n;
};

struct Rig {
    plat::FakeClock clock;
    plat::ScopedClock scopedClock{clock};
    std::unique_ptr<IndexConvereter> set;
    std::unique_ptr<SwSyncScript> script;
    std::vector<std::unique_ptr<SyncItem>> items;

    Rig(int mode, int leds) {
        plat::SetLogSink([](std::string_view) {});
        ControllerFactories f;
        f.findEcAddresses = [] { return std::vector<int>{0x9C}; };
        f.createMainboard = [leds](int) {
            auto board = std::make_unique<SilentBoard>(leds);
            board->Create();
            return MadePlain(std::move(board));
        };
        set = std::make_unique<IndexConvereter>(0x01010101u, 0x01010101u, f);
        SyncDeviceTable table;
        for (int k = 0; k < proto::kDeviceKindCount; ++k) {
            table.keys.push_back(proto::DeviceKeyOfKind(k));
            table.pathOrder.push_back(k == 0 ? 0 : -1);
            table.inSync[static_cast<size_t>(k)] = k == 0;
            table.ledCount[static_cast<size_t>(k)] = k == 0 ? leds : 0;
        }
        SwSyncSettings settings;
        settings.mode = mode;
        settings.speed = 0;
        settings.colorType = proto::kColorCycle;
        settings.hueEnd = 1.0f;
        settings.direction = 1;
        script = std::make_unique<SwSyncScript>(set.get());
        script->SetSettings(settings, table, std::vector<double>(static_cast<size_t>(leds), 0.3));
        script->BuildScripts(items, set->GetLedEntries());
    }
    ~Rig() { plat::SetLogSink({}); }
};

void BM_SwSyncFrame(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const int leds = static_cast<int>(state.range(1));
    Rig rig(mode, leds);
    if (rig.items.empty()) {
        state.SkipWithError("no script");
        return;
    }
    SyncItem& item = *rig.items[0];
    uint32_t t0 = 1000;
    item.ColorJob()->Restart(t0);
    item.LightJob()->Restart(t0);
    uint32_t now = t0;
    const double cpuStart = ThreadCpuUs();
    for (auto _ : state) {
        now += 33;
        // The thread's end of a cycle: both jobs move on together.
        if (item.ColorJob()->IsFinished(now) && item.LightJob()->IsFinished(now)) {
            item.ColorJob()->Restart(now - t0);
            item.LightJob()->Restart(now - t0);
            t0 = now;
        }
        item.RenderFrame(now);
    }
    ReportFrame(state, ThreadCpuUs() - cpuStart);
}

void ModesAndSizes(benchmark::internal::Benchmark* b) {
    for (int mode : {5, 6, 7, 8, 9, 10, 11, 12, 13, 17}) {
        for (int leds : {10, 200, 1000}) b->Args({mode, leds});
    }
}
BENCHMARK(BM_SwSyncFrame)->Apply(ModesAndSizes)->ArgNames({"mode", "leds"})->Unit(benchmark::kMicrosecond);

// The comet's light channel over one frame of n positions.
void BM_SinGumEnvelope(benchmark::State& state) {
    const bool cached = state.range(0) != 0;
    const int n = static_cast<int>(state.range(1));
    RunProgram program;
    for (int r = 0; r < 5; ++r) program.AddRun(85, 100 + 50 * r, 85 + 40 * r, 0.5, 0, 0.5);
    const double k = 1.0 / ((n + 5) * 85);
    RunEnvelopeCache cache;
    int t = 0;
    const double cpuStart = ThreadCpuUs();
    for (auto _ : state) {
        t = (t + 33) % ((n + 5) * 85);
        cache.valid = false;
        double sum = 0.0;
        for (int p = 0; p < n; ++p) {
            sum += SinGum(k, n, 1, 0.2, 0.5, 0, 0, program, cached ? &cache : nullptr).Value(t, p);
        }
        benchmark::DoNotOptimize(sum);
    }
    ReportFrame(state, ThreadCpuUs() - cpuStart);
}
BENCHMARK(BM_SinGumEnvelope)
    ->ArgsProduct({{0, 1}, {10, 200, 1000}})
    ->ArgNames({"cached", "leds"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
