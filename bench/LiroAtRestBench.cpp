// The desktop program at rest on the demo rig: how often its threads wake
// (voluntary and forced context switches a second, all threads) and its
// share of one core, over ten seconds once its start has settled. The
// program runs offscreen from a folder of its own (the program and its
// skin, no graphics-card helper), against the real service on a private
// bus. The figure to hold: at most one wake-up a second.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "DemoRigService.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

struct Usage {
    long long switches = 0;  // context switches of every thread
    long long ticks = 0;     // user and system time, clock ticks
};

Usage UsageOf(pid_t pid) {
    Usage u;
    const std::string proc = "/proc/" + std::to_string(pid);
    for (const auto& task : fs::directory_iterator(proc + "/task")) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                u.switches += std::stoll(line.substr(line.find(':') + 1));
        }
    }
    std::ifstream stat(proc + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    // Fields 14 and 15 (utime, stime) are the 12th and 13th after the name.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) u.ticks += std::stoll(field);
    return u;
}

void BM_LiroAtRest(benchmark::State& state) {
    if (!guitest::DemoRigService::Available()) {
        state.SkipWithError("LiroService is not built");
        return;
    }
    guitest::DemoRigService rig;
    testsupport::TempDir folder;
    const std::string bin = testsupport::BuildDir() + "/bin/";
    fs::copy_file(bin + "Liro", folder.File("Liro"));
    for (const char* skin : {"kyv.rcc", "ulvan.rcc", "yb.rcc"}) fs::copy_file(bin + skin, folder.File(skin));
    fs::create_directories(folder.File("run"));
    fs::permissions(folder.File("run"), fs::perms::owner_all, fs::perm_options::replace);
    const std::string program = folder.File("Liro");
    const std::string runtime = folder.File("run");
    testsupport::ChildProcess liro([&] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::unsetenv("LIRO_SCREENSHOT");
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
    std::this_thread::sleep_for(std::chrono::seconds(8));  // the start and the first load
    const double seconds = 10.0;
    for (auto _ : state) {
        const Usage before = UsageOf(liro.Pid());
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const Usage after = UsageOf(liro.Pid());
        state.counters["wakeups_per_s"] = static_cast<double>(after.switches - before.switches) / seconds;
        state.counters["core_percent"] =
            100.0 * static_cast<double>(after.ticks - before.ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) /
            seconds;
    }
    liro.Kill(SIGTERM);
    liro.Wait();
}

BENCHMARK(BM_LiroAtRest)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
