// The desktop program at rest on the demo rig: how often it wakes (context
// switches a second of its GUI thread, and of all its threads) and its
// share of one core, over ten seconds once its start has settled. The
// program runs offscreen from a folder of its own, which holds what the
// demo's folder gives it (the build's desktop folder: the program, the
// graphics-card helper it starts, the crash kit, the skins and the board's
// libraries), against the real service on a private bus, which runs before
// the program starts, as in the demo; a run in which the program says it
// missed one of them is an error. Two cases: the group as the service
// starts it (the colour cycle, which animates on the tab shown), and the
// group static with the colour cycle as the board's power-off lighting,
// which only the Independent tab shows, and that tab is not shown. The
// figure to hold there: at most one wake-up a second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <QCoreApplication>

#include "ChildProcess.h"
#include "DemoRigService.h"
#include "PrivateMachine.h"
#include "ProgramFolder.h"
#include "ServiceMediatorClient.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

struct Usage {
    long long guiSwitches = 0;  // context switches of the GUI thread
    long long switches = 0;     // of every thread
    long long ticks = 0;        // user and system time, clock ticks
};

long long SwitchesOf(const fs::path& task) {
    std::ifstream status(task / "status");
    std::string line;
    long long n = 0;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            n += std::stoll(line.substr(line.find(':') + 1));
    }
    return n;
}

Usage UsageOf(pid_t pid) {
    Usage u;
    const std::string proc = "/proc/" + std::to_string(pid);
    for (const auto& task : fs::directory_iterator(proc + "/task")) u.switches += SwitchesOf(task.path());
    u.guiSwitches = SwitchesOf(proc + "/task/" + std::to_string(pid));
    std::ifstream stat(proc + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    // Fields 14 and 15 (utime, stime) are the 12th and 13th after the name.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) u.ticks += std::stoll(field);
    return u;
}

// One effect on every LED of the group for a power state: S0 (on) or
// Non-S0 (off).
std::wstring GroupEffect(const wchar_t* state, int mode) {
    std::wstring leds;
    for (int i = 0; i < 16; ++i)
        leds += L"<led key=\"" + std::to_wstring(i) +
                L"\"><hue>0.6</hue><saturation>1.0</saturation><lightness>0.5</lightness><speed>0</speed>"
                L"<direction>0</direction></led>";
    return L"<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>4</funcid><device key=\"Group\">"
           L"<isenabled>1</isenabled><scene key=\"" + std::wstring(state) + L"\"><state>" + state +
           L"</state><mode key=\"" + std::to_wstring(mode) + L"\"><iscolorsynced>0</iscolorsynced>" + leds +
           L"</mode></scene></device></root>";
}

void BM_LiroAtRest(benchmark::State& state) {
    if (!guitest::DemoRigService::Available()) {
        state.SkipWithError("LiroService is not built");
        return;
    }
    static int argc = 1;
    static char name[] = "bench_LiroAtRestBench";
    static char* argv[] = {name, nullptr};
    // What registration writes as root (the system group among it) stays
    // in a machine of the benchmark's own.
    if (::geteuid() == 0) testsupport::MakePrivateMachine();
    static QCoreApplication app(argc, argv);
    guitest::DemoRigService rig;
    {
        // The service runs, with its graphics-card server, before the
        // program starts, as in the demo: the program then finds the
        // server running and starts none of its own.
        ServiceMediatorClient client;
        std::wstring capability;
        client.QueryAllDeviceCap(capability);
        if (state.range(0) == 1) {
            client.SetProfile(L"Group", GroupEffect(L"S0", 1));      // static
            client.SetProfile(L"Group", GroupEffect(L"Non-S0", 4));  // colour cycle
        }
    }
    testsupport::TempDir folder;
    testsupport::CopyDesktopFolder(folder.Path());
    fs::create_directories(folder.File("run"));
    fs::permissions(folder.File("run"), fs::perms::owner_all, fs::perm_options::replace);
    const std::string program = folder.File("Liro");
    const std::string runtime = folder.File("run");
    const std::string output = folder.File("liro.log");
    testsupport::ChildProcess liro([&] {
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) return 126;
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
        state.counters["gui_wakeups_per_s"] = static_cast<double>(after.guiSwitches - before.guiSwitches) / seconds;
        state.counters["all_wakeups_per_s"] = static_cast<double>(after.switches - before.switches) / seconds;
        state.counters["core_percent"] =
            100.0 * static_cast<double>(after.ticks - before.ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) /
            seconds;
    }
    liro.Kill(SIGTERM);
    liro.Wait();
    // What the program says when its folder lacks a library, the helper
    // or one of the library's functions.
    std::istringstream lines(testsupport::ReadFile(output));
    for (std::string line; std::getline(lines, line);) {
        if (line.find("can not found") != std::string::npos || line.find("not started") != std::string::npos ||
            line.find("GetProc fault") != std::string::npos) {
            state.SkipWithError(("Liro ran from a folder that lacks what it loads: " + line).c_str());
            return;
        }
    }
}

// 0: the group as the service starts it; 1: the group static.
BENCHMARK(BM_LiroAtRest)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
