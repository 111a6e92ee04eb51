/*
 * Computes a lightness and a hue for each LED position of effects built from circle, static and
 * hue layers. Construction with mode 1 writes the positions into the shared layout, then derives
 * centres, origin and periods from them. EvaluateLightness multiplies the circle and static
 * values, clamps the product and leaves the sums in m_lightSums, which HueAt reads. Both passes go
 * through EvaluateActive, which skips null, unstarted and ended effects.
 */
#include "LayeredEffect.h"

#include <algorithm>
#include <cmath>

#include "LedLayout.h"
#include "ProfileProtocol.h"
#include "clock/Clock.h"
#include "clock/WrappedDiff.h"

namespace {

constexpr float kTwoPiF = 6.2831852f;

float Coordinate(const Point3& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

// Hands `take` the values `at(effect, position, now)` of each active effect's
// positions, effect by effect. An effect's flags are brought up to date
// first, and the time is read as the effect is reached.
template <class At, class Take>
void EvaluateActive(const std::vector<LayeredEffect*>& effects, At at, Take take) {
    for (LayeredEffect* e : effects) {
        if (!e) continue;
        e->UpdateFlags();
        if (!e->IsActive()) continue;
        const uint32_t now = plat::GetClock().TickMs();
        const int count = e->PositionCount();
        std::vector<float> values(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) values[static_cast<size_t>(i)] = at(*e, i, now);
        take(std::move(values));
    }
}

}  // namespace

double DistanceExact(const Point3& a, const Point3& b) {
    const double dx = static_cast<double>(a.x) - static_cast<double>(b.x);
    const double dy = static_cast<double>(a.y) - static_cast<double>(b.y);
    const double dz = static_cast<double>(a.z) - static_cast<double>(b.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float Distance(const Point3& a, const Point3& b) { return static_cast<float>(DistanceExact(a, b)); }

float MaxOf(std::vector<float> values) {
    if (values.empty()) return -1.0f;
    return *std::max_element(values.begin(), values.end());
}

float MinOf(std::vector<float> values) {
    if (values.empty()) return -1.0f;
    return *std::min_element(values.begin(), values.end());
}

float SpanOf(std::vector<float> values, double factor) {
    // The sum and the product in double, rounded once: with the factor
    // rounded to single precision first, 0.3 × 29 would round up to
    // 8.7000008 and the effect of a 30-LED line would be one unit shorter.
    const double sum = static_cast<double>(MinOf(values)) + static_cast<double>(MaxOf(values));
    return static_cast<float>(sum * factor);
}

// ----------------------------------------------------------- the effect

LayeredEffect::LayeredEffect(int mode, LedLayout* lay) : layout(lay) {
    if (mode != 1) return;
    PlaceLedsInLine();
    BuildBeatsCircleWithWavePeak();
}

int LayeredEffect::PositionCount() const {
    if (!layout) return 0;
    // The shortest of the four lengths, so that PositionAt stays inside each list even when
    // ledCount disagrees with them; a negative ledCount counts as 0.
    const size_t n = std::min({static_cast<size_t>(std::max(layout->ledCount, 0)), layout->orderedX.size(),
                               layout->orderedY.size(), layout->orderedZ.size()});
    return static_cast<int>(n);
}

Point3 LayeredEffect::PositionAt(int i) const {
    const size_t k = static_cast<size_t>(i);
    return Point3{layout->orderedX[k], layout->orderedY[k], layout->orderedZ[k]};
}

void LayeredEffect::PlaceLedsInLine() {
    if (!layout) return;
    layout->orderedX.clear();
    layout->orderedY.clear();
    layout->orderedZ.clear();
    int base = 0;
    int keyboardExtent = 0;
    int dramExtent = 0;
    for (size_t d = 0; d < layout->deviceOrder.size() && d < layout->groupLeds.size(); ++d) {
        const std::wstring& key = layout->deviceOrder[d];
        const bool keyboard = key == proto::kKeyKeyboardW;
        const bool dram = key == proto::kKeyGSkillDramW;
        for (size_t j = 0; j < layout->groupLeds[d].size(); ++j) {
            int position;
            if (keyboard || dram) {
                const float column = d < layout->groupX.size() && j < layout->groupX[d].size() ? layout->groupX[d][j]
                                                                                                : 0.0f;
                const int c = static_cast<int>(column);
                // The column is truncated and counted from base + 1: with base 0, columns 3.0 and
                // 3.6 both give position 4. An LED without a column entry is taken as column 0.
                position = base + c + 1;
                int& extent = keyboard ? keyboardExtent : dramExtent;
                if (c > extent) extent = position;
            } else {
                position = base++;
            }
            layout->orderedX.push_back(static_cast<float>(position));
            layout->orderedY.push_back(0.0f);
            layout->orderedZ.push_back(0.0f);
        }
        if (keyboardExtent != 0) {
            base += keyboardExtent + 1;
            keyboardExtent = 0;
        }
        if (dramExtent != 0) {
            base += dramExtent + 1;
            dramExtent = 0;
        }
    }
}

void LayeredEffect::BuildBeatsCircleWithWavePeak() {
    name = kBeatsCircleName;
    // Without a layout or LEDs the lists are empty: both centres become (-1, -1, -1) and the
    // origin (-0.6, -0.6, -0.6), while PositionCount gives 0, so no position is evaluated.
    const std::vector<float> xs = layout ? layout->orderedX : std::vector<float>{};
    const std::vector<float> ys = layout ? layout->orderedY : std::vector<float>{};
    const std::vector<float> zs = layout ? layout->orderedZ : std::vector<float>{};
    // A line of 30 single-place LEDs has x from 0 to 29: the centres lie at 29 and 0, the origin
    // at 8.7, and the distances are 20.3 and 8.7.
    const std::vector<Point3> centres{{MaxOf(xs), MaxOf(ys), MaxOf(zs)}, {MinOf(xs), MinOf(ys), MinOf(zs)}};
    const Point3 origin{SpanOf(xs, 0.3), SpanOf(ys, 0.3), SpanOf(zs, 0.3)};

    circle = CircleLayer{};
    circle.name = name;
    circle.origin = origin;
    circle.centres = centres;
    circle.outsideAdd = 0.0f;
    circle.insideAdd = 0.5f;
    int32_t span = 0;
    for (const Point3& c : centres) {
        const double d = DistanceExact(origin, c);
        circle.distances.push_back(static_cast<float>(d));
        circle.baseRadius.push_back(1.0f);
        circle.radiusGrowth.push_back(0.0f);
        // In double from the single-precision points: the distance rounded
        // to single precision first can lose the last unit (on a 30-LED line
        // 20.3000002 becomes 20.2999992 and the span 1623 in place of 1624).
        const double reach = 80.0 * d;
        if (reach >= span) span = static_cast<int32_t>(reach);
    }
    circle.largestSpan = span;

    // On the 30-LED line the span 1624 gives 8120000 ms, about 2.3 hours, and periods of 1625,
    // 3249 and 1625 ms. The + 1 keeps a period at 1 or more when the span is 0. The length fits an
    // int32_t up to a span of 429496.
    const int32_t length = static_cast<int32_t>(span * 5000.0);
    start = 0;
    end = static_cast<uint32_t>(length);
    circlePeriod = static_cast<int32_t>(length / 5000.0 + 1);
    staticPeriod = static_cast<int32_t>(length / 2500.0 + 1);
    huePeriod = static_cast<int32_t>(length / 5000.0 + 1);

    lightUpper = 0.5f;
    lightLower = 0.0f;
    circleUpper = 1.0f;
    circleLower = 0.0f;
    staticUpper = 0.5f;
    staticLower = 0.5f;

    staticLayer = StaticLayer{};
    staticLayer.name = L"Static";
    staticLayer.startPhase = 0.0f;
    staticLayer.phaseWrap = 3.1415925f;
    staticLayer.phaseStep = 0.0f;
    // Together with the 2π in StaticLevelAt the angle becomes 2 × r / staticPeriod, so it runs
    // from 0 to just under 2 radians in a period.
    staticLayer.frequency = static_cast<float>(1.0 / (staticPeriod * 6.2831852 / 2.0));

    hueLayer = HueLayer{};
    hueLayer.name = L"Layers";
    hueLayer.origin = origin;
    hueLayer.centres = centres;
    for (const Point3& c : centres) hueLayer.distances.push_back(Distance(origin, c));
    hueLayer.huePeriod = huePeriod;
    hueLayer.keyframes.clear();
    // Ten key frames of 0.1 go once round the hue wheel, each ending where the next begins; at
    // 1625 ms per key a round takes 16.25 s.
    for (int k = 0; k < 10; ++k) {
        HueKeyframe key;
        key.fromHue = static_cast<float>(0.1 * k);
        key.toHue = key.fromHue + 0.1f;
        key.lightGain = 0.7f;
        key.distanceGain = 0.1f;
        key.fromCopy = key.fromHue;
        key.toCopy = key.toHue + 0.7f;
        hueLayer.keyframes.push_back(key);
    }
}

void LayeredEffect::UpdateFlags() { UpdateFlags(plat::GetClock().TickMs()); }

void LayeredEffect::UpdateFlags(uint32_t now) {
    started = started || plat::WrappedDiff(now, start) >= 0;
    ended = ended || plat::WrappedDiff(now, end) > 0;
}

// ------------------------------------------------------------ evaluator

float LayerEvaluator::BeatsCircleAt(const LayeredEffect& e, int i, uint32_t now) const {
    const CircleLayer& layer = e.circle;
    if (layer.centres.empty()) return 0.0f;
    const Point3 x = e.PositionAt(i);
    const Point3& o = layer.origin;
    const int32_t period = std::max<int32_t>(e.circlePeriod, 1);
    const int32_t r = plat::WrappedDiff(now, e.start) % period;
    // The music moves the front only for effects with this text in their name; for others u stays
    // 0 and the front rests on the centre.
    const bool followsMusic = e.name.find(L"WithWavePeak") != std::wstring::npos;
    float acc = 0.0f;
    for (size_t j = 0; j < layer.centres.size(); ++j) {
        const Point3& c = layer.centres[j];
        const float dj = j < layer.distances.size() ? layer.distances[j] : 0.0f;
        const float growth = j < layer.radiusGrowth.size() ? layer.radiusGrowth[j] : 0.0f;
        const float base = j < layer.baseRadius.size() ? layer.baseRadius[j] : 0.0f;
        const float radius = static_cast<float>(r) * growth + base;

        // The front's fraction of the way from the centre to the origin.
        // A centre on the origin (a line of one position) keeps its front
        // there.
        float u = 0.0f;
        if (dj > 0.0f) {
            if (followsMusic) u = e.musicLevel * 1.5f * dj;
            // Level 0.4 puts the front 0.6 of the way to the origin. Above about 0.667 it would
            // pass the origin; the large negative value instead throws it 100000 units out behind
            // the centre, so that the line's positions on the centre's side of the origin get
            // insideAdd.
            if (u > dj) u = -100000.0f;
            u = u / dj;
        }
        const Point3 q{c.x + u * (o.x - c.x), c.y + u * (o.y - c.y), c.z + u * (o.z - c.z)};

        if (radius >= Distance(x, q)) {
            acc += 1.0f;
            continue;
        }
        // Stays true while x is on the centre's side of the origin, or level with the origin, on
        // each axis. With origin 8.7 and centre 29, x = 20 gives -11.3 / -20.3 and passes; x = 5
        // gives 3.7 / -20.3 and fails. Where origin and centre share a coordinate, as y and z do
        // on the line, the quotient would divide by zero, so the sign of toX decides.
        bool originSide = true;
        for (int a = 0; a < 3 && originSide; ++a) {
            const float toCentre = Coordinate(o, a) - Coordinate(c, a);
            const float toX = Coordinate(o, a) - Coordinate(x, a);
            originSide = toCentre == 0.0f ? toX >= 0.0f : toX / toCentre >= 0.0f;
        }
        // At level 0.4 the front from centre 29 stands at 16.82, which is 12.18 from that centre;
        // x = 20 is only 9 from it and gets insideAdd.
        if (originSide) acc += Distance(x, c) < Distance(q, c) ? layer.insideAdd : layer.outsideAdd;
    }
    if (acc > e.circleUpper) acc = e.circleUpper;
    if (acc < e.circleLower) acc = e.circleLower;
    return acc;
}

float LayerEvaluator::StaticLevelAt(const LayeredEffect& e, int i, uint32_t now) const {
    const StaticLayer& layer = e.staticLayer;
    float phase = static_cast<float>(i) * layer.phaseStep + layer.startPhase;
    if (layer.phaseWrap > 0.0f && phase >= layer.phaseWrap) phase = std::fmod(phase, layer.phaseWrap);
    if (!(phase >= 0.0f)) phase = 0.0f;
    const int32_t r = plat::WrappedDiff(now, e.start) % std::max<int32_t>(e.staticPeriod, 1);
    const float s = std::sin(layer.frequency * kTwoPiF * static_cast<float>(r) + phase);
    // With both built-in bounds at 0.5 the second factor is 0 and the lower clamp lifts the result
    // to 0.5 at any time. Circle light 1.0 thus ends as lightness 0.5, and 0.5 as 0.25.
    float v = (s + e.staticLower) * (e.staticUpper - e.staticLower);
    if (v > e.staticUpper) v = e.staticUpper;
    if (v < e.staticLower) v = e.staticLower;
    return v;
}

float LayerEvaluator::HueAt(const LayeredEffect& e, int i, uint32_t now) const {
    const HueLayer& layer = e.hueLayer;
    if (layer.keyframes.empty()) return 0.0f;
    const int32_t period = std::max<int32_t>(layer.huePeriod, 1);
    const int32_t t = plat::WrappedDiff(now, e.start);
    const int32_t q = t / period;
    const int32_t r = t % period;
    const int32_t count = static_cast<int32_t>(layer.keyframes.size());
    // A C++ remainder takes the sign of the dividend, so count is added before the second one: q =
    // -1 selects key 9 of 10 and not a negative index.
    const HueKeyframe& k = layer.keyframes[static_cast<size_t>(((q % count) + count) % count)];

    // A quarter sine that rises from 0 to nearly 1 over the period, so the hue reaches toHue just
    // as the next key frame takes over from there.
    const float ease = std::sin((1.0f / static_cast<float>(period * 4)) * kTwoPiF * static_cast<float>(r));
    const float base = k.fromHue + (k.toHue - k.fromHue) * ease;
    const float light = static_cast<size_t>(i) < m_lightSums.size() ? m_lightSums[static_cast<size_t>(i)] : 0.0f;
    const float lightTerm = light * 2.0f * k.lightGain;
    const float away = Distance(e.PositionAt(i), layer.origin);
    float ratio = 0.0f;
    for (float dj : layer.distances) {
        // A centre on the origin adds nothing.
        if (dj > 0.0f) ratio += away / dj;
    }
    // Position 29 of the 30-LED line with light 0.5, at the start of key 0: 0.7 + 0 + 0.1 × (20.3
    // / 20.3 + 20.3 / 8.7) = 1.033, which wraps to 0.033.
    float h = lightTerm + base + k.distanceGain * ratio;
    if (!std::isfinite(h)) return 0.0f;
    // A negative hue is mirrored, not wrapped: -0.2 becomes 0.2.
    if (h < 0.0f) h = -h;
    if (h >= 1.0f) h = std::fmod(h, 1.0f);
    return h;
}

std::vector<float> LayerEvaluator::EvaluateLightness() {
    m_lightSums.clear();
    EvaluateActive(
        m_effects,
        [this](const LayeredEffect& e, int i, uint32_t now) {
            float v = BeatsCircleAt(e, i, now) * StaticLevelAt(e, i, now);
            if (v > e.lightUpper) v = e.lightUpper;
            if (v < e.lightLower) v = e.lightLower;
            return v;
        },
        [this](std::vector<float> values) {
            // The first non-empty list sets the length; later ones add only to positions that both
            // have. The sum is not clamped again, so two effects at 0.5 give 1.0.
            if (m_lightSums.empty()) {
                m_lightSums = std::move(values);
            } else {
                for (size_t i = 0; i < m_lightSums.size() && i < values.size(); ++i) m_lightSums[i] += values[i];
            }
        });
    return m_lightSums;
}

std::vector<float> LayerEvaluator::EvaluateHues() {
    m_hues.clear();
    // Each active effect replaces m_hues, so the last one decides, although the light it reads is
    // the sum over all active effects.
    EvaluateActive(
        m_effects, [this](const LayeredEffect& e, int i, uint32_t now) { return HueAt(e, i, now); },
        [this](std::vector<float> hues) { m_hues = std::move(hues); });
    return m_hues;
}
