#include "event/Event.h"

#include <chrono>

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
    auto ready = [this] { return m_set; };
    if (timeoutMs == kInfinite) {
        m_cv.wait(l, ready);
    } else if (!m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), ready)) {
        return false;
    }
    if (!m_manual) m_set = false;
    return true;
}

bool Event::IsSet() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_set;
}

}  // namespace plat
