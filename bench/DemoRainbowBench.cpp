// Frames a second of the demo's software rainbow, with the rig keeping its
// device state in a folder as the demo does. The service's device manager
// (its own controller factories, as LiroService runs it) drives the demo
// rig in this process, the GPU server runs as a process of its own, and the
// Group gets a rainbow (colour type Plain), which the software effects
// animate one frame every 33 ms; then five seconds of real time pass. The
// rig's SMBus hosts take the wire time of their transfers at 100 kHz. Each
// repetition runs on a rig and a state folder of its own.
//   "fps"             frames a second: the board chip's direct colours
//                     written (the frame period allows 30);
//   "cpu_pct"         this process's CPU time over the five seconds, of one
//                     core;
//   "gpu_pct"         the GPU server's;
//   "rig_pct"         the part of both in the rig's models (sim/RigCpu.h);
//   "service_pct"     both less the rig's part: the service's own cost;
//   "state_writes_s"  state files the rig wrote a second (both processes);
//   "sleeps_frame"    sleeps on the clock a frame (every thread of this
//                     process: the SMBus hosts' waits, nearly all);
//   "waits_frame"     timed waits on the clock a frame (the frame loop's);
//   "smbus <chip>"    SMBus transfers to that LED chip a frame, selections
//                     included; "hid <device>" output reports to that HID
//                     device a frame; "mic bridge" commands to the
//                     microphone bridge a frame.
// Frames are counted by the board master's direct colours, so a frame
// that repeats the master's last colours (which stays off the bus) is not
// counted; in the rainbow every frame changes them.
//
// Release build, paravirtualised 8-core machine, before and after frames
// stopped sending the direct colours a chip holds and the monitor's latch
// went out once a frame:
//           fps    service_pct  sleeps  master  slave  dimm0  dimm1  monitor  mic
//   before  20.6   2.09         47.7    4       4      3.97   3.96   7.92     2.97   load 2.2
//   after   20.4   2.14         48.2    4       3.76   4.04   4.08   5.10     3.06   load 2.5
// (per frame: sleeps, SMBus transfers to each chip, monitor reports,
// microphone commands; the mice, the keyboard and the headset got no
// output report; gpu_pct read 0 in both runs).
#include <benchmark/benchmark.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "DefaultFactories.h"
#include "KyvLiroDeviceManager.h"
#include "ProcessCpu.h"
#include "QeIo.h"
#include "Rig.h"
#include "RigCpu.h"
#include "ScopedObjectNamespace.h"
#include "TempDir.h"
#include "log/Log.h"
#include "models/AmdSmbusHost.h"
#include "models/ImcSmbus.h"
#include "models/HidDevices.h"
#include "models/IntelSmbusHost.h"
#include "models/LedChip.h"
#include "models/MicrophoneBridge.h"
#include "models/SuperIo.h"
#include "progdir/ProgramDir.h"

namespace fs = std::filesystem;

namespace {

constexpr auto kWindow = std::chrono::seconds(5);
constexpr uint8_t kBoardChip = 0x9C;
constexpr size_t kBoardLeds = 5;

std::wstring RainbowRequest() {
    std::wstring leds;
    for (int i = 0; i < 7; ++i)
        leds += L"<led key=\"" + std::to_wstring(i) +
                L"\"><hue>0.5</hue><saturation>1.0</saturation><lightness>0.5</lightness><speed>0</speed>"
                L"<direction>0</direction></led>";
    return L"<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>4</funcid><device key=\"Group\">"
           L"<isenabled>1</isenabled><scene key=\"S0\"><state>S0</state><mode key=\"5\">"
           L"<color_type>Plain</color_type><effect_speed>0</effect_speed><iscolorsynced>0</iscolorsynced>" +
           leds + L"</mode></scene></device></root>";
}

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The direct colours of the board chip's LEDs, one block a frame.
size_t BoardFrames(const std::vector<sim::SmbusTransfer>& log) {
    size_t n = 0;
    for (const sim::SmbusTransfer& t : log)
        if (t.address == kBoardChip && t.op == sim::SmbusOp::WriteBlock && t.data.size() == 3 * kBoardLeds) ++n;
    return n;
}

// The system clock, counting the sleeps of every thread.
class CountingClock final : public plat::Clock {
public:
    uint32_t TickMs() override { return m_system.TickMs(); }
    void SleepMs(uint32_t ms) override {
        ++sleeps;
        m_system.SleepMs(ms);
    }
    int64_t WallSeconds() override { return m_system.WallSeconds(); }
    uint64_t TickUs() override { return m_system.TickUs(); }
    void SleepUs(uint32_t us) override {
        ++sleeps;
        m_system.SleepUs(us);
    }
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, uint32_t timeoutMs,
                 const std::function<bool()>& ready) override {
        ++waits;
        return m_system.WaitFor(lock, cv, timeoutMs, ready);
    }
    std::atomic<uint64_t> sleeps{0}, waits{0};

private:
    plat::SystemClock m_system;
};

// The demo rig's HID devices that take output reports.
const char* const kHidDevices[] = {"sicor-mouse", "kyvnew-mouse", "headset", "keyboard", "monitor"};

// What one window sent each device: SMBus transfers by chip (selections
// included), HID output reports by device, microphone bridge commands.
std::map<std::string, size_t> DeviceCounts(sim::Rig& rig, const std::map<std::string, std::vector<sim::SmbusTransfer>>& logs) {
    std::map<std::string, size_t> counts;
    std::map<std::pair<std::string, uint8_t>, std::string> names;
    if (auto* chips = rig.Find<sim::LedChips>())
        for (const auto& chip : chips->All()) names[{chip->Config().segment, chip->CurrentAddress()}] = chip->Config().name;
    for (const auto& [segment, log] : logs)
        for (const sim::SmbusTransfer& t : log) {
            auto it = names.find({segment, t.address});
            char other[32];
            std::snprintf(other, sizeof other, "%s-%02X", segment.c_str(), t.address);
            ++counts["smbus " + (it != names.end() ? it->second : std::string(other))];
        }
    if (auto* hid = sim::HidDevices::Find(rig))
        for (const char* name : kHidDevices)
            if (sim::HidDevice* d = hid->Device(name)) {
                counts[std::string("hid ") + name] = d->Writes().size();
                d->ClearWrites();
            }
    if (auto* mic = sim::MicrophoneBridge::Find(rig)) {
        counts["mic bridge"] = mic->Writes().size();
        mic->ClearWrites();
    }
    return counts;
}

void ClearDeviceCounts(sim::Rig& rig) {
    if (auto* hid = sim::HidDevices::Find(rig))
        for (const char* name : kHidDevices)
            if (sim::HidDevice* d = hid->Device(name)) d->ClearWrites();
    if (auto* mic = sim::MicrophoneBridge::Find(rig)) mic->ClearWrites();
}

// State files put in place (each save renames a temporary file onto one).
size_t StateWrites(int fd) {
    size_t n = 0;
    alignas(inotify_event) char buf[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got <= 0) return n;
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
            if (e->len > 0 && fs::path(e->name).extension() == ".json") ++n;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

struct Demo {
    testsupport::ScopedObjectNamespace objects;
    testsupport::TempDir dir;
    std::unique_ptr<testsupport::ChildProcess> gpuServer;

    Demo() {
        plat::SetLogSink([](std::string_view) {});
        fs::create_directories(dir.File("state"));
        fs::create_directories(dir.File("rigcpu"));
        // The GPU server keeps its time in the rig there.
        ::setenv("LIRO_RIG_CPU_DIR", dir.File("rigcpu").c_str(), 1);
        const std::string rigFile = testsupport::SourceDir() + "/sim/rigs/demo.json";
        ::setenv("LIRO_RIG", rigFile.c_str(), 1);
        ::setenv("LIRO_RIG_STATE", dir.File("state").c_str(), 1);
        // A rig of this run's own, with its state in this run's folder: the
        // one loaded from the environment would stay for every repetition,
        // with the first one's folder.
        try {
            sim::Rig::Install(sim::Rig::FromFile(rigFile));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "rig: %s\n", e.what());
            sim::Rig::Uninstall();
        }
        // The SMBus hosts' transfers take their time on the wire, as on a
        // board: 100 kHz.
        if (std::shared_ptr<sim::Rig> rig = sim::Rig::Current()) {
            if (auto* h = rig->Find<sim::IntelSmbusHost>()) h->Behaviour().wireKHz = 100;
            if (auto* h = rig->Find<sim::AmdSmbusHost>()) h->Behaviour().wireKHz = 100;
            if (auto* h = rig->Find<sim::SuperIoSmbusMaster>()) h->Behaviour().wireKHz = 100;
            if (auto* h = rig->Find<sim::ImcSmbusFunction>()) h->Behaviour().wireKHz = 100;
        }
        if (!std::getenv("LIRO_SYSTEM_DIR")) ::setenv("LIRO_SYSTEM_DIR", (testsupport::BuildDir() + "/rigsys").c_str(), 1);
        plat::SetProgramDirOverride(dir.Path());
        const std::string server = testsupport::BuildDir() + "/bin/LiroGpuDllServer";
        gpuServer = std::make_unique<testsupport::ChildProcess>([server] {
            ::execl(server.c_str(), server.c_str(), static_cast<char*>(nullptr));
            return 127;
        });
        InstallDefaultControllerFactories();
        vx::LoadQeIO();
    }
    ~Demo() {
        gpuServer.reset();
        ::unsetenv("LIRO_RIG_CPU_DIR");
        sim::Rig::Uninstall();
        plat::SetProgramDirOverride("");
        plat::SetLogSink({});
    }
};

void BM_DemoRainbow(benchmark::State& state) {
    CountingClock clock;
    plat::ScopedClock useClock(clock);
    Demo demo;
    KyvLiroDeviceManager manager;
    std::shared_ptr<sim::Rig> rig = sim::Rig::Current();
    if (!rig) {
        state.SkipWithError("the demo rig did not load");
        return;
    }
    sim::SmbusSegment& board = rig->Segment("sio");
    sim::SmbusSegment& dimms = rig->Segment("sb");
    // The frames and the devices' transfers are counted from the wire.
    board.SetLogging(true);
    dimms.SetLogging(true);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(watch, demo.dir.File("state").c_str(), IN_MOVED_TO);
    manager.SetProfile(L"", RainbowRequest());
    // The effect settles in, then the window.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    size_t frames = 0, writes = 0;
    uint64_t sleeps = 0, waits = 0;
    std::map<std::string, size_t> devices;
    double cpu = 0, seconds = 0, gpu = 0, rigNs = 0;
    const pid_t gpuPid = demo.gpuServer->Pid();
    const std::string gpuRig = demo.dir.File("rigcpu/" + std::to_string(gpuPid));
    for (auto _ : state) {
        board.TakeLog();
        dimms.TakeLog();
        ClearDeviceCounts(*rig);
        StateWrites(watch);
        const uint64_t sleepsBefore = clock.sleeps, waitsBefore = clock.waits;
        const double cpuBefore = ProcessCpuSeconds(), gpuBefore = bench::ProcessThreadsNs(gpuPid);
        const uint64_t rigBefore = sim::RigCpu().ns + sim::ReadRigCpuFile(gpuRig).ns;
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(kWindow);
        std::map<std::string, std::vector<sim::SmbusTransfer>> logs{{"sio", board.TakeLog()}, {"sb", dimms.TakeLog()}};
        sleeps = clock.sleeps - sleepsBefore;
        waits = clock.waits - waitsBefore;
        frames = BoardFrames(logs["sio"]);
        devices = DeviceCounts(*rig, logs);
        writes = StateWrites(watch);
        cpu = ProcessCpuSeconds() - cpuBefore;
        gpu = (bench::ProcessThreadsNs(gpuPid) - gpuBefore) * 1e-9;
        rigNs = static_cast<double>(sim::RigCpu().ns + sim::ReadRigCpuFile(gpuRig).ns - rigBefore);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ::close(watch);
    state.counters["fps"] = static_cast<double>(frames) / seconds;
    state.counters["cpu_pct"] = 100.0 * cpu / seconds;
    state.counters["gpu_pct"] = 100.0 * gpu / seconds;
    state.counters["rig_pct"] = 100.0 * rigNs * 1e-9 / seconds;
    state.counters["service_pct"] = 100.0 * (cpu + gpu - rigNs * 1e-9) / seconds;
    state.counters["state_writes_s"] = static_cast<double>(writes) / seconds;
    const double n = static_cast<double>(std::max<size_t>(frames, 1));
    state.counters["sleeps_frame"] = static_cast<double>(sleeps) / n;
    state.counters["waits_frame"] = static_cast<double>(waits) / n;
    for (const auto& [device, count] : devices) state.counters[device] = static_cast<double>(count) / n;
}
BENCHMARK(BM_DemoRainbow)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
