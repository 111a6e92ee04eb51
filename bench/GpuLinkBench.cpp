// The cost of one request of the GPU link while no server runs: once a
// request has found the server gone (after the link's 250 ms bound), the
// next ones fail at once, so that an effect frame that holds a card of the
// link keeps its period. The figure: the time of one colour request with
// the link down.
#include <benchmark/benchmark.h>

#include "GPUSurrogate.h"
#include "GpuLink.h"
#include "ScopedObjectNamespace.h"

namespace {

void BM_ColourRequestWhileNoServerRuns(benchmark::State& state) {
    testsupport::ScopedObjectNamespace scope;
    GPUSurrogate link;
    const uint8_t rgb[] = {1, 2, 3};
    link.ExecuteFunction(SetColor, rgb, 3);  // finds no server, after the bound
    for (auto _ : state) link.ExecuteFunction(SetColor, rgb, 3);
}
BENCHMARK(BM_ColourRequestWhileNoServerRuns)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
