#include "FastFourierTransform.h"

#include <kiss_fft.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
int16_t SampleAt(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }
}  // namespace

// Allocated for the first block and kept while the block size stays.
struct KISS_FFT::Plan {
    Plan(uint32_t n, int bandCount) : frames(n), out(n / 2 + 1) {
        if (n % 2 == 0) {
            real = kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr);
        } else {
            complex = kiss_fft_alloc(static_cast<int>(n), 0, nullptr, nullptr);
            realIn.resize(n);
            complexIn.resize(n);
            complexOut.resize(n);
        }
        // Geometric band edges; a band narrower than one bin takes the next
        // bin. The bands follow each other from bin 1 up to the top one,
        // each starting behind the last bin of the one before; once the top
        // is reached, the rest are empty. Kept is the last bin of each band
        // that has one.
        int half = static_cast<int>(n / 2);
        double base = std::pow(static_cast<double>(n), 0.1);
        int lo = 0;
        int top = half - 1;
        for (int b = 0; b < bandCount; ++b) {
            double exponent = bandCount > 1 ? 10.0 * b / (bandCount - 1) : 0.0;
            int hi = static_cast<int>(std::trunc(std::pow(base, exponent)));
            if (hi <= lo) hi = lo + 1;
            if (hi > top) hi = top;
            if (lo >= hi) break;
            bandEnds.push_back(hi);
            lo = hi;
        }
        singleBins = true;
        for (size_t b = 0; b < bandEnds.size(); ++b) singleBins = singleBins && bandEnds[b] == static_cast<int>(b) + 1;
    }
    ~Plan() {
        kiss_fftr_free(real);
        kiss_fft_free(complex);
    }
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;
    bool Ready() const { return real || complex; }

    // Where the mono samples go. The real-input transform reads them only
    // for its first step, into a buffer of its own, and then writes the
    // bins: they share one buffer, which is a block's memory less to touch.
    kiss_fft_scalar* In() { return real ? &out.data()->r : realIn.data(); }

    // The bins 0..frames/2 of the mono samples in In(), into out.
    void Transform() {
        if (real) {
            kiss_fftr(real, In(), out.data());
            return;
        }
        for (size_t i = 0; i < realIn.size(); ++i) complexIn[i] = {realIn[i], 0.0f};
        kiss_fft(complex, complexIn.data(), complexOut.data());
        std::copy_n(complexOut.begin(), out.size(), out.begin());
    }

    uint32_t frames;
    std::vector<kiss_fft_scalar> realIn;  // the mono samples of an odd number of frames
    kiss_fftr_cfg real = nullptr;  // an even number of frames
    kiss_fft_cfg complex = nullptr;  // an odd one
    std::vector<kiss_fft_cpx> complexIn;
    std::vector<kiss_fft_cpx> complexOut;
    std::vector<kiss_fft_cpx> out;
    std::vector<int> bandEnds;  // the last bin of each band that is not empty
    bool singleBins = false;    // band b is bin b + 1 (as for 2400 bands of 2400 frames)
};

KISS_FFT::KISS_FFT(int bandCount) : m_bandCount(bandCount) {}

KISS_FFT::~KISS_FFT() = default;

void KISS_FFT::Analyse(const uint8_t* pcm, uint32_t frames, std::vector<float>* out) {
    AnalyseBands(pcm, frames, out);
    out->resize(static_cast<size_t>(std::max(m_bandCount, 0)), 0.0f);
}

void KISS_FFT::AnalyseBands(const uint8_t* pcm, uint32_t frames, std::vector<float>* out) {
    if (m_bandCount <= 0 || frames == 0) return out->clear();
    if (!m_plan || m_plan->frames != frames) {
        m_plan = std::make_unique<Plan>(frames, m_bandCount);
        if (!m_plan->Ready()) {
            m_plan.reset();
            return out->clear();
        }
    }
    Plan& p = *m_plan;

    // Mono mix of the two channels.
    kiss_fft_scalar* in = p.In();
    for (uint32_t i = 0; i < frames; ++i) {
        const uint8_t* f = pcm + static_cast<size_t>(i) * 4;
        // Exact: the sum of two samples needs 17 bits of the float's 24.
        in[i] = static_cast<float>(SampleAt(f) + SampleAt(f + 2)) * (1.0f / 65536.0f);
    }
    p.Transform();

    // A band is its largest bin magnitude: the largest square's root, as
    // the root is monotonic. The single-precision root is the double one
    // rounded to single precision (the root rounded twice, to 53 bits and
    // then to 24, is rounded once), and halving it is exact.
    // Every entry is written: what out held is not cleared first.
    out->resize(p.bandEnds.size());
    float* band = out->data();
    if (p.singleBins) {
        // Each band its bin's magnitude (never below 0: the largest of one).
        const size_t n = p.bandEnds.size();
        const kiss_fft_cpx* bin = p.out.data() + 1;
        for (size_t b = 0; b < n; ++b) band[b] = 0.5f * std::sqrt(bin[b].r * bin[b].r + bin[b].i * bin[b].i);
    } else {
        int first = 1;
        for (const int last : p.bandEnds) {
            float largest = 0.0f;
            for (int k = first; k <= last; ++k)
                largest = std::max(largest, p.out[k].r * p.out[k].r + p.out[k].i * p.out[k].i);
            *band++ = 0.5f * std::sqrt(largest);
            first = last + 1;
        }
    }
}
