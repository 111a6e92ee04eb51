/*
 * Computes one hue or lightness per frame and LED from the live music, and maps each genre index
 * to its colour and light job. GenreJobTable builds a job from JobArgs; the base constructor fixes
 * its frame window and analyser. ReadLayout has to run before Value wherever positions or
 * keyboardFirstLed matter, because until then every position is 0 and no keyboard is known. Value
 * then combines periodic curves of the frame number with the analyser's level, waveform slices or
 * spectrum. Jobs keep state between calls, such as cached samples, a target LED or keyboard
 * geometry, and change it without locking, so one job serves one caller at a time.
 */
#include "FormulaJobs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "Formula.h"
#include "IndexConvereter.h"
#include "LedLayout.h"
#include "MusicAnalyzer.h"
#include "ProfileProtocol.h"
#include "clock/Clock.h"

// The end is unsigned and wraps with the frame counter: t = 300 with 150 frames gives [300, 450),
// while t = 4294967290 gives an end of 144. Comparisons against the window have to allow for an
// end below the start.
FormulaJobs::FormulaJobs(uint32_t t, int frames, MusicAnalyzer* source)
    : start(t), end(t + frames), duration(frames), analyzer(source) {}

// A null layout still clears keyboardFirstLed, whereas a null set leaves the three maps as they
// were.
void FormulaJobs::ReadLayout(const IndexConvereter* set, const LedLayout* layout) {
    keyboardFirstLed = -1;
    if (layout) {
        const auto& order = layout->deviceOrder;
        // Walks the groups from the back; testing before the decrement lets the unsigned index
        // stop at 0 without wrapping.
        for (size_t g = order.size(); g-- > 0;) {
            if (order[g] != proto::kKeyKeyboardW) continue;
            if (g < layout->groupLeds.size() && !layout->groupLeds[g].empty())
                keyboardFirstLed = layout->groupLeds[g].front();
            // Stops at the last keyboard group even when it has no LEDs, so an earlier keyboard
            // group is never used in its place.
            break;
        }
    }
    if (set) set->GetLedMaps(&xMap, &yMap, &zMap);
}

namespace {

constexpr double kPi = 3.1415926;
constexpr double kHalfPi = 1.5707963;
constexpr double kTwoPi = 6.2831852;

// The sine of the genre jobs: the argument rounded to single precision, the
// sine taken in double and rounded to single precision again.
double Sin32(double x) {
    return static_cast<double>(static_cast<float>(std::sin(static_cast<double>(static_cast<float>(x)))));
}
double AbsSin32(double x) { return std::fabs(Sin32(x)); }

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Subtracts 1 once when the hue is above 1.
double WrapOnce(double v) { return v > 1.0 ? v - 1.0 : v; }

}  // namespace

// The returned reference points into the block held by m_samples and stays valid only until a
// later call replaces that block, so callers should not keep it.
const ChannelSamples& FormulaJobs::Samples() const {
    static const ChannelSamples none;
    if (!analyzer) return none;
    // The null test covers the first call, when the stored generation of 0 says nothing yet. After
    // that, the LEDs of a frame share one block until the generation changes.
    if (!m_samples || analyzer->SamplesGeneration() != m_samplesGeneration)
        m_samples = analyzer->ShareChannelLevels(&m_samplesGeneration);
    return *m_samples;
}

double FormulaJobs::SegmentMean(uint32_t /*t*/, int led, int lastLed) const {
    const ChannelSamples& s = Samples();
    const long long n = static_cast<long long>(s.right.size());
    if (lastLed < 0) return 0.0;
    // Integer division leaves out the remainder, and gives 0 when there are more LEDs than
    // samples. With 480 samples and lastLed = 9, seg is 48: LED 9 reads samples 0 to 47 and LED 0
    // reads 432 to 479.
    const long long seg = n / (static_cast<long long>(lastLed) + 1);
    if (n == 0 || seg == 0) return 0.0;
    // The LED's slice is [(N - led) × seg, (N + 1 - led) × seg): the last LED
    // reads the first slice and LED 0 the last one, which ends with the
    // block. Samples outside the block are not read.
    const long long first = (static_cast<long long>(lastLed) - led) * seg;
    // Bounded by both channels, because n comes from the right one alone and the left may be
    // shorter.
    const long long limit = std::min<long long>(
        {first + seg, static_cast<long long>(s.left.size()), static_cast<long long>(s.right.size())});
    float sum = 0.0f;
    // The sum is in single precision, so the order of the additions affects the last digits. The j
    // >= 0 test matters for an LED above lastLed, whose slice starts below 0.
    for (long long j = limit - 1; j >= first && j >= 0; --j) {
        sum += (s.left[static_cast<size_t>(j)] + s.right[static_cast<size_t>(j)]) * 0.5f;
    }
    // Divides by the full slice length even if the slice was cut short. A mean of 0.6 gives 0.3,
    // and a negative mean gives 0.
    return Clamp01(static_cast<double>(sum) / static_cast<double>(seg) * 0.5);
}

// Splits the LEDs into runs of six and gives run m the samples around step × m², so later runs
// read further into the block and further apart. The slice is walked downwards from its top,
// averaged over both channels and mapped from 0..1 to 0.1..0.8.
double FormulaJobs::KeyboardPulse(int led, int first, int lastLed) const {
    // LEDs before the keyboard get m = -1. Only m² is used below, so they read the same slice as
    // run 1.
    const long long m = led < first ? -1 : std::max((led - first) / 6, 0);
    const int q = (lastLed + 1) / 6;
    // For a lastLed of 0 or more this is the index of the last run of six: lastLed = 103 gives 17,
    // lastLed = 101 gives 16.
    const int w = (lastLed + 1) % 6 == 0 ? q - 1 : q;
    const ChannelSamples& s = Samples();
    const double n = static_cast<double>(s.right.size());
    // The 25 keeps the divisor above 0. With w = 17 and 3140 samples, step is 3140 / 314 = 10, and
    // run 3 reads samples 90 down to 81.
    const double step = n / (static_cast<double>(w) * w + 25.0);
    // Without samples step is 0, and the division by step at the end would have no meaning; 0.1 is
    // the value for silence.
    if (!(step > 0.0)) return 0.1;
    double idx = step * static_cast<double>(m * m);
    const double low = step * static_cast<double>(m * m - 1);
    const double lastRight = static_cast<double>(s.right.size()) - 1.0;
    const double lastLeft = static_cast<double>(s.left.size()) - 1.0;
    double sum = 0.0;
    while (idx > low) {
        // The walk starts at the highest index, so a slice whose top lies beyond the block is
        // dropped whole and yields 0.1. Run 0 starts at index 0 and ends here once idx reaches -1.
        if (idx <= -1.0 || idx > lastRight || idx > lastLeft) break;
        const double j = std::trunc(idx);
        idx -= 1.0;
        if (j < 0.0) break;
        const size_t k = static_cast<size_t>(j);
        sum += (static_cast<double>(s.left[k]) + static_cast<double>(s.right[k])) * 0.5;
    }
    return Clamp01(sum / step * (0.8 - 0.1) + 0.1);
}

FormulaJobs::Position FormulaJobs::GetLedPosition(int led) const {
    Position p;
    if (led < 0) return p;
    const size_t i = static_cast<size_t>(led);
    // Each map has its own bound, so a short or missing one zeroes just its own coordinate.
    if (i < xMap.size()) p.x = xMap[i];
    if (i < yMap.size()) p.y = yMap[i];
    if (i < zMap.size()) p.z = zMap[i];
    return p;
}

// With half = 97 the width is 9 and the centre column is 97 % 9 = 7, so LED 100 in column 1 gives
// 6 / 9 = 0.67. With half at 20 or below, half % width is 0 and the distance counts from column 0:
// half = 10 and LED 13 give 0.3.
double GridDistance(int led, int half) {
    const int width = half > 20 ? 9 : half;
    if (width == 0) return 0.0;
    const int column = led % width;
    const int centre = half % width;
    return std::abs(centre - column) / static_cast<double>(width);
}

// ------------------------------------------------------- default style

MusicEffect_color_Jobs::MusicEffect_color_Jobs(uint32_t t, float /*level*/, MusicAnalyzer* source)
    : FormulaJobs(t, kDuration, source) {}

double MusicEffect_color_Jobs::Value(uint32_t t, int /*led*/) {
    return static_cast<double>(t % 1000) * 0.001;
}

MusicEffect_Light_Jobs::MusicEffect_Light_Jobs(uint32_t t, float /*level*/, MusicAnalyzer* source, int last)
    : FormulaJobs(t, kDuration, source), lastLed(last) {}

double MusicEffect_Light_Jobs::Value(uint32_t /*t*/, int /*led*/) {
    const double level = analyzer ? static_cast<double>(analyzer->GetLevel()) : 0.0;
    return 0.45 * std::min(std::max(level, 0.0), 1.0);
}

MusicEffect_base_job::MusicEffect_base_job(uint32_t t, MusicAnalyzer* source) : FormulaJobs(t, kDuration, source) {}

double MusicEffect_base_job::Value(uint32_t /*t*/, int /*led*/) { return 0.0; }

// ---------------------------------------------------------- genre jobs

float GenreJob::Level() const { return analyzer ? analyzer->GetLevel() : 0.0f; }

namespace {

// The x of the LED from the job's map; 0 beyond it.
float XOf(const FormulaJobs& job, int led) { return job.GetLedPosition(led).x; }

// The lightness of the Sleep jobs, which the Sleep hue also shifts by.
double SleepGlow(const FormulaJobs& job, uint32_t t, int led, int lastLed) {
    // The 150 goes with frameStep = 1 / 150: the sine's argument runs from 0 to just under pi, so
    // the glow rises and falls once per 150 frames. Changing one without the other makes it jump
    // at the wrap.
    const int p = t % 150;
    const double b = 0.5 * AbsSin32(job.frameStep * kTwoPi * 0.5 * p);
    const double s = job.SegmentMean(t, led, lastLed);
    // In silence this runs from 0.04 at p = 0 to 0.24 at p = 75. The music term is scaled by b
    // too, so it vanishes at the start of each cycle.
    return Clamp01(std::fabs(s) * 0.7 * b + (b + 0.1) * 0.4);
}

}  // namespace

MusicEffect_Color_Sleep_Jobs::MusicEffect_Color_Sleep_Jobs(uint32_t t, float, MusicAnalyzer* source, int last)
    : GenreJob(t, source, last) {}

double MusicEffect_Color_Sleep_Jobs::Value(uint32_t t, int led) {
    const int n = lastLed;
    const int p = t % 150;
    const double g = SleepGlow(*this, t, led, n);
    // Spreads a quarter turn of hue over the LEDs, from 0 at LED 0 to 0.25 at the last; the test
    // avoids dividing by 0 with a single LED.
    const double spread = n == 0 ? 0.0 : (1.0 / n) * 0.25 * led;
    // The sum can pass 1, for instance 0.25 + 0.8 for the last LED at p = 120, which is why the
    // result is brought back into range below.
    const double hue = spread + p / 150.0 + 0.1 * g;
    return AddWhileBelowZero(SubtractWhileAbove(hue, 1.0));
}

MusicEffect_Light_Sleep_Jobs::MusicEffect_Light_Sleep_Jobs(uint32_t t, float, MusicAnalyzer* source, int last)
    : GenreJob(t, source, last) {}

double MusicEffect_Light_Sleep_Jobs::Value(uint32_t t, int led) { return SleepGlow(*this, t, led, lastLed); }

MusicEffect_Color_Jazz_Jobs::MusicEffect_Color_Jazz_Jobs(uint32_t t, float, MusicAnalyzer* source)
    : FormulaJobs(t, kDuration, source) {}

double MusicEffect_Color_Jazz_Jobs::Value(uint32_t t, int) {
    const double d = 1.0 / Duration();
    // The added half pi turns the sine into a cosine, so a is 0.05 at t = 0 and rises to 0.11 at t
    // = 75.
    const double a = 0.11 - 0.06 * AbsSin32(d * kPi * t + kHalfPi);
    if (t <= static_cast<uint32_t>(Duration() / 2)) return a;
    const double b = AbsSin32(d * kTwoPi * t + kHalfPi);
    // Blends between a where b is 1 and 0.15 where b is 0. At t = 75 b is 1, so this branch takes
    // over at 0.11 without a jump.
    return b * (a - 0.15) + 0.15;
}

MusicEffect_Light_Jazz_Jobs::MusicEffect_Light_Jazz_Jobs(uint32_t t, float, MusicAnalyzer* source, int last)
    : GenreJob(t, source, last) {}

// Reads the level at the time of the call, so all LEDs share one lightness, at most 0.8.
double MusicEffect_Light_Jazz_Jobs::Value(uint32_t, int) { return 0.8 * Clamp01(Level()); }

double MusicEffect_Color_Rock_Jobs::RockPulse(const FormulaJobs& job, int led, int lastLed) {
    // Without a keyboard the plain waveform slice stands in. That is also what happens before
    // ReadLayout has run, as keyboardFirstLed starts at -1.
    if (job.keyboardFirstLed == -1) return job.SegmentMean(0, led, lastLed);
    return static_cast<double>(static_cast<float>(0.9 * job.KeyboardPulse(led, job.keyboardFirstLed, lastLed)));
}

MusicEffect_Color_Rock_Jobs::MusicEffect_Color_Rock_Jobs(uint32_t t, float, MusicAnalyzer* source, int last)
    : GenreJob(t, source, last) {}

double MusicEffect_Color_Rock_Jobs::Value(uint32_t t, int led) {
    // Swings between 1.11 at t = 0 and 0.555 at t = 75, so the hue crosses the wheel's end; 1.11
    // comes out of WrapOnce as 0.11.
    const double base = 0.555 * AbsSin32(frameStep * kPi * t + kHalfPi) + 0.555;
    const double level = Level();
    double hue = base;
    if (level > 0.4) {
        const double s = RockPulse(*this, led, lastLed);
        hue += 0.05 * s;
        // A strong slice counts twice. With s at most 1 the hue stays at or below 1.21, so
        // wrapping once is enough.
        if (s > 0.2) hue += 0.05 * s;
    }
    return WrapOnce(hue);
}

MusicEffect_Light_Rock_Jobs::MusicEffect_Light_Rock_Jobs(uint32_t t, float, MusicAnalyzer* source, int last)
    : GenreJob(t, source, last) {}

// The louder the music, the more weight the LED's own slice gets, and at a level of 0.2 or less it
// gets none. Level 0.5 with s = 0.2 gives 0.4 + 0.28 = 0.68, then 0.45 × 0.68 = 0.306. The bands
// are tested from the loudest down, so their order matters.
double MusicEffect_Light_Rock_Jobs::Value(uint32_t, int led) {
    const double level = Level();
    const double s = MusicEffect_Color_Rock_Jobs::RockPulse(*this, led, lastLed);
    double v;
    if (level > 0.4)
        v = Clamp01(0.8 * level + 1.4 * s);
    else if (level > 0.35)
        v = Clamp01(0.8 * level + 1.2 * s);
    else if (level > 0.25)
        v = Clamp01(0.8 * level + s);
    else if (level > 0.2)
        v = Clamp01(0.8 * s + 0.8 * level);
    else
        v = Clamp01(level);
    return 0.45 * v;
}

RomanceJob::RomanceJob(uint32_t t, MusicAnalyzer* source, int last, LedLayout* lay)
    : GenreJob(t, source, last), layout(lay) {
    // During construction this call runs RomanceJob's own Reset, not an override in a derived
    // class, so both Romance jobs start with a range and target from here.
    Reset();
}

void RomanceJob::Reset() {
    // Cleared first so that OnKeyboard answers false when there is no layout.
    keyboardFirst = -1;
    keyboardLast = -1;
    if (layout && layout->GetDeviceLedRange(proto::kKeyKeyboardW, &keyboardFirst, &keyboardLast)) {
        const int span = keyboardLast - keyboardFirst;
        // A keyboard of one LED has a span of 0, which must not reach the modulo.
        targetLed = span == 0 ? keyboardFirst : keyboardFirst + plat::GetRandom().Next() % span;
    } else {
        // Halves lastLed, rounding up: 9 gives 5 and 8 gives 4.
        targetLed = (lastLed + lastLed % 2) / 2;
    }
}

MusicEffect_Color_Romance_Jobs::MusicEffect_Color_Romance_Jobs(uint32_t t, float, MusicAnalyzer* source, int last,
                                                               LedLayout* lay)
    : RomanceJob(t, source, last, lay) {}

double MusicEffect_Color_Romance_Jobs::Value(uint32_t t, int led) {
    if (t % 80 == 0) Reset();
    // Swings between 0.9 and 0.7; the music adds at most 0.02 above a level of 0.4.
    const double base = 0.7 + (0.9 - 0.7) * AbsSin32(frameStep * kPi * t + kHalfPi);
    if (Level() <= 0.4) return base;
    const double s = SegmentMean(t, led, lastLed);
    double hue = base + 0.01 * s;
    if (s > 0.2) hue += 0.01 * s;
    return WrapOnce(hue);
}

MusicEffect_Light_Romance_Jobs::MusicEffect_Light_Romance_Jobs(uint32_t t, float, MusicAnalyzer* source, int last,
                                                               LedLayout* lay)
    : RomanceJob(t, source, last, lay) {}

double MusicEffect_Light_Romance_Jobs::Value(uint32_t t, int led) {
    const int p = t % 150;
    const double level = Level();
    // Ten half turns per 150 frames: the base moves between 0.05 and 0.15 with a period of 30
    // frames.
    const double base = Clamp01(0.1 + (0.15 - 0.1) * Sin32(frameStep * kTwoPi * 0.5 * 10 * p));
    // OnKeyboard uses the range stored by the last Reset. LEDs elsewhere leave here, so they never
    // redraw the target.
    if (!OnKeyboard(led)) return 0.5 * Clamp01(0.5 * level + 0.5 * base);
    const Position here = GetLedPosition(led);
    if (t % 80 == 0) Reset();
    const Position target = GetLedPosition(static_cast<int>(targetLed));
    const float dx = target.x - here.x;
    const float dy = target.y - here.y;
    const float d = dx * dx + dy * dy;
    // Compares squares to avoid a root: the wave reaches LEDs within about 7.7 × level of the
    // target, so level 0.5 covers a distance of roughly 3.8 in map units. It has a period of 15
    // frames, half that of the base.
    const double w = level * level >= 0.017 * d ? (0.3 - base) * Sin32(frameStep * kTwoPi * 0.5 * 20 * p) : 0.0;
    // The wave swings as far below the base as above it; a lightness below
    // 0 is black.
    return Clamp01(base + w);
}

// Reads the keyboard geometry once per job; the flag keeps later Value calls from repeating it, so
// a layout changed afterwards is not picked up.
void PartyJob::SetUp() {
    setUp = true;
    float largest = -1.0f, smallest = -1.0f;
    if (layout && layout->GetDeviceXRange(proto::kKeyKeyboardW, &largest, &smallest)) {
        extent = static_cast<int>(largest);
        // Both values are cut to whole numbers: a largest x of 21.5 and a smallest of 0 give
        // extent 21 and centre 10.
        centre = static_cast<int>((static_cast<float>(extent) + smallest) * 0.5);
        layout->GetDeviceLedRange(proto::kKeyKeyboardW, &keyboardFirst, &keyboardLast);
    } else {
        extent = lastLed;
        // A lastLed of 0 or 1 would halve to 0, so lastLed itself is the centre then.
        centre = lastLed / 2 == 0 ? lastLed : lastLed / 2;
        keyboardFirst = -1;
        keyboardLast = -1;
    }
}

// With centre 10 and extent 21, x = 4 gives 36 / 121 = 0.30. When extent equals centre the divisor
// is 0 and the result is infinite or NaN; the comparisons in both Party jobs are then false and
// take their quiet branch.
double PartyJob::Ratio(float x) const {
    const float near = static_cast<float>(centre) - x;
    const float far = static_cast<float>(extent - centre);
    return static_cast<double>(near * near) / static_cast<double>(far * far);
}

MusicEffect_Color_Party_Jobs::MusicEffect_Color_Party_Jobs(uint32_t t, float, MusicAnalyzer* source, int last,
                                                           LedLayout* lay)
    : PartyJob(t, source, last, lay) {}

namespace {

// The steps of the Party hue: c = 0.01, 0.02, ... below 19, each the sum of
// the ones before it and 0.01, as a loop that adds 0.01 gives them.
const std::vector<double>& PartySteps() {
    // Built once at the first call and shared by all Party colour jobs. The running sum carries
    // its rounding along, so computing i × 0.01 instead would shift some steps slightly.
    static const std::vector<double> steps = [] {
        std::vector<double> out;
        for (double c = 0.01; c < 19.0; c += 0.01) out.push_back(c);
        return out;
    }();
    return steps;
}

}  // namespace

double MusicEffect_Color_Party_Jobs::Value(uint32_t, int led) {
    if (!setUp) SetUp();
    const double r = 0.5 * Ratio(XOf(*this, led));
    const double f = lastLed <= 100 ? 2.0 : 0.4;
    const double loud = f * Level();
    // The hue of the last step c with loud > c × r. r is not negative (or
    // NaN, when no step qualifies), so c × r grows with c and the steps
    // that qualify are the first ones: a binary search finds the last.
    const std::vector<double>& steps = PartySteps();
    const auto past = std::partition_point(steps.begin(), steps.end(), [&](double c) { return loud > c * r; });
    // In silence no step qualifies and the hue is 0. At the centre r is 0, so with any positive
    // level the last step, just under 19, gives about 0.475. With loud = 0.2 and r = 0.02 the
    // steps below 10 qualify, giving about 0.25.
    return past == steps.begin() ? 0.0 : *(past - 1) * 0.25 * 0.1;
}

MusicEffect_Light_Party_Jobs::MusicEffect_Light_Party_Jobs(uint32_t t, float, MusicAnalyzer* source, int last,
                                                           LedLayout* lay)
    : PartyJob(t, source, last, lay) {}

double MusicEffect_Light_Party_Jobs::Value(uint32_t t, int led) {
    if (!setUp) SetUp();
    const int p = t % 150;
    const double level = Level();
    // Clamping removes the negative half of the sine, leaving pulses of 15 frames with 15 dark
    // frames between them.
    const double b = Clamp01(Sin32(frameStep * kTwoPi * 0.5 * 10 * p));
    // Asks for LED 0's slice whatever the LED, so the whole device reacts to the end of the block
    // together.
    const double a = static_cast<double>(static_cast<float>(SegmentMean(t, 0, lastLed)));
    double v;
    if (OnKeyboard(led)) {
        const double r = 0.6 * Ratio(GetLedPosition(led).x);
        // Louder music widens the lit zone around the centre. With a = 0.2 and level 0.5 the left
        // side is 0.29, so an LED at ratio 0.30 (r = 0.18) is lit, and 1.75 × 0.5 is capped to 0.5
        // below.
        v = 0.7 * a + 0.3 * level > r ? 0.25 * level * b + 1.75 * level : 0.5 * level * b;
    } else {
        v = 0.5 * a * b + 0.5 * level;
    }
    return std::clamp(v, 0.0, 0.5);
}

MusicEffect_Color_HipHop_Jobs::MusicEffect_Color_HipHop_Jobs(uint32_t t, float, MusicAnalyzer* source, int last)
    : GenreJob(t, source, last) {}

double MusicEffect_Color_HipHop_Jobs::Value(uint32_t t, int led) {
    // Adds up to 0.42 along the LEDs; a single LED gets no spread, which avoids dividing by 0.
    const double spread = lastLed == 0 ? 0.0 : (0.35 / lastLed) * led * 1.2;
    const double v = 0.35 * AbsSin32(frameStep * kPi * t + kHalfPi) + 0.35 + spread +
                     0.35 * 0.2 * AbsSin32(frameStep * kTwoPi * t);
    // Capped instead of wrapped, so the far end of the LEDs holds at 0.75: the last one has at
    // least 0.35 + 0.42 = 0.77 before the cap.
    return std::min(v, 0.75);
}

MusicEffect_Light_HipHop_Jobs::MusicEffect_Light_HipHop_Jobs(uint32_t t, float, MusicAnalyzer* source, int last)
    : GenreJob(t, source, last) {}

double MusicEffect_Light_HipHop_Jobs::Value(uint32_t t, int led) {
    const int p = t % 150;
    const long long n = lastLed;
    const long long away = n - led;
    // The squared distance from the last LED, 0 there and 1 at LED 0. The squares are taken in 64
    // bits so that large LED counts do not overflow.
    const double d = n == 0 ? 0.0 : static_cast<double>(away * away) / static_cast<double>(n * n);
    const double level = Level();
    const double b = Clamp01(0.05 + 0.25 * Sin32(frameStep * kTwoPi * 0.5 * 10 * p));
    const double a = static_cast<double>(static_cast<float>(SegmentMean(t, 0, lastLed)));
    // Works as a bar growing from the last LED. With a = 0.1 and level 0.2 the left side is 0.39,
    // so LEDs within about 62% of the length are in the bright part.
    const double v = (0.7 * a + 0.3 * level) * 3.0 > d ? 0.7 * level + b : 0.1 * level + 0.1;
    return std::clamp(v, 0.0, 0.5);
}

MusicEffect_Color_Funk_Jobs::MusicEffect_Color_Funk_Jobs(uint32_t t, float, MusicAnalyzer* source, int last,
                                                         LedLayout* lay)
    : GenreJob(t, source, last), layout(lay) {
    // Read once at construction; without a layout the range stays at -1 and Value treats every LED
    // as off the keyboard.
    if (layout) layout->GetDeviceLedRange(proto::kKeyKeyboardW, &keyboardFirst, &keyboardLast);
}

double MusicEffect_Color_Funk_Jobs::Value(uint32_t t, int led) {
    const int p = t % 150;
    const double s = AbsSin32(frameStep * kTwoPi * 0.5 * p);
    // The high hue moves from 0.95 to 1.05 and back, so it passes the wheel's end and relies on
    // WrapOnce; the low hue stays between 0.43 and 0.48.
    const double high = 0.95 + (1.05 - 0.95) * s;
    const double low = 0.43 + (0.48 - 0.43) * s;
    double hue;
    if (keyboardFirst == -1 || led < keyboardFirst || led > keyboardLast) {
        hue = Level() >= 0.45 ? high : low;
    } else {
        const double a = SegmentMean(t, 0, lastLed);
        const int half = lastLed > 150 ? 97 : (lastLed + lastLed % 2) / 2;
        // In silence columns closer than 0.2 to the centre show the high hue, and a louder slice
        // widens that band. An LED at distance 0.67 joins it once a exceeds about 0.28.
        hue = GridDistance(led, half) < 1.7 * a + 0.2 ? high : low;
    }
    return WrapOnce(hue);
}

MusicEffect_Light_Funk_Jobs::MusicEffect_Light_Funk_Jobs(uint32_t t, float, MusicAnalyzer* source, int last)
    : GenreJob(t, source, last) {}

double MusicEffect_Light_Funk_Jobs::Value(uint32_t, int) {
    const double level = Level();
    // From 51 LEDs up the lightness only moves between 0.4 and 0.5 for levels from 0 to 1. Smaller
    // devices hold 0.3 below a level of 0.35, then follow the level up to 0.5.
    if (lastLed >= 50) return 0.1 * level + 0.4;
    return level < 0.35 ? 0.3 : std::min(level, 0.5);
}

MusicEffect_Color_XYZ_Jobs_XYZ_Peak_Pulse::MusicEffect_Color_XYZ_Jobs_XYZ_Peak_Pulse(uint32_t t, float,
                                                                                     MusicAnalyzer* source, int last)
    : GenreJob(t, source, last) {}

double MusicEffect_Color_XYZ_Jobs_XYZ_Peak_Pulse::Value(uint32_t, int led) {
    // An x of 26 gives about 0.5. The result is not wrapped here, so an x above 52 returns more
    // than 1.
    return static_cast<double>(XOf(*this, led) * 0.01923077f);
}

MusicEffect_Light_XYZ_Jobs_XYZ_Peak_Pulse::MusicEffect_Light_XYZ_Jobs_XYZ_Peak_Pulse(uint32_t t, float,
                                                                                     MusicAnalyzer* source, int last)
    : GenreJob(t, source, last) {}

double MusicEffect_Light_XYZ_Jobs_XYZ_Peak_Pulse::Value(uint32_t t, int led) {
    if (!analyzer) return 0.0;
    // The null test is needed for frame 0, which equals the initial m_spectrumFrame. Keeping the
    // spectrum for the frame makes its LEDs show the same data.
    if (!m_spectrum || m_spectrum->empty() || t != m_spectrumFrame) {
        m_spectrum = analyzer->ShareNormalizedSpectrum();
        m_spectrumFrame = t;
    }
    const MusicAnalyzer::Spectrum& spectrum = *m_spectrum;
    if (spectrum.empty()) {
        plat::GetClock().SleepMs(1000);
        return 0.0;
    }
    const float x = XOf(*this, led) * 5.0f;
    // The negated test also rejects NaN. Both bounds come before the cast, because converting a
    // float outside the range of size_t is undefined.
    if (!(x >= 0.0f) || x >= static_cast<float>(spectrum.size())) return 0.0;
    const size_t i = static_cast<size_t>(x);
    // An x of 3.5 picks entry 17. An entry of 0.02 gives 0.3, and entries above about 0.033 are
    // capped at 0.5.
    return std::min(15.0 * static_cast<double>(spectrum[i]), 0.5);
}

// --------------------------------------------------------- genre table

namespace {

// A factory for a job class of one of the three constructor forms.
template <class Job>
JobFactory Plain() {
    // The returned pointer converts to the base class that JobFactory names; the virtual
    // destructor of FormulaJobs lets it be deleted through that type.
    return [](const JobArgs& a) { return std::make_unique<Job>(a.t, a.level, a.analyzer, a.lastLed); };
}
template <class Job>
JobFactory WithLayout() {
    return [](const JobArgs& a) { return std::make_unique<Job>(a.t, a.level, a.analyzer, a.lastLed, a.layout); };
}

}  // namespace

GenreJobTable::GenreJobTable() {
    // The colour jobs of genres 0 and 2 take no LED count, so neither template fits and each has
    // its own lambda.
    Set(
        0,
        [](const JobArgs& a) { return std::make_unique<MusicEffect_color_Jobs>(a.t, a.level, a.analyzer); },
        Plain<MusicEffect_Light_Jobs>());
    Set(1, Plain<MusicEffect_Color_Sleep_Jobs>(), Plain<MusicEffect_Light_Sleep_Jobs>());
    Set(
        2,
        [](const JobArgs& a) { return std::make_unique<MusicEffect_Color_Jazz_Jobs>(a.t, a.level, a.analyzer); },
        Plain<MusicEffect_Light_Jazz_Jobs>());
    Set(3, Plain<MusicEffect_Color_Rock_Jobs>(), Plain<MusicEffect_Light_Rock_Jobs>());
    Set(4, WithLayout<MusicEffect_Color_Romance_Jobs>(), WithLayout<MusicEffect_Light_Romance_Jobs>());
    Set(5, WithLayout<MusicEffect_Color_Party_Jobs>(), WithLayout<MusicEffect_Light_Party_Jobs>());
    Set(6, Plain<MusicEffect_Color_HipHop_Jobs>(), Plain<MusicEffect_Light_HipHop_Jobs>());
    Set(7, WithLayout<MusicEffect_Color_Funk_Jobs>(), Plain<MusicEffect_Light_Funk_Jobs>());
    Set(8, Plain<MusicEffect_Color_XYZ_Jobs_XYZ_Peak_Pulse>(), Plain<MusicEffect_Light_XYZ_Jobs_XYZ_Peak_Pulse>());
}

// Created at the first call and shared as const, so callers can build jobs from it but not replace
// entries.
const GenreJobTable& GenreJobTable::Default() {
    static const GenreJobTable table;
    return table;
}

// An index outside the table is ignored. Both factories are replaced together, so passing an empty
// one drops the earlier job and leads to the base job.
void GenreJobTable::Set(int musicIndex, JobFactory color, JobFactory light) {
    if (musicIndex < 0 || musicIndex >= kGenreCount) return;
    m_entries[static_cast<size_t>(musicIndex)] = Entry{std::move(color), std::move(light)};
}

namespace {
// Falls back to the base job both for an empty factory and for one that returns null, so callers
// get a job in either case.
std::unique_ptr<FormulaJobs> Make(const JobFactory& factory, const JobArgs& args) {
    if (factory) {
        if (std::unique_ptr<FormulaJobs> job = factory(args)) return job;
    }
    return std::make_unique<MusicEffect_base_job>(args.t, args.analyzer);
}
}  // namespace

std::unique_ptr<FormulaJobs> GenreJobTable::MakeColorJob(int musicIndex, const JobArgs& args) const {
    // The null pointer becomes an empty JobFactory, which sends an index outside the table down
    // the same fallback.
    if (musicIndex < 0 || musicIndex >= kGenreCount) return Make(nullptr, args);
    return Make(m_entries[static_cast<size_t>(musicIndex)].color, args);
}

std::unique_ptr<FormulaJobs> GenreJobTable::MakeLightJob(int musicIndex, const JobArgs& args) const {
    if (musicIndex < 0 || musicIndex >= kGenreCount) return Make(nullptr, args);
    return Make(m_entries[static_cast<size_t>(musicIndex)].light, args);
}

const char* GenreJobTable::Name(int musicIndex) {
    // The order has to match the indices passed to Set in the constructor; nothing else ties a
    // name to its jobs.
    static const char* const kNames[kGenreCount] = {"Default", "Sleep",  "Jazz", "Rock",          "Romance",
                                                    "Party",   "HipHop", "Funk", "XYZ_Peak_Pulse"};
    if (musicIndex < 0 || musicIndex >= kGenreCount) return "";
    return kNames[musicIndex];
}
