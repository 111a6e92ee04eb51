// The GPU server as the service's child: started again whenever it ends,
// after pauses that keep a server that fails at once from spinning; and the
// GPU link through a server that is killed and comes back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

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

// A stand-in for the server program: a script that notes each start in a
// file and then runs its body.
class GpuServerProcessThreads : public ::testing::Test {
protected:
    std::string Program(const std::string& body) {
        const std::string path = m_dir.File("server.sh");
        testsupport::WriteFile(path, "#!/bin/sh\necho started >>" + m_dir.File("starts") + "\n" + body + "\n");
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
        return testsupport::Eventually([&] { return Starts() >= n; }, std::chrono::seconds(10),
                                       std::chrono::milliseconds(10));
    }
    // The watcher is in its pause: the next start comes after exactly
    // pauseMs of the clock, not before.
    void ExpectNextStartAfter(uint32_t pauseMs) {
        const int before = Starts();
        ASSERT_TRUE(m_clock.AwaitWaiters(1));
        m_clock.Advance(pauseMs - 1);
        EXPECT_EQ(m_clock.Waiters(), 1u) << "started again before " << pauseMs << " ms";
        EXPECT_EQ(Starts(), before);
        m_clock.Advance(1);
        ASSERT_TRUE(AwaitStarts(before + 1)) << "not started again after " << pauseMs << " ms";
    }

    testsupport::TempDir m_dir;
    plat::FakeClock m_clock;
    plat::ScopedClock m_useClock{m_clock};
};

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
                                        std::chrono::seconds(5), std::chrono::milliseconds(10)));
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
    auto shownSoon = [&](int f) { return testsupport::Eventually([&] { return shown(f); }, std::chrono::seconds(5)); };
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

}  // namespace
