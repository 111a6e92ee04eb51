// A scripted sound server for the unit tests of the capture: the test
// changes the default output, feeds packets, ends streams and drops the
// connection; the capture thread sees them the next time it pumps. It never
// waits on real time: a pump blocks until the test acts, and Settle() runs
// the capture thread until it is idle again, so tests move a FakeClock and
// settle instead of sleeping.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "AudioCaptureBackend.h"

// Stands in for a sound server behind AudioCaptureBackend: the test's calls append items to one
// queue, and Pump takes them off on the capture thread and turns them into callbacks or a result.
// One mutex guards the state, and one condition variable serves both directions: it wakes Pump
// when there is work and Settle when Pump waits again. Packets are delivered only while a stream
// is open, which needs Connect and then OpenStream; Disconnect ends both. The counters and lists
// record what the capture code called.
class FakeCaptureBackend final : public AudioCaptureBackend {
public:
    explicit FakeCaptureBackend(std::string defaultSink = "speakers") : m_default(std::move(defaultSink)) {}

    // Test side, any thread.
    void SetDefault(const std::string& sink) {
        std::lock_guard<std::mutex> l(m_mutex);
        m_default = sink;
        // m_default has already changed, so DefaultSink() can return the new name before this item
        // is delivered. Pump drops the item if there is no connection by then.
        m_queue.push_back({Item::DefaultChanged, {}, 0, sink});
        m_cv.notify_all();
    }
    void Feed(std::vector<uint8_t> frames, uint32_t flags = 0) {
        std::lock_guard<std::mutex> l(m_mutex);
        m_queue.push_back({Item::Packet, std::move(frames), flags, {}});
        m_cv.notify_all();
    }
    void EndStream() { Push(Item::StreamEnd); }
    void LoseConnection() { Push(Item::ConnectionLost); }
    void SetConnectFails(bool fails) {
        std::lock_guard<std::mutex> l(m_mutex);
        m_connectFails = fails;
    }
    void SetOpenFails(bool fails) {
        std::lock_guard<std::mutex> l(m_mutex);
        m_openFails = fails;
    }
    // Wakes the capture thread and waits until it has handled everything
    // queued, looked at the clock again and waits in Pump once more.
    bool Settle() {
        std::unique_lock<std::mutex> l(m_mutex);
        // A pump that was already waiting must not satisfy the wait below: if pump 5 waits now,
        // only pump 6 waiting proves that the capture thread went round once.
        uint64_t target = m_pumps;
        m_kick = true;
        m_cv.notify_all();
        // Gives false after 10 s of real time, for instance while the backend is interrupted: Pump
        // then returns without waiting and m_waiting stays false.
        return m_cv.wait_for(l, std::chrono::seconds(10),
                             [&] { return m_waiting && !m_kick && m_queue.empty() && m_pumps > target; });
    }

    std::vector<std::string> Opened() const {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_opened;
    }
    bool StreamOpen() const {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_streamOpen;
    }
    int Connects() const {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_connects;
    }
    int ConnectAttempts() const {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_connectAttempts;
    }
    int Disconnects() const {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_disconnects;
    }

    // The servers of the connection attempts, in order.
    std::vector<SoundServer> Servers() const {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_servers;
    }

    // Backend side.
    bool Connect(AudioCaptureEvents& events, const SoundServer& server, std::string* error) override {
        std::lock_guard<std::mutex> l(m_mutex);
        // Counted and recorded before the refusal, so failed attempts show in ConnectAttempts()
        // and Servers(), while Connects() counts successes alone.
        ++m_connectAttempts;
        m_servers.push_back(server);
        if (m_interrupted || m_connectFails) {
            *error = "refused";
            return false;
        }
        m_events = &events;
        m_connected = true;
        ++m_connects;
        return true;
    }
    void Disconnect() override {
        std::lock_guard<std::mutex> l(m_mutex);
        m_connected = false;
        m_streamOpen = false;
        m_events = nullptr;
        ++m_disconnects;
    }
    std::string DefaultSink() override {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_connected ? m_default : std::string();
    }
    bool OpenStream(const std::string& sink) override {
        std::lock_guard<std::mutex> l(m_mutex);
        if (!m_connected || m_interrupted || m_openFails) return false;
        m_streamOpen = true;
        m_opened.push_back(sink);
        return true;
    }
    void CloseStream() override {
        std::lock_guard<std::mutex> l(m_mutex);
        m_streamOpen = false;
    }
    // The time-out and the kind of wait of the last pump.
    std::pair<uint32_t, PumpWait> LastPump() const {
        std::lock_guard<std::mutex> l(m_mutex);
        return {m_lastTimeout, m_lastWait};
    }

    PumpResult Pump(uint32_t timeoutMs, PumpWait wait) override {
        std::unique_lock<std::mutex> l(m_mutex);
        ++m_pumps;
        m_lastTimeout = timeoutMs;
        m_lastWait = wait;
        // m_kick and m_woken keep their value between pumps, so a Settle() or Wake() that comes
        // while no pump runs is not lost. The time-out is never timed: 0 means do not wait, while
        // 5 and 5000 both block until something happens.
        if (!m_kick && !m_woken && m_queue.empty() && !m_interrupted && timeoutMs != 0) {
            m_waiting = true;
            m_cv.notify_all();
            m_cv.wait(l, [&] { return m_kick || m_woken || !m_queue.empty() || m_interrupted; });
            m_waiting = false;
        }
        m_kick = false;
        m_woken = false;
        // Checked again for each item, because Interrupt() can come while a callback runs
        // unlocked. The remaining items stay queued for a pump after ClearInterrupt().
        while (!m_queue.empty() && !m_interrupted) {
            Item item = std::move(m_queue.front());
            m_queue.pop_front();
            AudioCaptureEvents* events = m_events;
            switch (item.kind) {
            case Item::Packet:
                if (m_streamOpen && events) {
                    // The callback may call back into the backend, which takes this non-recursive
                    // mutex and would deadlock if it were still held. The item was moved out of
                    // the queue, so its bytes stay valid while the test pushes more.
                    l.unlock();
                    // Four bytes make one frame: 4096 bytes arrive as 1024 frames, and a remainder
                    // below four is not counted.
                    events->OnBackendPacket(item.data.data(), static_cast<uint32_t>(item.data.size() / 4), item.flags);
                    l.lock();
                }
                break;
            case Item::DefaultChanged:
                if (m_connected && events) {
                    l.unlock();
                    events->OnDefaultDeviceChanged(item.sink);
                    l.lock();
                }
                break;
            case Item::StreamEnd:
                // m_streamOpen stays set until CloseStream() or Disconnect(), and the items behind
                // this one wait for the next pump.
                if (m_streamOpen) return PumpResult::StreamEnded;
                break;
            case Item::ConnectionLost:
                if (m_connected) return PumpResult::ConnectionLost;
                break;
            }
        }
        return PumpResult::Ok;
    }
    void Interrupt() override {
        std::lock_guard<std::mutex> l(m_mutex);
        m_interrupted = true;
        m_cv.notify_all();
    }
    void ClearInterrupt() override {
        std::lock_guard<std::mutex> l(m_mutex);
        m_interrupted = false;
    }
    void Wake() override {
        std::lock_guard<std::mutex> l(m_mutex);
        m_woken = true;
        m_cv.notify_all();
    }

private:
    // Packet uses data and flags, DefaultChanged uses sink, and the other two need only the kind.
    // The braced initialisers above depend on this member order.
    struct Item {
        enum Kind { Packet, DefaultChanged, StreamEnd, ConnectionLost } kind;
        std::vector<uint8_t> data;
        uint32_t flags;
        std::string sink;
    };
    void Push(Item::Kind kind) {
        std::lock_guard<std::mutex> l(m_mutex);
        m_queue.push_back({kind, {}, 0, {}});
        m_cv.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Item> m_queue;
    std::string m_default;
    // Not owned: set by a successful Connect() and cleared by Disconnect(), so the receiver must
    // live that long.
    AudioCaptureEvents* m_events = nullptr;
    bool m_connected = false;
    bool m_streamOpen = false;
    bool m_connectFails = false;
    bool m_openFails = false;
    bool m_interrupted = false;
    bool m_kick = false;
    bool m_woken = false;
    bool m_waiting = false;
    uint64_t m_pumps = 0;
    uint32_t m_lastTimeout = 0;
    PumpWait m_lastWait = PumpWait::Events;
    int m_connects = 0;
    int m_connectAttempts = 0;
    int m_disconnects = 0;
    std::vector<std::string> m_opened;
    std::vector<SoundServer> m_servers;
};
