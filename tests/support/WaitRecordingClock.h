// A fake clock that also notes the time-out of every timed wait made on it,
// so that a test can read the pauses a thread waited between its frames.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "clock/Clock.h"

namespace testsupport {

class WaitRecordingClock final : public plat::Clock {
public:
    explicit WaitRecordingClock(uint32_t startTick = 1000) : m_fake(startTick) {}

    uint32_t TickMs() override { return m_fake.TickMs(); }
    void SleepMs(uint32_t ms) override { m_fake.SleepMs(ms); }
    int64_t WallSeconds() override { return m_fake.WallSeconds(); }
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, uint32_t timeoutMs,
                 const std::function<bool()>& ready) override {
        {
            std::lock_guard<std::mutex> l(m_mutex);
            m_waits.push_back(timeoutMs);
        }
        return m_fake.WaitFor(lock, cv, timeoutMs, ready);
    }

    // The time-outs of the waits begun so far, in order.
    std::vector<uint32_t> Waits() const {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_waits;
    }

    // The fake clock underneath: Advance, AwaitWaiters...
    plat::FakeClock& Fake() { return m_fake; }

private:
    plat::FakeClock m_fake;
    mutable std::mutex m_mutex;
    std::vector<uint32_t> m_waits;
};

}  // namespace testsupport
