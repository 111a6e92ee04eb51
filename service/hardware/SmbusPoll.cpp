#include "SmbusPoll.h"

#include <algorithm>

namespace vx {

PollPace::PollPace(uint32_t boundUs, uint32_t wireUs)
    : m_clock(plat::GetClock()), m_start(m_clock.TickUs()), m_boundUs(boundUs), m_wireUs(wireUs) {}

bool PollPace::Next() {
    const uint64_t spent = m_clock.TickUs() - m_start;
    if (spent >= m_boundUs) return false;
    ++m_polls;
    if (m_polls == 1 && spent < m_wireUs) {
        m_clock.SleepUs(static_cast<uint32_t>(std::min<uint64_t>(m_wireUs - spent, m_boundUs - spent)));
    } else if (m_polls > kSpinPolls) {
        m_clock.SleepUs(kPauseUs);
    }
    return true;
}

}  // namespace vx
