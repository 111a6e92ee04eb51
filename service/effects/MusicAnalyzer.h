// Analysis of the loopback audio for the music effects: every block of
// 2400 captured stereo frames becomes a broadband level, the block's channel
// samples and a normalised spectrum.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "AudioCapture.h"
#include "AudioEffect.h"
#include "CaptureFrameQueue.h"
#include "FastFourierTransform.h"

class MusicEffectContext;

// One block's samples of each channel. A block's results are never changed
// once published, so readers share them instead of copying.
struct ChannelSamples {
    std::vector<float> right;
    std::vector<float> left;
};

class MusicAnalyzer {
public:
    static constexpr uint32_t kBlockFrames = 2400;
    static constexpr int kBandCount = 2400;
    // Entries of the normalised spectrum: 20 Hz to 20400 Hz in 20 Hz bins.
    static constexpr size_t kNormalizedCount = 1020;
    // Starting value of the adaptive peak (a single-precision constant).
    static constexpr float kInitialPeak = 1301.2595f;

    // Captures through PulseAudio from the desktop's sound server.
    MusicAnalyzer();
    // Captures through the backend from libpulse's own server lookup.
    explicit MusicAnalyzer(std::unique_ptr<AudioCaptureBackend> captureBackend);
    explicit MusicAnalyzer(std::unique_ptr<AudioCapture> capture);
    ~MusicAnalyzer();  // call Stop first
    MusicAnalyzer(const MusicAnalyzer&) = delete;
    MusicAnalyzer& operator=(const MusicAnalyzer&) = delete;

    // Starts the capture only (no frame loop).
    void StartCapture();
    // Keeps the context (also while running); when stopped, starts the
    // capture and then the frame loop with the context.
    void Start(MusicEffectContext* context);
    // When running, end the capture and then the frame loop (both joined);
    // the samples, level, peak and queued frames stay for the next start.
    // Halt leaves the LEDs as they are, Stop paints the context's LEDs
    // black. Either forgets the context.
    void Halt();
    void Stop();
    bool IsRunning() const { return m_running.load() != 0; }
    MusicEffectContext* GetContext() const { return m_context.load(); }
    // The music frame loop.
    AudioEffect& GetFrameLoop() { return *m_frameLoop; }

    using Spectrum = std::vector<float>;

    float GetLevel() const { return m_level.load(std::memory_order_relaxed); }
    // Copies of the last block's samples: right channel first, then left.
    void GetChannelLevels(std::vector<float>& right, std::vector<float>& left) const;
    // The last block's samples, shared (never null), and their generation.
    std::shared_ptr<const ChannelSamples> ShareChannelLevels(uint32_t* generation = nullptr) const;
    // Moves on whenever other samples are published: a reader that keeps
    // shared samples fetches them again only when this has changed.
    uint32_t SamplesGeneration() const { return m_samplesGeneration.load(std::memory_order_acquire); }
    // The last normalised spectrum while it is new; otherwise the copy that
    // the last call handed out.
    std::vector<float> GetNormalizedSpectrum();
    // The same, shared (never null).
    std::shared_ptr<const Spectrum> ShareNormalizedSpectrum();

    // The capture callback (capture thread): queues the frames and analyses
    // one block once 2400 frames are there. flags are not used.
    void OnCapturedPacket(const uint8_t* data, uint32_t frames, uint32_t flags);
    // The analysis of one block (capture thread).
    void AnalyseSpectrum(const uint8_t* block, uint32_t frames);

private:
    // Level, channel samples and spectrum of a block of kBlockFrames.
    void AnalyseBlock(const uint8_t* block);
    // The capture failed or ended: show silence until packets come again.
    void OnCaptureSilent();

    std::unique_ptr<AudioCapture> m_capture;
    std::unique_ptr<AudioEffect> m_frameLoop;
    std::atomic<int> m_running{0};
    std::atomic<MusicEffectContext*> m_context{nullptr};

    // Capture thread only.
    CaptureFrameQueue m_queue{kBlockFrames};
    std::vector<float> m_spectrum;
    std::unique_ptr<KISS_FFT> m_fft;
    float m_peak = kInitialPeak;

    // Results, read by other threads.
    mutable std::mutex m_resultsMutex;
    // Written under the lock; read without it, as one value.
    std::atomic<float> m_level{0.0f};
    std::shared_ptr<const ChannelSamples> m_samples;
    std::atomic<uint32_t> m_samplesGeneration{0};
    std::shared_ptr<const Spectrum> m_normalized;
    std::shared_ptr<const Spectrum> m_held;
    bool m_fresh = false;
};
