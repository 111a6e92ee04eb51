// Spectrum of a block of stereo frames: the analysis interface and its
// implementation over KISS FFT.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

class FastFourierTransform {
public:
    virtual ~FastFourierTransform() = default;
    // pcm holds frames frames of two little-endian signed 16-bit samples
    // (left, right). out is cleared and refilled.
    virtual void Analyse(const uint8_t* pcm, uint32_t frames, std::vector<float>* out) = 0;
};

// The spectrum of the mono mix of the block, reduced to bandCount bands on
// a geometric scale; each band is the largest bin magnitude in it. A block
// of an even number of frames (the analyser's 2400) goes through the
// real-input transform, which gives the bins of the complex one for about
// half its work; an odd one through the complex transform.
class KISS_FFT final : public FastFourierTransform {
public:
    explicit KISS_FFT(int bandCount);
    ~KISS_FFT() override;
    KISS_FFT(const KISS_FFT&) = delete;
    KISS_FFT& operator=(const KISS_FFT&) = delete;

    void Analyse(const uint8_t* pcm, uint32_t frames, std::vector<float>* out) override;
    // The same without the bands past the top bin, which are 0 whatever
    // the block: out holds the first bands only (for 2400 frames, 1199 of
    // them), none for a block of no frames.
    void AnalyseBands(const uint8_t* pcm, uint32_t frames, std::vector<float>* out);
    int BandCount() const { return m_bandCount; }

private:
    struct Plan;  // the KISS FFT configurations and buffers of one size
    int m_bandCount;
    std::unique_ptr<Plan> m_plan;
};
