#include "SmbusPoll.h"

namespace vx {

PollPace::PollPace(uint32_t boundUs) : m_clock(plat::GetClock()), m_start(m_clock.TickUs()), m_boundUs(boundUs) {}

bool PollPace::Next() {
    if (m_clock.TickUs() - m_start >= m_boundUs) return false;
    if (++m_polls > kSpinPolls) m_clock.SleepUs(kPauseUs);
    return true;
}

}  // namespace vx
