// Cost of the two writes the board's LEDs see most: one Apply of a static
// colour on five LEDs (what a profile change sends) and one software frame
// (direct colours of five LEDs, sent every 33 ms by the software effects).
//
// Figures: "wire_bytes" is the bytes one operation puts on the SMBus
// (address, command, count and data bytes), "bus_us" the time they take on
// a 100 kHz bus, "pause_ms" the fixed pauses of the operation. The CPU time
// is Google Benchmark's own; the pauses run on a fake clock.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "Liro3572Controller.h"
#include "Rig.h"
#include "SegmentSmbus.h"
#include "clock/Clock.h"
#include "log/Log.h"
#include "named/NamedObject.h"
#include "models/LedChip.h"

namespace {

struct Board {
    plat::FakeClock clock;
    plat::ScopedClock scoped{clock};
    sim::Rig rig;
    sim::SmbusSegment& seg = rig.Segment("board");
    std::unique_ptr<Liro3572Controller> master;

    Board() {
        // Named objects and log lines of the benchmark stay its own.
        ::setenv("LIRO_OBJECT_NAMESPACE", "bench-mainboard.", 1);
        plat::SetLogSink([](std::string_view) {});
        sim::LedChipConfig c;
        c.name = "master";
        c.segment = "board";
        c.address = 0x9C;
        c.leds = {{"CPU", 0}, {"Center", 2}, {"Back IO", 5}, {"Strip 1", 6}, {"Strip 2", 7}};
        sim::LedChip::Add(rig, c);
        seg.SetLogging(false);
        // The Super-I/O host's capabilities: block transfers, as on the board.
        SetEcHostFactory([this] { return std::make_shared<testsupport::SegmentSmbus>(seg, 0x1C); });
        master = CreateMainboardController(0x9C);
        master->SetMaster(true);
    }
    ~Board() {
        master.reset();
        plat::RemoveNamedObject(Ec3572::kLockName);
        SetEcHostFactory(nullptr);
        plat::SetLogSink({});
    }
};

void Report(benchmark::State& state, Board& b, uint64_t sleptBefore) {
    const double ops = static_cast<double>(state.iterations());
    const double bytes = static_cast<double>(b.seg.WireBytes()) / ops;
    state.counters["wire_bytes"] = bytes;
    state.counters["bus_us"] = sim::SmbusMicroseconds(static_cast<uint64_t>(bytes + 0.5));
    state.counters["pause_ms"] = static_cast<double>(b.clock.TotalSlept() - sleptBefore) / ops;
}

void BM_ApplyStaticColourFiveLeds(benchmark::State& state) {
    Board b;
    b.master->SetMode(1);
    uint32_t colour = 0x0000FF;
    b.seg.ResetWireBytes();
    const uint64_t slept = b.clock.TotalSlept();
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) b.master->SetEffectRgb(i, colour);
        b.master->Apply();
        colour ^= 0x00FF00;
    }
    Report(state, b, slept);
}
BENCHMARK(BM_ApplyStaticColourFiveLeds);

void BM_SoftwareFrameFiveLeds(benchmark::State& state) {
    Board b;
    b.master->SetMode(5);
    b.master->EnterDirectMode();
    uint32_t colour = 0x0000FF;
    b.seg.ResetWireBytes();
    const uint64_t slept = b.clock.TotalSlept();
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) b.master->SetDirectColor(i, colour + static_cast<uint32_t>(i));
        b.master->Apply();
        colour ^= 0x00FF00;
    }
    Report(state, b, slept);
}
BENCHMARK(BM_SoftwareFrameFiveLeds);

}  // namespace

BENCHMARK_MAIN();
