// Layered effects: a line of LED positions painted from three layers that
// are evaluated per position and per frame.
//
// The circle layer lights the positions around a front that travels from
// each end of the line (a centre) towards an inner origin as the music gets
// louder; the static layer scales that light by a sine of time; the hue
// layer walks the hue around the colour wheel through key frames and shifts
// it by the position's light and its distance from the origin.
//
// Times are ticks of the injectable clock in milliseconds, which wrap at
// 2^32; ticks are compared through their wrapped difference, so an effect
// keeps its course across the wrap as long as it lasts less than 24.8 days.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct LedLayout;

struct Point3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// The Euclidean distance of two points: the coordinates' differences in
// single precision, the rest in double, and the result rounded to single
// precision (Distance) or not (DistanceExact).
double DistanceExact(const Point3& a, const Point3& b);
float Distance(const Point3& a, const Point3& b);

struct HueKeyframe {
    float fromHue = 0.0f;
    float toHue = 0.0f;
    float lightGain = 0.0f;
    // Copies of the from hue and of the to hue + 0.7; not read.
    float fromCopy = 0.0f;
    float toCopy = 0.0f;
    float distanceGain = 0.0f;
};

struct CircleLayer {
    std::wstring name = L"empty";
    Point3 origin;
    std::vector<Point3> centres;
    // The largest truncated 80 × distance(origin, centre).
    int32_t largestSpan = 0;
    std::vector<float> distances;
    std::vector<float> baseRadius;
    std::vector<float> radiusGrowth;
    float outsideAdd = 0.0f;
    float insideAdd = 0.0f;
};

struct StaticLayer {
    std::wstring name = L"empty";
    float startPhase = 0.0f;
    float phaseWrap = 1.0f;
    float phaseStep = 0.0f;
    // Cycles per millisecond.
    float frequency = 0.0f;
};

struct HueLayer {
    std::wstring name = L"empty";
    Point3 origin;
    std::vector<Point3> centres;
    std::vector<float> distances;
    std::vector<HueKeyframe> keyframes{HueKeyframe{}};
    int32_t huePeriod = 1;
};

// Statistics of a list: the largest and the smallest value (-1.0 for an
// empty list), and (smallest + largest) × factor.
float MaxOf(std::vector<float> values);
float MinOf(std::vector<float> values);
float SpanOf(std::vector<float> values, double factor);

class LayeredEffect {
public:
    static constexpr const wchar_t* kBeatsCircleName = L"Beats_Circle_WithWavePeak";

    // Empty names, layers in their default state. Mode 1 lays the layout's
    // LEDs on a line and builds the built-in music effect over it; other
    // modes build nothing. The layout is not owned and outlives the effect.
    LayeredEffect(int mode, LedLayout* layout);

    // Gives every LED of the layout its place on one line, device after
    // device: one place per LED, except that a keyboard's and a DRAM's LEDs
    // share places by their column, with a gap after such a device. Fills
    // the layout's ordered x, y (0) and z (0).
    void PlaceLedsInLine();
    // The built-in effect "Beats_Circle_WithWavePeak" over the layout's
    // positions.
    void BuildBeatsCircleWithWavePeak();

    // With the clock's tick (or the given one): started once now has
    // reached start, ended once now has passed end. Both flags stay set once
    // set, so an effect that is over stays over however long it waits.
    void UpdateFlags();
    void UpdateFlags(uint32_t now);
    bool IsActive() const { return started && !ended; }

    std::wstring name;
    // Offsets until the program arms the effect, ticks afterwards.
    uint32_t start = 0;
    uint32_t end = 0;
    int32_t circlePeriod = 1;
    int32_t staticPeriod = 1;
    int32_t huePeriod = 1;
    bool started = false;
    bool ended = false;
    CircleLayer circle;
    float lightUpper = 0.0f, lightLower = 0.0f;
    float circleUpper = 0.0f, circleLower = 0.0f;
    float staticUpper = 0.0f, staticLower = 0.0f;
    std::wstring staticLayerName;
    StaticLayer staticLayer;
    std::wstring hueLayerName;
    HueLayer hueLayer;
    LedLayout* layout;
    // The music analyser's broadband level, copied in every frame.
    float musicLevel = 0.0f;

    // The number of positions and position i of the layout.
    int PositionCount() const;
    Point3 PositionAt(int i) const;
};

// Turns a list of effects into one lightness and one hue per position.
// The effects are not owned; only their two flags are changed.
class LayerEvaluator {
public:
    explicit LayerEvaluator(std::vector<LayeredEffect*> effects) : m_effects(std::move(effects)) {}
    void SetEffects(std::vector<LayeredEffect*> effects) { m_effects = std::move(effects); }

    // The lightness of every position: the sum over the active effects;
    // empty when none is active. Runs before EvaluateHues in a frame.
    std::vector<float> EvaluateLightness();
    // The hue of every position, from the last active effect of the list
    // (it reads the light sums of this frame); empty when none is active.
    std::vector<float> EvaluateHues();

    float BeatsCircleAt(const LayeredEffect& e, int i, uint32_t now) const;
    float StaticLevelAt(const LayeredEffect& e, int i, uint32_t now) const;
    float HueAt(const LayeredEffect& e, int i, uint32_t now) const;

private:
    std::vector<float> m_lightSums;
    std::vector<float> m_hues;
    std::vector<LayeredEffect*> m_effects;
};
