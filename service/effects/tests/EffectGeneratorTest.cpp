// The effect generator: the line it lays the LEDs on, the built-in layered
// effect over that line, the levels and hues of the layers, frames on a fake
// clock without a thread, and the start, stop and join of its thread.
#include "EffectGenerator.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FakeCaptureBackend.h"
#include "FakeControllerSet.h"
#include "LayeredEffect.h"
#include "MusicAnalyzer.h"
#include "PcmFrames.h"
#include "ProfileProtocol.h"
#include "WaitRecordingClock.h"
#include "clock/Clock.h"

using testsupport::FakeControllerSet;
using testsupport::FakeKindController;
using testsupport::FakeOp;
using namespace proto;

namespace {

FakeControllerSet::Counts Leds(std::initializer_list<std::pair<int, int>> kinds) {
    FakeControllerSet::Counts c{};
    for (auto [kind, n] : kinds) c[static_cast<size_t>(kind)] = n;
    return c;
}

// The HSL colours that reached the controller's colour correction.
std::vector<HslColor> Painted(const FakeKindController* c) {
    std::vector<HslColor> out;
    for (const auto& call : c->Calls()) {
        if (call.op == FakeOp::AdjustColor) out.push_back(call.hsl);
    }
    return out;
}

// How far two hues lie apart on the colour wheel.
float WheelGap(float a, float b) {
    const float d = std::fabs(std::fmod(a - b, 1.0f));
    return std::min(d, 1.0f - d);
}

// A layout in the generator's device order with the given LEDs per device
// and their first-map values.
LedLayout LineLayout(const std::vector<std::pair<std::wstring, std::vector<float>>>& devices) {
    LedLayout layout;
    layout.deviceOrder = EffectGenerator::DeviceOrder();
    layout.groupLeds.assign(layout.deviceOrder.size(), {});
    layout.groupX.assign(layout.deviceOrder.size(), {});
    int next = 0;
    for (const auto& [key, xs] : devices) {
        for (size_t n = 0; n < layout.deviceOrder.size(); ++n) {
            if (layout.deviceOrder[n] != key) continue;
            for (float x : xs) {
                layout.groupLeds[n].push_back(next);
                layout.orderedLeds.push_back(next++);
                layout.groupX[n].push_back(x);
            }
        }
    }
    layout.ledCount = next;
    return layout;
}

TEST(EffectGeneratorLayout, KeyboardColumnsShareLineUnitsAndLeaveAGap) {
    // Two display LEDs, a keyboard with columns 0..3, then a mouse LED.
    LedLayout layout = LineLayout({{kKeyDisplayW, {5, 9}}, {kKeyKeyboardW, {0, 1, 2, 3}}, {kKeyMouseW, {4}}});
    LayeredEffect effect(0, &layout);
    effect.PlaceLedsInLine();
    // The extent becomes 4 at column 1 and stays; the mouse starts at
    // 2 + 4 + 1.
    EXPECT_EQ(layout.orderedX, (std::vector<float>{0, 1, 3, 4, 5, 6, 7}));
    EXPECT_EQ(layout.orderedY, std::vector<float>(7, 0.0f));
    EXPECT_EQ(layout.orderedZ, std::vector<float>(7, 0.0f));

    LedLayout plain = LineLayout({{kKeyVgaW, {3, 3}}, {kKeyMainboardMasterW, {7, 8, 9}}});
    LayeredEffect(0, &plain).PlaceLedsInLine();
    EXPECT_EQ(plain.orderedX, (std::vector<float>{0, 1, 2, 3, 4}));
}

// From the controller set: display, keyboard and DRAM first, the boards
// last; the microphone has no place.
TEST(EffectGeneratorLayout, BuiltFromTheSetInTheGeneratorsDeviceOrder) {
    FakeControllerSet devices(Leds({{kKindMainboardMaster, 2},
                                    {kKindKeyboard, 3},
                                    {kKindMouse, 1},
                                    {kKindMicrophone, 1},
                                    {kKindDisplay, 2}}));
    EffectGenerator generator(devices.Set(), nullptr);
    const LedLayout& layout = generator.Layout();
    const std::vector<LedEntry*> entries = devices.Set()->GetLedEntries();
    std::vector<std::wstring> keys;
    for (int j : layout.orderedLeds) keys.push_back(entries[static_cast<size_t>(j)]->GetName());
    EXPECT_EQ(keys, (std::vector<std::wstring>{kKeyDisplayW, kKeyDisplayW, kKeyKeyboardW, kKeyKeyboardW,
                                               kKeyKeyboardW, kKeyMouseW, kKeyMainboardMasterW,
                                               kKeyMainboardMasterW}));
    EXPECT_EQ(layout.ledCount, 8);
    EXPECT_EQ(layout.orderedX.size(), 8u);
    std::vector<float> x, y, z;
    devices.Set()->GetLedMaps(&x, &y, &z);
    const int keyboardGroup = layout.FindDevice(kKeyKeyboardW);
    ASSERT_GE(keyboardGroup, 0);
    for (size_t k = 0; k < layout.groupLeds[keyboardGroup].size(); ++k)
        EXPECT_EQ(layout.groupX[keyboardGroup][k], x[static_cast<size_t>(layout.groupLeds[keyboardGroup][k])]);
}

// 30 LEDs of one device lie at x = 0..29.
class ThirtyLedLine : public ::testing::Test {
protected:
    LayeredEffect& Effect() { return *generator.Program().Effects().at(0); }
    void FeedLevel(double level) {
        std::vector<uint8_t> block = pcm::Constant(2400, level / 2.4, -level / 2.4);
        analyzer.OnCapturedPacket(block.data(), 2400, 0);
    }
    NextFrame Frame() { return generator.RunFrame(FrameTime{clock.TickMs(), 0}, devices.Set()->GetAllControllers()); }

    plat::FakeClock clock{5000};
    plat::ScopedClock scoped{clock};
    FakeControllerSet devices{Leds({{kKindDisplay, 30}})};
    FakeKindController* display = devices.Of(kKindDisplay);
    MusicAnalyzer analyzer{std::make_unique<FakeCaptureBackend>()};
    EffectGenerator generator{devices.Set(), &analyzer};
};

// M = 1624 takes two choices of precision: the origin's x is (0 + 29) × 0.3
// in double rounded once to single precision (8.6999998; a single-precision
// 0.3 would give 8.7000008), and the distance to the far end, 20.3000002,
// is multiplied by 80 in double before it is rounded (as a float it is
// 20.2999992). Either in single precision gives M = 1623.
TEST_F(ThirtyLedLine, TheBuiltInEffectOverTheLine) {
    const LayeredEffect& e = Effect();
    EXPECT_EQ(e.name, L"Beats_Circle_WithWavePeak");
    std::vector<float> xs;
    for (int i = 0; i < 30; ++i) xs.push_back(static_cast<float>(i));
    EXPECT_EQ(generator.Layout().orderedX, xs);
    EXPECT_EQ(e.circle.origin.x, 8.7f);
    EXPECT_EQ(e.circle.origin.y, 0.0f);
    ASSERT_EQ(e.circle.centres.size(), 2u);
    EXPECT_EQ(e.circle.centres[0].x, 29.0f);
    EXPECT_EQ(e.circle.centres[1].x, 0.0f);
    EXPECT_EQ(e.circle.distances, (std::vector<float>{20.2999992f, 8.7f}));
    EXPECT_EQ(e.circle.largestSpan, 1624);
    EXPECT_EQ(e.start, 0u);
    EXPECT_EQ(e.end, 1624u * 5000u);
    EXPECT_EQ(e.circlePeriod, 1625);
    EXPECT_EQ(e.huePeriod, 1625);
    EXPECT_EQ(e.hueLayer.huePeriod, 1625);
    EXPECT_EQ(e.staticPeriod, 3249);
    EXPECT_FLOAT_EQ(e.staticLayer.frequency, static_cast<float>(1.0 / (3249 * 6.2831852 / 2.0)));
    ASSERT_EQ(e.hueLayer.keyframes.size(), 10u);
    EXPECT_FLOAT_EQ(e.hueLayer.keyframes[3].fromHue, 0.3f);
    EXPECT_FLOAT_EQ(e.hueLayer.keyframes[3].toHue, 0.4f);
    EXPECT_FALSE(e.started);
}

// In silence each front stays on its end: the end and its neighbour show
// full colour, every other LED black; the hue base moves one key frame on
// every 1625 ms.
TEST_F(ThirtyLedLine, SilenceLightsTheTwoLedsAtEachEnd) {
    EXPECT_EQ(Frame(), NextFrame(33));
    const std::vector<HslColor> first = Painted(display);
    ASSERT_EQ(first.size(), 30u);
    for (int i = 0; i < 30; ++i) {
        const bool lit = i <= 1 || i >= 28;
        EXPECT_EQ(first[i].lightness, lit ? 0.5f : 0.0f) << i;
        EXPECT_EQ(first[i].saturation, 1.0f) << i;
    }
    EXPECT_EQ(display->Count(FakeOp::Apply), 1u);
    EXPECT_EQ(Effect().start, 5000u);
    EXPECT_EQ(Effect().end, 5000u + 1624u * 5000u);

    devices.ClearCalls();
    clock.Advance(1625);
    Frame();
    const std::vector<HslColor> later = Painted(display);
    ASSERT_EQ(later.size(), 30u);
    for (int i : {0, 5, 29}) EXPECT_NEAR(WheelGap(later[i].hue, first[i].hue + 0.1f), 0.0f, 1e-5) << i;
}

// Once its length has passed the effect is over: frames paint and apply
// nothing, and nothing arms it again.
TEST_F(ThirtyLedLine, AfterItsLengthTheEffectPaintsNothing) {
    Frame();
    clock.Advance(1624u * 5000u + 1);
    devices.ClearCalls();
    Frame();
    Frame();
    EXPECT_TRUE(Painted(display).empty());
    EXPECT_EQ(display->Count(FakeOp::Apply), 0u);
    EXPECT_EQ(Effect().start, 5000u);
}

// Armed at any tick, also just before the tick passes 2^31 or wraps at 2^32,
// the effect paints for its whole length, then stops for good: it is not
// armed again when the tick has moved on by another 2^31.
TEST(EffectGeneratorTicks, TheEffectRunsItsLengthWhereverTheTickStands) {
    // The 30-LED line's effect.
    const uint32_t length = 1624u * 5000u;
    for (const uint32_t armTick : {5000u, 0x80000000u - 1000u, 0xFFFFFFFFu - 1000u}) {
        SCOPED_TRACE(armTick);
        plat::FakeClock at(armTick);
        plat::ScopedClock scope(at);
        FakeControllerSet devices{Leds({{kKindDisplay, 30}})};
        FakeKindController* display = devices.Of(kKindDisplay);
        MusicAnalyzer quiet{std::make_unique<FakeCaptureBackend>()};
        EffectGenerator fresh(devices.Set(), &quiet);
        auto frame = [&] {
            devices.ClearCalls();
            fresh.RunFrame(FrameTime{at.TickMs(), 0}, devices.Set()->GetAllControllers());
            return Painted(display).size();
        };
        EXPECT_EQ(frame(), 30u) << "armed";
        EXPECT_EQ(fresh.Program().Effects()[0]->start, armTick);
        at.Advance(1500);
        EXPECT_EQ(frame(), 30u);
        at.Advance(length - 1500);
        EXPECT_EQ(frame(), 30u) << "last tick of its length";
        at.Advance(1);
        EXPECT_EQ(frame(), 0u) << "over";
        at.Advance(0x80000000u);
        EXPECT_EQ(frame(), 0u) << "still over";
        EXPECT_EQ(fresh.Program().Effects()[0]->start, armTick);
    }
}

// The circle level of each position for a music level: the fronts move
// from the ends towards the origin at 8.7 with the level.
TEST_F(ThirtyLedLine, CircleLevelsFollowTheMusicLevel) {
    struct Case {
        float level;
        std::vector<int> full;    // level 1.0
        std::vector<int> inside;  // level 0.5 (the inside add)
    } cases[] = {
        {0.0f, {0, 1, 28, 29}, {}},
        // Fronts at 6.525 and 13.775.
        {0.5f, {6, 7, 13, 14}, {0, 1, 2, 3, 4, 5, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}},
        // Louder than 2/3: each end's side of the origin is inside.
        {0.7f, {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                    27, 28, 29}},
    };
    LayerEvaluator evaluator({&Effect()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Effect().musicLevel = c.level;
        for (int i = 0; i < 30; ++i) {
            float want = 0.0f;
            if (std::find(c.full.begin(), c.full.end(), i) != c.full.end()) want = 1.0f;
            if (std::find(c.inside.begin(), c.inside.end(), i) != c.inside.end()) want = 0.5f;
            EXPECT_EQ(evaluator.BeatsCircleAt(Effect(), i, 7000), want) << i;
        }
    }
}

// Two effects over the same line: lightness adds up position by position,
// the hue is the later effect's.
TEST_F(ThirtyLedLine, LayeredSumsAndHuePrecedence) {
    LedLayout& layout = const_cast<LedLayout&>(generator.Layout());
    LayeredEffect a(1, &layout);
    LayeredEffect b(1, &layout);
    for (HueKeyframe& k : b.hueLayer.keyframes) {
        k.fromHue += 0.5f;
        k.toHue += 0.5f;
    }
    LayerEvaluator evaluator({&a, &b});
    const uint32_t now = clock.TickMs();
    for (LayeredEffect* e : {&a, &b}) {
        e->start += now;
        e->end += now;
    }
    const std::vector<float> light = evaluator.EvaluateLightness();
    const std::vector<float> hues = evaluator.EvaluateHues();
    ASSERT_EQ(light.size(), 30u);
    ASSERT_EQ(hues.size(), 30u);
    LayerEvaluator onlyA({&a});
    const std::vector<float> lightA = onlyA.EvaluateLightness();
    const std::vector<float> huesA = onlyA.EvaluateHues();
    LayerEvaluator onlyB({&b});
    onlyB.EvaluateLightness();
    const std::vector<float> huesB = onlyB.EvaluateHues();
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(light[i], 2 * lightA[i]) << i;
        EXPECT_EQ(light[i], i <= 1 || i >= 28 ? 1.0f : 0.0f) << i;
    }
    // b's hues at the summed light: its base is 0.5 further on, and each lit
    // position's light term (2 × 0.7 per unit of light) is 0.7 larger.
    for (int i = 0; i < 30; ++i) {
        const float extra = i <= 1 || i >= 28 ? 0.7f : 0.0f;
        EXPECT_NEAR(WheelGap(hues[i], huesB[i] + extra), 0.0f, 1e-5) << i;
        EXPECT_NEAR(WheelGap(hues[i], huesA[i] + extra + 0.5f), 0.0f, 1e-5) << i;
    }

    // An effect that is over adds nothing; with none active both lists are
    // empty.
    a.end = now - 1;
    EXPECT_EQ(evaluator.EvaluateLightness(), onlyB.EvaluateLightness());
    b.end = now - 1;
    EXPECT_TRUE(evaluator.EvaluateLightness().empty());
    EXPECT_TRUE(evaluator.EvaluateHues().empty());
}

TEST(LayerEvaluatorHue, SumsWrapIntoTheWheel) {
    LedLayout layout = LineLayout({{kKeyDisplayW, {0}}});
    layout.orderedX = {0.0f};
    layout.orderedY = {0.0f};
    layout.orderedZ = {0.0f};
    LayeredEffect e(0, &layout);
    e.hueLayer.origin = Point3{};
    struct Case {
        float from;
        float hue;
    } cases[] = {{1.35f, 0.35f}, {-0.2f, 0.2f}, {0.25f, 0.25f}, {2.0f, 0.0f}};
    LayerEvaluator evaluator({&e});
    for (const Case& c : cases) {
        e.hueLayer.keyframes = {HueKeyframe{c.from, c.from, 0.0f, 0.0f, 0.0f, 0.0f}};
        EXPECT_NEAR(evaluator.HueAt(e, 0, 0), c.hue, 1e-6) << c.from;
    }
}

// A line of one LED: both centres lie on the origin, and the LED is lit
// without any division by their distance of 0.
TEST(EffectGeneratorLayout, ASingleLedIsLitWithoutDividingByZero) {
    plat::FakeClock clock(100);
    plat::ScopedClock scoped(clock);
    FakeControllerSet devices(Leds({{kKindMainboardMaster, 1}}));
    EffectGenerator generator(devices.Set(), nullptr);
    generator.RunFrame(FrameTime{}, devices.Set()->GetAllControllers());
    const std::vector<HslColor> painted = Painted(devices.Of(kKindMainboardMaster));
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0].lightness, 0.5f);
    EXPECT_TRUE(std::isfinite(painted[0].hue));
}

// The generator with its analyser, the capture on a scripted sound server
// and the frames on a fake clock.
class EffectGeneratorThreads : public ::testing::Test {
protected:
    EffectGeneratorThreads() {
        auto backend = std::make_unique<FakeCaptureBackend>();
        fake = backend.get();
        analyzer = std::make_unique<MusicAnalyzer>(std::move(backend));
    }
    ~EffectGeneratorThreads() override { analyzer->Stop(); }

    void Frame(size_t applies) {
        ASSERT_TRUE(clock.Fake().AwaitWaiters(1));
        clock.Fake().Advance(33);
        ASSERT_TRUE(keyboard->WaitForCalls(FakeOp::Apply, applies));
    }

    testsupport::WaitRecordingClock clock;
    plat::ScopedClock scoped{clock};
    FakeControllerSet devices{Leds({{kKindMainboardMaster, 2}, {kKindKeyboard, 3}})};
    FakeKindController* board = devices.Of(kKindMainboardMaster);
    FakeKindController* keyboard = devices.Of(kKindKeyboard);
    FakeCaptureBackend* fake = nullptr;
    std::unique_ptr<MusicAnalyzer> analyzer;
};

TEST_F(EffectGeneratorThreads, StartPreparesTheLedsStartsTheCaptureAndOneThread) {
    for (LedEntry* e : devices.Set()->GetLedEntries()) e->SetColorSynced(true);
    EffectGenerator generator(devices.Set(), analyzer.get());
    generator.Start();
    generator.Start();
    ASSERT_TRUE(fake->Settle());
    EXPECT_EQ(fake->Connects(), 1);
    EXPECT_TRUE(analyzer->IsRunning());
    EXPECT_EQ(generator.Thread().ThreadsAlive(), 1);
    for (LedEntry* e : devices.Set()->GetLedEntries()) EXPECT_FALSE(e->colorSynced);
    EXPECT_EQ(board->Texts({FakeOp::EnterDirectMode, FakeOp::SetMode}),
              (std::vector<std::string>{"EnterDirectMode()", "SetMode(18)"}));
    EXPECT_EQ(keyboard->Count(FakeOp::SetMode), 1u);

    Frame(1);
    Frame(2);
    EXPECT_EQ(Painted(board).size(), 4u);
    generator.Stop();
    EXPECT_EQ(generator.Thread().ThreadsAlive(), 0);
    EXPECT_TRUE(analyzer->IsRunning()) << "Stop leaves the capture running";
    EXPECT_EQ(fake->Disconnects(), 0);

    // A later Start runs again; the effect is not armed anew.
    const uint32_t armed = generator.Program().Effects()[0]->start;
    generator.Start();
    Frame(3);
    EXPECT_EQ(generator.Program().Effects()[0]->start, armed);
    generator.Stop();
}

TEST_F(EffectGeneratorThreads, StartWithoutControllersStartsNothing) {
    FakeControllerSet empty(FakeControllerSet::Counts{});
    EffectGenerator generator(empty.Set(), analyzer.get());
    generator.Start();
    EXPECT_EQ(generator.Thread().ThreadsAlive(), 0);
    EXPECT_FALSE(analyzer->IsRunning());
}

// Frames read the level and the spectrum while the capture thread
// publishes new blocks; the reads go through the analyser's lock.
TEST_F(EffectGeneratorThreads, FramesReadTheAnalyserWhileItPublishes) {
    EffectGenerator generator(devices.Set(), analyzer.get());
    generator.Start();
    for (size_t n = 1; n <= 6; ++n) {
        fake->Feed(n % 2 ? pcm::Square(2400) : pcm::Constant(2400, 0.0, 0.0));
        Frame(n);
    }
    ASSERT_TRUE(fake->Settle());
    generator.Stop();
    EXPECT_EQ(generator.Thread().ThreadsAlive(), 0);
    EXPECT_EQ(analyzer->GetLevel(), 0.0f);
}

TEST_F(EffectGeneratorThreads, DestroyingARunningGeneratorJoinsItsThreadFirst) {
    {
        EffectGenerator generator(devices.Set(), analyzer.get());
        generator.Start();
        Frame(1);
    }
    const size_t applies = keyboard->Count(FakeOp::Apply);
    clock.Fake().Advance(1000);
    EXPECT_EQ(keyboard->Count(FakeOp::Apply), applies);
}

}  // namespace
