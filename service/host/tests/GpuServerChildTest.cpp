// The GPU server as the service's child: started again whenever it ends,
// after pauses that keep a server that fails at once from spinning; and the
// GPU link through a server that is killed and comes back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "Eventually.h"
#include "GPUSurrogate.h"
#include "GpuLink.h"
#include "GpuServerProcess.h"
#include "ScopedObjectNamespace.h"
#include "TempDir.h"
#include "VgaController.h"
#include "clock/Clock.h"
#include "named/ProcessIdentity.h"

namespace {

using host::GpuServerProcess;
using json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

// A stand-in for the server program: a script that runs its setup, notes
// each start in a file and then runs its body. What a test counts on from
// the start on (a trap) belongs in the setup: the start's note is what the
// test waits for.
class GpuServerProcessThreads : public ::testing::Test {
protected:
    std::string Program(const std::string& body, const std::string& setup = "") {
        const std::string path = m_dir.File("server.sh");
        testsupport::WriteFile(path, "#!/bin/sh\n" + setup + "\necho started >>" + m_dir.File("starts") + "\n" + body +
                                         "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }
    int Starts() const {
        std::istringstream lines(testsupport::ReadFile(m_dir.File("starts")));
        int n = 0;
        for (std::string line; std::getline(lines, line);) ++n;
        return n;
    }
    // Waits (in real time, a bounded while) for the n-th start.
    bool AwaitStarts(int n) const {
        return testsupport::Eventually([&] { return Starts() >= n; }, std::chrono::seconds(60),
                                       std::chrono::milliseconds(10));
    }
    // The watcher is in its pause: the next start comes after exactly
    // pauseMs of the clock, not before.
    void ExpectNextStartAfter(uint32_t pauseMs) {
        const int before = Starts();
        ASSERT_TRUE(m_clock.AwaitWaiters(1));
        m_clock.Advance(pauseMs - 1);
        // The advance wakes the pause to look at its deadline; it waits
        // again unless the pause is over.
        EXPECT_TRUE(m_clock.AwaitWaiters(1)) << "started again before " << pauseMs << " ms";
        EXPECT_EQ(Starts(), before);
        m_clock.Advance(1);
        ASSERT_TRUE(AwaitStarts(before + 1)) << "not started again after " << pauseMs << " ms";
    }

    // Waits (in real time, a bounded while) until the watcher has reaped
    // its server and is in the pause before the next.
    bool AwaitBetweenRuns(const GpuServerProcess& server) const {
        return testsupport::Eventually([&] { return server.Pid() == -1; }, std::chrono::seconds(60),
                                       std::chrono::milliseconds(1));
    }

    testsupport::TempDir m_dir;
    plat::FakeClock m_clock;
    plat::ScopedClock m_useClock{m_clock};
};

// The link as the watcher sees it, moved by the test: up or down, as a
// server's answers would leave it.
class TestLink final : public host::ServerLink {
public:
    bool IsUp() const override { return m_up.load(); }
    void MarkDown() override {
        ++m_markedDown;
        Set(false);
    }
    int Subscribe(std::function<void()> changed) override {
        std::lock_guard<std::mutex> l(m_mutex);
        m_changed = std::move(changed);
        return 7;
    }
    void Unsubscribe(int id) override {
        EXPECT_EQ(id, 7);
        std::lock_guard<std::mutex> l(m_mutex);
        m_changed = nullptr;
    }
    void Set(bool up) {
        m_up.store(up);
        std::lock_guard<std::mutex> l(m_mutex);
        if (m_changed) m_changed();
    }
    int MarkedDown() const { return m_markedDown.load(); }

private:
    std::atomic<bool> m_up{true};
    std::atomic<int> m_markedDown{0};
    std::mutex m_mutex;
    std::function<void()> m_changed;
};

bool Alive(pid_t pid) { return pid > 0 && !plat::ProcessIsGone({pid, 0}); }


TEST_F(GpuServerProcessThreads, AServerThatEndsAtOnceIsStartedAgainAfterPausesThatDouble) {
    GpuServerProcess server(GpuServerProcess::BackOff{1000, 4000, 30000});
    ASSERT_TRUE(server.Start(Program("exit 3")));
    ASSERT_TRUE(AwaitStarts(1));
    for (uint32_t pause : {1000u, 2000u, 4000u, 4000u}) ExpectNextStartAfter(pause);
}

// A server that ran for long ended for a reason of its own: it is started
// again after the first pause, not after a doubled one.
TEST_F(GpuServerProcessThreads, AServerThatRanForLongIsStartedAgainAfterTheFirstPause) {
    GpuServerProcess server(GpuServerProcess::BackOff{1000, 60000, 30000});
    ASSERT_TRUE(server.Start(Program("exec sleep 1000")));
    ASSERT_TRUE(AwaitStarts(1));
    ::kill(server.Pid(), SIGKILL);
    ExpectNextStartAfter(1000);
    ::kill(server.Pid(), SIGKILL);
    ExpectNextStartAfter(2000);
    m_clock.Advance(30000);
    ::kill(server.Pid(), SIGKILL);
    ExpectNextStartAfter(1000);
}

TEST_F(GpuServerProcessThreads, TheServiceEndsItsServerAndStartsNoOther) {
    auto server = std::make_unique<GpuServerProcess>();
    ASSERT_TRUE(server->Start(Program("exec sleep 1000")));
    ASSERT_TRUE(AwaitStarts(1));
    const pid_t pid = server->Pid();
    ASSERT_GT(pid, 0);
    server.reset();
    EXPECT_TRUE(plat::ProcessIsGone({pid, 0}));
    m_clock.Advance(60000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Starts(), 1);
}

// A server that leaves the link down (stopped, or stuck in the library)
// is killed once the answer bound has passed, and replaced after the
// back-off; each new server starts with the link down, and one that never
// answers is replaced in turn. One that answers stays.
TEST_F(GpuServerProcessThreads, AServerThatDoesNotAnswerIsKilledAfterTheBoundAndReplaced) {
    TestLink link;
    GpuServerProcess server(GpuServerProcess::BackOff{1000, 4000, 30000}, &link, GpuServerProcess::Bounds{3000, 2000});
    // Start waits for the first answer, and so does the watcher. (Start
    // runs on this thread: the server's parent-death signal comes when the
    // thread that started it ends.)
    std::atomic<bool> answered{false};
    std::thread answer([&] {
        if (!m_clock.AwaitWaiters(2)) return;
        EXPECT_FALSE(link.IsUp());
        answered = true;
        link.Set(true);
    });
    EXPECT_TRUE(server.Start(Program("exec sleep 1000")));
    answer.join();
    EXPECT_TRUE(answered.load()) << "Start returned before the server answered";
    ASSERT_TRUE(AwaitStarts(1));
    const pid_t first = server.Pid();
    // The watcher waits for the server's end, on no clock.
    ASSERT_TRUE(testsupport::Eventually([&] { return m_clock.Waiters() == 0; }, std::chrono::seconds(10)));

    // A request went unserved.
    link.Set(false);
    ASSERT_TRUE(m_clock.AwaitWaiters(1));
    m_clock.Advance(2999);
    EXPECT_TRUE(Alive(first));
    EXPECT_EQ(server.Pid(), first);
    m_clock.Advance(1);
    ASSERT_TRUE(AwaitBetweenRuns(server)) << "not killed after the bound";
    EXPECT_TRUE(plat::ProcessIsGone({first, 0}));
    ExpectNextStartAfter(1000);
    const pid_t second = server.Pid();
    EXPECT_NE(second, first);
    EXPECT_FALSE(link.IsUp()) << "up before the new server answered";

    // The second never answers: replaced after the bound, with the pause
    // doubled.
    ASSERT_TRUE(testsupport::Eventually([&] { return m_clock.Waiters() == 1; }, std::chrono::seconds(10)));
    m_clock.Advance(3000);
    ASSERT_TRUE(AwaitBetweenRuns(server));
    ExpectNextStartAfter(2000);

    // The third answers, and stays.
    const pid_t third = server.Pid();
    ASSERT_TRUE(testsupport::Eventually([&] { return m_clock.Waiters() == 1; }, std::chrono::seconds(10)));
    link.Set(true);
    ASSERT_TRUE(testsupport::Eventually([&] { return m_clock.Waiters() == 0; }, std::chrono::seconds(10)));
    m_clock.Advance(60000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.Pid(), third);
    EXPECT_TRUE(Alive(third));
    EXPECT_EQ(Starts(), 3);
}

// Stopping the service ends a server that does not act on SIGTERM: SIGKILL
// once the stop bound has passed.
TEST_F(GpuServerProcessThreads, StoppingKillsAServerThatOutlastsItsSigtermAfterTheBound) {
    struct Case {
        const char* what;
        const char* setup;
        bool stop;  // SIGSTOP the server
    } cases[] = {{"a stopped server", "", true}, {"a server that ignores SIGTERM", "trap '' TERM", false}};
    int starts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto server = std::make_unique<GpuServerProcess>(GpuServerProcess::BackOff{}, nullptr,
                                                         GpuServerProcess::Bounds{3000, 2000});
        ASSERT_TRUE(server->Start(Program("exec sleep 1000", c.setup)));
        ASSERT_TRUE(AwaitStarts(++starts));
        const pid_t pid = server->Pid();
        if (c.stop) ASSERT_TRUE(testsupport::StopProcess(pid));
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            server.reset();
            stopped = true;
        });
        const bool bounded = m_clock.AwaitWaiters(1);
        EXPECT_TRUE(bounded) << "no bounded wait for the server's end";
        if (bounded) {
            m_clock.Advance(1999);
            // The advance wakes the wait to look at its deadline; it waits
            // again unless the bound has passed.
            EXPECT_TRUE(m_clock.AwaitWaiters(1)) << "killed before the bound";
            EXPECT_TRUE(Alive(pid));
            m_clock.Advance(1);
            EXPECT_TRUE(testsupport::Eventually([&] { return stopped.load(); }, std::chrono::seconds(10)));
        } else {
            ::kill(pid, SIGKILL);  // lets the old watcher end
        }
        stopper.join();
        EXPECT_TRUE(plat::ProcessIsGone({pid, 0}));
    }
}

// A server that does not end on SIGKILL either (held at its end, as a call
// of a card library that cannot be interrupted holds it; here a tracer of
// its own that never lets it go does so) does not hold the stop: after the
// kill bound it is left behind, unreaped, and the stop returns. It ends
// once it is let go, and its parent reaps it.
TEST_F(GpuServerProcessThreads, StoppingLeavesAServerThatOutlastsItsSigkillAfterTheBound) {
    // The bound after SIGKILL is the default one.
    constexpr uint32_t kKillBoundMs = 1000;
    auto server = std::make_unique<GpuServerProcess>(GpuServerProcess::BackOff{}, nullptr,
                                                     GpuServerProcess::Bounds{3000, 2000});
    ASSERT_TRUE(server->Start(Program("exec sleep 1000")));
    ASSERT_TRUE(AwaitStarts(1));
    const pid_t pid = server->Pid();
    testsupport::Pipe traced;
    testsupport::ChildProcess tracer([&] {
        const bool seized = ::ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACEEXIT) == 0;
        traced.Send(seized ? 1 : 0);
        for (;;) ::pause();
        return 0;
    });
    char seized = 0;
    ASSERT_TRUE(traced.Receive(&seized));
    ASSERT_EQ(seized, 1) << "the server cannot be traced here";

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        server.reset();
        stopped = true;
    });
    ASSERT_TRUE(m_clock.AwaitWaiters(1));
    m_clock.Advance(2000);
    // SIGKILL now; the server is held at its end.
    const bool bounded = m_clock.AwaitWaiters(1);
    EXPECT_TRUE(bounded) << "no bounded wait for the end after SIGKILL";
    if (bounded) {
        m_clock.Advance(kKillBoundMs - 1);
        EXPECT_TRUE(m_clock.AwaitWaiters(1)) << "left before the bound";
        EXPECT_FALSE(stopped.load());
        m_clock.Advance(1);
        EXPECT_TRUE(testsupport::Eventually([&] { return stopped.load(); }, std::chrono::seconds(10)))
            << "the stop waits for the server";
        EXPECT_TRUE(Alive(pid)) << "the server ended after all";
    }
    tracer.Kill(SIGKILL);
    tracer.Wait();
    stopper.join();
    EXPECT_TRUE(testsupport::Eventually([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; },
                                        std::chrono::seconds(10)))
        << "the server did not end once it was let go";
}

// The service killed: its server ends with it, also when it was stopped
// (a stopped process does not act on SIGTERM, but SIGKILL ends it).
TEST_F(GpuServerProcessThreads, AKilledServiceTakesItsStoppedServerWithIt) {
    const std::string program = Program("exec sleep 1000");
    const std::string pidFile = m_dir.File("server.pid");
    testsupport::Pipe ready;
    testsupport::ChildProcess service([&] {
        GpuServerProcess server;
        if (!server.Start(program)) return 1;
        testsupport::WriteFile(pidFile, std::to_string(server.Pid()));
        ready.Send(1);
        for (;;) ::pause();
    });
    ASSERT_TRUE(ready.Receive());
    const pid_t pid = std::stoi(testsupport::ReadFile(pidFile));
    ASSERT_TRUE(Alive(pid));
    // Stopped only once it runs the program: a fork stopped before it asked
    // to end with its parent would stay, whatever the service does.
    ASSERT_TRUE(AwaitStarts(1));
    ASSERT_TRUE(testsupport::StopProcess(pid));
    service.Kill(SIGKILL);
    service.Wait();
    const bool gone = testsupport::Eventually([&] { return plat::ProcessIsGone({pid, 0}); });
    EXPECT_TRUE(gone) << "the stopped server outlived the killed service";
    if (!gone) ::kill(pid, SIGKILL);
}

TEST_F(GpuServerProcessThreads, AProgramThatCannotRunIsNotWatched) {
    GpuServerProcess server;
    EXPECT_FALSE(server.Start(m_dir.File("missing")));
    EXPECT_EQ(server.Pid(), -1);
}

// --- the link through a server that is killed in the middle of an effect ---

// The real server program with one card of the rig behind it, as the
// service's child; this process drives the card as the service's
// graphics-card controller does, through the link alone.
class GpuLinkRestartThreads : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* rig = std::getenv("LIRO_RIG")) m_previousRig = rig, m_hadRig = true;
        testsupport::WriteFile(m_dir.File("rig.json"),
                               R"({ "name": "gpu", "state": "state", "graphicsCards": { "cards": [ { "name": "A" } ] } })");
        ::setenv("LIRO_RIG", m_dir.File("rig.json").c_str(), 1);
    }
    void TearDown() override {
        if (m_hadRig)
            ::setenv("LIRO_RIG", m_previousRig.c_str(), 1);
        else
            ::unsetenv("LIRO_RIG");
    }
    std::string CardRgb() const {
        const std::string text = testsupport::ReadFile(m_dir.File("state/graphics_cards.json"));
        if (text.empty()) return "";
        try {
            return json::parse(text)["cards"][0]["rgb"].get<std::string>();
        } catch (const json::exception&) {
            return "";  // written while we read it
        }
    }

    testsupport::ScopedObjectNamespace m_scope;
    testsupport::TempDir m_dir;
    bool m_hadRig = false;
    std::string m_previousRig;
};

TEST_F(GpuLinkRestartThreads, FramesGoOnWhileTheServerIsGoneAndTheCardLightsAgainWhenItIsBack) {
    constexpr auto kPeriod = std::chrono::milliseconds(33);
    GPUSurrogate link(GPUSurrogate::Timing{250, 1000});
    ASSERT_TRUE(link.IsValid());
    // Started again two seconds after its end: the frames in between run
    // without a server.
    GpuServerProcess server(GpuServerProcess::BackOff{2000, 4000, 30000});
    ASSERT_TRUE(server.Start(testsupport::BuildDir() + "/bin/LiroGpuDllServer"));
    ASSERT_TRUE(testsupport::Eventually([&] { return link.QueryFunction(QueryGpuExisted) == 1; },
                                        std::chrono::seconds(60), std::chrono::milliseconds(10)));
    LiroAMDVgaController card(&link);
    card.LiroController::Create();
    ASSERT_EQ(card.GetLedCount(), 1u);

    // One frame of an effect: a colour of its own (packed as the service
    // packs it, blue in the high byte), applied; its work time.
    int frame = 0;
    auto Frame = [&] {
        const auto start = SteadyClock::now();
        card.SetDirectColor(0, static_cast<uint32_t>(frame % 200 + 20) << 16);
        card.Apply();
        ++frame;
        const auto work = SteadyClock::now() - start;
        if (work < kPeriod) std::this_thread::sleep_for(kPeriod - work);
        return work;
    };
    auto shown = [&](int f) {
        char text[8];
        std::snprintf(text, sizeof text, "#0000%02X", f % 200 + 20);
        return CardRgb() == text;
    };
    // The rig saves the card's state a moment after a change.
    auto shownSoon = [&](int f) { return testsupport::Eventually([&] { return shown(f); }, std::chrono::seconds(30)); };
    for (int i = 0; i < 5; ++i) Frame();
    ASSERT_TRUE(shownSoon(frame - 1)) << CardRgb();

    const pid_t first = server.Pid();
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    // A second and a half of frames: one of them finds the server gone
    // after the link's bound, and the others run at their period, where
    // each would otherwise wait the bound.
    int frames = 0, slow = 0;
    for (auto end = SteadyClock::now() + std::chrono::milliseconds(1500); SteadyClock::now() < end; ++frames)
        if (Frame() > std::chrono::milliseconds(150)) ++slow;
    EXPECT_GE(frames, 20) << slow << " slow frames";
    EXPECT_LE(slow, 2);

    // The server is back, and the next frame lights the card.
    bool back = false;
    for (auto end = SteadyClock::now() + std::chrono::seconds(20); !back && SteadyClock::now() < end;) {
        Frame();
        back = server.Pid() != first && link.QueryFunction(QueryGpuExisted) == 1;
    }
    ASSERT_TRUE(back);
    Frame();
    EXPECT_TRUE(shownSoon(frame - 1)) << CardRgb();
    EXPECT_NE(server.Pid(), first);
    EXPECT_GT(server.Pid(), 0);
}

// A server that is killed, or stopped, while the card shows one colour;
// the effect goes on meanwhile, each frame at its period, and ends on a
// last colour. The server is replaced (a stopped one once it has not
// answered within the bound), and the new server's card shows the last
// colour without another request: the controller sends its state again
// when the link comes up.
TEST_F(GpuLinkRestartThreads, TheNextServerShowsTheLastColourWhateverBecameOfTheLastOne) {
    struct Case {
        const char* what;
        int signal;
    } cases[] = {{"killed", SIGKILL}, {"stopped", SIGSTOP}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GPUSurrogate link(GPUSurrogate::Timing{250, 1000, 20});
        host::GpuServerLink watched(link);
        GpuServerProcess server(GpuServerProcess::BackOff{200, 400, 30000}, &watched,
                                GpuServerProcess::Bounds{3000, 2000});
        ASSERT_TRUE(server.Start(testsupport::BuildDir() + "/bin/LiroGpuDllServer"));
        ASSERT_TRUE(link.IsUp()) << "Start returned before the server answered";
        LiroAMDVgaController card(&link);
        card.LiroController::Create();
        ASSERT_EQ(card.GetLedCount(), 1u);
        auto show = [&](uint32_t blue) {
            const auto start = SteadyClock::now();
            card.SetDirectColor(0, blue << 16);
            card.Apply();
            return SteadyClock::now() - start;
        };
        auto shownSoon = [&](const char* rgb) {
            return testsupport::Eventually([&] { return CardRgb() == rgb; }, std::chrono::seconds(30));
        };
        show(0x11);
        ASSERT_TRUE(shownSoon("#000011")) << CardRgb();

        const pid_t first = server.Pid();
        if (c.signal == SIGSTOP)
            ASSERT_TRUE(testsupport::StopProcess(first));
        else
            ASSERT_EQ(::kill(first, c.signal), 0);
        int slow = 0;
        for (uint32_t blue = 0x20; blue < 0x40; ++blue) {
            if (show(blue) > std::chrono::milliseconds(150)) ++slow;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_LE(slow, 1) << "frames that waited for the server";
        show(0x77);
        ASSERT_TRUE(testsupport::Eventually(
            [&] { return server.Pid() > 0 && server.Pid() != first && link.IsUp(); }, std::chrono::seconds(60)))
            << "not replaced";
        EXPECT_TRUE(plat::ProcessIsGone({first, 0}));
        EXPECT_TRUE(shownSoon("#000077")) << CardRgb();
    }
}

}  // namespace
