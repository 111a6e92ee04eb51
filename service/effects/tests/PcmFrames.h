// Stereo s16le frames for the capture and analysis tests.
#pragma once
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <vector>

namespace pcm {

inline int16_t ToSample(double v) {
    double s = std::lround(v * 32768.0);
    if (s > 32767) s = 32767;
    if (s < -32768) s = -32768;
    return static_cast<int16_t>(s);
}

inline void Put(std::vector<uint8_t>& out, int16_t left, int16_t right) {
    out.push_back(static_cast<uint8_t>(left & 0xFF));
    out.push_back(static_cast<uint8_t>((left >> 8) & 0xFF));
    out.push_back(static_cast<uint8_t>(right & 0xFF));
    out.push_back(static_cast<uint8_t>((right >> 8) & 0xFF));
}

// frames frames whose left and right values (-1..1) come from fn(i).
inline std::vector<uint8_t> Make(uint32_t frames, const std::function<std::pair<double, double>(uint32_t)>& fn) {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(frames) * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        auto [l, r] = fn(i);
        Put(out, ToSample(l), ToSample(r));
    }
    return out;
}

inline std::vector<uint8_t> Constant(uint32_t frames, double left, double right) {
    return Make(frames, [=](uint32_t) { return std::pair{left, right}; });
}

// The same sine on both channels, `cycles` periods per `period` frames.
inline std::vector<uint8_t> Sine(uint32_t frames, double amplitude, double cycles, uint32_t period = 2400) {
    return Make(frames, [=](uint32_t i) {
        double v = amplitude * std::sin(2.0 * std::numbers::pi * cycles * i / period);
        return std::pair{v, v};
    });
}

// Full scale, changing sign every `half` frames.
inline std::vector<uint8_t> Square(uint32_t frames, uint32_t half = 12) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < frames; ++i) {
        int16_t s = (i / half) % 2 ? int16_t(-32768) : int16_t(32767);
        Put(out, s, s);
    }
    return out;
}

// The left sample of frame i.
inline int16_t LeftAt(const uint8_t* data, uint32_t i) {
    return static_cast<int16_t>(static_cast<uint16_t>(data[i * 4] | (data[i * 4 + 1] << 8)));
}

// The right sample of frame i.
inline int16_t RightAt(const uint8_t* data, uint32_t i) {
    return static_cast<int16_t>(static_cast<uint16_t>(data[i * 4 + 2] | (data[i * 4 + 3] << 8)));
}

}  // namespace pcm
