/*
 * Implements events as a flag under a mutex, with waits that run on the clock GetClock() returns.
 */
#include "event/Event.h"

#include "clock/Clock.h"

namespace plat {

Event::Event(bool manualReset, bool initiallySet) : m_manual(manualReset), m_set(initiallySet) {}

void Event::Set() {
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_set = true;
    }
    if (m_manual)
        m_cv.notify_all();
    else
        m_cv.notify_one();
}

void Event::Reset() {
    std::lock_guard<std::mutex> l(m_mutex);
    m_set = false;
}

bool Event::Wait(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> l(m_mutex);
    static_assert(kInfinite == Clock::kWaitForever);
    if (!GetClock().WaitFor(l, m_cv, timeoutMs, [this] { return m_set; })) return false;
    // The lock is still held from the check of m_set, so two waiters cannot both take one Set.
    if (!m_manual) m_set = false;
    return true;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_set;
}

}  // namespace plat
