#include "MusicAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "CompressionCurve.h"
#include "clock/Clock.h"

namespace {

int16_t SampleAt(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))); }

constexpr float kMagnitudeCap = 300.0f;
// The curve rises up to a magnitude of 150; at 40 it is about 766, below
// the peak's starting value, under which the peak never falls.
constexpr float kNoPeakBelow = 40.0f;
static_assert(kNoPeakBelow < 150.0f && 766.0f < MusicAnalyzer::kInitialPeak);

}  // namespace

MusicAnalyzer::MusicAnalyzer() : MusicAnalyzer(std::make_unique<AudioCapture>()) {}

MusicAnalyzer::MusicAnalyzer(std::unique_ptr<AudioCaptureBackend> captureBackend)
    : MusicAnalyzer(std::make_unique<AudioCapture>(std::move(captureBackend))) {}

MusicAnalyzer::MusicAnalyzer(std::unique_ptr<AudioCapture> capture)
    : m_capture(std::move(capture)),
      m_frameLoop(std::make_unique<EasyEffect>()),
      m_fft(std::make_unique<KISS_FFT>(kBandCount)),
      m_samples(std::make_shared<const ChannelSamples>()),
      m_normalized(std::make_shared<const Spectrum>()),
      m_held(std::make_shared<const Spectrum>(static_cast<size_t>(kBandCount), 0.0f)) {
    m_capture->SetCallback(
        [this](const uint8_t* data, uint32_t frames, uint32_t flags) { OnCapturedPacket(data, frames, flags); });
    m_capture->SetSilenceCallback([this] { OnCaptureSilent(); });
    // The capture thread wakes when the next block can be full.
    m_capture->SetDemandCallback([this] { return m_queue.FramesToFull(); });
}

MusicAnalyzer::~MusicAnalyzer() {
    // The capture thread calls into this object and the frame loop reads
    // it; both must be gone first.
    m_capture->Stop();
    m_frameLoop->Halt();
}

void MusicAnalyzer::StartCapture() {
    if (m_running.exchange(1) != 1) m_capture->Start();
}

void MusicAnalyzer::Start(MusicEffectContext* context) {
    m_context.store(context);
    if (m_running.exchange(1) != 1) {
        m_capture->Start();
        m_frameLoop->Start(context);
    }
}

void MusicAnalyzer::Halt() {
    if (m_running.exchange(0) == 1) {
        m_capture->Stop();
        m_frameLoop->Halt();
    }
    // The run goes with its executer; nothing here may read it any more.
    m_context.store(nullptr);
    std::lock_guard<std::mutex> l(m_resultsMutex);
    m_fresh = false;
}

void MusicAnalyzer::Stop() {
    if (m_running.exchange(0) == 1) {
        m_capture->Stop();
        m_frameLoop->Stop();
    }
    m_context.store(nullptr);
    std::lock_guard<std::mutex> l(m_resultsMutex);
    m_fresh = false;
}

void MusicAnalyzer::GetChannelLevels(std::vector<float>& right, std::vector<float>& left) const {
    const std::shared_ptr<const ChannelSamples> samples = ShareChannelLevels();
    right = samples->right;
    left = samples->left;
}

std::shared_ptr<const ChannelSamples> MusicAnalyzer::ShareChannelLevels(uint32_t* generation) const {
    std::lock_guard<std::mutex> l(m_resultsMutex);
    if (generation) *generation = m_samplesGeneration.load(std::memory_order_relaxed);
    return m_samples;
}

std::vector<float> MusicAnalyzer::GetNormalizedSpectrum() { return *ShareNormalizedSpectrum(); }

std::shared_ptr<const MusicAnalyzer::Spectrum> MusicAnalyzer::ShareNormalizedSpectrum() {
    bool heldEmpty;
    {
        std::lock_guard<std::mutex> l(m_resultsMutex);
        if (m_fresh) m_held = m_normalized;
        heldEmpty = m_held->empty();
    }
    if (heldEmpty) plat::GetClock().SleepMs(1000);
    std::lock_guard<std::mutex> l(m_resultsMutex);
    return m_fresh ? m_normalized : m_held;
}

void MusicAnalyzer::OnCapturedPacket(const uint8_t* data, uint32_t frames, uint32_t /*flags*/) {
    // One block per packet; what is left waits for the next packet. A block
    // is analysed where it lies: in the packet when none is waiting.
    if (m_queue.Size() == 0 && frames >= kBlockFrames) {
        AnalyseBlock(data);
        m_queue.Append(data + static_cast<size_t>(kBlockFrames) * AudioCapture::kBytesPerFrame, frames - kBlockFrames);
        return;
    }
    m_queue.Append(data, frames);
    if (!m_queue.IsFull()) return;
    AnalyseBlock(m_queue.Block());
    m_queue.DropBlock();
}

void MusicAnalyzer::AnalyseBlock(const uint8_t* block) {
    auto samples = std::make_shared<ChannelSamples>();
    std::vector<float>& left = samples->left;
    std::vector<float>& right = samples->right;
    left.resize(kBlockFrames);
    right.resize(kBlockFrames);
    // The samples' magnitudes summed in units of 1/32768, which is exact,
    // as a sum of the magnitudes themselves in double precision is too
    // (none is above 1, each is a multiple of 1/32768).
    int64_t magnitudes = 0;
    for (uint32_t i = 0; i < kBlockFrames; ++i) {
        const uint8_t* f = block + static_cast<size_t>(i) * AudioCapture::kBytesPerFrame;
        const int l = SampleAt(f);
        const int r = SampleAt(f + 2);
        left[i] = static_cast<float>(l) * (1.0f / 32768.0f);
        right[i] = static_cast<float>(r) * (1.0f / 32768.0f);
        magnitudes += std::abs(l) + std::abs(r);
    }
    const double sum = static_cast<double>(magnitudes) / 32768.0;
    float level = static_cast<float>(1.2 * sum / 2400.0);
    if (level > 1.0f) level = 1.0f;
    {
        std::lock_guard<std::mutex> l(m_resultsMutex);
        m_level.store(level, std::memory_order_relaxed);
        m_samples = std::move(samples);
        m_samplesGeneration.fetch_add(1, std::memory_order_release);
    }
    AnalyseSpectrum(block, kBlockFrames);
}

void MusicAnalyzer::AnalyseSpectrum(const uint8_t* block, uint32_t frames) {
    {
        std::lock_guard<std::mutex> l(m_resultsMutex);
        m_fresh = false;
    }
    // The bands past those held are 0: they give 0 and cannot raise the
    // peak.
    m_fft->AnalyseBands(block, frames, &m_spectrum);

    // Compress every magnitude with a curve that peaks at 150 and falls
    // below zero past about 222.6, and scale by the loudest value so far.
    // The curve is taken for a run of bands at once.
    const size_t count = m_spectrum.size();
    auto normalized = std::make_shared<Spectrum>(std::min(static_cast<size_t>(kBandCount), kNormalizedCount), 0.0f);
    constexpr size_t kRun = 64;
    float curve[kRun];
    for (size_t from = 0; from < count; from += kRun) {
        const size_t n = std::min(kRun, count - from);
        const float* magnitude = m_spectrum.data() + from;
        // Past the entries handed out a band only counts when it raises the
        // peak, which a magnitude under kNoPeakBelow cannot.
        int counts = from < kNormalizedCount;
        for (size_t j = 0; j < n; ++j) counts |= magnitude[j] >= kNoPeakBelow;
        if (!counts) continue;
        // Exactly 0 at 0, where the bands past the last bin and every band
        // of silence lie; where the curve is below zero, the band gives 0
        // and leaves the peak as 0 does.
        compression::CurveAt(magnitude, n, kMagnitudeCap, curve);
        const size_t shown = from < kNormalizedCount ? std::min(n, kNormalizedCount - from) : 0;
        const float peak = m_peak;
        int raises = 0;
        for (size_t j = 0; j < n; ++j) raises |= curve[j] > peak;
        if (!raises) {
            // Mostly: each band is its share of the peak.
            float* out = normalized->data() + from;
            for (size_t j = 0; j < shown; ++j) {
                const float r = curve[j] / peak;
                out[j] = r <= 0.0f ? 0.0f : r;
            }
            continue;
        }
        for (size_t j = 0; j < n; ++j) {
            if (j >= shown && magnitude[j] < kNoPeakBelow) continue;
            const float v = curve[j];
            float r = v / m_peak;
            if (r <= 0.0f) r = 0.0f;
            if (v > m_peak && v != 0.0f) {
                m_peak = v;
                r = 1.0f;
            }
            if (j < shown) (*normalized)[from + j] = r;
        }
    }

    std::lock_guard<std::mutex> l(m_resultsMutex);
    m_normalized = std::move(normalized);
    m_fresh = true;
}

void MusicAnalyzer::OnCaptureSilent() {
    // Frames of the lost stream are not mixed into the next one, and the
    // readers see silence instead of the last loud block.
    m_queue.Clear();
    auto silent = std::make_shared<ChannelSamples>();
    silent->left.assign(kBlockFrames, 0.0f);
    silent->right.assign(kBlockFrames, 0.0f);
    auto flat = std::make_shared<const Spectrum>(kNormalizedCount, 0.0f);
    std::lock_guard<std::mutex> l(m_resultsMutex);
    m_level.store(0.0f, std::memory_order_relaxed);
    m_samples = std::move(silent);
    m_samplesGeneration.fetch_add(1, std::memory_order_release);
    m_normalized = std::move(flat);
    m_fresh = true;
}
