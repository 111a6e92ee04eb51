// What one byte write and one 15-byte block read cost on each SMBus host,
// against the controller models of the rig through the rig build of the
// I/O library. Effect frames are budgeted against these figures.
//
// Figures, per operation:
//   "port_io"    I/O port accesses: controller registers and the delay
//                port 0xED (the Super-I/O's base is read once, when the
//                host is made, and is not counted);
//   "config_io"  accesses to the memory controller's configuration
//                registers through MMCFG (its host only);
//   "wire_bytes" bytes on the SMBus (address, command, count, data, and
//                the repeated address of reads);
//   "bus_us"     the time those bytes take on a 100 kHz bus.
// The models answer after one status read (the rig's default latency), so
// the poll counts are those of a bus that is quick to answer.
//
// SoftwareFrameOnTheWire: one software frame of the board's LED chip (the
// direct colours of its five LEDs, then the apply) through the board's
// controller on each host of I/O ports, with the controller model busy for
// the wire time of every transfer at 100 kHz, on the system clock, as on
// hardware (the memory controller's host is left out: the rig's emulation
// of its configuration registers costs more than the wire):
//   "wall_us"  the time one frame takes;
//   "cpu_us"   the CPU time the frame costs the thread;
//   "cpu_pct"  cpu_us of wall_us: what share of a core the host's waits
//              keep busy while the bits are on the wire (a host that polls
//              without a pause spins through all of it);
//   "bus_us"   the wire time of the frame's bytes;
//   "sleeps"   the sleeps on the clock the frame's waits take;
//   "polls"    the reads of the controller's status register;
//   "port_io"  I/O port accesses of every kind.
// The rig's models run in the measuring thread, behind the rig build of
// the I/O library, so cpu_us holds their share too. With the second
// argument 1 the frame is also taken apart, at the cost of the clock reads
// that do it (two monotonic ones an access, two of thread CPU time a
// sleep, all inside cpu_us):
//   "rig_us"       the time the port accesses spend in the rig: in its port
//                  space and models (timed there) and in the I/O library's
//                  way to them (BM_RigPortPath, an access);
//   "service_us"   cpu_us less rig_us: the host's and the chip layer's own
//                  CPU, their sleeps' system calls included;
//   "sleep_cpu_us" the CPU time the sleeps themselves cost the thread.
// With the third argument 1 every frame repeats the colours of the one
// before: the chip holds them already, and the frame stays off the bus.
//
// RigPortPath: one read of the delay port through the I/O
// library, "path_ns" of it spent before the rig's port space is reached.
// Sleep: one sleep of so many microseconds, as the hosts' waits take them:
// "cpu_us" of CPU time, "wall_us" in all.
//
// Figures, Release build on the paravirtualised 8-core machine (cores 6 and
// 7, load 4.2 to 6.9 from other builds), cpu_us of a frame, before and
// after frames stopped sending the direct colours a chip holds, two
// alternating runs of each:
//                    colours change (x/0/0)      colours repeat (x/0/1)
//   host   sleeps    before     after            before     after
//   intel  18        336-494    364-548          279-419    0.03 (no sleep)
//   amd     4        105-148     65-159           74-129    0.03
//   sio     7        176-219    151-242          178-231    0.03
// (An earlier run at load 0.2 to 0.5 gave intel 265, amd 66, sio 115.) A
// frame that changes colours sleeps exactly as often as its transfers must
// wait: one sleep for each selection and for the command, and for the
// block one per byte on the Intel host (it hands a block over byte by
// byte, each byte after the byte-done of the one before), one per FIFO
// load of four bytes on the Super-I/O's master, one on the AMD host, which
// takes the block into its buffer. None sleeps a second time in a wait.
// A 90 us sleep costs 13 to 19 us of CPU here (BM_Sleep, the same load);
// so an Intel frame costs at least 18 x 13 = 234 us, whatever the host
// does between its waits, and misses the goal of 150 us on this machine.
#include <benchmark/benchmark.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "AmdSbSmbus.h"
#include "IntelImcSmbus.h"
#include "IntelSbSmbus.h"
#include "Liro3572Controller.h"
#include "NCTSmbus.h"
#include "ProcessCpu.h"
#include "PciConfig.h"
#include "QeIo.h"
#include "Rig.h"
#include "log/Log.h"
#include "Ec3572.h"
#include "models/AmdSmbusHost.h"
#include "models/ImcSmbus.h"
#include "models/IntelSmbusHost.h"
#include "models/LedChip.h"
#include "models/SuperIo.h"
#include "clock/Clock.h"
#include "named/NamedObject.h"

namespace {

const char* kRigText = R"({
    "cpu": { "vendor": "GenuineIntel", "leaf1": "0x000406F1" },
    "pci": { "mmcfg": { "base": "0xE0000000" },
             "functions": [ { "at": "7f:13.0", "vendor": "0x8086", "device": "0x6FA8", "model": "imc_smbus",
                              "options": { "segments": [ "imc", "imc1" ] } } ] },
    "firmware": { "mcfg": "auto", "smbios": false },
    "intel_smbus": { "base": "0xEFA0", "segment": "intel" },
    "amd_smbus": { "base": "0x0B00", "segment": "amd" },
    "superio": { "smbus_base": "0x0290", "segment": "sio" }
})";

constexpr uint8_t kDevice = 0x50;
constexpr uint8_t kBoardChip = 0x9C;

struct Bench {
    std::shared_ptr<sim::Rig> rig;

    Bench() {
        // The rig build of the I/O library, next to the benchmark's folder,
        // unless the caller names one; named objects of the benchmark's own.
        if (!std::getenv("LIRO_SYSTEM_DIR")) {
            const auto exe = std::filesystem::read_symlink("/proc/self/exe");
            ::setenv("LIRO_SYSTEM_DIR", (exe.parent_path().parent_path() / "rigsys").c_str(), 1);
        }
        ::setenv("LIRO_OBJECT_NAMESPACE", ("bench-smbus-" + std::to_string(::getpid()) + ".").c_str(), 1);
        plat::SetLogSink([](std::string_view) {});
        rig = sim::Rig::FromJson(sim::json::parse(kRigText));
        sim::Rig::Install(rig);
        for (const char* seg : {"intel", "amd", "sio", "imc"}) {
            auto dev = std::make_shared<sim::RegisterFileDevice>(15);
            rig->Segment(seg).Attach(kDevice, dev);
            rig->Segment(seg).SetLogging(false);
            // A board chip of five LEDs on every host's segment.
            sim::LedChipConfig chip;
            chip.name = std::string("board-") + seg;
            chip.segment = seg;
            chip.address = kBoardChip;
            chip.leds = {{"CPU", 0}, {"Center", 2}, {"Back IO", 5}, {"Strip 1", 6}, {"Strip 2", 7}};
            sim::LedChip::Add(*rig, chip);
        }
        if (!vx::LoadQeIO()) std::fprintf(stderr, "the rig build of QeIO did not load\n");
    }
    ~Bench() {
        sim::Rig::Uninstall();
        plat::RemoveNamedObject(vx::NCTSmbus::kLockName);
        plat::RemoveNamedObject(Ec3572::kLockName);
        plat::SetLogSink({});
    }
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

std::shared_ptr<vx::Smbus> MakeHost(int kind) {
    switch (kind) {
        case 0: return std::make_shared<vx::IntelSbSmbus>(0xEFA0);
        case 1: return std::make_shared<vx::AmdSbSmbus>(0x0B00);
        case 2: return std::make_shared<vx::NCTSmbus>();
        default: return std::make_shared<vx::IntelImcSmbus>(0x7F, 0x13, 0, 0x180, 0x184, 0x188);
    }
}

// The controller model behind the host.
sim::HostBehaviour& ModelBehaviour(sim::Rig& rig, int kind) {
    switch (kind) {
        case 0: return rig.Find<sim::IntelSmbusHost>()->Behaviour();
        case 1: return rig.Find<sim::AmdSmbusHost>()->Behaviour();
        case 2: return rig.Find<sim::SuperIoSmbusMaster>()->Behaviour();
        default: return rig.Find<sim::ImcSmbusFunction>()->Behaviour();
    }
}

const char* kSegments[] = {"intel", "amd", "sio", "imc"};

using bench::ThreadCpuUs;

// The system clock, counting its sleeps and, when asked, the CPU time they
// cost the thread.
class CountingClock final : public plat::Clock {
public:
    explicit CountingClock(bool timeSleeps) : m_timeSleeps(timeSleeps) {}
    uint32_t TickMs() override { return m_system.TickMs(); }
    void SleepMs(uint32_t ms) override {
        Sleep([&] { m_system.SleepMs(ms); });
    }
    int64_t WallSeconds() override { return m_system.WallSeconds(); }
    uint64_t TickUs() override { return m_system.TickUs(); }
    void SleepUs(uint32_t us) override {
        Sleep([&] { m_system.SleepUs(us); });
    }
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, uint32_t timeoutMs,
                 const std::function<bool()>& ready) override {
        return m_system.WaitFor(lock, cv, timeoutMs, ready);
    }
    uint64_t sleeps = 0;
    double sleepCpuUs = 0;

private:
    template <class F>
    void Sleep(F&& sleep) {
        ++sleeps;
        if (!m_timeSleeps) return sleep();
        const double before = ThreadCpuUs();
        sleep();
        sleepCpuUs += ThreadCpuUs() - before;
    }
    plat::SystemClock m_system;
    const bool m_timeSleeps;
};

const uint16_t kStatusPorts[] = {0xEFA0, 0x0B00, 0x0290 + 0x0E};
constexpr uint16_t kDelayPort = 0xED;

// What one port access costs before it reaches the rig's port space: the
// I/O library's export and its way to the current rig. Taken once.
double RigPathNs() {
    static const double ns = [] {
        sim::PortSpace& ports = TheBench().rig->Ports();
        constexpr int kReads = 200000;
        ports.SetTiming(true);
        const double before = ThreadCpuUs();
        for (int i = 0; i < kReads; ++i) vx::InPortB(kDelayPort);
        const double all = (ThreadCpuUs() - before) * 1e3;
        const double inside = static_cast<double>(ports.TimeNs());
        ports.SetTiming(false);
        return std::max(0.0, (all - inside) / kReads);
    }();
    return ns;
}

template <class Op>
void Measure(benchmark::State& state, Op op) {
    Bench& b = TheBench();
    const int kind = static_cast<int>(state.range(0));
    auto host = MakeHost(kind);
    sim::SmbusSegment& seg = b.rig->Segment(kSegments[kind]);
    auto* imc = b.rig->Find<sim::ImcSmbusFunction>();
    b.rig->Ports().ResetCounts();
    seg.ResetWireBytes();
    const uint64_t configBefore = imc->RegisterAccesses();
    bool ok = true;
    for (auto _ : state) ok = op(*host) && ok;
    if (!ok) state.SkipWithError("a transfer failed");
    const double n = static_cast<double>(state.iterations());
    const double wire = static_cast<double>(seg.WireBytes()) / n;
    state.counters["port_io"] = static_cast<double>(b.rig->Ports().AccessCount()) / n;
    state.counters["config_io"] = static_cast<double>(imc->RegisterAccesses() - configBefore) / n;
    state.counters["wire_bytes"] = wire;
    state.counters["bus_us"] = sim::SmbusMicroseconds(1) * wire;
    state.SetLabel(kSegments[kind]);
}

void BM_WriteByte(benchmark::State& state) {
    Measure(state, [](vx::Smbus& h) { return h.WriteByte(kDevice, 0x10, 0x5A); });
}

void BM_ReadBlock15(benchmark::State& state) {
    std::vector<uint8_t> data;
    Measure(state, [&data](vx::Smbus& h) { return h.ReadBlock(kDevice, 0x20, data, 15) && data.size() == 15; });
}

void BM_SoftwareFrameOnTheWire(benchmark::State& state) {
    Bench& b = TheBench();
    const int kind = static_cast<int>(state.range(0));
    const bool split = state.range(1) != 0;
    const bool repeat = state.range(2) != 0;
    const double pathNs = split ? RigPathNs() : 0;
    std::shared_ptr<vx::Smbus> host = MakeHost(kind);
    sim::SmbusSegment& seg = b.rig->Segment(kSegments[kind]);
    sim::HostBehaviour& model = ModelBehaviour(*b.rig, kind);
    sim::PortSpace& ports = b.rig->Ports();
    SetEcHostFactory([host] { return host; });
    std::unique_ptr<Liro3572Controller> board = CreateMainboardController(kBoardChip);
    board->SetMaster(true);
    board->SetMode(5);
    board->EnterDirectMode();
    model.wireKHz = 100;
    seg.ResetWireBytes();
    CountingClock clock(split);
    plat::ScopedClock useClock(clock);
    ports.ResetCounts();
    ports.SetTiming(split);
    uint32_t colour = 0x0000FF;
    const double cpuBefore = ThreadCpuUs();
    const auto wallBefore = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) board->SetDirectColor(i, colour + static_cast<uint32_t>(i));
        board->Apply();
        if (!repeat) colour ^= 0x00FF00;
    }
    const double cpu = ThreadCpuUs() - cpuBefore;
    const double wall = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wallBefore).count();
    const double portIo = static_cast<double>(ports.AccessCount());
    const double polls = static_cast<double>(ports.AccessCount(kStatusPorts[kind]));
    const double rigUs = static_cast<double>(ports.TimeNs()) * 1e-3 + portIo * pathNs * 1e-3;
    ports.SetTiming(false);
    model.wireKHz = 0;
    board.reset();
    SetEcHostFactory(nullptr);
    const double n = static_cast<double>(state.iterations());
    state.counters["wall_us"] = wall / n;
    state.counters["cpu_us"] = cpu / n;
    state.counters["cpu_pct"] = 100.0 * cpu / wall;
    state.counters["bus_us"] = sim::SmbusMicroseconds(seg.WireBytes()) / n;
    state.counters["sleeps"] = static_cast<double>(clock.sleeps) / n;
    state.counters["polls"] = polls / n;
    state.counters["port_io"] = portIo / n;
    if (split) {
        state.counters["rig_us"] = rigUs / n;
        state.counters["service_us"] = (cpu - rigUs) / n;
        state.counters["sleep_cpu_us"] = clock.sleepCpuUs / n;
    }
    state.SetLabel(kSegments[kind]);
}

void BM_RigPortPath(benchmark::State& state) {
    const double ns = RigPathNs();
    for (auto _ : state) benchmark::DoNotOptimize(vx::InPortB(kDelayPort));
    state.counters["path_ns"] = ns;
}

// The second argument: the thread's timer slack in ns while it sleeps (0:
// the default it has); the third: 1 sleeps once to an absolute deadline
// on the monotonic clock instead of through the system clock's sleep.
void BM_Sleep(benchmark::State& state) {
    const uint32_t us = static_cast<uint32_t>(state.range(0));
    const unsigned long slack = static_cast<unsigned long>(state.range(1));
    const bool absolute = state.range(2) != 0;
    const int previousSlack = prctl(PR_GET_TIMERSLACK);
    if (slack) prctl(PR_SET_TIMERSLACK, slack);
    plat::Clock& clock = plat::GetClock();
    const double cpuBefore = ThreadCpuUs();
    const auto wallBefore = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!absolute) {
            clock.SleepUs(us);
            continue;
        }
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_nsec += static_cast<long>(us) * 1000;
        deadline.tv_sec += deadline.tv_nsec / 1000000000;
        deadline.tv_nsec %= 1000000000;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {}
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cpu_us"] = (ThreadCpuUs() - cpuBefore) / n;
    state.counters["wall_us"] =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wallBefore).count() / n;
    if (previousSlack > 0) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(previousSlack));
}

// 0 Intel chipset, 1 AMD chipset, 2 Super-I/O, 3 memory controller.
BENCHMARK(BM_WriteByte)->DenseRange(0, 3);
BENCHMARK(BM_ReadBlock15)->DenseRange(0, 3);
BENCHMARK(BM_SoftwareFrameOnTheWire)->ArgsProduct({{0, 1, 2}, {0, 1}, {0}})->ArgsProduct({{0, 1, 2}, {0}, {1}})->UseRealTime();
BENCHMARK(BM_RigPortPath);
// A byte, the Super-I/O's first FIFO load, a 15-byte block at once; with
// the default slack, with 1 ns of it, and to an absolute deadline.
BENCHMARK(BM_Sleep)->ArgsProduct({{90, 540, 1620}, {0, 1}, {0}})->Args({90, 0, 1})->Args({540, 0, 1})->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
