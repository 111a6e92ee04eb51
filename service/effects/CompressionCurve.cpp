// Built without floating-point traps in mind (-fno-trapping-math, which
// changes no value): so the compiler may take both sides of a choice, and
// the entries of a run go through vector registers together. The result is
// the same bit for bit as the library's sine and cosine give, for every
// magnitude up to 300 (checked for each single-precision value once, and
// for a sample of them by MusicAnalyzerTest).
#include "CompressionCurve.h"

namespace compression {

void CurveAt(const float* x, size_t n, float cap, float* v) {
    // The series for a = x / S, and for a > pi/4 those of a - pi/2 (pi/2 in
    // two parts; a minus the high part is exact). Each rounding to single
    // precision is certain when both ends of the range of 2^-46 of the
    // value about it round alike: the series' error and the library's lie
    // well within it. Runs of a fixed length, the last filled up with 0.
    constexpr size_t kRun = 64;
    constexpr double kUp = 1.0 + 0x1p-46, kDown = 1.0 - 0x1p-46;
    float xs[kRun], vs[kRun];
    bool unsure[kRun];
    for (size_t from = 0; from < n; from += kRun) {
        const size_t m = n - from < kRun ? n - from : kRun;
        for (size_t j = 0; j < m; ++j) xs[j] = cap < x[from + j] ? cap : x[from + j];
        for (size_t j = m; j < kRun; ++j) xs[j] = 0.0f;
        for (size_t j = 0; j < kRun; ++j) {
            const float a = xs[j] / kCurveScale;
            const double d = a;
            const bool past = d > 0.7853981633974483;
            const double t = past ? (d - 1.5707963267948966) - 6.123233995736766e-17 : d;
            const double sinT = detail::SinSeries(t), cosT = detail::CosSeries(t);
            const double sd = past ? cosT : sinT;
            const double cd = past ? -sinT : cosT;
            const float s = static_cast<float>(sd), c = static_cast<float>(cd);
            const bool sure = (static_cast<float>(sd * kUp) == s) & (static_cast<float>(sd * kDown) == s) &
                              (static_cast<float>(cd * kUp) == c) & (static_cast<float>(cd * kDown) == c);
            unsure[j] = !sure;
            const float curve = (a * s + c - 1.0f) * kCurveScale * kCurveScale;
            vs[j] = ((xs[j] == 0.0f) | (xs[j] > kCurveNegativeFrom)) ? 0.0f : curve;
        }
        // About once in two million, and for no number.
        for (size_t j = 0; j < m; ++j) v[from + j] = unsure[j] ? detail::ReferenceCurveAt(xs[j]) : vs[j];
    }
}

}  // namespace compression
