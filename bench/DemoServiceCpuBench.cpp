// The whole service's CPU while the demo's effects run: the real LiroService
// on the demo rig over a private bus (bench/RigService.h), with its GPU
// server and, for the music effect, its capture helper, every SMBus host of
// the rig taking the wire time of its transfers at 100 kHz. The rig runs
// inside those processes (its stand-in libraries, its models and its state
// writer's thread); the time spent in it is counted apart (sim/RigCpu.h)
// and taken off, so that the rig's share and each process's own add up to
// the process's CPU. The rig keeps no log of the SMBus transfers.
//
// BM_ServiceCpu/0: the Group gets the software rainbow (colour type Plain);
// BM_ServiceCpu/1: the Group gets the music effect (mode 19, its default
// genre) while a player streams a tone with overtones and a beat into the
// default sink of a PulseAudio daemon: the one PULSE_SERVER names, else one
// that the benchmark starts with a null sink. After the effect settled in,
// a window of ten seconds: each process's own CPU, its threads' time
// (/proc, schedstat) less the rig's part in them, and its waits for the
// wire, the sleeps of its threads on the clock (the frame's own wait and the
// GPU request's are no such sleeps), while the floor (below) runs beside
// them. The sleeps are counted by the kernel's event of the call on each
// processor, filtered on the process's threads: a counter on the threads
// themselves makes each of their switches dearer (the rainbow's service
// 2.00 and 2.10 % of a core so counted against 1.72 to 1.87 % uncounted, at
// a load of 3.5; counted on the processors 1.80 to 1.90 against 1.74 to
// 1.87, alternating runs). Right after the window, with the counters still
// open, one wait's cost: 20000 sleeps of 90 us through the system clock (a
// byte at 100 kHz, as the SMBus hosts sleep; BM_Sleep of
// bench/SmbusHostsBench) on the benchmark's thread, two to three seconds.
// Every thread that ran in the window gets a line on stderr (its share of a
// core, its runs a second, its CPU a run), and each process its sleeps a
// second. Then, percent of a core:
//   "service_pct"   the service process's own CPU (with the music effect
//                   its capture thread's analysis too);
//   "service_waits_s"  its waits a second;
//   "wait_cpu_us"   what one wait costs;
//   "service_waits_pct"  service_waits_s x wait_cpu_us;
//   "service_per_waits"  service_pct / service_waits_pct: what the service
//                   costs beyond its waits for the wire (goal: 1.3 at most);
//   "floor_pct"     the CPU of a thread of the benchmark's own that waits in
//                   the window as the effect's frames wait and does
//                   nothing else (BM_WaitFloor's thread), "floor_wait_us"
//                   its CPU a wait, "floor_per_waits" its ratio taken as
//                   service_per_waits is: the smallest program that waits
//                   as the service does, and the least ratio it could reach;
//   "service_per_floor"  service_pct over service_waits_s x floor_wait_us;
//   "gpu_pct", "capture_pct"  the GPU server's and the capture helper's own
//                   CPU ("gpu_waits_s" the GPU server's waits: none);
//   "service_rig_pct", "gpu_rig_pct", "capture_rig_pct"  the rig's part in
//                   each, the service's with the rig's state writer;
//   "total_pct"     CPU of the three processes (every thread); "rig_pct"
//                   the rig's part in it; "all_pct" the rest; "waits_s",
//                   "all_per_waits"  the waits of the service and its GPU
//                   server, and all_pct over their cost;
//   "rig_holds_s"   the rig's lock holds a second, "long_holds" the holds
//                   left out of rig_pct as too long to be a model's work;
//   "load1"         the machine's load average at the end.
//
// BM_WaitFloor: the floor alone, with the rainbow's and the music effect's
// frames: bare, with a counter of its sleeps on the thread, and with 6 us of
// reading a buffer before each wait (512 KB, or 16 MB, far more than the
// caches hold).
//
// BM_ServiceMemory: the service's resident memory once the rainbow settled
// in and after --memory_minutes=N minutes of it (1 unless given; 10 for the
// goal of staying within 2 MB of the start).
//
// Release build on the paravirtualised 8-core machine shared with other
// builds, cores 6 and 7 (taskset -c 6,7), load 2.7 to 4.3; three runs of
// each, alternating with the benchmark as it was with the counter on the
// threads ("before"); percent of a core ("ratio" service_per_waits,
// "floor" floor_per_waits, "vs floor" service_per_floor):
//                    service  waits/s  wait us  waits %  ratio  floor  vs floor  capture
//   rainbow, before  1.96     989       9.5     0.94     2.08   1.32   1.58      -
//                    2.09     984      11.3     1.11     1.89   1.23   1.53      -
//                    1.92     994       9.7     0.96     2.00   1.27   1.58      -
//   rainbow          1.83     990      11.7     1.16     1.59   1.15   1.38      -
//                    1.82     993      11.4     1.13     1.61   1.15   1.40      -
//                    1.93     989       9.9     0.98     1.98   1.37   1.44      -
//   music, before    2.08     792      10.9     0.86     2.42   1.27   1.91      0.34
//                    1.96     768      10.4     0.80     2.45   1.27   1.93      0.30
//                    1.96     768      10.0     0.77     2.54   1.40   1.82      0.30
//   music            1.76     734      12.4     0.91     1.94   1.21   1.61      0.25
//                    1.99     734       8.7     0.64     3.13   1.93   1.62      0.27
//                    1.77     767       8.2     0.63     2.82   1.68   1.68      0.27
// The floor alone (load 3.1 to 3.9): rainbow 1.12 % at 979 waits a second,
// a wait 7.4 us after it, ratio 1.54; with a counter on its thread 1.34 %;
// music 0.93 % (1.51), counted 1.14 %; 6 us of work before each wait over
// 512 KB 1.37 % (1.55), over 16 MB 1.16 % (1.27). The ratio follows the
// cost of a wait taken after the window: 20000 sleeps in a row cost 7.4 to
// 12.4 us each, the floor's in the frames' pattern 12.3 to 16.7 us, so the
// floor itself comes to 1.15 to 1.93 by the goal's measure. Against the
// floor's cost of a wait in the same window the service is 1.38 to 1.44
// with the rainbow, 1.61 to 1.68 with the music effect, 1.38 to 1.42 of it
// without its capture thread's analysis.
// Where the service's time beyond the floor goes (the rainbow's runs): its
// frame thread runs 1036 to 1045 times a second for 989 to 993 sleeps (the
// frame's own wait and the GPU request's round trip besides) at 24 to 25 us
// a run, 17.4 to 18.6 of them its own once the rig's 6.4 to 6.6 are taken
// off, against 13.1 to 13.5 us a wait of the floor beside it; work over a
// buffer far larger than the caches does not make the floor's waits
// dearer. A profile by sampling of the frame thread (perf,
// the processor's clock, call chains; code right after a wake-up gets more
// than its share here) gives 48 % of it to the rig, 33 % to the sleeps'
// system calls, 16 % to the service's code and 3 % to its other calls. By
// instruction counts (callgrind, 112 frames of the board's chip through the
// Intel host in bench/SmbusHostsBench), 94 % of what that host's transfers
// execute is the rig's: its I/O library, models, lock (the mutex calls
// alone 22 %), account of its time, clock reads and the allocations of its
// transfer records; the host's own code is 4 %, some 6,000 instructions a
// frame, with two clock reads a wait and no allocation. The clock reads,
// locks and allocations that a profile from outside finds in a frame of
// that host are the rig's, counted apart; what the host does between its
// waits is a few microseconds a frame against 18 waits of 10 to 15 us.
//
// BM_ServiceMemory over ten minutes of the rainbow (cores 4 and 5, load
// 2.3 to 3.8): 10.74 MB at the start, 11.16 MB from the first minute to the
// tenth.
#include <benchmark/benchmark.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <sdbus-c++/sdbus-c++.h>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "MediatorBusObject.h"
#include "PrivateBus.h"
#include "ProcessCpu.h"
#include "PulsePlayer.h"
#include "RigService.h"
#include "SyscallCounter.h"
#include "TempDir.h"
#include "clock/Clock.h"
#include "event/Event.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr auto kWindow = 10s;

std::string GroupRequest(const std::string& mode) {
    std::string leds;
    for (int i = 0; i < 7; ++i)
        leds += "<led key=\"" + std::to_string(i) +
                "\"><hue>0.5</hue><saturation>1.0</saturation><lightness>0.5</lightness><speed>0</speed>"
                "<direction>0</direction></led>";
    return "<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>4</funcid><device key=\"Group\">"
           "<isenabled>1</isenabled><scene key=\"S0\"><state>S0</state>" +
           mode + leds + "</mode></scene></device></root>";
}

std::string RainbowRequest() {
    return GroupRequest(
        "<mode key=\"5\"><color_type>Plain</color_type><effect_speed>0</effect_speed><iscolorsynced>0</iscolorsynced>");
}
std::string MusicRequest() { return GroupRequest("<mode key=\"19\"><iscolorsynced>0</iscolorsynced>"); }

// The demo rig with every SMBus host at 100 kHz.
std::string RigAt100kHz(const testsupport::TempDir& dir) {
    std::ifstream in(testsupport::SourceDir() + "/sim/rigs/demo.json");
    nlohmann::json rig = nlohmann::json::parse(in, nullptr, true, true);
    for (const char* host : {"intel_smbus", "amd_smbus", "superio", "imc_smbus"})
        if (rig.contains(host)) rig[host]["wire_khz"] = 100;
    const std::string path = dir.File("demo-100khz.json");
    std::ofstream(path) << rig.dump(1);
    return path;
}

double Load1() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// A PulseAudio daemon of the benchmark's own, with a null sink as the
// default output, as tools/test starts one; nothing when PULSE_SERVER names
// one already.
struct OwnPulse {
    testsupport::TempDir dir;
    pid_t pid = -1;

    OwnPulse() {
        if (const char* s = std::getenv("PULSE_SERVER"); s && *s) return;
        const std::string rt = dir.Path();
        std::ofstream(dir.File("client.conf")) << "autospawn = no\n";
        pid = ::fork();
        if (pid == 0) {
            ::setenv("HOME", rt.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", rt.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (rt + "/config").c_str(), 1);
            ::setenv("PULSE_RUNTIME_PATH", rt.c_str(), 1);
            ::setenv("PULSE_STATE_PATH", (rt + "/state").c_str(), 1);
            const std::string log = "--log-target=file:" + rt + "/daemon.log";
            const std::string native = "module-native-protocol-unix socket=" + rt + "/native auth-anonymous=1";
            ::execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--system=no", "--use-pid-file=no",
                     "--exit-idle-time=-1", "--disallow-exit", log.c_str(), "-L",
                     "module-null-sink sink_name=liro_null", "-L", "module-always-sink", "-L", native.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 100 && !fs::exists(dir.File("native")); ++i) std::this_thread::sleep_for(50ms);
        ::setenv("PULSE_SERVER", ("unix:" + dir.File("native")).c_str(), 1);
        ::setenv("PULSE_CLIENTCONFIG", dir.File("client.conf").c_str(), 1);
    }
    ~OwnPulse() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        ::unsetenv("PULSE_SERVER");
        ::unsetenv("PULSE_CLIENTCONFIG");
    }
};

// Music-like sound for the default sink: a 110 Hz tone with its overtones,
// loud on the beat (twice a second) and soft between.
int16_t MusicSample(uint64_t n) {
    const double t = static_cast<double>(n) / 48000.0;
    const double beat = std::fmod(t, 0.5) < 0.1 ? 1.0 : 0.3;
    double v = 0;
    for (int k = 1; k <= 4; ++k) v += std::sin(2 * std::numbers::pi * 110.0 * k * t) / k;
    return static_cast<int16_t>(std::lround(0.25 * beat * v * 32767.0));
}

// A thread's account at one moment: its name, the time it has run and how
// often it was put on a processor (/proc/<pid>/task/<tid>/schedstat).
struct ThreadAccount {
    pid_t tid = 0;
    std::string name;
    double ns = 0;
    uint64_t runs = 0;
};

// One process of the service's at one moment: its threads, what of their
// time was the rig's, and their sleeps on the clock.
struct ProcessAccount {
    std::vector<ThreadAccount> threads;
    sim::RigCpuTotals rig;
    uint64_t sleeps = 0;
    double Ns() const {
        double ns = 0;
        for (const ThreadAccount& t : threads) ns += t.ns;
        return ns;
    }
};

ProcessAccount TakeAccount(pid_t pid, const testsupport::ProcessSyscallCounter* sleeps,
                           const bench::RigService& service) {
    ProcessAccount a;
    if (pid <= 0) return a;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        ThreadAccount t;
        t.tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
        std::ifstream(task.path() / "comm") >> t.name;
        double waitNs = 0;
        std::ifstream(task.path() / "schedstat") >> t.ns >> waitNs >> t.runs;
        a.threads.push_back(t);
    }
    a.rig = service.RigCpu(pid);
    if (sleeps) a.sleeps = sleeps->Count();
    return a;
}

// What a process's threads did between two accounts, a line each to
// stderr: the share of a core, the runs a second and the CPU time a run.
void PrintThreads(const char* process, const ProcessAccount& from, const ProcessAccount& to, double seconds) {
    for (const ThreadAccount& t : to.threads) {
        ThreadAccount before;
        for (const ThreadAccount& f : from.threads)
            if (f.tid == t.tid) before = f;
        const double ns = t.ns - before.ns;
        const auto runs = static_cast<double>(t.runs - before.runs);
        if (runs == 0) continue;
        std::fprintf(stderr, "  %-12s %7d %-16s %6.3f %% %7.1f runs/s %6.1f us a run\n", process, t.tid,
                     t.name.c_str(), 100.0 * ns / (seconds * 1e9), runs / seconds, ns / runs / 1e3);
    }
    std::fprintf(stderr, "  %-12s sleeps %7.1f a second\n", process,
                 static_cast<double>(to.sleeps - from.sleeps) / seconds);
}

// The CPU time one wait for the wire costs a thread here: a sleep of 90 us
// (a byte at 100 kHz) through the system clock, as the SMBus hosts take
// them, taken right after the window, under the same load; counted, with a
// counter of the sleeps on the thread.
double WaitCpuUs(bool counted) {
    std::optional<testsupport::SyscallCounter> counter;
    if (counted) counter.emplace(::getpid(), "sys_enter_clock_nanosleep", "", ::gettid());
    plat::SystemClock clock;
    constexpr int kSleeps = 20000;
    const double before = bench::ThreadCpuUs();
    for (int i = 0; i < kSleeps; ++i) clock.SleepUs(90);
    return (bench::ThreadCpuUs() - before) / kSleeps;
}

// The resident memory of a process, in MB (0 when it is gone).
double RssMb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// The floor of the effect thread's cost: a thread that does nothing but
// what the frames wait for, as the frame loop and the SMBus hosts wait:
// each frame a wait on an event for the rest of its period, then so many
// sleeps of 90 us, before each of them, if asked, so many microseconds of
// work that reads a buffer of bufferKb (about the rig's state, or far more
// than the caches hold), timed by the monotonic clock as the rig times its
// models; counted, with a counter of its sleeps on it.
class FloorThread {
public:
    FloorThread(int perFrame, uint64_t periodUs, uint64_t workUs = 0, bool counted = false, size_t bufferKb = 512)
        : m_buffer(bufferKb * 1024 / sizeof(uint64_t)) {
        m_thread = std::thread([this, perFrame, periodUs, workUs, counted] { Run(perFrame, periodUs, workUs, counted); });
    }
    ~FloorThread() { Stop(); }
    FloorThread(const FloorThread&) = delete;
    FloorThread& operator=(const FloorThread&) = delete;

    void Stop() {
        m_stop.Set();
        if (m_thread.joinable()) m_thread.join();
    }
    // After Stop: the thread's CPU time less the work's, its work's time
    // and its sleeps, since it started.
    double CpuUs() const { return m_cpuUs - m_workedUs; }
    double WorkedUs() const { return m_workedUs; }
    uint64_t Waits() const { return m_waits; }

private:
    void Run(int perFrame, uint64_t periodUs, uint64_t workUs, bool counted) {
        std::optional<testsupport::SyscallCounter> counter;
        if (counted) counter.emplace(::getpid(), "sys_enter_clock_nanosleep", "", ::gettid());
        plat::SystemClock clock;
        const double before = bench::ThreadCpuUs();
        uint64_t next = clock.TickUs();
        uint64_t sum = 0;
        for (;;) {
            next += periodUs;
            const uint64_t now = clock.TickUs();
            if (m_stop.Wait(static_cast<uint32_t>(next > now ? (next - now) / 1000 : 0))) break;
            for (int i = 0; i < perFrame; ++i) {
                if (workUs) {
                    const uint64_t from = clock.TickUs();
                    for (size_t at = sum % 8; clock.TickUs() - from < workUs; at = (at + 4099) % m_buffer.size())
                        sum += m_buffer[at]++;
                    m_workedUs += static_cast<double>(clock.TickUs() - from);
                }
                clock.SleepUs(90);
            }
            m_waits += static_cast<uint64_t>(perFrame);
        }
        benchmark::DoNotOptimize(sum);
        m_cpuUs = bench::ThreadCpuUs() - before;
    }

    std::vector<uint64_t> m_buffer;
    plat::ManualResetEvent m_stop;
    double m_cpuUs = 0, m_workedUs = 0;
    uint64_t m_waits = 0;
    std::thread m_thread;
};

// The rainbow's frames (48 waits each, 20.4 a second) and the music
// effect's (33, 22.7 a second).
constexpr int kRainbowWaits = 48, kMusicWaits = 33;
constexpr uint64_t kRainbowFrameUs = 49000, kMusicFrameUs = 44000;

void BM_ServiceCpu(benchmark::State& state) {
    const bool music = state.range(0) == 1;
    testsupport::TempDir rigDir;
    const std::string rigFile = RigAt100kHz(rigDir);
    std::unique_ptr<OwnPulse> pulse;
    std::unique_ptr<testsupport::PulsePlayer> player;
    if (music) {
        pulse = std::make_unique<OwnPulse>();
        player = std::make_unique<testsupport::PulsePlayer>("liro-bench-player", "", 0, MusicSample);
        if (!player->Ok()) {
            state.SkipWithError("cannot play into the default sink");
            return;
        }
    }
    bench::RigService service(rigFile);
    auto connection = sdbus::createSessionBusConnectionWithAddress(service.bus->Address());
    auto proxy = sdbus::createProxy(*connection, host::kBusName, host::kObjectPath);
    proxy->callMethod("SetProfile").onInterface(host::kMediatorInterface).withTimeout(std::chrono::seconds(600))
        .withArguments(std::string("Group"), music ? MusicRequest() : RainbowRequest());
    std::this_thread::sleep_for(3s);  // the effect settles in
    const pid_t servicePid = service.bus->OwnerPid(host::kBusName);
    const pid_t gpuPid = testsupport::ChildRunning(servicePid, "LiroGpuDllServer");
    const pid_t capturePid = testsupport::ChildRunning(servicePid, "LiroCaptureHelper");
    if (music && capturePid < 0) {
        state.SkipWithError("the capture helper does not run");
        return;
    }
    const pid_t pids[] = {servicePid, gpuPid, capturePid};
    const char* const names[] = {"service", "gpu_server", "capture"};
    // The waits for the wire: the sleeps on the clock of each process's
    // threads (the frame's own wait and the GPU request's are no such
    // sleeps), counted on the processors, so that the count does not make
    // the processes' switches dearer.
    std::unique_ptr<testsupport::ProcessSyscallCounter> sleeps[3];
    for (int p = 0; p < 3; ++p)
        if (pids[p] > 0)
            sleeps[p] = std::make_unique<testsupport::ProcessSyscallCounter>(pids[p], "sys_enter_clock_nanosleep");
    ProcessAccount from[3], to[3];
    double seconds = 0, floorUs = 0;
    uint64_t floorWaits = 0;
    for (auto _ : state) {
        // For a profile of the window from outside.
        std::fprintf(stderr, "window of %lld s: service %d, GPU server %d, capture helper %d\n",
                     static_cast<long long>(kWindow.count()), servicePid, gpuPid, capturePid);
        for (int p = 0; p < 3; ++p) from[p] = TakeAccount(pids[p], sleeps[p].get(), service);
        FloorThread floor(music ? kMusicWaits : kRainbowWaits, music ? kMusicFrameUs : kRainbowFrameUs);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kWindow);
        for (int p = 0; p < 3; ++p) to[p] = TakeAccount(pids[p], sleeps[p].get(), service);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        floor.Stop();
        floorUs = floor.CpuUs();
        floorWaits = floor.Waits();
    }
    // While the counters are open: its sleeps pay for their filters as the
    // service's do.
    const double waitUs = WaitCpuUs(false);
    auto pct = [&](double ns) { return 100.0 * ns / (seconds * 1e9); };
    auto perS = [&](uint64_t n) { return static_cast<double>(n) / seconds; };
    // What so many waits a second cost at us each, percent of a core.
    auto waitsPct = [](double perSecond, double us) { return perSecond * us * 1e-4; };
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    const bool counted = sleeps[0] && sleeps[0]->Ok();
    const char* const keys[] = {"service", "gpu", "capture"};
    double ownPct[3] = {}, waitsS[3] = {}, totalNs = 0, rigNs = 0;
    uint64_t holds = 0, longHolds = 0;
    for (int p = 0; p < 3; ++p) {
        if (pids[p] <= 0) continue;
        PrintThreads(names[p], from[p], to[p], seconds);
        const double ns = to[p].Ns() - from[p].Ns();
        const auto rig = static_cast<double>(to[p].rig.ns - from[p].rig.ns);
        waitsS[p] = perS(to[p].sleeps - from[p].sleeps);
        ownPct[p] = pct(ns - rig);
        totalNs += ns;
        rigNs += rig;
        holds += to[p].rig.entries - from[p].rig.entries;
        longHolds += to[p].rig.longHolds - from[p].rig.longHolds;
        state.counters[std::string(keys[p]) + "_pct"] = ownPct[p];
        state.counters[std::string(keys[p]) + "_rig_pct"] = pct(rig);
        if (counted && p < 2) state.counters[std::string(keys[p]) + "_waits_s"] = waitsS[p];
    }
    state.counters["total_pct"] = pct(totalNs);
    state.counters["rig_pct"] = pct(rigNs);
    state.counters["all_pct"] = pct(totalNs - rigNs);
    state.counters["rig_holds_s"] = perS(holds);
    state.counters["long_holds"] = static_cast<double>(longHolds);
    if (counted) {
        // The goal's ratio: the service process's own CPU over its waits.
        state.counters["wait_cpu_us"] = waitUs;
        state.counters["service_waits_pct"] = waitsPct(waitsS[0], waitUs);
        state.counters["service_per_waits"] = ratio(ownPct[0], waitsPct(waitsS[0], waitUs));
        // All three processes over the service's and the GPU server's
        // waits, as the figures before were taken.
        state.counters["waits_s"] = waitsS[0] + waitsS[1];
        state.counters["all_per_waits"] = ratio(pct(totalNs - rigNs), waitsPct(waitsS[0] + waitsS[1], waitUs));
        // The floor in the same window, and the service's own CPU over
        // what its waits cost the floor's thread, a wait of a frame.
        const double floorWaitUs = ratio(floorUs, static_cast<double>(floorWaits));
        state.counters["floor_pct"] = pct(floorUs * 1e3);
        state.counters["floor_wait_us"] = floorWaitUs;
        state.counters["floor_per_waits"] = ratio(pct(floorUs * 1e3), waitsPct(perS(floorWaits), waitUs));
        state.counters["service_per_floor"] = ratio(ownPct[0], waitsPct(waitsS[0], floorWaitUs));
    }
    state.counters["load1"] = Load1();
    state.SetLabel(music ? "music" : "rainbow");
    proxy.reset();
    connection.reset();
}
BENCHMARK(BM_ServiceCpu)->ArgName("music")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The floor alone: range(0) waits a frame, a frame every range(1) us,
// range(2) us of work before each wait over a buffer of range(4) KB, and
// with range(3) 1 a counter of its sleeps on the thread (and on the
// thread that measures wait_cpu_us), as the count window of BM_ServiceCpu
// puts on the service's threads. Over the same window as
// BM_ServiceCpu: "floor_pct" the thread's CPU less the work's time, percent
// of a core; "work_pct" that time; "waits_s" its sleeps a second;
// "wait_cpu_us" one wait's cost as BM_ServiceCpu measures it;
// "floor_per_waits" floor_pct over waits_s x wait_cpu_us: the least ratio
// the service can reach here.
void BM_WaitFloor(benchmark::State& state) {
    double seconds = 0, cpuUs = 0, workedUs = 0;
    uint64_t waits = 0;
    for (auto _ : state) {
        FloorThread floor(static_cast<int>(state.range(0)), static_cast<uint64_t>(state.range(1)),
                          static_cast<uint64_t>(state.range(2)), state.range(3) != 0,
                          static_cast<size_t>(state.range(4)));
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kWindow);
        floor.Stop();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpuUs = floor.CpuUs();
        workedUs = floor.WorkedUs();
        waits = floor.Waits();
    }
    const double waitUs = WaitCpuUs(state.range(3) != 0);
    const double floorPct = 100.0 * cpuUs / (seconds * 1e6);
    const double waitsPerS = static_cast<double>(waits) / seconds;
    state.counters["floor_pct"] = floorPct;
    state.counters["work_pct"] = 100.0 * workedUs / (seconds * 1e6);
    state.counters["waits_s"] = waitsPerS;
    state.counters["wait_cpu_us"] = waitUs;
    state.counters["floor_per_waits"] = floorPct / (waitsPerS * waitUs * 1e-4);
    state.counters["load1"] = Load1();
}
// Bare, counted, and with the work.
BENCHMARK(BM_WaitFloor)
    ->Args({kRainbowWaits, kRainbowFrameUs, 0, 0, 512})
    ->Args({kRainbowWaits, kRainbowFrameUs, 0, 1, 512})
    ->Args({kMusicWaits, kMusicFrameUs, 0, 0, 512})
    ->Args({kMusicWaits, kMusicFrameUs, 0, 1, 512})
    ->Args({kRainbowWaits, kRainbowFrameUs, 6, 0, 512})
    ->Args({kRainbowWaits, kRainbowFrameUs, 6, 0, 16384})
    ->Args({kMusicWaits, kMusicFrameUs, 6, 0, 512})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Minutes of the memory benchmark's rainbow (--memory_minutes=N).
int g_memoryMinutes = 1;

// The service's resident memory while the rainbow runs: "rss_start_mb"
// once the effect settled in, "rss_end_mb" after --memory_minutes of it
// (1 unless given), "rss_growth_mb" the difference; the minutes between
// go to stderr.
void BM_ServiceMemory(benchmark::State& state) {
    testsupport::TempDir rigDir;
    bench::RigService service(RigAt100kHz(rigDir));
    auto connection = sdbus::createSessionBusConnectionWithAddress(service.bus->Address());
    auto proxy = sdbus::createProxy(*connection, host::kBusName, host::kObjectPath);
    proxy->callMethod("SetProfile").onInterface(host::kMediatorInterface).withTimeout(std::chrono::seconds(600))
        .withArguments(std::string("Group"), RainbowRequest());
    std::this_thread::sleep_for(3s);
    const pid_t servicePid = service.bus->OwnerPid(host::kBusName);
    double start = 0, end = 0;
    for (auto _ : state) {
        start = RssMb(servicePid);
        for (int minute = 1; minute <= g_memoryMinutes; ++minute) {
            std::this_thread::sleep_for(std::chrono::minutes(1));
            std::fprintf(stderr, "minute %d: service %.2f MB\n", minute, RssMb(servicePid));
        }
        end = RssMb(servicePid);
    }
    state.counters["minutes"] = g_memoryMinutes;
    state.counters["rss_start_mb"] = start;
    state.counters["rss_end_mb"] = end;
    state.counters["rss_growth_mb"] = end - start;
    state.counters["load1"] = Load1();
    proxy.reset();
    connection.reset();
}
BENCHMARK(BM_ServiceMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // --memory_minutes=N is the memory benchmark's; the rest are the library's.
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        constexpr const char* kMinutes = "--memory_minutes=";
        if (std::strncmp(argv[i], kMinutes, std::strlen(kMinutes)) == 0)
            g_memoryMinutes = std::max(1, std::atoi(argv[i] + std::strlen(kMinutes)));
        else
            args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
