// How the SMBus hosts wait for their controllers. A transfer takes its
// time on the wire, about 90 us a byte at 100 kHz, and a host that polls
// the status without a pause keeps a core spinning for all of it. So a
// wait polls a few times back to back (a transfer that is over at once),
// then sleeps a short while before each further poll, as the kernel's i2c
// hosts do. Its bound is a time on the injectable clock, not a number of
// polls.
#pragma once
#include <cstdint>

#include "clock/Clock.h"

namespace vx {

class PollPace {
public:
    static constexpr int kSpinPolls = 8;
    static constexpr uint32_t kPauseUs = 100;

    // The wait begins now and may last boundUs.
    explicit PollPace(uint32_t boundUs);
    // Between two polls: false once the bound has passed, else true after
    // the pause (none while the spin lasts).
    bool Next();

private:
    plat::Clock& m_clock;
    const uint64_t m_start;
    const uint32_t m_boundUs;
    int m_polls = 0;
};

// Polls until done() answers true (true) or the bound has passed (false).
// The bound is looked at after each poll, so the poll after a pause always
// happens, even when the thread slept past the bound.
template <class Done>
bool PollUntil(uint32_t boundUs, Done&& done) {
    PollPace pace(boundUs);
    do {
        if (done()) return true;
    } while (pace.Next());
    return false;
}

}  // namespace vx
