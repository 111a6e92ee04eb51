/*
 * Runs one capture thread that keeps a stream open on the monitor of the default output. Each pass
 * of its loop first handles a server change, then a due retry or output switch, and then pumps the
 * backend, which delivers packets and output changes through the two event methods at the end.
 * Failures don't leave the loop: they set a retry tick, publish silence and let a later pass try
 * again. Other threads reach the loop through atomic flags, each set before the backend is woken;
 * the remaining state belongs to the capture thread.
 */
#include "AudioCapture.h"

#include <pthread.h>

#include <algorithm>
#include <cstdio>

#include "clock/Clock.h"
#include "log/Log.h"

namespace {
// Longest wait of the capture thread when nothing is due; the stream's
// fragments and Interrupt wake it earlier.
constexpr uint32_t kIdleWaitMs = 1000;
}  // namespace

AudioCapture::AudioCapture() : AudioCapture(CreateHelperCaptureBackend(), MakeDesktopSoundServer) {}

// This factory drops the change callback it is given, so m_serverChanged stays false and
// FollowServer never runs.
AudioCapture::AudioCapture(std::unique_ptr<AudioCaptureBackend> backend)
    : AudioCapture(std::move(backend), [](std::function<void()>) { return MakeOwnSoundServer(); }) {}

AudioCapture::AudioCapture(std::unique_ptr<AudioCaptureBackend> backend, SoundServerFactory servers)
    : m_backend(std::move(backend)), m_makeServers(std::move(servers)) {}

AudioCapture::~AudioCapture() { Stop(); }

void AudioCapture::SetCallback(PacketCallback callback) { m_callback = std::move(callback); }

void AudioCapture::SetSilenceCallback(SilenceCallback callback) { m_silence = std::move(callback); }

void AudioCapture::SetDemandCallback(DemandCallback callback) { m_demand = std::move(callback); }

void AudioCapture::Start() {
    std::lock_guard<std::mutex> l(m_controlMutex);
    // A thread stays joinable until Stop has joined it, so this test also covers one that has only
    // just been created.
    if (m_thread.joinable()) return;
    m_stopRequested.store(false);
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "liro-capture");
        CaptureThread();
    });
}

// The mutex is held through the join, so IsRunning on another thread waits until the capture has
// ended. A callback must not call Start, Stop or IsRunning: the join would be waiting for that
// very callback.
void AudioCapture::Stop() {
    std::lock_guard<std::mutex> l(m_controlMutex);
    if (!m_thread.joinable()) return;
    m_stopRequested.store(true);
    // The interrupt follows the flag, so that the woken thread finds the stop request already set.
    m_backend->Interrupt();
    m_thread.join();
}

bool AudioCapture::IsRunning() const {
    std::lock_guard<std::mutex> l(m_controlMutex);
    return m_thread.joinable();
}

void AudioCapture::CaptureThread() {
    // A Stop that came before this thread ran has set the stop request
    // before its interrupt, so clearing the interrupt here loses nothing.
    m_backend->ClearInterrupt();
    // Cleared before the source is made, so a change announced while it is being created is kept
    // for the first pass.
    m_serverChanged.store(false);
    // The callback touches only the atomic flag and the backend's wake; the server itself is
    // looked up later, on the capture thread.
    m_servers = m_makeServers([this] {
        m_serverChanged.store(true);
        m_backend->Wake();
    });
    m_server.reset();
    m_awaitingServer = false;
    m_connected = false;
    m_streaming = false;
    m_sink.clear();
    m_retryPending = false;
    m_switchPending = false;
    m_quiet = false;
    m_passes = 0;
    m_framesCaptured.store(0);

    RunCapture();

    if (m_streaming) m_backend->CloseStream();
    if (m_connected) m_backend->Disconnect();
    m_streaming = false;
    m_connected = false;
    // Its bus thread calls no more once it is gone.
    m_servers.reset();
    plat::LogPrintf("Received stop event after %u passes and %u frames\n", m_passes, m_framesCaptured.load());
}

void AudioCapture::RunCapture() {
    plat::Clock& clock = plat::GetClock();
    while (!m_stopRequested.load()) {
        // The exchange clears the flag before the server is read, so a change arriving during
        // FollowServer causes another look on the next pass.
        if (m_serverChanged.exchange(false)) FollowServer();
        uint32_t now = clock.TickMs();
        NoteSteady(now);
        // Unsigned subtraction keeps the delay right across a tick wrap: a failure at 4294967000
        // is due again at tick 704, since the difference is 1000.
        if (!m_streaming && !m_awaitingServer && (!m_retryPending || now - m_failTick >= kRetryDelayMs)) {
            const char* why = m_retryPending ? "retry" : "start";
            m_retryPending = false;
            if (!OpenOnDefault(why)) {
                if (m_stopRequested.load()) break;
                m_retryPending = true;
                m_failTick = clock.TickMs();
                PublishSilence();
            }
        }
        if (m_streaming && m_switchPending && now - m_lastSwitchTick >= kSwitchQuietMs) {
            // The default output has been quiet for long enough: move to
            // whatever it is now, unless that is where we are.
            m_switchPending = false;
            // A burst that ends on the output already being recorded leaves the stream running
            // without a gap.
            if (m_backend->DefaultSink() != m_sink) {
                m_backend->CloseStream();
                m_streaming = false;
                if (!OpenOnDefault("switch")) {
                    if (m_stopRequested.load()) break;
                    m_retryPending = true;
                    m_failTick = clock.TickMs();
                    PublishSilence();
                }
            }
        }
        if (m_stopRequested.load()) break;

        const bool gather = m_streaming && m_demand;
        const uint32_t timeout = gather ? std::min(NextTimeout(), GatherMs()) : NextTimeout();
        AudioCaptureBackend::PumpResult r = m_backend->Pump(
            timeout, gather ? AudioCaptureBackend::PumpWait::Gather : AudioCaptureBackend::PumpWait::Events);
        ++m_passes;
        if (r == AudioCaptureBackend::PumpResult::StreamEnded)
            LoseStream(false);
        else if (r == AudioCaptureBackend::PumpResult::ConnectionLost)
            LoseStream(true);
    }
}

// Goes through server, connection, default output and stream in turn. Connection state outlives a
// failure in the later steps, so a retry then starts at the output lookup instead of connecting
// again.
bool AudioCapture::OpenOnDefault(const char* why) {
    auto report = [this](const std::string& line) { ReportFailure(line); };
    if (!m_connected) {
        m_reason.clear();
        m_server = m_servers->Current(&m_reason);
        if (!m_server) {
            // Nothing to try until the source names a server.
            m_awaitingServer = true;
            report("AudioCapture: no sound server to record from: " + LogSafe(m_reason));
            return false;
        }
        std::string error;
        if (!m_backend->Connect(*this, *m_server, &error)) {
            if (!m_stopRequested.load())
                report("AudioCapture: cannot connect to " + LogSafe(m_server->Describe()) + ": " + LogSafe(error));
            return false;
        }
        m_connected = true;
        m_connectedLog.Tell("AudioCapture: connected to " + LogSafe(m_server->Describe()));
    }
    std::string sink = m_backend->DefaultSink();
    if (sink.empty()) {
        report("get_default_device failed!");
        return false;
    }
    if (!m_backend->OpenStream(sink)) {
        if (!m_stopRequested.load()) report("AudioCapture: cannot record the monitor of " + LogSafe(sink));
        return false;
    }
    m_sink = sink;
    m_streaming = true;
    m_streamTick = plat::GetClock().TickMs();
    // Each new stream has to earn its steady state afresh, counted from the tick just taken.
    m_steady = false;
    m_framesCaptured.store(0);
    m_recordingLog.Tell(std::string("--- AudioCapture (") + why + "): recording the monitor of " + LogSafe(sink));
    return true;
}

void AudioCapture::ReportFailure(const std::string& line) { m_failureLog.Tell(line); }

// Needs at least one delivered frame as well as the time: a stream opened at tick 5000 turns
// steady at 35000 at the earliest, and one that has delivered nothing stays unsteady.
void AudioCapture::NoteSteady(uint32_t now) {
    if (!m_streaming || m_steady || m_framesCaptured.load() == 0 || now - m_streamTick < kSteadyMs) return;
    m_steady = true;
    m_failureLog.Forget();
    m_connectedLog.Forget();
    m_recordingLog.Forget();
}

// A stream that merely ended keeps its connection, so the retry only opens a new stream; a lost
// connection is dropped too and has to be made again.
void AudioCapture::LoseStream(bool connectionLost) {
    char line[160];
    std::snprintf(line, sizeof line, "AudioCapture: %s after %u passes and %u frames",
                  connectionLost ? "connection to the sound server lost" : "stream ended", m_passes,
                  m_framesCaptured.load());
    // A stream that ends before it has run steadily is one more failure of
    // the same kind.
    ReportFailure(line);
    if (m_streaming) m_backend->CloseStream();
    m_streaming = false;
    if (connectionLost && m_connected) {
        m_backend->Disconnect();
        m_connected = false;
    }
    m_retryPending = true;
    m_failTick = plat::GetClock().TickMs();
    PublishSilence();
}

void AudioCapture::FollowServer() {
    std::string reason;
    const std::optional<SoundServer> now = m_servers->Current(&reason);
    // The same server as before, connected or waiting for its retry, or no
    // server for the same reason: nothing new.
    if (now == m_server && (m_connected || (m_awaitingServer ? reason == m_reason : m_retryPending))) return;
    // m_server holds a value whenever m_connected is true, because OpenOnDefault connects only to
    // a named server.
    if (m_connected) plat::LogPrintf("AudioCapture: leaving %s\n", LogSafe(m_server->Describe()).c_str());
    if (m_streaming) m_backend->CloseStream();
    if (m_connected) m_backend->Disconnect();
    const bool wasRecording = m_streaming;
    m_streaming = false;
    m_connected = false;
    m_server.reset();
    // Whatever it is now is tried at once and reported afresh.
    m_awaitingServer = false;
    // With both waits cleared, the open check in RunCapture passes in this same pass instead of
    // after the retry delay.
    m_retryPending = false;
    m_failureLog.Forget();
    if (wasRecording) PublishSilence();
}

// m_quiet makes repeated failed retries publish once; the next packet rearms it.
void AudioCapture::PublishSilence() {
    if (m_quiet) return;
    m_quiet = true;
    if (m_silence) m_silence();
}

// Takes the nearest deadline, capped at kIdleWaitMs. A failure at tick 10000 seen at 10400 leaves
// 600 ms, and an overdue deadline gives 0, so the pump does not wait.
uint32_t AudioCapture::NextTimeout() const {
    uint32_t now = plat::GetClock().TickMs();
    uint32_t timeout = kIdleWaitMs;
    auto until = [&](uint32_t since, uint32_t delay) {
        uint32_t passed = now - since;
        timeout = std::min(timeout, passed >= delay ? 0u : delay - passed);
    };
    // RunCapture sets m_retryPending also when no server is named. Without the second test the
    // expired delay would give 0 on every pass, and the loop would spin until a server appeared.
    if (m_retryPending && !m_awaitingServer) until(m_failTick, kRetryDelayMs);
    if (m_streaming && m_switchPending) until(m_lastSwitchTick, kSwitchQuietMs);
    return timeout;
}

// Rounds up so that the thread does not wake just short of the wanted frames: 2400 frames give 50
// ms, 2401 give 51, and 0 is raised to kMinGatherMs. The 64-bit product cannot overflow. Call it
// only with a demand callback set, as RunCapture does.
uint32_t AudioCapture::GatherMs() const {
    const uint64_t wanted = m_demand();
    const uint64_t ms = (wanted * 1000 + kSampleRate - 1) / kSampleRate;
    return static_cast<uint32_t>(std::clamp<uint64_t>(ms, kMinGatherMs, kIdleWaitMs));
}

// Splits long packets and repeats the flags on each piece: 6000 frames go out as 2400, 2400 and
// 1200. Frames count as captured even when no callback is set.
void AudioCapture::OnBackendPacket(const uint8_t* data, uint32_t frames, uint32_t flags) {
    m_quiet = false;
    while (frames > 0) {
        uint32_t n = std::min(frames, kMaxPacketFrames);
        if (m_callback) m_callback(data, n, flags);
        m_framesCaptured.fetch_add(n);
        data += static_cast<size_t>(n) * kBytesPerFrame;
        frames -= n;
    }
}

void AudioCapture::OnDefaultDeviceChanged(const std::string& sink) {
    // Changes often come in bursts (a device plugged in, then made the
    // default); the capture moves once the default has been quiet.
    m_defaultLog.Tell("--- AudioCapture: default output is now \"" + LogSafe(sink) + "\"");
    m_switchPending = true;
    // Each change restarts the quiet period. The name passed in is only logged; RunCapture asks
    // the backend for the default when the period is over.
    m_lastSwitchTick = plat::GetClock().TickMs();
}
