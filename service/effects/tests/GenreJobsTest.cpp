// The genre jobs of the music effect: their values for chosen levels and
// positions, the waveform slices they read, and the device look-ups of the
// layout they take the keyboard from.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "FakeCaptureBackend.h"
#include "FormulaJobs.h"
#include "LedLayout.h"
#include "MusicAnalyzer.h"
#include "PcmFrames.h"
#include "ProfileProtocol.h"
#include "clock/Clock.h"

using namespace proto;

namespace {

// An analyser that the test feeds blocks by hand.
class GenreJobs : public ::testing::Test {
protected:
    void Feed(const std::vector<uint8_t>& block) {
        analyzer.OnCapturedPacket(block.data(), static_cast<uint32_t>(block.size() / 4), 0);
    }
    // A block whose broadband level is `level`: 1.2 × 2 × a = level.
    void FeedLevel(double level) { Feed(pcm::Constant(2400, level / 2.4, -level / 2.4)); }

    plat::FakeClock clock{1000};
    plat::ScopedClock scoped{clock};
    MusicAnalyzer analyzer{std::make_unique<FakeCaptureBackend>()};
};

// A layout with the keyboard's LEDs `first`..`last` at the given x.
LedLayout KeyboardLayout(int first, int last, std::vector<float> x) {
    LedLayout layout;
    layout.deviceOrder = LedLayout::DefaultDeviceOrder();
    layout.groupLeds.assign(layout.deviceOrder.size(), {});
    layout.groupX.assign(layout.deviceOrder.size(), {});
    for (int led = first; led <= last; ++led) layout.groupLeds[1].push_back(led);
    layout.groupX[1] = std::move(x);
    return layout;
}

TEST_F(GenreJobs, RockColourAtLevel03IsTheBaseWrappedOnce) {
    FeedLevel(0.3);
    ASSERT_NEAR(analyzer.GetLevel(), 0.3f, 1e-4);
    MusicEffect_Color_Rock_Jobs rock(0, 0.3f, &analyzer, 9);
    // 0.555 × |sin(π/2)| + 0.555 = 1.11, less 1.
    for (int led : {0, 5, 9}) EXPECT_NEAR(rock.Value(0, led), 0.11, 1e-6) << led;
}

TEST_F(GenreJobs, HipHopColourNeverExceeds075) {
    FeedLevel(1.0);
    for (int last : {0, 1, 9, 59, 183}) {
        MusicEffect_Color_HipHop_Jobs hiphop(0, 1.0f, &analyzer, last);
        double highest = 0.0;
        for (int t = 0; t < 300; ++t) {
            for (int led = 0; led <= last; ++led) highest = std::max(highest, hiphop.Value(t, led));
        }
        EXPECT_LE(highest, 0.75) << last;
        // The cap is reached: it is what holds the hue down.
        if (last > 0) {
            EXPECT_EQ(highest, 0.75) << last;
        }
    }
}

// Without a keyboard the centre is LED N / 2 and the extent N; positions
// are x = the LED's index.
TEST_F(GenreJobs, PartyColourIsBlackInSilenceAndHighestAtTheCentre) {
    const int last = 10;
    LedLayout none = KeyboardLayout(0, -1, {});
    auto make = [&] {
        auto job = std::make_unique<MusicEffect_Color_Party_Jobs>(0, 0.0f, &analyzer, last, &none);
        for (int i = 0; i <= last; ++i) job->xMap.push_back(static_cast<float>(i));
        return job;
    };
    auto silent = make();
    for (int led = 0; led <= last; ++led) EXPECT_EQ(silent->Value(0, led), 0.0) << led;
    EXPECT_EQ(silent->centre, 5);
    EXPECT_EQ(silent->extent, 10);

    FeedLevel(0.05);
    auto loud = make();
    // r = 0 at the centre: every step up to 18.99 qualifies.
    EXPECT_NEAR(loud->Value(0, 5), 0.025 * 18.99, 1e-3);
    // Farther out the hue falls off.
    EXPECT_LT(loud->Value(0, 7), loud->Value(0, 6));
    EXPECT_LT(loud->Value(0, 6), loud->Value(0, 5));
}

TEST_F(GenreJobs, FunkLightByLedCountAndLevel) {
    struct Case {
        int last;
        double level;
        double lightness;
    } cases[] = {{59, 1.0, 0.5}, {59, 0.0, 0.4}, {9, 0.2, 0.3}, {9, 0.4, 0.4}, {9, 1.0, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.last << " LEDs-1 at " << c.level);
        FeedLevel(c.level);
        MusicEffect_Light_Funk_Jobs funk(0, static_cast<float>(c.level), &analyzer, c.last);
        EXPECT_NEAR(funk.Value(7, 3), c.lightness, 1e-4);
    }
}

TEST_F(GenreJobs, XyzColourTurnsOncePer52Columns) {
    MusicEffect_Color_XYZ_Jobs_XYZ_Peak_Pulse xyz(0, 0.0f, &analyzer, 2);
    xyz.xMap = {26.0f, 13.0f, 0.0f};
    EXPECT_NEAR(xyz.Value(0, 0), 0.5, 1e-6);
    EXPECT_NEAR(xyz.Value(0, 1), 0.25, 1e-6);
    EXPECT_EQ(xyz.Value(0, 2), 0.0);
    EXPECT_EQ(xyz.Value(0, 3), 0.0) << "beyond the map";
}

// Each LED reads its own slice of the block; with the same value in every
// sample each slice's mean is that value. LED 0's slice is the block's
// last one, also when the LED count divides the block (10, 12, 16 LEDs),
// where it used to begin one past the end and give 0.
TEST_F(GenreJobs, SegmentMeanOfConstantSamplesIsHalfTheValueOnEveryLed) {
    Feed(pcm::Constant(2400, 0.4, 0.4));
    for (int leds : {10, 12, 16, 7, 1}) {
        MusicEffect_Light_Sleep_Jobs job(0, 0.0f, &analyzer, leds - 1);
        for (int led = 0; led < leds; ++led)
            EXPECT_NEAR(job.SegmentMean(0, led, leds - 1), 0.2, 1e-4) << leds << " LEDs, LED " << led;
    }
    Feed(pcm::Constant(2400, -0.4, -0.4));
    MusicEffect_Light_Sleep_Jobs job(0, 0.0f, &analyzer, 9);
    EXPECT_EQ(job.SegmentMean(0, 0, 9), 0.0) << "a negative mean";
    // More LEDs than samples: no slice.
    EXPECT_EQ(job.SegmentMean(0, 0, 2400), 0.0);
}

TEST_F(GenreJobs, SegmentMeanReadsTheLedsOwnSliceLastLedFirst) {
    // 10 LEDs, slices of 240 samples: slice k holds 0.1 × k.
    Feed(pcm::Make(2400, [](uint32_t i) {
        const double v = 0.1 * (i / 240);
        return std::pair{v, v};
    }));
    MusicEffect_Light_Sleep_Jobs job(0, 0.0f, &analyzer, 9);
    for (int led = 0; led < 10; ++led) EXPECT_NEAR(job.SegmentMean(0, led, 9), 0.05 * (9 - led), 1e-4) << led;
}

TEST_F(GenreJobs, SampleJobsWithoutABlock) {
    MusicEffect_Light_Sleep_Jobs job(0, 0.0f, &analyzer, 9);
    EXPECT_EQ(job.SegmentMean(0, 3, 9), 0.0);
    EXPECT_EQ(job.KeyboardPulse(3, 0, 9), 0.1);
}

// The keyboard LED whose target is itself swings with the wave, which dips
// as far below the base as it rises above it; the lightness stays in
// [0, 1] and reaches 0 at the dip.
TEST_F(GenreJobs, RomanceLightOnTheKeyboardNeverGoesBelowZero) {
    FeedLevel(0.5);
    LedLayout layout = KeyboardLayout(0, 0, {0.0f});
    MusicEffect_Light_Romance_Jobs romance(0, 0.5f, &analyzer, 0, &layout);
    romance.xMap = {0.0f};
    romance.yMap = {0.0f};
    ASSERT_EQ(romance.targetLed, 0.0);
    double lowest = 1.0, highest = 0.0;
    for (int t = 1; t < 150; ++t) {
        if (t % 80 == 0) continue;
        const double v = romance.Value(t, 0);
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_EQ(lowest, 0.0);
    EXPECT_NEAR(highest, 0.3, 0.01);
}

TEST_F(GenreJobs, RomanceLightWithoutKeyboardFollowsLevelAndBase) {
    FeedLevel(0.6);
    LedLayout none = KeyboardLayout(0, -1, {});
    MusicEffect_Light_Romance_Jobs romance(0, 0.6f, &analyzer, 9, &none);
    EXPECT_EQ(romance.targetLed, 5.0);
    // p = 0: base 0.1; 0.5 × (0.5 × 0.6 + 0.5 × 0.1).
    for (int led : {0, 4, 9}) EXPECT_NEAR(romance.Value(150, led), 0.175, 1e-4);
}

TEST(GridDistance, ColumnDistanceFromTheCentre) {
    struct Case {
        int led, half;
        double d;
    } cases[] = {{0, 5, 0.0}, {3, 5, 0.6}, {7, 5, 0.4}, {0, 97, 7.0 / 9}, {16, 97, 0.0}, {17, 97, 1.0 / 9}, {4, 0, 0.0}};
    for (const Case& c : cases) EXPECT_NEAR(GridDistance(c.led, c.half), c.d, 1e-9) << c.led << " " << c.half;
}

TEST(LedLayoutLookups, LastGroupOfTheKeyWithLeds) {
    LedLayout layout;
    layout.deviceOrder = {kKeyKeyboardW, kKeyMouseW, kKeyKeyboardW, kKeyKeyboardW};
    layout.groupLeds = {{2, 3, 4}, {5}, {7, 9}, {}};
    layout.groupX = {{1, 2, 3}, {0}, {4.5f, -0.5f}, {}};
    EXPECT_EQ(layout.FindDevice(kKeyKeyboardW), 2);
    EXPECT_EQ(layout.FindDevice(kKeyMouseW), 1);
    EXPECT_EQ(layout.FindDevice(kKeyVgaW), -1);

    int first = 0, last = 0;
    EXPECT_TRUE(layout.GetDeviceLedRange(kKeyKeyboardW, &first, &last));
    EXPECT_EQ(first, 7);
    EXPECT_EQ(last, 9);
    float hi = 0, lo = 0;
    EXPECT_TRUE(layout.GetDeviceXRange(kKeyKeyboardW, &hi, &lo));
    EXPECT_EQ(hi, 4.5f);
    EXPECT_EQ(lo, -0.5f);

    EXPECT_FALSE(layout.GetDeviceLedRange(kKeyVgaW, &first, &last));
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
    EXPECT_FALSE(layout.GetDeviceXRange(kKeyVgaW, &hi, &lo));
    EXPECT_EQ(hi, -1.0f);
    EXPECT_EQ(lo, -1.0f);
}

// Every genre of the service's table makes its own jobs, with 150-frame
// windows.
TEST_F(GenreJobs, TheServiceTableHasJobsForEveryGenre) {
    const GenreJobTable& table = GenreJobTable::Default();
    LedLayout none = KeyboardLayout(0, -1, {});
    JobArgs args{10, 0.0f, &analyzer, 9, &none};
    for (int genre = 1; genre <= 8; ++genre) {
        SCOPED_TRACE(GenreJobTable::Name(genre));
        std::unique_ptr<FormulaJobs> jobs[] = {table.MakeColorJob(genre, args), table.MakeLightJob(genre, args)};
        for (const auto& job : jobs) {
            EXPECT_EQ(dynamic_cast<MusicEffect_base_job*>(job.get()), nullptr);
            EXPECT_EQ(job->Duration(), 150);
            EXPECT_EQ(job->end, 160);
        }
    }
}

}  // namespace
