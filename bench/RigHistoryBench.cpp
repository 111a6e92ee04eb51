// What the rig keeps of the reports that a running effect sends: the heap
// that one HID device and the microphone's bridge hold after n writes each.
// A demo left running with an animated effect writes to its devices for
// hours; what each device keeps has to stop growing at its bound.
//
// Figure per run: "kept_bytes", the heap in use after the writes less the
// heap in use before them, for n 65-byte output reports to a HID device
// and n register writes to the microphone's bridge.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <memory>

#include "Rig.h"
#include "hid/Hid.h"
#include "models/HidDevices.h"
#include "models/MicrophoneBridge.h"

namespace {

void BM_KeptAfterWrites(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        sim::json d;
        d["hidDevices"] = sim::json::parse(
            R"({ "devices": [ { "name": "light", "vid": 1, "pid": 2, "collections": [ { "output": 65 } ] } ] })");
        d["microphoneBridge"] = sim::json::object();
        auto rig = sim::Rig::FromJson(d);
        sim::HidDevices* hid = sim::HidDevices::Find(*rig);
        sim::MicrophoneBridge* mic = sim::MicrophoneBridge::Find(*rig);
        std::unique_ptr<plat::HidConnection> light = hid->Open(hid->Enumerate().at(0).path);
        if (!light || !mic->Connect(sim::MicrophoneBridge::kBridgeId, 100)) {
            state.SkipWithError("the rig did not open its devices");
            return;
        }
        const size_t before = mallinfo2().uordblks;
        uint8_t report[65] = {0x00, 0x51};
        for (size_t i = 0; i < n; ++i) {
            report[2] = static_cast<uint8_t>(i);
            light->Write(report, sizeof report, 500);
            uint8_t command[sim::MicrophoneBridge::kCommandLength] = {sim::MicrophoneBridge::kWrite,
                                                                      sim::MicrophoneBridge::kRed,
                                                                      static_cast<uint8_t>(i)};
            mic->Command(sim::MicrophoneBridge::kCommandReport, command, sizeof command);
        }
        state.counters["kept_bytes"] = static_cast<double>(mallinfo2().uordblks - before);
    }
}
BENCHMARK(BM_KeptAfterWrites)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
