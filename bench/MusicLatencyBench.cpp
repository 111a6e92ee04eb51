// The music capture against a real PulseAudio daemon (PULSE_SERVER, as
// tools/test starts it, with its null sink as the default output).
//
// BM_AudioToLedLatency: a player streams silence into the default sink with
// a 10 ms buffer, then a tone burst; the time runs from the write of the
// burst's first chunk (which then waits in the player's buffer) until the
// first colour that is not black reaches a recording controller through the
// music effect (default style). Goal: under 50 ms on average (the mean of
// the iterations), max_ms the worst.
//
// BM_CaptureCpuShare: while a tone plays (the player's buffer as the
// argument), the CPU time of the capture thread (packet intake and the
// analysis of every block) and of the capture helper, the child that holds
// the connection to the server (helpers: how many were found), as a share
// of one core, cpu_percent (helper_cpu_percent the helper's part), and how
// often they go to sleep, wakeups_per_s.
// Goal: under 0.5 %.
//
// The chain: the sink renders the player's data, the monitor's pieces go to
// the capture, a block of 2400 frames (50 ms) is analysed once its last
// frame is there, then the frame loop's 33 ms pause before the next frame.
// The capture asks for fragments (and a latency) of one block, so that it
// does not make the server render more often than the players do, and it
// sleeps until the analyser's next block is due, taking the server's pieces
// at once instead of waking for each.
//
// Release build, 8 cores under a load of 12 to 14, 60 latency iterations,
// 3 x 10 s of CPU:
//                         latency mean/max   CPU % (wake-ups/s), buffer 10 / 50 / 200 ms
//   5 ms fragments,       46.2 / 88.8 ms     5.21 (545)  5.27 (522)  3.83 (345)
//   waking per piece
//   one-block fragments,  47.0 / 94.0 ms     0.98 (25)   1.16 (39)   1.14 (24)
//   sleeping per block
// Of the latter, the analysis takes 162 us per block (0.32 %); the rest is
// libpulse taking the 120 to 440 pieces a second in which the null sink
// renders (a plain recording client, parec, costs 8.3 % here with the
// 10 ms player). Every call into the stream makes libpulse check for a fork
// with a getpid system call; with three calls per piece that was a quarter
// of the thread's time.
//
// The same machine under a load of 0.4 to 4, 3 x 10 s of CPU, CPU % (wake-ups/s)
// for a player buffer of 10 / 50 / 200 ms:
//   one-block fragments, sleeping per block     0.68 (26)  0.58 (41)  0.65 (25)
//   band edges kept, no curve at magnitude 0    0.56 (23)  0.53 (42)  0.46 (25)
//   and peek and drop only per piece            0.47 (25)  0.47 (54)  0.42 (25)
// with a latency of 45.1 ms mean, 66.4 ms max for the last.
//
// The connection moved into the capture helper, a process of its own (a
// paravirtualised machine of 8 cores under a load of 8 to 11, both builds
// run one after the other): CPU % (wake-ups/s) for a player buffer of
// 10 / 50 / 200 ms, latency mean/max
//   in the capture thread    0.81 (26)  0.91 (40)  0.88 (25)   45.6 / 78.8 ms
//   helper and thread        1.10 (64)  1.84 (126) 1.49 (73)   46.5 / 91.2 ms
// of which the helper 0.69 / 1.18 / 0.91. Each pump is a request and an
// answer between the processes: the helper wakes for the request and again
// when its gathering time is up, and a switch between processes costs more
// here than one between threads.
//
// The helper runs the server's loop on its own and sends a block when the
// analyser's next one should be complete; the service only waits on the
// socket (the same machine, both builds one after the other):
//                          CPU % (wake-ups/s), buffer 10 / 50 / 200 ms     latency mean/max
//   load 10 to 7: asked    1.63 (67)  2.05 (109) 1.12 (73)               45.6 / 89.8 ms
//   load 3 to 3: unasked   0.78 (45)  0.74 (62)  0.63 (44)               43.8 / 73.1 ms
//   load 2 to 0.8: asked   0.70 (72)  0.81 (127) 0.81 (74)               49.1 / 88.8 ms
//   load 0.8 to 0.2: unasked 0.51 (42) 0.51 (65) 0.56 (44)               48.1 / 90.3 ms
// of which the helper, unasked, 0.28 to 0.46.
//
// The helper sleeps until the server's piece that holds the block's end
// should be there (the server sends whole pieces, 10 ms of the player's,
// in bursts behind a larger player buffer), not until the block's last
// frame should be: fewer wake-ups behind the 10 and 50 ms players. The
// same machine, both builds one after the other, CPU % (wake-ups/s) for a
// player buffer of 10 / 50 / 200 ms:
//   load 0.7 to 0.3: before  0.54 (46)  0.82 (63)  0.53 (44)
//   load 0.3 to 2.4: after   0.51 (41)  0.62 (51)  0.88 (46)
//   load 9 to 8:     before  1.28 (46)  1.42 (58)  1.33 (44)   45.3 / 83.8 ms
//                    after   1.25 (40)  1.38 (48)  1.25 (46)   48.6 / 91.9 ms
// A thread that only sleeps 5 ms and wakes costs about 110 us of CPU per
// wake-up here (a system call 1.4 us): the two wake-ups a block takes at
// the least, the helper's and the capture thread's, are 0.44 % of a core.
//
// BM_HandOverFloor, the same machine at a load of 0.1: two processes that
// do nothing but hand a block over every 50 ms take 0.25 to 0.29 % of a
// core (40 wake-ups/s); the analysis of the block adds 55 us of it, 0.11 %
// (bench_MusicAnalysisBench), before libpulse has taken a single piece.
// The capture itself, in the same two runs: 0.48 / 0.49 / 0.54 % and
// 0.59 / 0.62 / 0.63 % for the 10 / 50 / 200 ms players.
//
// The helper takes a block in one round of its loop (no look that finds
// nothing once the block is there) and the analysis uses the real-input
// transform; before and after, one run each at a load of 6 to 8, the
// 10 ms player:
//                 capture % (helper %)   floor %   latency mean / max
//   before        0.54 (0.22)            0.19      43.8 / 66.0 ms
//   after         0.48 (0.21)            0.18      48.2 / 91.2 ms
// The helper's system calls in 20 s (strace -c, 400 blocks): before 3107,
// 7.8 a block (861 polls of the server's connection that do not wait, 861
// reads that find nothing); after 2068, 5.2 a block: the sleep, one poll
// that finds the block, the read of it, the read of the main loop's
// wake-up pipe that libpulse's loop makes each round (409, finding
// nothing), and the message to the service.
//
// Where a block went (perf and strace on the helper and the capture thread,
// schedstat per thread): the capture thread, about 150 us a block, most of
// it the analysis after 50 ms of idling (115 us, 47 us warm; its curve's
// sine and cosine the largest part) and the wake-up; the helper about
// 125 us a block behind the 10 ms player and more behind the others, where
// it woke 1.3 to 1.55 times a block: the server sends the monitor's frames
// in bursts of its own rhythm (120 frames every 2.5 ms behind the 10 ms
// player, 480 to 726 every 12.5 ms behind the 50 ms one, 2400 every 50 ms
// behind the 200 ms one), not one 480-frame piece each when its frames are
// there, so the helper's sleep rounded to pieces ended too early (then a
// look every 2 ms) or a piece late. Then: the analysis in integers where it
// is exact, its bands without an array of magnitudes and its curve only
// where a band can count; the frames sent and handed on without a copy;
// the helper looking a block's time after the last block's end came and
// waiting in the server's loop for a late last piece. Before and after,
// one after the other, CPU % (helper %, wake-ups/s) for a player buffer of
// 10 / 50 / 200 ms, and latency mean / max:
//   load 1.9-3.7 before  0.58 (0.26, 41)  0.65 (0.33, 51)  0.63 (0.32, 46)
//   load 2.5-5.4 after   0.49 (0.22, 41)  0.53 (0.25, 41)  0.55 (0.27, 40)
//   load 7.1     before  0.53 (0.23, 40)  0.54 (0.27, 51)  0.61 (0.31, 46)   51.0 / 90.2 ms
//   load 6.2-6.8 after   0.48 (0.22, 41)  0.51 (0.24, 41)  0.52 (0.25, 40)   44.9 / 65.4 ms
// with BM_HandOverFloor at 0.22 to 0.24 % (40 wake-ups/s).
//
// Another machine, 16 cores, the benchmark and its sound server pinned to
// two of them, the others busy with other work. As it came, three runs one
// after the other, CPU % (helper %) for a player buffer of 10 / 50 / 200 ms,
// latency mean / max, floor:
//   load 36-13   0.454 (0.220)  0.438 (0.215)  0.451 (0.233)   52.3 / 100.3 ms   0.212
//   load 13-10   0.507 (0.289)  0.429 (0.218)  0.456 (0.238)   48.5 /  93.7 ms   0.213
//   load 8-7     0.418 (0.214)  0.429 (0.216)  0.432 (0.223)   50.9 /  88.2 ms   0.217
// The service's part (CPU less the helper's) was about half, 0.20 to 0.23,
// of which the analysis after 50 ms of idling about 115 us a block
// (bench_MusicAnalysisBench), 0.23 %, where it takes 55 us warm: the
// memory it touches comes back from afar after the idling.
//
// Then the analysis: its curve's sine and cosine from short series that
// round as the library's do (the same bits for every magnitude), for a run
// of bands at once in vector registers, the band roots in single precision
// (the same bits), no copy of a whole block, the mono samples in the
// buffer of the bins, no bands past the top bin; 514000 instructions a
// block before, 340000 after. The same machine under a load of 31 to 40,
// before and after alternating, three runs each:
//                CPU % (helper %), buffer 10 / 50 / 200 ms         latency      floor  with analysis
//   load 40-36 before  0.450 (0.212)  0.521 (0.259)  0.582 (0.297)  51.1 /  99.0  0.245
//   load 36-32 after   0.593 (0.314)  0.351 (0.189)  0.378 (0.209)  46.4 /  82.6  0.193  0.292
//   load 32-31 before  0.370 (0.177)  0.389 (0.196)  0.412 (0.212)  46.6 /  88.9  0.192
//   load 31-32 after   0.437 (0.230)  0.382 (0.212)  0.420 (0.239)  48.1 /  87.3  0.214  0.292
//   load 32-36 before  0.429 (0.223)  0.389 (0.183)  0.442 (0.232)  55.2 /  97.2  0.196
//   load 36-31 after   0.388 (0.215)  0.382 (0.204)  0.367 (0.192)  51.7 / 102.6  0.159  0.292
// and as the load fell, two pairs more and one at a load of 2 to 8:
//   load 26-19 before  0.537 (0.296)  0.403 (0.193)  0.432 (0.219)  56.0 / 102.5  0.193
//   load 19-12 after   0.391 (0.226)  0.428 (0.255)  0.375 (0.207)  49.7 /  88.3  0.178  0.264
//   load 12-9  before  0.399 (0.191)  0.429 (0.210)  0.414 (0.205)  50.9 /  89.3  0.187
//   load 9-6   after   0.390 (0.219)  0.388 (0.214)  0.431 (0.241)  49.4 /  94.8  0.210  0.288
//   load 2-8   before  0.400 (0.195)  0.443 (0.232)  0.491 (0.261)  47.1 /  96.2  0.210
//   load 8-2   after   0.340 (0.179)  0.364 (0.201)  0.374 (0.205)  48.9 /  88.8  0.222  0.325
// The service's part came down from 0.19-0.29 to 0.16-0.21 (0.28 once,
// in the run whose helper took 0.31); the helper's, libpulse taking the
// server's pieces, stayed where it was and swings most with the load.
// Of the 18 figures after, one is above 0.5 % (before: three), and five of
// the six latency means are under 50 ms (before: two); the mean of the six
// runs' means 51.2 ms before, 49.0 ms after.
// "with analysis" is BM_HandOverFloor/analyse:1, the hand-over with the
// analysis of every block and no sound server: the least the capture can
// cost here, 0.26 to 0.33 %; what the capture takes beyond it is libpulse's
// in the helper.
//
// BM_PlainRecorder: the same job done by the sound server's own recorder,
// parec, with its latency and process time at one block, into a thread
// that analyses each block. The same machine, the benchmark pinned to two
// cores, the others under a load of about 10, two runs one after the
// other, CPU % (recorder's or helper's %, wake-ups/s) for a player buffer
// of 10 / 50 / 200 ms:
//   capture   0.487 (0.261, 41)  0.531 (0.306, 41)  0.536 (0.310, 40)
//   parec     3.94 (2.87, 792)   1.31 (0.887, 164)  0.487 (0.283, 49)
//   capture   0.530 (0.290, 41)  0.611 (0.349, 41)  0.583 (0.336, 40)
//   parec     3.99 (2.81, 824)   1.30 (0.879, 167)  0.481 (0.256, 48)
// with the floor at 0.254 and 0.281, with analysis 0.371 and 0.427. The
// plain recorder wakes for every piece the server sends unless the player
// sends whole blocks; behind the 200 ms player it costs what the helper
// does.
#include <benchmark/benchmark.h>
#include <pulse/simple.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "ColorConversion.h"
#include "FakeControllerSet.h"
#include "MusicAnalyzer.h"
#include "MusicEffectExecuter.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Streams 10 ms chunks into the default sink: silence, or a 440 Hz tone
// while `tone` is set. Notes when the first chunk of each burst was written.
class BurstPlayer {
public:
    explicit BurstPlayer(uint32_t bufferMs = 10) {
        pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(bufferMs * 1000, &spec));
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        int error = 0;
        m_simple = pa_simple_new(nullptr, "liro-bench-burst", PA_STREAM_PLAYBACK, nullptr, "burst", &spec, nullptr,
                                 &attr, &error);
        if (!m_simple) return;
        m_thread = std::thread([this] {
            std::vector<int16_t> chunk(480 * 2);
            uint64_t n = 0;
            bool wasTone = false;
            while (!m_stop.load()) {
                const bool tone = m_tone.load();
                for (size_t i = 0; i < 480; ++i, ++n) {
                    const auto s = tone ? static_cast<int16_t>(std::lround(
                                              0.5 * 32767.0 * std::sin(2.0 * std::numbers::pi * 440.0 * n / 48000.0)))
                                        : int16_t{0};
                    chunk[2 * i] = s;
                    chunk[2 * i + 1] = s;
                }
                // Taken before the write, so that the burst cannot reach the
                // LEDs before its start.
                const int64_t before = Clock::now().time_since_epoch().count();
                int err = 0;
                if (pa_simple_write(m_simple, chunk.data(), chunk.size() * sizeof(int16_t), &err) < 0) break;
                if (tone && !wasTone) m_burstWritten.store(before);
                wasTone = tone;
            }
        });
    }
    ~BurstPlayer() {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
        if (m_simple) pa_simple_free(m_simple);
    }
    bool Ok() const { return m_simple != nullptr; }
    void SetTone(bool on) {
        if (on) m_burstWritten.store(0);
        m_tone.store(on);
    }
    // Steady-clock count of the first burst chunk's write; 0 before it.
    int64_t BurstWritten() const { return m_burstWritten.load(); }

private:
    pa_simple* m_simple = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_tone{false};
    std::atomic<int64_t> m_burstWritten{0};
};

void BM_AudioToLedLatency(benchmark::State& state) {
    const char* server = std::getenv("PULSE_SERVER");
    if (!server || !*server) {
        state.SkipWithError("PULSE_SERVER is not set: no PulseAudio daemon to play into");
        return;
    }
    testsupport::FakeControllerSet::Counts counts{};
    counts[proto::kKindMainboardMaster] = 8;
    testsupport::FakeControllerSet devices(counts);
    testsupport::FakeKindController* board = devices.Of(proto::kKindMainboardMaster);

    // The colours as they reach the controller: the time of the first one
    // that is not black, and of the last black one.
    std::atomic<int64_t> firstLit{0};
    std::atomic<int64_t> lastBlack{0};
    board->SetAdjustColor([&](float h, float s, float l) {
        uint8_t r, g, b;
        HslToRgb(h, s, l, r, g, b);
        const int64_t now = Clock::now().time_since_epoch().count();
        if (r | g | b) {
            int64_t expected = 0;
            firstLit.compare_exchange_strong(expected, now);
        } else {
            lastBlack.store(now);
        }
        return HslColor(h, s, l);
    });

    MusicAnalyzer analyzer;
    MusicEffectExecuter music(devices.Set(), &analyzer);
    BurstPlayer player;
    if (!player.Ok()) {
        state.SkipWithError("cannot play into the default sink");
        return;
    }
    music.Start();

    auto waitUntil = [](auto cond, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (!cond()) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    };

    double worst = 0.0;
    for (auto _ : state) {
        // Silence until the LEDs have been black for a while.
        player.SetTone(false);
        const int64_t quietFrom = Clock::now().time_since_epoch().count();
        waitUntil([&] { return lastBlack.load() > quietFrom; }, 5s);
        std::this_thread::sleep_for(300ms);
        board->ClearCalls();
        firstLit.store(0);

        player.SetTone(true);
        if (!waitUntil([&] { return player.BurstWritten() != 0 && firstLit.load() != 0; }, 5s)) {
            state.SkipWithError("no lit colour within 5 s of the burst");
            break;
        }
        const auto latency = std::chrono::duration<double>(Clock::duration(firstLit.load() - player.BurstWritten()));
        state.SetIterationTime(latency.count());
        worst = std::max(worst, latency.count());
    }
    state.counters["max_ms"] = worst * 1000.0;
    player.SetTone(false);
    music.Stop();
}
BENCHMARK(BM_AudioToLedLatency)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

// The numbered entries of a /proc folder.
std::set<int> Entries(const std::string& folder) {
    std::set<int> out;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9') out.insert(std::atoi(e->d_name));
        }
        ::closedir(d);
    }
    return out;
}

// The threads of this process.
std::set<int> Threads() { return Entries("/proc/self/task"); }

// The processes that this one started (the capture helper).
std::set<int> Children() {
    std::set<int> out;
    for (const auto& child : testsupport::RunningChildren(::getpid())) out.insert(child.first);
    return out;
}

// Time a thread has run, in ns, and the times it went to sleep of itself.
struct ThreadUse {
    double cpuNs = 0;
    double wakeups = 0;
};
ThreadUse UseOf(const std::string& taskDir) {
    ThreadUse use;
    std::ifstream(taskDir + "/schedstat") >> use.cpuNs;
    std::ifstream status(taskDir + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) use.wakeups = std::stod(line.substr(24));
    }
    return use;
}

// Every thread of the helpers.
ThreadUse HelperUse(const std::set<int>& helpers) {
    ThreadUse sum;
    for (int pid : helpers) {
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        for (int tid : Entries(tasks)) {
            const ThreadUse use = UseOf(tasks + "/" + std::to_string(tid));
            sum.cpuNs += use.cpuNs;
            sum.wakeups += use.wakeups;
        }
    }
    return sum;
}

// A player that streams the tone into the default sink with this buffer,
// or null when there is no sound server to play into (the benchmark is
// then skipped with the reason).
std::unique_ptr<BurstPlayer> PlayTone(benchmark::State& state) {
    const char* server = std::getenv("PULSE_SERVER");
    if (!server || !*server) {
        state.SkipWithError("PULSE_SERVER is not set: no PulseAudio daemon to play into");
        return nullptr;
    }
    auto player = std::make_unique<BurstPlayer>(static_cast<uint32_t>(state.range(0)));
    if (!player->Ok()) {
        state.SkipWithError("cannot play into the default sink");
        return nullptr;
    }
    player->SetTone(true);
    return player;
}

// The CPU time of a thread of this process and of every thread of other
// processes over the benchmark's iterations of 10 s each, as shares of one
// core: cpu_percent both together, `processCounter` the processes' part
// (unless empty), wakeups_per_s the times they went to sleep of themselves.
void MeasureShare(benchmark::State& state, const std::string& threadDir, const std::set<int>& processes,
                  const char* processCounter) {
    double cpu = 0, wakeups = 0, seconds = 0, processCpu = 0;
    for (auto _ : state) {
        const ThreadUse from = UseOf(threadDir), processFrom = HelperUse(processes);
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(10s);
        const ThreadUse to = UseOf(threadDir), processTo = HelperUse(processes);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(s);
        cpu += to.cpuNs - from.cpuNs + processTo.cpuNs - processFrom.cpuNs;
        processCpu += processTo.cpuNs - processFrom.cpuNs;
        wakeups += to.wakeups - from.wakeups + processTo.wakeups - processFrom.wakeups;
        seconds += s;
    }
    if (seconds == 0) return;
    state.counters["cpu_percent"] = cpu / (seconds * 1e9) * 100.0;
    state.counters["wakeups_per_s"] = wakeups / seconds;
    if (*processCounter) state.counters[processCounter] = processCpu / (seconds * 1e9) * 100.0;
}

// The players' buffers that the capture's figures are given for, three
// iterations of 10 s each.
void ThreeIterationsPerPlayerBuffer(benchmark::internal::Benchmark* b) {
    b->ArgName("player_buffer_ms")->Arg(10)->Arg(50)->Arg(200)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
}

void BM_CaptureCpuShare(benchmark::State& state) {
    const std::unique_ptr<BurstPlayer> player = PlayTone(state);
    if (!player) return;
    MusicAnalyzer analyzer;
    const std::set<int> before = Threads();
    analyzer.StartCapture();
    std::vector<int> started;
    for (int i = 0; i < 100 && started.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        for (int tid : Threads()) {
            if (!before.count(tid)) started.push_back(tid);
        }
    }
    if (started.size() != 1) {
        state.SkipWithError("the capture thread was not found");
        return;
    }
    // Connected and recording before the measurement.
    std::this_thread::sleep_for(1s);
    const std::set<int> helpers = Children();
    MeasureShare(state, "/proc/self/task/" + std::to_string(started[0]), helpers, "helper_cpu_percent");
    state.counters["helpers"] = static_cast<double>(helpers.size());
    analyzer.Stop();
}
BENCHMARK(BM_CaptureCpuShare)->Apply(ThreeIterationsPerPlayerBuffer);

// The least a hand-over between two processes costs here: a child that
// sleeps until its next block is due and sends it (9600 bytes of frames and
// a header) over a socket pair, and a thread of this process that waits for
// it and takes it; nothing else. cpu_percent is both together, as a share
// of one core, for one block every 50 ms (the analyser's block); the
// capture pays this before any of libpulse's work or the analysis. With
// analyse 1 the thread also hands each block to the music analysis: the
// smallest program that does the capture's job without a sound server.
void BM_HandOverFloor(benchmark::State& state) {
    const auto period = std::chrono::milliseconds(state.range(0));
    const bool analyse = state.range(1) != 0;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    std::vector<char> block(2400 * 4 + 12, 1);
    // A tone on both channels behind the header.
    for (size_t i = 0; i < 2400; ++i) {
        const auto v = static_cast<int16_t>(std::lround(0.5 * 32767.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / 48000.0)));
        for (size_t c = 0; c < 2; ++c) std::memcpy(block.data() + 12 + 4 * i + 2 * c, &v, sizeof v);
    }
    MusicAnalyzer analyzer;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pair[0]);
        timespec next{};
        ::clock_gettime(CLOCK_MONOTONIC, &next);
        for (;;) {
            next.tv_nsec += static_cast<long>(std::chrono::nanoseconds(period).count());
            while (next.tv_nsec >= 1000000000L) next.tv_nsec -= 1000000000L, ++next.tv_sec;
            ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            if (::send(pair[1], block.data(), block.size(), MSG_NOSIGNAL) < 0) ::_exit(0);
        }
    }
    ::close(pair[1]);
    std::atomic<bool> stop{false};
    std::atomic<int> receiverTid{0};
    std::thread receiver([&] {
        receiverTid.store(static_cast<int>(::gettid()));
        std::vector<char> in(block.size() + 1);
        while (!stop.load()) {
            pollfd fd{pair[0], POLLIN, 0};
            if (::poll(&fd, 1, 200) > 0 && ::recv(pair[0], in.data(), in.size(), MSG_DONTWAIT) == 2400 * 4 + 12 &&
                analyse)
                analyzer.OnCapturedPacket(reinterpret_cast<const uint8_t*>(in.data()) + 12, 2400, 0);
        }
    });
    while (receiverTid.load() == 0) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(500ms);
    MeasureShare(state, "/proc/self/task/" + std::to_string(receiverTid.load()), {child}, "");
    stop.store(true);
    receiver.join();
    ::close(pair[0]);
    ::waitpid(child, nullptr, 0);
}
BENCHMARK(BM_HandOverFloor)
    ->ArgNames({"block_ms", "analyse"})
    ->Args({50, 0})
    ->Args({50, 1})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kSecond);

// What a plain recording client costs for the capture's job: parec (the
// sound server's own recorder, with its latency and process time at one
// block) records the default output's monitor into a socket, and a thread
// of this process takes each block of 2400 frames from it and hands it to
// the music analysis, as the service does. cpu_percent is the recorder and
// the thread together, while the tone plays behind the player's buffer;
// recorder_cpu_percent the recorder's part.
void BM_PlainRecorder(benchmark::State& state) {
    const std::unique_ptr<BurstPlayer> player = PlayTone(state);
    if (!player) return;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    constexpr size_t kBlockBytes = 2400 * 4;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pair[1], STDOUT_FILENO);
        ::execlp("parec", "parec", "--raw", "--format=s16le", "--rate=48000", "--channels=2", "--latency-msec=50",
                 "--process-time-msec=50", "-d", "@DEFAULT_MONITOR@", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pair[1]);
    MusicAnalyzer analyzer;
    std::atomic<bool> stop{false};
    std::atomic<int> receiverTid{0};
    std::atomic<int> blocks{0};
    std::thread receiver([&] {
        receiverTid.store(static_cast<int>(::gettid()));
        std::vector<uint8_t> in(kBlockBytes);
        size_t have = 0;
        while (!stop.load()) {
            pollfd fd{pair[0], POLLIN, 0};
            if (::poll(&fd, 1, 200) <= 0) continue;
            const ssize_t n = ::read(pair[0], in.data() + have, in.size() - have);
            if (n <= 0) return;
            have += static_cast<size_t>(n);
            if (have < in.size()) continue;
            analyzer.OnCapturedPacket(in.data(), 2400, 0);
            have = 0;
            blocks.fetch_add(1);
        }
    });
    // Connected and recording before the measurement.
    for (int i = 0; i < 500 && blocks.load() < 10; ++i) std::this_thread::sleep_for(10ms);
    if (blocks.load() >= 10)
        MeasureShare(state, "/proc/self/task/" + std::to_string(receiverTid.load()), {child}, "recorder_cpu_percent");
    else
        state.SkipWithError("parec sent no blocks");
    ::kill(child, SIGTERM);
    stop.store(true);
    receiver.join();
    ::waitpid(child, nullptr, 0);
    ::close(pair[0]);
}
BENCHMARK(BM_PlainRecorder)->Apply(ThreeIterationsPerPlayerBuffer);

}  // namespace

BENCHMARK_MAIN();
