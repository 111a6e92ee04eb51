// The cost of the GPU link's requests while its server does not serve.
//
// BM_ColourRequestWhileNoServerRuns: once a request has found the server
// gone (after the link's 250 ms bound), the next ones fail at once, so that
// an effect frame that holds a card of the link keeps its period. The
// figure: the time of one colour request with the link down.
//
// BM_SetProfileWhileTheGpuServerIsStopped: the real LiroService on the demo
// rig over a private bus, its graphics card served by its LiroGpuDllServer,
// which is then stopped (SIGSTOP): it holds its instance lock but serves
// nothing. The figure: the time of one static colour request while the
// server is stopped (argument 1), after the first one that found it out
// ("finding_ms"), next to the same request while it runs (argument 0). The
// service replaces such a server within a few seconds; the requests timed
// here all fall before that.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sdbus-c++/sdbus-c++.h>

#include "ChildProcess.h"
#include "GPUSurrogate.h"
#include "GpuLink.h"
#include "MediatorBusObject.h"
#include "PrivateBus.h"
#include "Registration.h"
#include "RigService.h"
#include "ScopedObjectNamespace.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

void BM_ColourRequestWhileNoServerRuns(benchmark::State& state) {
    testsupport::ScopedObjectNamespace scope;
    GPUSurrogate link;
    const uint8_t rgb[] = {1, 2, 3};
    link.ExecuteFunction(SetColor, rgb, 3);  // finds no server, after the bound
    for (auto _ : state) link.ExecuteFunction(SetColor, rgb, 3);
}
BENCHMARK(BM_ColourRequestWhileNoServerRuns)->Unit(benchmark::kMicrosecond);

// A static colour on the graphics card, outside the group.
std::string StaticCard(const char* hue) {
    return "<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>4</funcid><device key=\"Vga\">"
           "<isenabled>1</isenabled><scene key=\"S0\"><state>S0</state><mode key=\"1\"><iscolorsynced>0</iscolorsynced>"
           "<led key=\"0\"><hue>" + std::string(hue) +
           "</hue><saturation>1.0</saturation><lightness>0.5</lightness><speed>0</speed><direction>0</direction></led>"
           "</mode></scene></device></root>";
}

void BM_SetProfileWhileTheGpuServerIsStopped(benchmark::State& state) {
    bench::RigService service;
    const testsupport::TempDir& dir = service.dir;
    testsupport::PrivateBus& bus = *service.bus;
    auto setProfile = [&](const std::string& profile) {
        auto connection = sdbus::createSessionBusConnectionWithAddress(bus.Address());
        auto proxy = sdbus::createProxy(*connection, host::kBusName, host::kObjectPath);
        proxy->callMethod("SetProfile").onInterface(host::kMediatorInterface)
            .withTimeout(std::chrono::seconds(600)).withArguments(std::string("Group"), profile);
    };
    // The card out of the sync group, so that each request goes to it: the
    // service reads the group from its stored profile when it starts.
    const std::string stored = dir.File("bin/LastProfile.xml");
    setProfile(bench::StaticGroupRequest("0.666667"));
    bus.EndOwner(host::kBusName);
    std::string text = testsupport::ReadFile(stored);
    const size_t at = text.find("<ingroupdevice key=\"Vga\">");
    if (at != std::string::npos) {
        const std::string end = "</ingroupdevice>";
        text.erase(at, text.find(end, at) + end.size() - at);
        testsupport::WriteFile(stored, text);
    }
    const std::string requests[2] = {StaticCard("0.666667"), StaticCard("0.0")};
    setProfile(requests[0]);  // starts the service
    pid_t server = -1;
    for (int i = 0; i < 200 && server < 0; ++i) {
        server = testsupport::ChildRunning(bus.OwnerPid(host::kBusName), "LiroGpuDllServer");
        if (server < 0) ::usleep(50 * 1000);
    }
    if (at == std::string::npos) {
        state.SkipWithError("the service found no graphics card");
    } else if (server < 0) {
        state.SkipWithError("the service runs no GPU server");
    } else {
        const bool stop = state.range(0) == 1;
        state.SetLabel(stop ? "server stopped" : "server runs");
        if (stop) testsupport::StopProcess(server);
        const auto start = std::chrono::steady_clock::now();
        setProfile(requests[1]);
        state.counters["finding_ms"] =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        int i = 0;
        for (auto _ : state) setProfile(requests[i++ & 1]);
        if (stop) ::kill(server, SIGCONT);
    }
}
BENCHMARK(BM_SetProfileWhileTheGpuServerIsStopped)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
