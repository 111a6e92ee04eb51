// Loopback capture of the default audio output. Every captured packet goes
// to one callback on the capture thread; the capture follows changes of the
// default output by itself, and moves with its sound server: when the
// source names another server (the desk's user changed), it leaves the one
// it records from and connects to the new one; while the source names none
// it publishes silence, reports why once and waits.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "AudioCaptureBackend.h"
#include "AudioCaptureLog.h"

class AudioCapture : private AudioCaptureEvents {
public:
    using PacketCallback = std::function<void(const uint8_t* data, uint32_t frames, uint32_t flags)>;
    using SilenceCallback = std::function<void()>;
    using DemandCallback = std::function<uint32_t()>;

    // Frames of a packet: 2 channels of little-endian signed 16-bit samples,
    // left first, at 48000 Hz.
    static constexpr uint32_t kChannels = 2;
    static constexpr uint32_t kSampleRate = 48000;
    static constexpr uint32_t kBytesPerFrame = 4;
    // Longer packets from the server are handed on in pieces of this size.
    static constexpr uint32_t kMaxPacketFrames = 2400;
    // The largest piece the server sends at once, and the latency asked of
    // it: one analysis block of the music analyser, 50 ms. A smaller one
    // makes no block ready sooner and makes the server render more often.
    static constexpr uint32_t kFragmentFrames = 2400;
    // While it records for an owner that says how many frames it wants,
    // the capture thread sleeps until they should be there (at least this
    // long), then takes all the server has sent meanwhile: about one
    // wake-up per block instead of one per piece the server renders. When
    // the last piece is not there yet, it looks again this much later.
    static constexpr uint32_t kMinGatherMs = 2;
    static constexpr uint32_t kFlagSilent = kCapturePacketSilent;
    // Quiet after the last default-output change before the capture moves.
    static constexpr uint32_t kSwitchQuietMs = 1000;
    // Pause before a failed or ended capture is tried again.
    static constexpr uint32_t kRetryDelayMs = 1000;
    // How long a stream must have delivered before the failures and starts
    // told so far may be told again.
    static constexpr uint32_t kSteadyMs = 30000;

    // The capture helper on the desktop's sound server.
    AudioCapture();
    // The backend on libpulse's own server lookup.
    explicit AudioCapture(std::unique_ptr<AudioCaptureBackend> backend);
    // The backend on the servers that the factory's source names; the
    // source is made by each capture thread and lives as long as it.
    AudioCapture(std::unique_ptr<AudioCaptureBackend> backend, SoundServerFactory servers);
    ~AudioCapture() override;  // stops a running capture
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    // Set before Start.
    void SetCallback(PacketCallback callback);
    // Called on the capture thread whenever the capture fails or ends,
    // before it is tried again, and when it leaves a server, so that the
    // owner can drop what it showed of the last packets.
    void SetSilenceCallback(SilenceCallback callback);
    // Called on the capture thread after each pass while it records: how
    // many more frames the owner needs before it can do anything with
    // them. Without one, the thread takes every piece as it comes.
    void SetDemandCallback(DemandCallback callback);

    // Starts the capture thread and returns at once; the thread connects,
    // opens the stream and keeps retrying until Stop. Does nothing while
    // running.
    void Start();
    // Ends the capture thread and waits for it; no callback runs after
    // Stop returns. Does nothing while stopped.
    void Stop();
    bool IsRunning() const;

    // Frames delivered since the current stream started.
    uint32_t FramesCaptured() const { return m_framesCaptured.load(); }

private:
    void CaptureThread();
    void RunCapture();
    bool OpenOnDefault(const char* why);
    void LoseStream(bool connectionLost);
    // A failure is reported once for its cause until a stream has run
    // steadily or the server changes.
    void ReportFailure(const std::string& line);
    // After kSteadyMs of recording: what was told may be told again.
    void NoteSteady(uint32_t now);
    // After the source said that its server may have changed: leaves the
    // current server when the source names another (or none).
    void FollowServer();
    // The silence callback, unless nothing was delivered since the last.
    void PublishSilence();
    uint32_t NextTimeout() const;
    // The time until the owner's frames should be there.
    uint32_t GatherMs() const;

    void OnBackendPacket(const uint8_t* data, uint32_t frames, uint32_t flags) override;
    void OnDefaultDeviceChanged(const std::string& sink) override;

    std::unique_ptr<AudioCaptureBackend> m_backend;
    SoundServerFactory m_makeServers;
    PacketCallback m_callback;
    SilenceCallback m_silence;
    DemandCallback m_demand;
    mutable std::mutex m_controlMutex;  // Start and Stop
    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<uint32_t> m_framesCaptured{0};
    std::atomic<bool> m_serverChanged{false};

    // Capture-thread state.
    std::unique_ptr<SoundServerSource> m_servers;
    // What the last connection attempt went to; none when the source named
    // no server, which is then awaited.
    std::optional<SoundServer> m_server;
    std::string m_reason;  // why the source named none
    bool m_awaitingServer = false;
    bool m_connected = false;
    bool m_streaming = false;
    std::string m_sink;             // output whose monitor is recorded
    bool m_retryPending = false;
    uint32_t m_failTick = 0;
    bool m_switchPending = false;
    uint32_t m_lastSwitchTick = 0;  // tick of the last default-output change
    // What the capture has told: each kind once until it changes, the
    // failures once for each cause; kept across starts.
    CaptureLogGate m_failureLog{16, CaptureLogGate::Cause::TextButFigures};
    CaptureLogGate m_connectedLog;
    CaptureLogGate m_recordingLog;
    CaptureLogGate m_defaultLog;
    uint32_t m_streamTick = 0;  // when the stream of the moment opened
    bool m_steady = false;      // it has recorded for kSteadyMs
    bool m_quiet = false;  // silence published, no packet since
    uint32_t m_passes = 0;
};
