// The compression curve of the music analysis: a band's magnitude x
// becomes (a sin a + cos a - 1) * S * S with a = x / S, in single
// precision, with the sine and the cosine taken in double precision and
// rounded to single. It rises from 0 to its top at x = 150 and falls below
// zero past about 222.6.
//
// Taken for every band of every block, so the sine and the cosine come
// from short series here instead of the library's functions; each is
// rounded to single precision only where that rounding is certain to be
// the one of the library's value (the series' value lies far enough from
// the middle between two single-precision values); elsewhere, about once
// in two million, the library's function gives it. The curve is the same,
// bit for bit.
#pragma once
#include <cmath>
#include <cstddef>

namespace compression {

// The scale of the curve, in magnitude units.
constexpr float kCurveScale = 95.49297f;
// Past this magnitude the curve is below zero (its zero lies at about
// 222.6, and it only falls beyond it).
constexpr float kCurveNegativeFrom = 225.0f;

namespace detail {

// Series of sin t and cos t for |t| <= 0.8: the first terms left out are
// below 1e-16 of the value.
inline double SinSeries(double t) {
    const double t2 = t * t;
    double p = -1.0 / 1307674368000.0;  // -1/15!
    p = p * t2 + 1.0 / 6227020800.0;    // 1/13!
    p = p * t2 - 1.0 / 39916800.0;      // -1/11!
    p = p * t2 + 1.0 / 362880.0;        // 1/9!
    p = p * t2 - 1.0 / 5040.0;          // -1/7!
    p = p * t2 + 1.0 / 120.0;           // 1/5!
    p = p * t2 - 1.0 / 6.0;             // -1/3!
    return t + t * t2 * p;
}

inline double CosSeries(double t) {
    const double t2 = t * t;
    double p = 1.0 / 20922789888000.0;  // 1/16!
    p = p * t2 - 1.0 / 87178291200.0;   // -1/14!
    p = p * t2 + 1.0 / 479001600.0;     // 1/12!
    p = p * t2 - 1.0 / 3628800.0;       // -1/10!
    p = p * t2 + 1.0 / 40320.0;         // 1/8!
    p = p * t2 - 1.0 / 720.0;           // -1/6!
    p = p * t2 + 1.0 / 24.0;            // 1/4!
    return 1.0 - 0.5 * t2 + t2 * t2 * p;
}

// The curve as the analysis defines it, the library's sine and cosine
// rounded to single precision; 0 past kCurveNegativeFrom, as below.
inline float ReferenceCurveAt(float x) {
    if (x == 0.0f || x > kCurveNegativeFrom) return 0.0f;
    const float a = x / kCurveScale;
    return (a * static_cast<float>(std::sin(static_cast<double>(a))) +
            static_cast<float>(std::cos(static_cast<double>(a))) - 1.0f) *
           kCurveScale * kCurveScale;
}

}  // namespace detail

// The curve at magnitudes x >= 0 capped at cap (std::min(x, cap)), into v
// (n of each); past kCurveNegativeFrom, where it is below zero, 0 instead.
void CurveAt(const float* x, size_t n, float cap, float* v);

// The same for one magnitude, uncapped.
inline float CurveAt(float x) {
    float v;
    CurveAt(&x, 1, x, &v);
    return v;
}

}  // namespace compression
