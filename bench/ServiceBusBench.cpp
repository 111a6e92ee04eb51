// Round trips to LiroService over a private bus on the demo rig: the status
// query, a static colour request, also while another process keeps the
// chips' lock, a request of about 5.7 KB that repeats Group elements and
// scenes, requests of about 1 MiB of each kind of repeat, and the worst
// wait of a status query while four clients send the 5.7 KB request at
// once, and while six clients send three refreshes each (the bus gives up
// on a call after 25 s by default). The service is registered into a temp
// install root and started by the bus on the first call.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sdbus-c++/sdbus-c++.h>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "Ec3572.h"
#include "MediatorBusObject.h"
#include "PrivateBus.h"
#include "Registration.h"
#include "RigService.h"
#include "ScopedObjectNamespace.h"
#include "TempDir.h"
#include "named/NamedEvent.h"

namespace fs = std::filesystem;

namespace {

struct Service : bench::RigService {
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IProxy> proxy;
    // The device libraries missing from the rig's system folder.
    std::string missing;

    Service() {
        // The demo rig's mice and keyboard answer only through their
        // libraries; without them the requests' figures would leave those
        // devices out.
        for (const char* lib : {"SICOR HID Library C++.so", "SICOR SYNC Dll.so", "KyvNewmouseProtocol.so",
                                "MORPHO SYNC Dll.so", "GlaivorProtocol.so"}) {
            if (!fs::exists(fs::path(std::getenv("LIRO_SYSTEM_DIR")) / lib)) missing += std::string(" ") + lib;
        }
        connection = sdbus::createSessionBusConnectionWithAddress(bus->Address());
        proxy = sdbus::createProxy(*connection, host::kBusName, host::kObjectPath);
        Status();  // starts the service
    }
    ~Service() {
        proxy.reset();
        connection.reset();
    }
    std::string Status() { return Status(*proxy); }
    void SetProfile(const std::string& profile) { SetProfile(*proxy, profile); }
    // A client of its own, as another program would be.
    std::unique_ptr<sdbus::IConnection> Connect() const {
        return sdbus::createSessionBusConnectionWithAddress(bus->Address());
    }
    static std::unique_ptr<sdbus::IProxy> Proxy(sdbus::IConnection& c) {
        return sdbus::createProxy(c, host::kBusName, host::kObjectPath);
    }
    // Long time-outs: the figures are the waits, not the bus's verdict.
    static std::string Status(sdbus::IProxy& p) {
        std::string out;
        p.callMethod("get_QueryAllDeviceStatus").onInterface(host::kMediatorInterface)
            .withTimeout(std::chrono::seconds(600)).storeResultsTo(out);
        return out;
    }
    static void SetProfile(sdbus::IProxy& p, const std::string& profile) {
        p.callMethod("SetProfile").onInterface(host::kMediatorInterface).withTimeout(std::chrono::seconds(600))
            .withArguments(std::string("Group"), profile);
    }
};

// About 5.7 KB: Group elements that switch the LEDs off and on in turn,
// each with a scene that changes the thermal speed or the music genre.
std::string RepeatingRequest() {
    std::string body;
    for (int i = 0; body.size() < 5600; ++i) {
        const bool thermal = i % 2 == 0;
        body += "<device key=\"Group\"><isenabled>" + std::to_string(i / 2 % 2) +
                "</isenabled><scene key=\"S0\"><state>S0</state><mode key=\"" + (thermal ? "18" : "19") + "\">" +
                (thermal ? "<effect_speed>" + std::to_string(i / 2 % 3) + "</effect_speed>"
                         : "<music_index>" + std::to_string(i / 2 % 5) + "</music_index>") +
                "</mode></scene></device>";
    }
    return "<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>4</funcid>" + body + "</root>";
}

// About 1 MiB of one kind of repeat: Group elements (as the repeating
// request), device elements of the kinds outside the group (keyboard and
// mouse, an S0 scene each), the scenes of one Group element (static and
// rainbow in turn, with colours and settings), or the led elements of one
// static scene (the sync positions over and over).
enum class Repeat { GroupElements, DeviceElements, Scenes, Leds };

std::string LedElement(int key, int hue) {
    return "<led key=\"" + std::to_string(key) + "\"><hue>0." + std::to_string(hue % 10) +
           "</hue><saturation>1.0</saturation><lightness>0.5</lightness><speed>" + std::to_string(hue % 3 - 1) +
           "</speed><direction>0</direction></led>";
}

std::string MiBRequest(Repeat repeat) {
    // The service takes requests of at most 1 MiB.
    constexpr size_t kSize = 1 << 20;
    const std::string head = "<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>4</funcid>";
    std::string open, close = "</root>";
    std::function<std::string(int)> piece;
    switch (repeat) {
    case Repeat::GroupElements: {
        const std::string one = RepeatingRequest();
        const std::string elements = one.substr(head.size(), one.size() - head.size() - close.size());
        piece = [elements](int) { return elements; };
        break;
    }
    case Repeat::DeviceElements:
        piece = [](int i) {
            return std::string("<device key=\"") + (i % 2 ? "Mouse" : "Keyboard") +
                   "\"><scene key=\"S0\"><state>S0</state><mode key=\"" + std::to_string(i % 2 + 1) + "\">" +
                   LedElement(0, i) + "</mode></scene></device>";
        };
        break;
    case Repeat::Scenes:
        open = "<device key=\"Group\"><isenabled>1</isenabled>";
        close = "</device></root>";
        piece = [](int i) {
            const bool rainbow = i % 2 == 1;
            return "<scene key=\"S0\"><state>S0</state><mode key=\"" + std::string(rainbow ? "5" : "1") + "\">" +
                   (rainbow ? "<color_type>Cycle</color_type><effect_speed>" + std::to_string(i % 5 - 2) +
                                  "</effect_speed>"
                            : std::string()) +
                   LedElement(0, i) + LedElement(1, i + 1) + LedElement(2, i + 2) + "</mode></scene>";
        };
        break;
    case Repeat::Leds:
        open = "<device key=\"Group\"><isenabled>1</isenabled><scene key=\"S0\"><state>S0</state><mode key=\"1\">";
        close = "</mode></scene></device></root>";
        piece = [](int i) { return LedElement(i % 40, i); };
        break;
    }
    std::string request = head + open;
    for (int i = 0;; ++i) {
        const std::string next = piece(i);
        if (request.size() + next.size() + close.size() > kSize) break;
        request += next;
    }
    return request + close;
}

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

Service& TheService() {
    static Service service;
    return service;
}

void BM_QueryAllDeviceStatus(benchmark::State& state) {
    Service& s = TheService();
    for (auto _ : state) benchmark::DoNotOptimize(s.Status());
}
BENCHMARK(BM_QueryAllDeviceStatus)->Unit(benchmark::kMicrosecond);

void BM_SetProfileStaticColour(benchmark::State& state) {
    Service& s = TheService();
    const std::string requests[2] = {bench::StaticGroupRequest("0.666667"), bench::StaticGroupRequest("0.0")};
    int i = 0;
    for (auto _ : state) s.SetProfile(requests[i++ & 1]);
}
BENCHMARK(BM_SetProfileStaticColour)->Unit(benchmark::kMillisecond);

// Each request is timed on its own as well: "worst_ms" is the longest
// (the first one of a kind may pay for devices that the ones after it
// find written already), beside the mean that the benchmark reports.
bool RigComplete(benchmark::State& state, const Service& s) {
    if (s.missing.empty()) return true;
    state.SkipWithError(("the rig's system folder lacks" + s.missing).c_str());
    return false;
}

void TimeEachRequest(benchmark::State& state, Service& s, const std::string& request) {
    if (!RigComplete(state, s)) return;
    state.counters["request_bytes"] = static_cast<double>(request.size());
    double worst = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        s.SetProfile(request);
        worst = std::max(worst, MsSince(start));
    }
    state.counters["worst_ms"] = worst;
}

// Figure: the time of one repeating request of about 5.7 KB.
void BM_SetProfileRepeatingRequest(benchmark::State& state) {
    TimeEachRequest(state, TheService(), RepeatingRequest());
}
BENCHMARK(BM_SetProfileRepeatingRequest)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The worst wait of a status query (ms) while `clients` clients, each on a
// connection of its own, run `send`; another one asks the status over and
// over, at most once every `pauseMs`, until all are done.
double WorstStatusWhile(Service& s, int clients, const std::function<void(sdbus::IProxy&)>& send, double pauseMs,
                        int& queries) {
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            auto connection = s.Connect();
            auto proxy = Service::Proxy(*connection);
            send(*proxy);
            ++done;
        });
    }
    auto connection = s.Connect();
    auto proxy = Service::Proxy(*connection);
    double worst = 0;
    while (done < clients) {
        const auto start = std::chrono::steady_clock::now();
        Service::Status(*proxy);
        const double ms = MsSince(start);
        worst = std::max(worst, ms);
        ++queries;
        if (ms < pauseMs) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(pauseMs - ms));
    }
    for (auto& t : threads) t.join();
    return worst;
}

// Figure: the worst wait of a status query (worst_status_ms) while four
// clients send the repeating request at once; a fifth client queries the
// status over and over until all four are answered.
void BM_StatusQueriesDuringABurst(benchmark::State& state) {
    Service& s = TheService();
    const std::string request = RepeatingRequest();
    double worst = 0;
    int queries = 0;
    for (auto _ : state) {
        worst = std::max(worst, WorstStatusWhile(
                                    s, 4, [&](sdbus::IProxy& p) { Service::SetProfile(p, request); }, 0, queries));
    }
    state.counters["worst_status_ms"] = worst;
    state.counters["status_queries"] = queries;
}
BENCHMARK(BM_StatusQueriesDuringABurst)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Figure: the time of one request of about 1 MiB, for each kind of
// repeat (0 Group elements, 1 device elements, 2 scenes, 3 led elements).
void BM_SetProfileMiBRequest(benchmark::State& state) {
    TimeEachRequest(state, TheService(), MiBRequest(static_cast<Repeat>(state.range(0))));
}
BENCHMARK(BM_SetProfileMiBRequest)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Reference of the device elements' figure: one keyboard and one mouse
// element, which write the same devices once.
void BM_SetProfileKeyboardAndMouseOnce(benchmark::State& state) {
    Service& s = TheService();
    const std::string request = MiBRequest(Repeat::DeviceElements);
    const size_t second = request.find("<device", request.find("<device") + 1);
    const size_t third = request.find("<device", second + 1);
    const std::string once = request.substr(0, third) + "</root>";
    if (!RigComplete(state, s)) return;
    state.counters["request_bytes"] = static_cast<double>(once.size());
    for (auto _ : state) s.SetProfile(once);
}
BENCHMARK(BM_SetProfileKeyboardAndMouseOnce)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Figure: the worst wait of a status query (worst_status_ms) while six
// clients send three refreshes each (one after another, each some seconds
// of pauses) and a seventh asks the status every 0.5 s.
void BM_StatusQueriesDuringRefreshes(benchmark::State& state) {
    Service& s = TheService();
    const std::string refresh = "<root><header>BRENLO_LIRO</header><version>1.0</version><funcid>8</funcid></root>";
    double worst = 0;
    int queries = 0;
    for (auto _ : state) {
        const auto threeRefreshes = [&](sdbus::IProxy& p) {
            for (int r = 0; r < 3; ++r) Service::SetProfile(p, refresh);
        };
        worst = std::max(worst, WorstStatusWhile(s, 6, threeRefreshes, 500, queries));
    }
    state.counters["worst_status_ms"] = worst;
    state.counters["status_queries"] = queries;
}
BENCHMARK(BM_StatusQueriesDuringRefreshes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Another process takes the chips' lock on the word 't' and gives it back
// on 'r'; it answers each word once done.
class LockHolder {
public:
    LockHolder()
        : m_child([this] {
              plat::NamedLockEvent lock;
              if (!lock.CreateOrOpen(Ec3572::kLockName)) return 1;
              for (char word = 0; m_words.Receive(&word);) {
                  if (word == 't')
                      while (lock.Take(1000) != plat::WaitResult::Signalled) {
                      }
                  else
                      lock.Release();
                  m_done.Send();
              }
              return 0;
          }) {}
    void Take() { Say('t'); }
    void Release() { Say('r'); }

private:
    void Say(char word) {
        m_words.Send(word);
        m_done.Receive();
    }
    testsupport::Pipe m_words, m_done;
    testsupport::ChildProcess m_child;
};

// One colour request while another process keeps the lock of every chip
// operation: the request fails after one bound of the lock's wait (1 s),
// not one per register, well inside the bus's 25 s time-out. Between
// iterations the lock is free for one request, so that each timed request
// finds a lock that it has not yet waited for.
void BM_SetProfileWhileAnotherKeepsTheChipLock(benchmark::State& state) {
    Service& s = TheService();
    LockHolder holder;
    const std::string requests[2] = {bench::StaticGroupRequest("0.666667"), bench::StaticGroupRequest("0.0")};
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.SetProfile(requests[i++ & 1]);
        holder.Take();
        state.ResumeTiming();
        s.SetProfile(requests[i++ & 1]);
        state.PauseTiming();
        holder.Release();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SetProfileWhileAnotherKeepsTheChipLock)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
