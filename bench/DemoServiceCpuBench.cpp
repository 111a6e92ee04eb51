// The whole service's CPU while the demo's effects run: the real LiroService
// on the demo rig over a private bus (bench/RigService.h), with its GPU
// server and, for the music effect, its capture helper, every SMBus host of
// the rig taking the wire time of its transfers at 100 kHz. The rig runs
// inside those processes (its stand-in libraries, its models and its state
// writer's thread); the time spent in it is counted apart (sim/RigCpu.h)
// and taken off, so that the rig's share and the service's add up to the
// processes' CPU. The rig keeps no log of the SMBus transfers.
//
// BM_ServiceCpu/0: the Group gets the software rainbow (colour type Plain);
// BM_ServiceCpu/1: the Group gets the music effect (mode 19, its default
// genre) while a player streams a tone with overtones and a beat into the
// default sink of a PulseAudio daemon: the one PULSE_SERVER names, else one
// that the benchmark starts with a null sink. After the effect settled in,
// ten seconds of real time pass. Each process's own CPU is its threads'
// time less the rig's part in them, and its waits for the wire are the
// sleeps of its threads on the clock (counted by the kernel's event of the
// call; the frame's own wait and the GPU request's are no such sleeps).
// Every thread that ran in the window gets a line on stderr: its share of
// a core, how often it was put on a processor and slept a second, and its
// CPU a run. Then
//   "service_pct"   the service process's own CPU, percent of a core; goal
//                   under 0.5 % for the rainbow, under 1 % for the music
//                   effect (whose analysis runs on its capture thread);
//   "service_waits_s"  its waits a second;
//   "wait_cpu_us"   what one such wait costs a thread, measured right after
//                   the window (a sleep of 90 us through the system clock,
//                   BM_Sleep of bench/SmbusHostsBench);
//   "service_waits_pct"  service_waits_s x wait_cpu_us, percent of a core;
//   "service_per_waits"  service_pct / service_waits_pct: what the service
//                   costs beyond its waits for the wire (goal: 1.3 at most);
//   "gpu_pct", "capture_pct"  the GPU server's and the capture helper's own
//                   CPU, which are programs of their own ("gpu_waits_s" the
//                   GPU server's waits; the helper makes none);
//   "service_rig_pct", "gpu_rig_pct", "capture_rig_pct"  the rig's part in
//                   each, the service's with the rig's state writer;
//   "total_pct"     CPU of the three processes (every thread); "rig_pct"
//                   the rig's part in it; "all_pct" the rest;
//   "waits_s", "all_per_waits"  the waits of the service and its GPU
//                   server, and all_pct over their cost: the ratio as the
//                   figures before it took it ("service_pct" was all_pct);
//   "floor_pct"     the CPU of a thread of the benchmark's own that waits
//                   meanwhile as the effect's frames wait and does nothing
//                   else (BM_WaitFloor), "floor_wait_us" its CPU a wait,
//                   "floor_per_waits" its ratio as service_per_waits is
//                   taken: the least ratio the service could reach here;
//   "service_per_floor"  service_pct over service_waits_s x floor_wait_us:
//                   the service against the floor under the same load;
//   "rig_holds_s"   the rig's lock holds a second, "long_holds" the holds
//                   left out of rig_pct as too long to be a model's work;
//   "load1"         the machine's load average at the end.
//
// BM_WaitFloor: the floor alone, with the rainbow's and the music effect's
// frames, bare and with 6 us of reading a buffer before each wait.
//
// BM_ServiceMemory: the service's resident memory once the rainbow settled
// in and after --memory_minutes=N minutes of it (1 unless given; 10 for the
// goal of staying within 2 MB of the start).
//
// Release build, a paravirtualised 8-core machine shared with other builds
// (a system call costs 1.3 to 1.7 us of CPU here, a switch between threads
// far more), one run a line, percent of a core:
//                               service   rig    total  GPU server  capture
//   rainbow, each GPU request   8.47      2.52   10.99  1.14        -        load 17.6
//   logged (8 writes)           8.41      2.77   11.18  1.08        -        load 21.8
//   rainbow, those lines only   6.83      1.93    8.76  0.93        -        load 17.4
//   with the debug switch       7.81      1.93    9.74  0.80        -        load 12.2
//                               7.86      2.00    9.85  1.00        -        load 10.7
//   and the server's loop       5.84      1.83    7.67  0.76        -        load 8.4
//   lines too                   3.92      1.51    5.43  0.72        -        load 7.3
//   music, logged               10.15     2.69   12.84  0.98        0.92     load 18.7
//   music, debug switch only    8.02      2.15   10.17  0.80        1.07     load 16.8
//                               7.96      1.82    9.78  0.81        1.13     load 11.0
//                               7.99      1.83    9.82  0.87        0.98     load 11.4
//   and the server's loop       5.39      1.46    6.85  0.57        0.68     load 8.1
//                               9.38      1.70   11.08  0.76        1.07     load 7.4
// The figures move with the machine's load more than with the changes. Of
// the effect thread's time, about two thirds go to the SMBus hosts'
// waits for the board chips and the DIMMs (each sleep a switch of
// threads); the GPU link takes 2 to 4 %, the display 2 %, the music
// analysis 3 % and the capture thread 7 % of the service's samples. The
// rig's largest part is its state writer.
//
// Later, before and after frames stopped sending the direct colours a chip
// holds and the monitor's latch was written once a frame, alternating runs
// (load at the start of each):
//                               service   rig    total  GPU server  capture
//   rainbow, before             3.37      1.93   5.31   0.80        -        load 3.5
//                               3.90      2.25   6.15   0.87        -        load 4.2
//                               2.63      1.42   4.05   0.49        -        load 4.1
//   rainbow, after              3.15      1.78   4.93   0.66        -        load 3.9
//                               2.90      1.69   4.58   0.60        -        load 4.7
//                               2.54      1.65   4.19   0.54        -        load 3.0
//   music, before               3.47      1.52   4.99   0.57        0.48     load 2.2
//                               3.56      1.60   5.16   0.51        0.50     load 1.5
//   music, after                2.54      1.36   3.90   0.50        0.37     load 2.0
//                               3.32      1.95   5.27   0.63        0.46     load 1.4
// What a rainbow frame sends (bench/DemoRainbowBench, at 20.4 frames a
// second): four SMBus transfers to each of the four LED chips (selection,
// direct colours, selection, apply command), 48 sleeps of the SMBus hosts
// (18 for each DIMM on the Intel host, 7 for the board's master and 5 for
// its slave on the Super-I/O's), one GPU request, three commands to the
// microphone bridge and five monitor reports (eight before: the latch went
// out after every LED's apply). The service process's system calls a
// second (perf stat, 5 s): 945 to 980 clock_nanosleep, about 60
// sched_yield (the rig's microphone bridge model, three a frame), about
// 105 futex (the rig's state writer among them), the same before and
// after: every colour of a rainbow frame differs from the last. The music
// effect's frames repeat some chips' colours: 945 sleeps a second at 19.8
// frames before, 691 at 23 frames after (48 and 30 sleeps a frame).
// The goal of 0.5 % for the rainbow is out of reach here: the colours of
// each frame need those 48 waits for the wire, each a wake-up of 13 to
// 19 us of CPU on this machine (bench/SmbusHostsBench BM_Sleep), besides
// the frame's own wait and the GPU request's: at least 50 x 13 us x 20.4
// frames = 1.3 % of a core.
//
// The rig counted apart in full (its libraries' calls, the taking of its
// lock, its state writer's thread) and its SMBus log off, against the code
// before, one run each at a load of 7 to 9 (figures the machine's load
// moves by half and more):
//                    service  rig   total  waits/s  wait us  waits %  ratio
//   rainbow, before  2.18     1.71  3.89   962      11.4     1.10     1.98
//            after   2.13     1.88  4.01   958      12.7     1.21     1.75
//   music,   before  2.79     1.80  4.59   754      14.8     1.11     2.50
//            after   2.42     1.67  4.09   739      15.4     1.13     2.13
// A profile by sampling (perf, the processor's clock) puts 60 % and more of
// the service process in the rig here, but it is no measure on this
// machine: a thread that sleeps 90 us and then spins 8 us, 27 % of its
// processor time by the thread's clock, gets 64 % of the samples in its
// spin; what a wake-up costs the virtual machine is barely sampled.
// Instruction counts (callgrind, a board frame on the Intel host) give the
// host's own code about 9000 instructions a frame between its 18 waits,
// against 140000 in the rig's libraries and models: what the service spends beyond its
// waits is the wake-ups' cost (each sleep's and the frame's own), not code.
// BM_ServiceMemory over one minute: before, 10.54 to 13.03 MB (the log of
// the SMBus transfers); after, 10.38 to 10.80 MB.
//
// Each process apart, each thread's share and the floor in the same
// window, the service's code as above (its threads named), three runs of
// each at a load of 18 to 20 (percent of a core; "ratio" is
// service_per_waits, "floor" floor_pct and floor_per_waits, "vs floor"
// service_per_floor):
//            service  waits/s  wait us  waits %  ratio  floor      vs floor  GPU server  capture
//   rainbow  1.54     919      12.8     1.18     1.31   1.25 0.99  1.32      0.06        -
//            1.96     956       7.9     0.75     2.60   1.25 1.62  1.61      0.08        -
//            1.59     960      13.5     1.30     1.23   1.21 0.91  1.34      0.07        -
//   music    1.81     747      11.6     0.87     2.08   1.23 1.41  1.47      0.07        0.30
//            1.78     754      14.8     1.11     1.60   1.07 0.96  1.66      0.08        0.37
//            1.50     730      11.2     0.82     1.83   0.98 1.16  1.57      0.08        0.28
// Two rainbows at a load of 3.5: service 2.03 and 2.03 % at 994 waits a
// second, a wait 8.2 and 12.4 us, ratio 2.50 and 1.65, floor 1.31 % (1.64
// and 1.09), 1.52 against it. Alternating with the runs above, the
// benchmark as it was (all three processes over the service's and the GPU
// server's waits, now all_per_waits): rainbow 1.93, 1.65, 1.44 % at 956 to
// 990 waits a second, ratio 1.48, 1.43, 1.50; music 2.11, 1.90, 1.92 % at
// 725 to 778, ratio 2.03, 2.39, 2.12.
// The GPU server waits for no wire (its own CPU 0.06 to 0.08 %, its rig
// 0.2 to 0.3 %), nor does the capture helper: the goal's ratio is the
// service process's. Its frame thread ("liro-frames") is all of it but the
// capture thread ("liro-capture", the analysis of each block, 0.28 to
// 0.36 % with the music effect); its "rig-state" thread is the rig's. The
// frame thread runs 43 to 52 times a second more than it sleeps: its frame
// wait (20 a second), waits for the rig's lock and being put off the
// processor among them.
// The ratio follows what a wait costs right after the window, 7.5 to
// 14.8 us from run to run: by the same measure the floor, a thread that
// does nothing but the frames' waits, comes to 0.87 to 1.62 (BM_WaitFloor
// alone, load 18: 0.87 to 1.56), so whether the service is within 1.3 of
// its waits is more than this machine can tell. Against the floor's cost
// of a wait in the same window it is 1.3 to 1.7. The rest is not the
// service's code: between its waits that is 40,000 to 56,000 instructions
// a frame (callgrind, the frame thread over 295 frames) against 427,000 in
// the rig's I/O library and models, some 15 us a frame, 1 to 2 % of the
// service's own CPU, so no cut of it would show here. The clock reads and
// locks that a profile from outside finds in a frame are the rig's: it
// reads the clock some 1,230 times a frame (twice a hold of its lock, and
// its models' wire time), the service's waits 114 times, two a wait. What
// is left is the waits costing more after the rig's work than in a row:
// the frame thread's own CPU a run is 16.0 and 15.8 us (first and third
// rainbow) against the floor's 12.7 and 12.3 a wait, as a sleep in
// bench/SmbusHostsBench's frame on the Intel host costs 12.9 us (two clock
// reads of the thread's time in it) against 9.2 in BM_Sleep of the same
// run; reading a buffer for 6 us before each wait does not raise the floor
// (BM_WaitFloor/.../6). On hardware no model runs between the waits.
// BM_ServiceMemory over ten minutes of the rainbow (load 18 to 24): 10.73
// MB at the start, 11.15 MB from the first minute to the tenth.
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
// often it was put on a processor (/proc/<pid>/task/<tid>/schedstat), and
// its sleeps on the clock.
struct ThreadAccount {
    pid_t tid = 0;
    std::string name;
    double ns = 0;
    uint64_t runs = 0;
    uint64_t sleeps = 0;
};

// One process of the service's at one moment: its threads, and what of
// their time was the rig's.
struct ProcessAccount {
    std::vector<ThreadAccount> threads;
    sim::RigCpuTotals rig;
    double Ns() const {
        double ns = 0;
        for (const ThreadAccount& t : threads) ns += t.ns;
        return ns;
    }
    uint64_t Sleeps() const {
        uint64_t n = 0;
        for (const ThreadAccount& t : threads) n += t.sleeps;
        return n;
    }
};

ProcessAccount TakeAccount(pid_t pid, const testsupport::SyscallCounter* sleeps, const bench::RigService& service) {
    ProcessAccount a;
    if (pid <= 0) return a;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        ThreadAccount t;
        t.tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
        std::ifstream(task.path() / "comm") >> t.name;
        double waitNs = 0;
        std::ifstream(task.path() / "schedstat") >> t.ns >> waitNs >> t.runs;
        if (sleeps) t.sleeps = sleeps->CountOf(t.tid);
        a.threads.push_back(t);
    }
    a.rig = service.RigCpu(pid);
    return a;
}

// What a process's threads did between two accounts, a line each to
// stderr: the share of a core, the runs and the sleeps a second, and the
// CPU time a run.
void PrintThreads(const char* process, const ProcessAccount& from, const ProcessAccount& to, double seconds) {
    for (const ThreadAccount& t : to.threads) {
        ThreadAccount before;
        for (const ThreadAccount& f : from.threads)
            if (f.tid == t.tid) before = f;
        const double ns = t.ns - before.ns;
        const auto runs = static_cast<double>(t.runs - before.runs);
        if (runs == 0) continue;
        std::fprintf(stderr, "  %-12s %7d %-16s %6.3f %% %7.1f runs/s %7.1f sleeps/s %6.1f us a run\n", process, t.tid,
                     t.name.c_str(), 100.0 * ns / (seconds * 1e9), runs / seconds,
                     static_cast<double>(t.sleeps - before.sleeps) / seconds, ns / runs / 1e3);
    }
}

// The CPU time one wait for the wire costs a thread here: a sleep of 90 us
// (a byte at 100 kHz) through the system clock, as the SMBus hosts take
// them, taken right after the window, under the same load.
double WaitCpuUs() {
    plat::SystemClock clock;
    constexpr int kSleeps = 2000;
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
// work that reads a buffer as large as the rig's state, timed by the
// monotonic clock as the rig times its models.
class FloorThread {
public:
    FloorThread(int perFrame, uint64_t periodUs, uint64_t workUs = 0) : m_buffer(64 * 1024) {
        m_thread = std::thread([this, perFrame, periodUs, workUs] { Run(perFrame, periodUs, workUs); });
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
    void Run(int perFrame, uint64_t periodUs, uint64_t workUs) {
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
    // The waits for the wire: the sleeps of the service's and the GPU
    // server's threads (the frame's own wait and the GPU request's are no
    // sleeps of the clock). The capture helper's threads are counted too.
    const pid_t pids[] = {servicePid, gpuPid, capturePid};
    const char* const names[] = {"service", "gpu_server", "capture"};
    std::unique_ptr<testsupport::SyscallCounter> sleeps[3];
    for (int p = 0; p < 3; ++p)
        if (pids[p] > 0) sleeps[p] = std::make_unique<testsupport::SyscallCounter>(pids[p], "sys_enter_clock_nanosleep");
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
    const double waitUs = WaitCpuUs();
    auto pct = [&](double ns) { return 100.0 * ns / (seconds * 1e9); };
    auto perS = [&](uint64_t n) { return static_cast<double>(n) / seconds; };
    // What so many waits cost at waitUs each, percent of a core.
    auto waitsPct = [&](uint64_t waits, double us) { return perS(waits) * us * 1e-4; };
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    const bool counted = sleeps[0] && sleeps[0]->Ok();
    const char* const keys[] = {"service", "gpu", "capture"};
    double ownPct[3] = {}, totalNs = 0, rigNs = 0;
    uint64_t waits[3] = {}, holds = 0, longHolds = 0;
    for (int p = 0; p < 3; ++p) {
        if (pids[p] <= 0) continue;
        PrintThreads(names[p], from[p], to[p], seconds);
        const double ns = to[p].Ns() - from[p].Ns();
        const auto rig = static_cast<double>(to[p].rig.ns - from[p].rig.ns);
        waits[p] = to[p].Sleeps() - from[p].Sleeps();
        ownPct[p] = pct(ns - rig);
        totalNs += ns;
        rigNs += rig;
        holds += to[p].rig.entries - from[p].rig.entries;
        longHolds += to[p].rig.longHolds - from[p].rig.longHolds;
        state.counters[std::string(keys[p]) + "_pct"] = ownPct[p];
        state.counters[std::string(keys[p]) + "_rig_pct"] = pct(rig);
        if (counted && p < 2) state.counters[std::string(keys[p]) + "_waits_s"] = perS(waits[p]);
    }
    state.counters["total_pct"] = pct(totalNs);
    state.counters["rig_pct"] = pct(rigNs);
    state.counters["all_pct"] = pct(totalNs - rigNs);
    state.counters["rig_holds_s"] = perS(holds);
    state.counters["long_holds"] = static_cast<double>(longHolds);
    if (counted) {
        // The goal's ratio: the service process's own CPU over its waits.
        state.counters["wait_cpu_us"] = waitUs;
        state.counters["service_waits_pct"] = waitsPct(waits[0], waitUs);
        state.counters["service_per_waits"] = ratio(ownPct[0], waitsPct(waits[0], waitUs));
        // All three processes over the service's and the GPU server's
        // waits, as the figures before were taken.
        state.counters["waits_s"] = perS(waits[0] + waits[1]);
        state.counters["all_per_waits"] = ratio(pct(totalNs - rigNs), waitsPct(waits[0] + waits[1], waitUs));
        // The floor in the same window, and the service's own CPU over
        // what its waits cost the floor's thread, a wait of a frame.
        const double floorWaitUs = ratio(floorUs, static_cast<double>(floorWaits));
        state.counters["floor_pct"] = pct(floorUs * 1e3);
        state.counters["floor_wait_us"] = floorWaitUs;
        state.counters["floor_per_waits"] = ratio(pct(floorUs * 1e3), waitsPct(floorWaits, waitUs));
        state.counters["service_per_floor"] = ratio(ownPct[0], waitsPct(waits[0], floorWaitUs));
    }
    state.counters["load1"] = Load1();
    state.SetLabel(music ? "music" : "rainbow");
    proxy.reset();
    connection.reset();
}
BENCHMARK(BM_ServiceCpu)->ArgName("music")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The floor alone: range(0) waits a frame, a frame every range(1) us, and
// range(2) us of work before each wait. Over the same window as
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
                          static_cast<uint64_t>(state.range(2)));
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kWindow);
        floor.Stop();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpuUs = floor.CpuUs();
        workedUs = floor.WorkedUs();
        waits = floor.Waits();
    }
    const double waitUs = WaitCpuUs();
    const double floorPct = 100.0 * cpuUs / (seconds * 1e6);
    const double waitsPerS = static_cast<double>(waits) / seconds;
    state.counters["floor_pct"] = floorPct;
    state.counters["work_pct"] = 100.0 * workedUs / (seconds * 1e6);
    state.counters["waits_s"] = waitsPerS;
    state.counters["wait_cpu_us"] = waitUs;
    state.counters["floor_per_waits"] = floorPct / (waitsPerS * waitUs * 1e-4);
    state.counters["load1"] = Load1();
}
// Bare and with the work.
BENCHMARK(BM_WaitFloor)
    ->Args({kRainbowWaits, kRainbowFrameUs, 0})
    ->Args({kMusicWaits, kMusicFrameUs, 0})
    ->Args({kRainbowWaits, kRainbowFrameUs, 6})
    ->Args({kMusicWaits, kMusicFrameUs, 6})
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
