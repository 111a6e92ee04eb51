#include "MusicAnalyzer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kiss_fft.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <utility>

#include "CompressionCurve.h"
#include "FakeCaptureBackend.h"
#include "PcmFrames.h"
#include "TempDir.h"
#include "clock/Clock.h"

using ::testing::Each;
using ::testing::FloatNear;
using ::testing::SizeIs;

namespace {

// The compression curve at a magnitude x, for the expected values below:
// (a sin a + cos a - 1) * 95.49297^2 with a = x / 95.49297.
constexpr double kCurveAt30 = 438.9574;
constexpr double kCurveAt75 = 2393.4135;
constexpr double kCurveAt150 = 5205.0392;
constexpr double kInitialPeak = 1301.259521484375;

class MusicAnalyzerTest : public ::testing::Test {
protected:
    MusicAnalyzerTest() : m_clockScope(m_clock) {
        auto backend = std::make_unique<FakeCaptureBackend>("speakers");
        fake = backend.get();
        analyzer = std::make_unique<MusicAnalyzer>(std::move(backend));
    }
    ~MusicAnalyzerTest() override { analyzer->Stop(); }

    void Feed(const std::vector<uint8_t>& frames) {
        analyzer->OnCapturedPacket(frames.data(), static_cast<uint32_t>(frames.size() / 4), 0);
    }
    std::vector<float> Right() {
        std::vector<float> right, left;
        analyzer->GetChannelLevels(right, left);
        return right;
    }
    std::vector<float> Left() {
        std::vector<float> right, left;
        analyzer->GetChannelLevels(right, left);
        return left;
    }

    plat::FakeClock m_clock;
    plat::ScopedClock m_clockScope;
    FakeCaptureBackend* fake = nullptr;
    std::unique_ptr<MusicAnalyzer> analyzer;
};

TEST_F(MusicAnalyzerTest, SilenceGivesZeroLevelAndSpectrumAndLeavesThePeak) {
    Feed(pcm::Constant(2400, 0, 0));
    EXPECT_EQ(analyzer->GetLevel(), 0.0f);
    std::vector<float> spectrum = analyzer->GetNormalizedSpectrum();
    EXPECT_THAT(spectrum, SizeIs(MusicAnalyzer::kNormalizedCount));
    EXPECT_THAT(spectrum, Each(0.0f));
    EXPECT_THAT(Left(), SizeIs(2400));
    EXPECT_THAT(Left(), Each(0.0f));
    // The peak is still the initial one: a quiet tone is measured against it.
    Feed(pcm::Sine(2400, 0.05, 10));
    EXPECT_NEAR(analyzer->GetNormalizedSpectrum()[9], kCurveAt30 / kInitialPeak, 2e-3);
}

TEST_F(MusicAnalyzerTest, AFullScaleSquareWaveGivesFullLevel) {
    Feed(pcm::Square(2400));
    EXPECT_EQ(analyzer->GetLevel(), 1.0f);
}

TEST_F(MusicAnalyzerTest, LevelFollowsTheAmplitude) {
    // 1.2 x the mean absolute sample of both channels over 2400: a sine of
    // amplitude A gives 1.2 x 2 x (2/pi) x A.
    for (double amplitude : {0.05, 0.125, 0.25}) {
        Feed(pcm::Sine(2400, amplitude, 10));
        EXPECT_NEAR(analyzer->GetLevel(), 2.4 * (2.0 / 3.14159265358979) * amplitude, 1e-3) << amplitude;
    }
}

// A sine at bin 10 (200 Hz at 48000 Hz) lands in entry 9 of the normalised
// spectrum. Its magnitude is 600 x the amplitude; the curve of the magnitude
// is scaled by the loudest value so far, which only ever rises.
TEST_F(MusicAnalyzerTest, SineAtBinTenIsNormalisedAgainstTheRisingPeak) {
    struct Step {
        double amplitude;
        double expected;  // entry 9
        const char* why;
    };
    const Step steps[] = {
        {0.05, kCurveAt30 / kInitialPeak, "below the initial peak"},
        {0.25, 1.0, "at the top of the curve: raises the peak"},
        {0.125, kCurveAt75 / kCurveAt150, "measured against the raised peak"},
        {0.05, kCurveAt30 / kCurveAt150, "the peak does not fall back"},
        {0.45, 0.0, "past the fall of the curve"},
        {0.9, 0.0, "capped at 300, still past the fall"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.why);
        Feed(pcm::Sine(2400, s.amplitude, 10));
        std::vector<float> spectrum = analyzer->GetNormalizedSpectrum();
        ASSERT_THAT(spectrum, SizeIs(MusicAnalyzer::kNormalizedCount));
        EXPECT_NEAR(spectrum[9], s.expected, 2e-3);
        for (size_t i = 0; i < spectrum.size(); ++i) {
            if (i == 9) continue;
            ASSERT_NEAR(spectrum[i], 0.0, 1e-3) << "entry " << i;
        }
    }
}

// The bands past the entries handed out are not shown, but a loud one
// raises the peak all the same, and a quiet one leaves it.
TEST_F(MusicAnalyzerTest, ABandPastTheHandedOutEntriesCountsForThePeak) {
    struct Step {
        int bin;
        double amplitude;
        double expected;  // entry 9
        const char* why;
    };
    const Step steps[] = {
        {1100, 0.05, 0.0, "quiet past the entries: nothing shown"},
        {10, 0.05, kCurveAt30 / kInitialPeak, "the peak stayed"},
        {1100, 0.25, 0.0, "at the top of the curve past the entries: nothing shown"},
        {10, 0.125, kCurveAt75 / kCurveAt150, "measured against the peak it raised"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.why);
        Feed(pcm::Sine(2400, s.amplitude, s.bin));
        std::vector<float> spectrum = analyzer->GetNormalizedSpectrum();
        ASSERT_THAT(spectrum, SizeIs(MusicAnalyzer::kNormalizedCount));
        EXPECT_NEAR(spectrum[9], s.expected, 2e-3);
    }
}

// Band b of the FFT is bin b + 1 (20 Hz steps); the DC bin is never used
// and the bands past 1198 stay empty.
TEST(KissFftTest, EachBandUpTo1198HoldsOneBin) {
    KISS_FFT fft(2400);
    for (int bin : {1, 2, 10, 511, 1020, 1199}) {
        SCOPED_TRACE(bin);
        std::vector<uint8_t> block = pcm::Sine(2400, 0.25, bin);
        std::vector<float> out;
        fft.Analyse(block.data(), 2400, &out);
        ASSERT_THAT(out, SizeIs(2400));
        auto loudest = std::max_element(out.begin(), out.end());
        EXPECT_EQ(loudest - out.begin(), bin - 1);
        EXPECT_NEAR(*loudest, 150.0, 0.5);  // 0.5 x |X| = 0.5 x 2400 x 0.25 / 2
        EXPECT_THAT(std::vector<float>(out.begin() + 1199, out.end()), Each(0.0f));
    }
    // A constant offset is all DC.
    std::vector<uint8_t> dc = pcm::Constant(2400, 0.5, 0.5);
    std::vector<float> out;
    fft.Analyse(dc.data(), 2400, &out);
    EXPECT_THAT(out, Each(FloatNear(0.0f, 1e-3f)));
}

TEST(KissFftTest, MixesBothChannels) {
    KISS_FFT fft(2400);
    std::vector<uint8_t> leftOnly = pcm::Make(2400, [](uint32_t i) {
        return std::pair{0.25 * std::sin(2.0 * std::numbers::pi * 10 * i / 2400), 0.0};
    });
    std::vector<uint8_t> opposite = pcm::Make(2400, [](uint32_t i) {
        double v = 0.25 * std::sin(2.0 * std::numbers::pi * 10 * i / 2400);
        return std::pair{v, -v};
    });
    std::vector<float> out;
    fft.Analyse(leftOnly.data(), 2400, &out);
    EXPECT_NEAR(out[9], 75.0, 0.5);
    fft.Analyse(opposite.data(), 2400, &out);
    EXPECT_NEAR(out[9], 0.0, 0.01);
}

// Four blocks of 2400 frames recorded from a sound server's monitor while
// it played music: a chord with overtones, a beat of noise, a sweep,
// panning, and a loud passage that clips.
std::vector<std::vector<uint8_t>> RecordedMusicBlocks() {
    std::ifstream in(testsupport::SourceDir() + "/service/effects/tests/data/music_blocks.s16le", std::ios::binary);
    std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t at = 0; at + 9600 <= all.size(); at += 9600)
        blocks.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                            all.begin() + static_cast<std::ptrdiff_t>(at + 9600));
    return blocks;
}

// The bands of a block of 2400 frames through the complex transform of its
// mono mix, as the analysis took them before it used the real-input one:
// band b is half the magnitude of bin b + 1, up to band 1198.
std::vector<float> ComplexTransformBands(const std::vector<uint8_t>& block) {
    constexpr int n = 2400;
    kiss_fft_cfg cfg = kiss_fft_alloc(n, 0, nullptr, nullptr);
    std::vector<kiss_fft_cpx> in(n), out(n);
    for (int i = 0; i < n; ++i) {
        const double l = pcm::LeftAt(block.data(), static_cast<uint32_t>(i)) * (1.0 / 32768.0);
        const double r = pcm::RightAt(block.data(), static_cast<uint32_t>(i)) * (1.0 / 32768.0);
        in[i] = {static_cast<float>((l + r) * 0.5), 0.0f};
    }
    kiss_fft(cfg, in.data(), out.data());
    kiss_fft_free(cfg);
    std::vector<float> bands(n, 0.0f);
    for (int b = 0; b < 1199; ++b) {
        const kiss_fft_cpx& x = out[b + 1];
        bands[b] = static_cast<float>(0.5 * std::sqrt(static_cast<double>(x.r * x.r + x.i * x.i)));
    }
    return bands;
}

// The real-input transform gives the bands of the complex one to within
// the rounding of single precision, on music and on the plain signals.
TEST(KissFftTest, BandsEqualThoseOfTheComplexTransform) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> blocks;
    int i = 0;
    for (auto& block : RecordedMusicBlocks()) blocks.emplace_back("music block " + std::to_string(i++), block);
    ASSERT_EQ(blocks.size(), 4u);
    blocks.emplace_back("sine at bin 10", pcm::Sine(2400, 0.25, 10));
    blocks.emplace_back("full-scale square", pcm::Square(2400));
    blocks.emplace_back("silence", pcm::Constant(2400, 0, 0));
    KISS_FFT fft(2400);
    for (const auto& [what, block] : blocks) {
        SCOPED_TRACE(what);
        const std::vector<float> expected = ComplexTransformBands(block);
        std::vector<float> out;
        fft.Analyse(block.data(), 2400, &out);
        ASSERT_THAT(out, SizeIs(2400));
        const float loudest = *std::max_element(expected.begin(), expected.end());
        for (size_t b = 0; b < out.size(); ++b)
            ASSERT_NEAR(out[b], expected[b], 1e-5f * loudest + 1e-6f) << "band " << b;
    }
}

// The curve as the analysis defines it: the sine and the cosine of the
// double-precision library, rounded to single precision.
float LibraryCurveAt(float x) {
    if (x == 0.0f) return 0.0f;
    const float a = x / compression::kCurveScale;
    return (a * static_cast<float>(std::sin(static_cast<double>(a))) +
            static_cast<float>(std::cos(static_cast<double>(a))) - 1.0f) *
           compression::kCurveScale * compression::kCurveScale;
}

uint32_t BitsOf(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// The curve's own sine and cosine give the library's curve bit for bit: on
// a sample of every magnitude a band can have, on both sides of where its
// series change (a = pi/4, a magnitude of 75), about its top and its zero,
// in runs of any length and under a cap. Past where it is below zero it
// gives 0.
TEST(CompressionCurveTest, IsTheLibrarysCurveBitForBit) {
    std::vector<float> magnitudes;
    for (uint32_t bits = 1;; bits += 1021) {
        float x;
        std::memcpy(&x, &bits, sizeof x);
        if (x > 300.0f) break;
        magnitudes.push_back(x);
    }
    for (const float edge : {75.0f, 150.0f, 222.6f, 225.0f, 300.0f, 1e-3f}) {
        float below = edge, above = edge;
        for (int i = 0; i < 300; ++i) {
            magnitudes.push_back(below);
            magnitudes.push_back(above);
            below = std::nextafter(below, 0.0f);
            above = std::nextafter(above, 400.0f);
        }
    }
    auto expect = [](float x, float got) {
        const float library = LibraryCurveAt(x);
        if (x > compression::kCurveNegativeFrom) {
            ASSERT_LE(library, 0.0f) << std::hexfloat << x;
            ASSERT_EQ(got, 0.0f) << std::hexfloat << x;
        } else {
            ASSERT_EQ(BitsOf(got), BitsOf(library)) << std::hexfloat << x << ": " << got << " for " << library;
        }
    };
    std::vector<float> curve(magnitudes.size());
    compression::CurveAt(magnitudes.data(), magnitudes.size(), 400.0f, curve.data());
    for (size_t i = 0; i < magnitudes.size(); ++i) ASSERT_NO_FATAL_FAILURE(expect(magnitudes[i], curve[i]));
    EXPECT_EQ(compression::CurveAt(0.0f), 0.0f);
    // Runs that end inside the curve's own runs, capped at the top.
    for (const size_t n : {1u, 63u, 64u, 65u, 129u}) {
        SCOPED_TRACE(n);
        const size_t from = magnitudes.size() - 2000;
        std::vector<float> part(n);
        compression::CurveAt(magnitudes.data() + from, n, 150.0f, part.data());
        for (size_t j = 0; j < n; ++j) ASSERT_NO_FATAL_FAILURE(expect(std::min(magnitudes[from + j], 150.0f), part[j]));
    }
}

TEST_F(MusicAnalyzerTest, PacketsOf480FramesGiveABlockAtTheFifth) {
    std::vector<uint8_t> loud = pcm::Square(480);
    for (int i = 1; i <= 4; ++i) {
        Feed(loud);
        EXPECT_EQ(analyzer->GetLevel(), 0.0f) << "packet " << i;
        EXPECT_THAT(Left(), SizeIs(0));
    }
    Feed(loud);
    EXPECT_EQ(analyzer->GetLevel(), 1.0f);
    EXPECT_THAT(Left(), SizeIs(2400));
}

TEST_F(MusicAnalyzerTest, APacketOf5000FramesGivesOneBlockAndKeepsTheRestInOrder) {
    // Frames 0..2399 silent, 2400..4799 full scale, 4800..4999 at 0.25.
    std::vector<uint8_t> packet = pcm::Constant(2400, 0, 0);
    std::vector<uint8_t> loud = pcm::Square(2400);
    std::vector<uint8_t> quarter = pcm::Constant(200, 0.25, 0.25);
    packet.insert(packet.end(), loud.begin(), loud.end());
    packet.insert(packet.end(), quarter.begin(), quarter.end());

    Feed(packet);
    EXPECT_EQ(analyzer->GetLevel(), 0.0f) << "only the first block";
    EXPECT_THAT(Left(), Each(0.0f));

    Feed(pcm::Constant(1, 0.25, 0.25));
    EXPECT_EQ(analyzer->GetLevel(), 1.0f) << "the second block comes with the next packet";

    // 201 frames at 0.25 wait; 2199 more make a block of 0.25 only.
    Feed(pcm::Constant(2198, 0.25, 0.25));
    EXPECT_EQ(analyzer->GetLevel(), 1.0f) << "one frame short";
    Feed(pcm::Constant(1, 0.25, 0.25));
    EXPECT_NEAR(analyzer->GetLevel(), 0.6, 1e-6);
    EXPECT_THAT(Left(), Each(0.25f));
}

TEST_F(MusicAnalyzerTest, ChannelLevelsComeRightFirst) {
    Feed(pcm::Constant(2400, 0.5, -0.25));
    std::vector<float> first, second;
    analyzer->GetChannelLevels(first, second);
    ASSERT_THAT(first, SizeIs(2400));
    ASSERT_THAT(second, SizeIs(2400));
    EXPECT_THAT(first, Each(-0.25f));
    EXPECT_THAT(second, Each(0.5f));
}

TEST_F(MusicAnalyzerTest, ASpectrumIsHandedOutWhileFreshThenTheLastCopyFetched) {
    EXPECT_THAT(analyzer->GetNormalizedSpectrum(), SizeIs(2400)) << "zeros before the first block";

    Feed(pcm::Sine(2400, 0.05, 10));
    std::vector<float> fetched = analyzer->GetNormalizedSpectrum();
    EXPECT_GT(fetched[9], 0.3f);
    Feed(pcm::Sine(2400, 0.25, 10));  // analysed, not fetched
    analyzer->Halt();                 // a halted analyser has nothing fresh
    EXPECT_EQ(analyzer->GetNormalizedSpectrum(), fetched);
    EXPECT_EQ(m_clock.TotalSlept(), 0u);
}

TEST_F(MusicAnalyzerTest, StartsAndStopsTheCaptureOnce) {
    analyzer->Start(nullptr);
    analyzer->StartCapture();
    analyzer->Start(nullptr);
    ASSERT_TRUE(fake->Settle());
    EXPECT_EQ(fake->Connects(), 1);
    analyzer->Halt();
    EXPECT_EQ(fake->Disconnects(), 1);
    analyzer->Halt();
    analyzer->Stop();
    EXPECT_EQ(fake->Disconnects(), 1);
    analyzer->StartCapture();
    ASSERT_TRUE(fake->Settle());
    EXPECT_EQ(fake->Connects(), 2);
}

TEST_F(MusicAnalyzerTest, CapturedPacketsAreAnalysed) {
    analyzer->StartCapture();
    ASSERT_TRUE(fake->Settle());
    fake->Feed(pcm::Square(2400));
    ASSERT_TRUE(fake->Settle());
    EXPECT_EQ(analyzer->GetLevel(), 1.0f);
}

// A capture that fails must not leave the LEDs on the last loud block.
TEST_F(MusicAnalyzerTest, ALostCapturePublishesSilenceUntilPacketsComeAgain) {
    analyzer->StartCapture();
    ASSERT_TRUE(fake->Settle());
    fake->Feed(pcm::Sine(2400, 0.25, 10));
    fake->Feed(pcm::Square(1000));  // queued, not yet a block
    ASSERT_TRUE(fake->Settle());
    ASSERT_GT(analyzer->GetLevel(), 0.3f);
    ASSERT_EQ(analyzer->GetNormalizedSpectrum()[9], 1.0f);

    fake->EndStream();
    ASSERT_TRUE(fake->Settle());
    EXPECT_EQ(analyzer->GetLevel(), 0.0f);
    std::vector<float> spectrum = analyzer->GetNormalizedSpectrum();
    EXPECT_THAT(spectrum, SizeIs(MusicAnalyzer::kNormalizedCount));
    EXPECT_THAT(spectrum, Each(0.0f));
    EXPECT_THAT(Left(), Each(0.0f));
    EXPECT_THAT(Right(), Each(0.0f));
    EXPECT_TRUE(analyzer->IsRunning());

    // The retry brings packets back; the frames of the lost stream are gone.
    m_clock.Advance(AudioCapture::kRetryDelayMs);
    ASSERT_TRUE(fake->Settle());
    ASSERT_TRUE(fake->StreamOpen());
    fake->Feed(pcm::Constant(1400, 0.25, 0.25));
    ASSERT_TRUE(fake->Settle());
    EXPECT_EQ(analyzer->GetLevel(), 0.0f) << "1400 new frames are not a block";
    fake->Feed(pcm::Constant(1000, 0.25, 0.25));
    ASSERT_TRUE(fake->Settle());
    EXPECT_NEAR(analyzer->GetLevel(), 0.6, 1e-6);
}

TEST(CaptureFrameQueueTest, TakesBlocksInOrder) {
    CaptureFrameQueue queue(3);
    const uint32_t frames[] = {1, 2, 3, 4, 5};
    auto block = [&queue](size_t i) {
        uint32_t frame;
        std::memcpy(&frame, queue.Block() + 4 * i, sizeof frame);
        return frame;
    };
    queue.Append(reinterpret_cast<const uint8_t*>(frames), 2);
    EXPECT_FALSE(queue.IsFull());
    EXPECT_EQ(queue.FramesToFull(), 1u);
    queue.Append(reinterpret_cast<const uint8_t*>(frames + 2), 3);
    ASSERT_TRUE(queue.IsFull());
    EXPECT_EQ(queue.FramesToFull(), 0u);
    EXPECT_EQ(block(0), 1u);
    EXPECT_EQ(block(2), 3u);
    queue.DropBlock();
    EXPECT_EQ(queue.Size(), 2u);
    EXPECT_FALSE(queue.IsFull());
    queue.Append(reinterpret_cast<const uint8_t*>(frames), 1);
    ASSERT_TRUE(queue.IsFull());
    EXPECT_EQ(block(0), 4u);
    EXPECT_EQ(block(1), 5u);
    EXPECT_EQ(block(2), 1u);
    queue.DropBlock();
    EXPECT_EQ(queue.Size(), 0u);
}

}  // namespace
