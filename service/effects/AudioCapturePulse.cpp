// Loopback capture through PulseAudio (and PipeWire's PulseAudio server):
// a record stream on the monitor source of the default sink. The main loop
// is a plain pa_mainloop that only the capture thread runs.
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "AudioCapture.h"
#include "AudioCaptureBackend.h"
#include "clock/Clock.h"
#include "event/Event.h"
#include "log/Log.h"

namespace {

// Rounds of the main loop that take what gathered during a sleep: one for
// each piece the server sent, and a bound on a loop that would not run dry.
constexpr int kMaxGatherRounds = 1000;

class PulseCaptureBackend final : public AudioCaptureBackend {
public:
    ~PulseCaptureBackend() override {
        CloseStream();
        Disconnect();
    }

    explicit PulseCaptureBackend(uint32_t serverTimeoutMs) : m_serverTimeoutMs(serverTimeoutMs) {}

    bool Connect(AudioCaptureEvents& events, const SoundServer& server, std::string* error) override {
        Disconnect();
        if (m_interrupted.load()) return false;
        // The server takes the credentials that go with the connection, and
        // the cookie is the user's file: another user's server is reached
        // only by a process of that user's (the capture helper), never by
        // this one under its own ids.
        if (server.uid && *server.uid != ::geteuid()) {
            *error = "the sound server of user " + std::to_string(*server.uid) + " is not reached as user " +
                     std::to_string(::geteuid());
            return false;
        }
        auto fail = [&](const std::string& why) {
            *error = why;
            Disconnect();
            return false;
        };
        {
            std::lock_guard<std::mutex> l(m_loopMutex);
            m_mainloop = pa_mainloop_new();
        }
        if (!m_mainloop) return fail("no main loop");
        if (m_inputFd >= 0) {
            pa_mainloop_api* api = pa_mainloop_get_api(m_mainloop);
            m_input = api->io_new(api, m_inputFd, PA_IO_EVENT_INPUT, &PulseCaptureBackend::OnInput, this);
        }
        m_context = pa_context_new(pa_mainloop_get_api(m_mainloop), "LiroService");
        if (!m_context) return fail("no context");
        m_contextFailed = false;
        pa_context_set_state_callback(m_context, &PulseCaptureBackend::OnContextState, this);
        // Read when the connection is set up; a user without one (as under
        // PipeWire) gets in with the credentials alone.
        if (!server.cookieFile.empty() && ::access(server.cookieFile.c_str(), R_OK) == 0)
            pa_context_load_cookie_from_file(m_context, server.cookieFile.c_str());
        const char* address = server.address.empty() ? nullptr : server.address.c_str();
        if (pa_context_connect(m_context, address, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return fail(std::string("pa_context_connect failed: ") + pa_strerror(pa_context_errno(m_context)));
        const Wait ready = WaitFor([this] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; });
        if (ready != Wait::Done) return fail(WhyNot(ready));

        pa_context_set_subscribe_callback(m_context, &PulseCaptureBackend::OnSubscribe, this);
        if (pa_operation* op = pa_context_subscribe(m_context, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr))
            pa_operation_unref(op);

        // The default sink as it is now; later changes are reported.
        m_defaultSink.clear();
        m_events = nullptr;
        pa_operation* op = pa_context_get_server_info(m_context, &PulseCaptureBackend::OnServerInfo, this);
        const Wait known = op ? WaitFor([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; })
                              : Wait::Failed;
        if (op) {
            pa_operation_cancel(op);
            pa_operation_unref(op);
        }
        if (known != Wait::Done) return fail("no answer to the server information request: " + WhyNot(known));
        m_events = &events;
        return true;
    }

    void Disconnect() override {
        CloseStream();
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
        std::lock_guard<std::mutex> l(m_loopMutex);
        m_input = nullptr;  // freed with the loop
        if (m_mainloop) {
            pa_mainloop_free(m_mainloop);
            m_mainloop = nullptr;
        }
        m_events = nullptr;
        m_defaultSink.clear();
    }

    std::string DefaultSink() override { return m_defaultSink; }

    bool OpenStream(const std::string& sink) override {
        CloseStream();
        if (!m_context || m_interrupted.load()) return false;

        struct Lookup {
            bool done = false;
            std::string monitor;
        } lookup;
        pa_operation* op = pa_context_get_sink_info_by_name(
            m_context, sink.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                auto* l = static_cast<Lookup*>(user);
                if (eol != 0) {
                    l->done = true;
                    return;
                }
                if (info && info->monitor_source_name) l->monitor = info->monitor_source_name;
            },
            &lookup);
        if (!op) return false;
        WaitFor([&lookup] { return lookup.done; });
        pa_operation_cancel(op);  // no callback into the gone lookup
        pa_operation_unref(op);
        if (lookup.monitor.empty()) return false;

        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_S16LE;
        spec.rate = AudioCapture::kSampleRate;
        spec.channels = AudioCapture::kChannels;
        pa_channel_map map;
        pa_channel_map_init_stereo(&map);
        m_stream = pa_stream_new(m_context, "Music capture", &spec, &map);
        if (!m_stream) return false;
        m_streamEnded = false;
        pa_stream_set_state_callback(m_stream, &PulseCaptureBackend::OnStreamState, this);
        pa_stream_set_read_callback(m_stream, &PulseCaptureBackend::OnStreamRead, this);

        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = AudioCapture::kFragmentFrames * AudioCapture::kBytesPerFrame;
        // The capture follows the default sink itself; a stream that the
        // server would move elsewhere (to a microphone, say) ends instead.
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(m_stream, lookup.monitor.c_str(), &attr, flags) < 0) {
            plat::LogPrintf("pa_stream_connect_record failed: %s\n", pa_strerror(pa_context_errno(m_context)));
            CloseStream();
            return false;
        }
        const Wait ready =
            WaitFor([this] { return m_streamEnded || pa_stream_get_state(m_stream) == PA_STREAM_READY; });
        if (ready != Wait::Done || m_streamEnded) {
            CloseStream();
            return false;
        }
        return true;
    }

    void CloseStream() override {
        if (!m_stream) return;
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        if (pa_stream_get_state(m_stream) == PA_STREAM_READY || pa_stream_get_state(m_stream) == PA_STREAM_CREATING)
            pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
        m_streamEnded = false;
    }

    PumpResult Pump(uint32_t timeoutMs, PumpWait wait) override {
        if (m_interrupted.load()) return PumpResult::Ok;
        if (!m_mainloop) {
            m_idleWake.Wait(timeoutMs);
            return PumpResult::Ok;
        }
        if (wait == PumpWait::Gather) {
            // The server's packets wait in the connection meanwhile;
            // Interrupt and Wake end the sleep. No sleep at all without a
            // time-out: a wait on the event would still go to sleep.
            if (timeoutMs > 0) m_idleWake.Wait(timeoutMs);
            // A round that brings what the receiver waits for is the last:
            // one more would only find nothing.
            for (int i = 0; i < kMaxGatherRounds && pa_mainloop_iterate(m_mainloop, 0, nullptr) > 0; ++i) {
                if (m_events && !m_events->WantsMoreFrames()) break;
            }
        } else {
            // Watched again for this wait only: input that waits for its
            // reader does not keep the gathering rounds going.
            if (m_input) pa_mainloop_get_api(m_mainloop)->io_enable(m_input, PA_IO_EVENT_INPUT);
            Iterate(timeoutMs);
        }
        if (m_contextFailed) return PumpResult::ConnectionLost;
        if (m_streamEnded) return PumpResult::StreamEnded;
        return PumpResult::Ok;
    }

    void Interrupt() override {
        m_interrupted.store(true);
        m_idleWake.Set();
        std::lock_guard<std::mutex> l(m_loopMutex);
        if (m_mainloop) pa_mainloop_wakeup(m_mainloop);
    }

    void ClearInterrupt() override {
        m_interrupted.store(false);
        m_idleWake.Reset();
    }

    void Wake() override {
        m_idleWake.Set();
        std::lock_guard<std::mutex> l(m_loopMutex);
        if (m_mainloop) pa_mainloop_wakeup(m_mainloop);
    }

    void WakeOnInput(int fd) override { m_inputFd = fd; }

private:
    static void OnInput(pa_mainloop_api* api, pa_io_event* e, int, pa_io_event_flags_t, void*) {
        api->io_enable(e, PA_IO_EVENT_NULL);
    }

    // One round of the main loop: wait at most timeoutMs, then dispatch.
    void Iterate(uint32_t timeoutMs) {
        if (pa_mainloop_prepare(m_mainloop, static_cast<int>(std::min<uint32_t>(timeoutMs, 60000) * 1000)) < 0) return;
        if (pa_mainloop_poll(m_mainloop) < 0) return;
        pa_mainloop_dispatch(m_mainloop);
    }

    enum class Wait { Done, Failed, Interrupted, TimedOut };

    // Runs the main loop until done() holds, the connection fails, an
    // interrupt comes or the server has not answered for the time-out.
    Wait WaitFor(const std::function<bool()>& done) {
        plat::Clock& clock = plat::GetClock();
        uint32_t start = clock.TickMs();
        while (!done()) {
            if (m_interrupted.load()) return Wait::Interrupted;
            if (m_contextFailed) return Wait::Failed;
            if (clock.TickMs() - start >= m_serverTimeoutMs) return Wait::TimedOut;
            Iterate(100);
        }
        return Wait::Done;
    }

    // Why a wait ended without its answer, for a log line.
    std::string WhyNot(Wait wait) const {
        switch (wait) {
        case Wait::TimedOut:
            return "timed out: no answer of the server within " + std::to_string(m_serverTimeoutMs) + " ms";
        case Wait::Interrupted:
            return "interrupted";
        default: {
            const int code = m_context ? pa_context_errno(m_context) : 0;
            return code != 0 ? std::string(pa_strerror(code)) : std::string("the connection failed");
        }
        }
    }

    static void OnContextState(pa_context* c, void* user) {
        auto* self = static_cast<PulseCaptureBackend*>(user);
        pa_context_state_t s = pa_context_get_state(c);
        if (s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED) self->m_contextFailed = true;
    }

    static void OnSubscribe(pa_context* c, pa_subscription_event_type_t type, uint32_t, void* user) {
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) return;
        if (pa_operation* op = pa_context_get_server_info(c, &PulseCaptureBackend::OnServerInfo, user))
            pa_operation_unref(op);
    }

    static void OnServerInfo(pa_context*, const pa_server_info* info, void* user) {
        auto* self = static_cast<PulseCaptureBackend*>(user);
        std::string sink = (info && info->default_sink_name) ? info->default_sink_name : "";
        if (sink == self->m_defaultSink) return;
        self->m_defaultSink = sink;
        if (self->m_events) self->m_events->OnDefaultDeviceChanged(sink);
    }

    static void OnStreamState(pa_stream* s, void* user) {
        auto* self = static_cast<PulseCaptureBackend*>(user);
        pa_stream_state_t st = pa_stream_get_state(s);
        if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) self->m_streamEnded = true;
    }

    static void OnStreamRead(pa_stream* s, size_t, void* user) {
        auto* self = static_cast<PulseCaptureBackend*>(user);
        // Each call into the stream costs the library a system call (it
        // checks for a fork), so the loop only peeks and drops: an empty
        // peek ends it.
        for (;;) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0) {
                self->m_streamEnded = true;
                return;
            }
            if (bytes == 0) return;  // nothing (more) buffered
            uint32_t frames = static_cast<uint32_t>(bytes / AudioCapture::kBytesPerFrame);
            if (frames > 0 && self->m_events) {
                if (data) {
                    self->m_events->OnBackendPacket(static_cast<const uint8_t*>(data), frames, 0);
                } else {
                    // A hole in the stream: hand on silence of its length.
                    self->m_zeros.assign(bytes, 0);
                    self->m_events->OnBackendPacket(self->m_zeros.data(), frames, kCapturePacketSilent);
                }
            }
            pa_stream_drop(s);
        }
    }

    const uint32_t m_serverTimeoutMs;
    std::mutex m_loopMutex;  // m_mainloop against Interrupt
    pa_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    AudioCaptureEvents* m_events = nullptr;
    std::string m_defaultSink;
    bool m_contextFailed = false;
    bool m_streamEnded = false;
    std::atomic<bool> m_interrupted{false};
    plat::AutoResetEvent m_idleWake;
    std::vector<uint8_t> m_zeros;
    int m_inputFd = -1;
    pa_io_event* m_input = nullptr;  // m_inputFd in the main loop
};

}  // namespace

std::unique_ptr<AudioCaptureBackend> CreatePulseCaptureBackend(uint32_t serverTimeoutMs) {
    return std::make_unique<PulseCaptureBackend>(serverTimeoutMs);
}
