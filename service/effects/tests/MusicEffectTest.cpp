// The music effect: frames of the default style and of unknown genres on a
// fake clock without a thread, the windows of the jobs, the blanking at
// Stop, colours out of range on their way to the LEDs, and the executer's
// start, halt, stop and join with the analyser's frame loop.
#include "MusicEffectExecuter.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AudioEffect.h"
#include "ColorConversion.h"
#include "FakeCaptureBackend.h"
#include "FakeControllerSet.h"
#include "FormulaJobs.h"
#include "MusicAnalyzer.h"
#include "MusicFormulas.h"
#include "PcmFrames.h"
#include "clock/Clock.h"

using testsupport::FakeControllerSet;
using testsupport::FakeKindController;
using testsupport::FakeOp;
using testsupport::PackedHsl;
using namespace proto;

namespace {


// The HSL colours that reached the controller's colour correction.
std::vector<HslColor> AdjustInputs(const FakeKindController* c) {
    std::vector<HslColor> out;
    for (const auto& call : c->Calls()) {
        if (call.op == FakeOp::AdjustColor) out.push_back(call.hsl);
    }
    return out;
}

FakeControllerSet::Counts Leds(std::initializer_list<std::pair<int, int>> kinds) {
    FakeControllerSet::Counts c{};
    for (auto [kind, n] : kinds) c[static_cast<size_t>(kind)] = n;
    return c;
}

// A level of 0.5: 1.2 × (2400 × 2 × a) / 2400 = 0.5 with a = 0.5 / 2.4.
std::vector<uint8_t> HalfLevelBlock() { return pcm::Constant(2400, 0.5 / 2.4, -0.5 / 2.4); }

// A job with a fixed value, for the genres whose jobs are made elsewhere.
class FixedJob final : public FormulaJobs {
public:
    FixedJob(uint32_t t, double v) : FormulaJobs(t, 150, nullptr), value(v) {}
    double Value(uint32_t, int) override { return value; }
    int Duration() override { return 150; }
    void Reset() override {}
    double value;
};

// Three board LEDs, two keyboard LEDs and a mouse LED, an analyser that
// does not capture (the test feeds it blocks), and a frame loop that the
// test steps by hand.
class MusicFrames : public ::testing::Test {
protected:
    MusicFrames() {
        auto backend = std::make_unique<FakeCaptureBackend>();
        analyzer = std::make_unique<MusicAnalyzer>(std::move(backend));
    }

    void FeedLevel(const std::vector<uint8_t>& block) {
        analyzer->OnCapturedPacket(block.data(), static_cast<uint32_t>(block.size() / 4), 0);
    }

    // A run of the genre, ready to step.
    void Prepare(int musicIndex, const GenreJobTable* table = nullptr) {
        context = std::make_unique<MusicEffectContext>(devices.Set(), analyzer.get(), devices.Set()->GetLedEntries(),
                                                       musicIndex, table);
        loop.Prepare(context.get());
    }

    void Frame() { EXPECT_EQ(loop.RunFrame(FrameTime{}), NextFrame(33)); }

    plat::FakeClock clock{1000};
    plat::ScopedClock scoped{clock};
    FakeControllerSet devices{Leds({{kKindMainboardMaster, 3}, {kKindKeyboard, 2}, {kKindMouse, 1}})};
    FakeKindController* board = devices.Of(kKindMainboardMaster);
    FakeKindController* keyboard = devices.Of(kKindKeyboard);
    FakeKindController* mouse = devices.Of(kKindMouse);
    std::unique_ptr<MusicAnalyzer> analyzer;
    std::unique_ptr<MusicEffectContext> context;
    EasyEffect loop;
};

// Every LED shows (t mod 1000) / 1000 at full saturation and 0.45 of the
// level, and each controller is applied once after its LEDs.
TEST_F(MusicFrames, GenreZeroAtHalfLevelShowsTheTurningHueAtLightness0225) {
    struct Case {
        int frame;
        float hue;
    } cases[] = {{0, 0.0f}, {250, 0.25f}, {999, 0.999f}, {1250, 0.25f}};
    FeedLevel(HalfLevelBlock());
    ASSERT_NEAR(analyzer->GetLevel(), 0.5f, 1e-4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        devices.ClearCalls();
        Prepare(0);
        loop.SetFrame(c.frame);
        Frame();
        EXPECT_EQ(loop.Frame(), c.frame + 1);
        for (FakeKindController* dev : devices.Present()) {
            const std::vector<HslColor> seen = AdjustInputs(dev);
            ASSERT_EQ(seen.size(), dev->GetLedCount());
            for (const HslColor& hsl : seen) {
                EXPECT_NEAR(hsl.hue, c.hue, 1e-6);
                EXPECT_EQ(hsl.saturation, 1.0f);
                EXPECT_NEAR(hsl.lightness, 0.225f, 1e-4);
            }
            EXPECT_THAT(DirectColors(dev), testing::Each(PackedHsl(c.hue, 1.0f, 0.225f)));
            EXPECT_EQ(dev->Texts().back(), "Apply()");
            EXPECT_EQ(dev->Count(FakeOp::Apply), 1u);
        }
    }
}

// The frame counter runs on past 2^31 frames (2.3 years of music) and
// wraps at 2^32: the jobs' windows move on across both, every LED keeps
// following the level, and the hue keeps turning with the count of frames
// modulo 1000.
TEST_F(MusicFrames, FramesAcrossTheCounterLimits) {
    struct Case {
        const char* what;
        uint32_t first;
    } cases[] = {{"past 2^31", 0x7FFFFFF0u}, {"across 2^32", 0xFFFFFFF0u}};
    FeedLevel(HalfLevelBlock());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prepare(0);
        loop.SetFrame(c.first);
        for (uint32_t i = 0; i < 64; ++i) {
            const uint32_t frame = c.first + i;
            SCOPED_TRACE(frame);
            devices.ClearCalls();
            Frame();
            const std::vector<HslColor> seen = AdjustInputs(board);
            ASSERT_EQ(seen.size(), board->GetLedCount());
            for (const HslColor& hsl : seen) {
                EXPECT_NEAR(hsl.hue, static_cast<float>(frame % 1000) * 0.001f, 1e-6);
                EXPECT_NEAR(hsl.lightness, 0.225f, 1e-4);
            }
        }
        EXPECT_EQ(loop.Frame(), c.first + 64);
    }
}

// The lightness follows the level as it is when the frame runs, capped at
// 0.45 of full scale.
TEST_F(MusicFrames, GenreZeroLightnessFollowsTheLevelOfEachFrame) {
    Prepare(0);
    Frame();
    EXPECT_THAT(DirectColors(board), testing::Each(0u)) << "no block yet: level 0";
    FeedLevel(pcm::Square(2400));
    devices.ClearCalls();
    Frame();
    for (const HslColor& hsl : AdjustInputs(board)) EXPECT_NEAR(hsl.lightness, 0.45f, 1e-6);
}

// In the default style the keyboard and the mouse show one colour per
// device once the light job exists; the board's LEDs keep their own.
TEST_F(MusicFrames, GenreZeroColourSyncsKeyboardAndMouse) {
    Prepare(0);
    for (LedEntry* e : devices.Set()->GetLedEntries()) EXPECT_FALSE(e->colorSynced);
    Frame();
    for (LedEntry* e : devices.Set()->GetLedEntries())
        EXPECT_EQ(e->colorSynced, e->GetName() != kKeyMainboardMasterW) << std::string(e->GetName().begin(), e->GetName().end());
}

// A genre without jobs paints black and syncs nothing.
TEST_F(MusicFrames, UnknownGenresPaintEveryLedBlack) {
    FeedLevel(pcm::Square(2400));
    for (int genre : {9, -1, 1000}) {
        SCOPED_TRACE(genre);
        devices.ClearCalls();
        Prepare(genre);
        loop.SetFrame(321);
        Frame();
        Frame();
        for (FakeKindController* dev : devices.Present()) {
            EXPECT_THAT(DirectColors(dev), testing::Each(0u));
            EXPECT_EQ(DirectColors(dev).size(), 2 * dev->GetLedCount());
        }
        for (LedEntry* e : devices.Set()->GetLedEntries()) EXPECT_FALSE(e->colorSynced);
    }
}

// A lightness below 0 from a genre job (the Romance light job dips to about
// -0.2) must come out dark, not wrap into a bright colour; one above 1
// comes out white.
TEST_F(MusicFrames, GenreColoursOutOfRangeComeOutDarkOrWhite) {
    struct Case {
        double hue;
        double lightness;
        uint32_t rgb;
    } cases[] = {
        {0.75, -0.2, 0x000000},
        {0.3, -1e-3, 0x000000},
        {0.75, 1.4, 0xFFFFFF},
    };
    GenreJobTable table;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lightness);
        table.Set(
            4, [&](const JobArgs& a) { return std::make_unique<FixedJob>(a.t, c.hue); },
            [&](const JobArgs& a) { return std::make_unique<FixedJob>(a.t, c.lightness); });
        devices.ClearCalls();
        Prepare(4, &table);
        Frame();
        for (FakeKindController* dev : devices.Present()) {
            for (const HslColor& hsl : AdjustInputs(dev)) EXPECT_NEAR(hsl.lightness, c.lightness, 1e-6);
            EXPECT_THAT(DirectColors(dev), testing::Each(c.rgb));
        }
    }
}

// Stop blanks every LED of the run, then applies LED by LED: colour-synced
// LEDs through their controller's single-colour apply.
TEST_F(MusicFrames, StopPaintsEveryLedBlackThenAppliesEachLed) {
    FeedLevel(pcm::Square(2400));
    Prepare(0);
    loop.SetFrame(250);
    Frame();
    ASSERT_THAT(DirectColors(board), testing::Each(testing::Ne(0u)));
    devices.ClearCalls();
    loop.Stop();
    EXPECT_EQ(board->Texts({FakeOp::SetDirectColor, FakeOp::Apply, FakeOp::ApplySingleColor}),
              (std::vector<std::string>{"SetDirectColor(0, 0)", "SetDirectColor(1, 0)", "SetDirectColor(2, 0)",
                                        "Apply()", "Apply()", "Apply()"}));
    EXPECT_EQ(keyboard->Texts({FakeOp::SetDirectColor, FakeOp::Apply, FakeOp::ApplySingleColor}),
              (std::vector<std::string>{"SetDirectColor(0, 0)", "SetDirectColor(1, 0)", "ApplySingleColor()",
                                        "ApplySingleColor()"}));
    EXPECT_EQ(mouse->Count(FakeOp::ApplySingleColor), 1u);
    EXPECT_EQ(mouse->Count(FakeOp::Apply), 0u);
    // The run is forgotten: a second Stop paints nothing.
    devices.ClearCalls();
    loop.Stop();
    EXPECT_TRUE(board->Calls().empty());
}

TEST_F(MusicFrames, HaltLeavesTheLastFrame) {
    Prepare(0);
    Frame();
    devices.ClearCalls();
    loop.Halt();
    for (FakeKindController* dev : devices.Present()) EXPECT_TRUE(dev->Calls().empty());
}

// A set without LEDs still applies every controller each frame.
TEST(MusicFramesEmpty, ALoopWithoutLedsAppliesOnly) {
    FakeControllerSet devices(Leds({{kKindMainboardMaster, 1}}));
    MusicAnalyzer analyzer(std::make_unique<FakeCaptureBackend>());
    MusicEffectContext context(devices.Set(), &analyzer, {}, 0);
    EasyEffect loop;
    loop.Prepare(&context);
    loop.RunFrame(FrameTime{});
    EXPECT_EQ(devices.Of(kKindMainboardMaster)->Texts(), (std::vector<std::string>{"Apply()"}));
}

// --------------------------------------------------------------- job windows

class MusicJobWindows : public ::testing::Test {
protected:
    FakeControllerSet devices{Leds({{kKindMainboardMaster, 2}})};
    MusicAnalyzer analyzer{std::make_unique<FakeCaptureBackend>()};
};

// A job covers [start, start + duration); at the first frame past it the
// window moves to start at the old end and the job is evaluated in the
// same call. Every genre formula holds exactly one job.
TEST_F(MusicJobWindows, AWindowPassedIsReArmedAtItsOldEnd) {
    struct Case {
        const char* what;
        int genre;
        bool light;
        int duration;
    } cases[] = {
        {"default colour", 0, false, 11},
        {"default light", 0, true, 30},
        {"base colour", 9, false, 2},
        {"base light", -1, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<MusicJobFormula> formula;
        if (c.light)
            formula = std::make_unique<MusicLightEffect>(devices.Set(), &analyzer, c.genre);
        else
            formula = std::make_unique<MusicColorEffect>(devices.Set(), &analyzer, c.genre);
        EXPECT_TRUE(formula->Jobs().empty()) << "jobs are made at the first evaluation";
        const int created = 100;
        formula->Value(created, 0);
        ASSERT_EQ(formula->Jobs().size(), 1u);
        FormulaJobs& job = *formula->Jobs()[0];
        EXPECT_EQ(job.start, created);
        EXPECT_EQ(job.end, created + c.duration);
        EXPECT_EQ(job.duration, c.duration);

        formula->Value(created + c.duration - 1, 1);
        EXPECT_EQ(job.start, created) << "the last frame of the window";
        EXPECT_FALSE(job.finished);

        for (int window = 1; window <= 3; ++window) {
            const int t = created + window * c.duration;
            formula->Value(t, 0);
            EXPECT_EQ(job.start, t);
            EXPECT_EQ(job.end, t + c.duration);
            EXPECT_FALSE(job.finished);
        }
        EXPECT_EQ(formula->Jobs().size(), 1u);
    }
}

// The default colour job made at frame 100 covers 100..110; frame 111
// re-arms it to 111..121 and gives that frame's hue, not 0.
TEST_F(MusicJobWindows, TheReArmedDefaultColourJobGivesItsFramesHue) {
    MusicColorEffect hue(devices.Set(), &analyzer, 0);
    EXPECT_DOUBLE_EQ(hue.Value(100, 0), 0.1);
    EXPECT_DOUBLE_EQ(hue.Value(110, 1), 0.11);
    EXPECT_DOUBLE_EQ(hue.Value(111, 0), 0.111);
    EXPECT_EQ(hue.Jobs()[0]->start, 111);
    EXPECT_EQ(hue.Jobs()[0]->end, 122);
    EXPECT_DOUBLE_EQ(hue.Jobs()[0]->lastValue, 0.111);
    EXPECT_DOUBLE_EQ(hue.Value(1121, 0), 0.0) << "far past the window: it moves on by one duration";
    EXPECT_EQ(hue.Jobs()[0]->start, 122);
}

// The job is made from the table of the formula's genre, with the level,
// the last LED index and the layout of the controller set, and it gets the
// keyboard's first LED and the position maps.
TEST(MusicJobCreation, JobsGetTheTablesArgumentsAndTheLayout) {
    FakeControllerSet devices(Leds({{kKindMainboardMaster, 3}, {kKindKeyboard, 4}}));
    MusicAnalyzer analyzer(std::make_unique<FakeCaptureBackend>());
    std::vector<uint8_t> block = pcm::Square(2400);
    analyzer.OnCapturedPacket(block.data(), 2400, 0);
    plat::FakeClock clock(0);
    plat::ScopedClock scoped(clock);
    plat::FakeRandom random({});
    plat::ScopedRandom scopedRandom(random);

    JobArgs seen;
    GenreJobTable table;
    table.Set(
        3, [&](const JobArgs& a) { return std::make_unique<FixedJob>(a.t, 0.0); },
        [&](const JobArgs& a) {
            seen = a;
            return std::make_unique<FixedJob>(a.t, 0.0);
        });
    MusicLightEffect light(devices.Set(), &analyzer, 3, &table);
    light.Value(42, 0);
    EXPECT_EQ(seen.t, 42);
    EXPECT_EQ(seen.level, 1.0f);
    EXPECT_EQ(seen.analyzer, &analyzer);
    EXPECT_EQ(seen.lastLed, 6);
    EXPECT_EQ(seen.layout, devices.Set()->GetLedLayout());
    EXPECT_EQ(random.Seeds().size(), 1u) << "seeded once from the wall clock";

    const FormulaJobs& job = *light.Jobs()[0];
    EXPECT_EQ(job.keyboardFirstLed, devices.Set()->GetLedEntries()[3]->globalIndex);
    std::vector<float> x, y, z;
    devices.Set()->GetLedMaps(&x, &y, &z);
    EXPECT_EQ(job.xMap, x);
    EXPECT_EQ(job.yMap, y);
    EXPECT_EQ(job.zMap, z);
    EXPECT_EQ(job.xMap.size(), 7u);

    // Without a keyboard there is no first keyboard LED.
    FakeControllerSet boardOnly(Leds({{kKindMainboardMaster, 3}}));
    MusicColorEffect hue(boardOnly.Set(), &analyzer, 0);
    hue.Value(0, 0);
    EXPECT_EQ(hue.Jobs()[0]->keyboardFirstLed, -1);
}

// ------------------------------------------------------------ the executer

// The executer with its analyser, the capture on a scripted sound server
// and the frame loop on a fake clock: only start, stop and join.
class MusicEffectThreads : public ::testing::Test {
protected:
    MusicEffectThreads() {
        auto backend = std::make_unique<FakeCaptureBackend>();
        fake = backend.get();
        analyzer = std::make_unique<MusicAnalyzer>(std::move(backend));
    }
    ~MusicEffectThreads() override { analyzer->Stop(); }

    const FrameLoop& Loop() { return analyzer->GetFrameLoop().Thread(); }

    // Lets the loop run one more frame: once it waits, 33 ms pass, and the
    // frame's last apply arrives.
    void Frame(size_t applies) {
        ASSERT_TRUE(clock.AwaitWaiters(1));
        clock.Advance(33);
        ASSERT_TRUE(keyboard->WaitForCalls(FakeOp::Apply, applies));
    }

    plat::FakeClock clock{1000};
    plat::ScopedClock scoped{clock};
    FakeControllerSet devices{Leds({{kKindMainboardMaster, 2}, {kKindKeyboard, 2}})};
    FakeKindController* board = devices.Of(kKindMainboardMaster);
    FakeKindController* keyboard = devices.Of(kKindKeyboard);
    FakeCaptureBackend* fake = nullptr;
    std::unique_ptr<MusicAnalyzer> analyzer;
};

TEST_F(MusicEffectThreads, StartPreparesTheControllersAndStartsCaptureAndOneLoop) {
    for (LedEntry* e : devices.Set()->GetLedEntries()) e->SetColorSynced(true);
    MusicEffectExecuter music(devices.Set(), analyzer.get());
    music.Start();
    music.Start();
    ASSERT_TRUE(fake->Settle());
    EXPECT_EQ(fake->Connects(), 1);
    EXPECT_EQ(Loop().ThreadsAlive(), 1);
    EXPECT_EQ(analyzer->GetContext(), music.Context());
    for (LedEntry* e : devices.Set()->GetLedEntries()) EXPECT_FALSE(e->colorSynced);
    EXPECT_EQ(board->Texts({FakeOp::EnterDirectMode, FakeOp::SetMode}),
              (std::vector<std::string>{"EnterDirectMode()", "SetMode(19)", "EnterDirectMode()", "SetMode(19)"}));
    ASSERT_TRUE(clock.AwaitWaiters(1));
    music.Stop();
    EXPECT_EQ(Loop().ThreadsAlive(), 0);
    EXPECT_EQ(fake->Disconnects(), 1);
    EXPECT_EQ(music.Context(), nullptr);
    EXPECT_EQ(analyzer->GetContext(), nullptr);
}

// Stop joins the loop and then blanks: nothing of the loop follows the
// black, however long the clock runs on.
TEST_F(MusicEffectThreads, StopJoinsTheLoopThenPaintsBlack) {
    MusicEffectExecuter music(devices.Set(), analyzer.get());
    music.Start();
    Frame(1);
    Frame(2);
    devices.ClearCalls();
    music.Stop();
    EXPECT_EQ(Loop().ThreadsAlive(), 0);
    EXPECT_EQ(board->Texts({FakeOp::SetDirectColor, FakeOp::Apply}),
              (std::vector<std::string>{"SetDirectColor(0, 0)", "SetDirectColor(1, 0)", "Apply()", "Apply()"}));
    EXPECT_EQ(keyboard->Count(FakeOp::ApplySingleColor), 2u) << "colour-synced by the default style";
    const size_t calls = board->Calls().size();
    clock.Advance(1000);
    EXPECT_EQ(board->Calls().size(), calls);
    EXPECT_EQ(clock.Waiters(), 0u);
}

// Halt joins too and leaves the last frame; the next Start builds a new run
// whose frames continue the count (hue 0.002 at the third frame).
TEST_F(MusicEffectThreads, HaltKeepsTheColoursAndTheNextRunContinuesTheFrameCount) {
    MusicEffectExecuter music(devices.Set(), analyzer.get());
    music.Start();
    Frame(1);
    Frame(2);
    devices.ClearCalls();
    music.Halt();
    EXPECT_EQ(Loop().ThreadsAlive(), 0);
    EXPECT_TRUE(board->Calls().empty());
    EXPECT_EQ(analyzer->GetFrameLoop().Frame(), 2);

    music.Start();
    EXPECT_EQ(Loop().ThreadsAlive(), 1);
    Frame(1);
    const std::vector<HslColor> seen = AdjustInputs(board);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NEAR(seen[0].hue, 0.002f, 1e-7);
    music.Stop();
    EXPECT_EQ(Loop().ThreadsAlive(), 0);
}

// Destroying a running executer halts the loop that reads its run before
// the run is freed; a Stop before a Start does nothing to the LEDs.
TEST_F(MusicEffectThreads, DestroyingARunningExecuterJoinsTheLoopFirst) {
    auto music = std::make_unique<MusicEffectExecuter>(devices.Set(), analyzer.get());
    music->Stop();
    EXPECT_TRUE(board->Calls().empty());
    music->Start();
    // The capture has connected before the executer goes.
    ASSERT_TRUE(fake->Settle());
    Frame(1);
    music.reset();
    EXPECT_EQ(Loop().ThreadsAlive(), 0);
    EXPECT_FALSE(analyzer->IsRunning());
    EXPECT_EQ(fake->Disconnects(), 1);
}

}  // namespace
