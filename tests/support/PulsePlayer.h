// Plays generated sound into a PulseAudio sink until it is destroyed: a
// thread writes 10 ms pieces of 48000 Hz stereo, each sample (the same on
// both channels) taken from the generator by its running number. Header
// only, so that only the programs that play link libpulse-simple.
#pragma once
#include <pulse/simple.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class PulsePlayer {
public:
    // sink: empty for the server's default. bufferMs: the player's buffer
    // (0: the server's choice), which sets how often and in what pieces
    // the sink renders.
    PulsePlayer(const char* name, const std::string& sink, uint32_t bufferMs, std::function<int16_t(uint64_t)> sample) {
        pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
        pa_buffer_attr attr;
        attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<uint32_t>(-1);
        attr.tlength = bufferMs ? static_cast<uint32_t>(pa_usec_to_bytes(bufferMs * 1000, &spec))
                                : static_cast<uint32_t>(-1);
        int error = 0;
        m_simple = pa_simple_new(nullptr, name, PA_STREAM_PLAYBACK, sink.empty() ? nullptr : sink.c_str(), "sound",
                                 &spec, nullptr, &attr, &error);
        if (!m_simple) return;
        m_thread = std::thread([this, sample = std::move(sample)] {
            std::vector<int16_t> chunk(480 * 2);  // 10 ms
            for (uint64_t n = 0; !m_stop.load();) {
                for (size_t i = 0; i < 480; ++i, ++n) chunk[2 * i] = chunk[2 * i + 1] = sample(n);
                int err = 0;
                if (pa_simple_write(m_simple, chunk.data(), chunk.size() * sizeof(int16_t), &err) < 0) break;
            }
        });
    }
    ~PulsePlayer() {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
        if (m_simple) pa_simple_free(m_simple);
    }
    PulsePlayer(const PulsePlayer&) = delete;
    PulsePlayer& operator=(const PulsePlayer&) = delete;
    bool Ok() const { return m_simple != nullptr; }

private:
    pa_simple* m_simple = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace testsupport
