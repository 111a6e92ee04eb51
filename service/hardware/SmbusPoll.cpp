#include "SmbusPoll.h"

#include <algorithm>

namespace vx {

PollPace::PollPace(uint32_t boundUs, uint32_t wireUs)
    : m_clock(plat::GetClock()), m_last(m_clock.TickUs()), m_boundUs(boundUs), m_wireUs(wireUs) {}

bool PollPace::Next() {
    const uint64_t now = m_clock.TickUs();
    // Of the time since the last look, what the pause asked for and a poll
    // count; the rest the thread was held up, not waiting.
    m_spentUs += std::min<uint64_t>(now - m_last, m_pausedUs + kPollUs);
    m_last = now;
    const uint64_t spent = m_spentUs;
    if (spent >= m_boundUs) return false;
    ++m_polls;
    m_pausedUs = 0;
    if (m_polls == 1 && spent < m_wireUs) {
        m_pausedUs = static_cast<uint32_t>(std::min<uint64_t>(m_wireUs - spent, m_boundUs - spent));
        m_clock.SleepUs(m_pausedUs);
    } else if (m_polls > kSpinPolls) {
        m_pausedUs = kPauseUs;
        m_clock.SleepUs(kPauseUs);
    }
    return true;
}

}  // namespace vx
