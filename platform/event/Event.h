// Process-local events. An auto-reset event releases one waiter per Set and
// keeps at most one pending signal; a manual-reset event stays set until
// Reset.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace plat {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;

class Event {
public:
    Event(bool manualReset, bool initiallySet);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // True when the event was signalled within timeoutMs (kInfinite waits
    // for ever). An auto-reset event is reset by the wait that takes it.
    // The time-out runs on the injectable clock, so a fake clock that a
    // test advances ends it.
    bool Wait(uint32_t timeoutMs);
    bool IsSet() const;

private:
    const bool m_manual;
    bool m_set;
    mutable std::mutex m_mutex;
    std::condition_variable_any m_cv;
};

class AutoResetEvent : public Event {
public:
    explicit AutoResetEvent(bool initiallySet = false) : Event(false, initiallySet) {}
};

class ManualResetEvent : public Event {
public:
    explicit ManualResetEvent(bool initiallySet = false) : Event(true, initiallySet) {}
};

}  // namespace plat
