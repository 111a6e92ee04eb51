// How the SMBus hosts wait for their controllers. A transfer takes its
// time on the wire, about 90 us a byte at 100 kHz, and a host that polls
// the status meanwhile keeps a core busy for all of it. So a wait polls
// once at once (a transfer that is over already, a refusal), then sleeps
// for what is left of the transfer's expected time on the wire (its bytes
// at the host's bus clock), then polls a few times back to back and after
// that sleeps a short while before each further poll. Its bound is a time
// on the injectable clock, not a number of polls: the time the wait spent
// polling and pausing. A thread held up between two polls (descheduled on
// a loaded machine) counts only the pause it asked for and a poll's time,
// so that it does not give up on a transfer that the controller finished
// meanwhile without polling again.
#pragma once
#include <cstdint>

#include "clock/Clock.h"

namespace vx {

class PollPace {
public:
    static constexpr int kSpinPolls = 8;
    static constexpr uint32_t kPauseUs = 100;
    // What a poll and the look at the clock after it may take.
    static constexpr uint32_t kPollUs = 100;

    // The wait begins now and may last boundUs; the controller needs about
    // wireUs for what it has to move before the status can change.
    explicit PollPace(uint32_t boundUs, uint32_t wireUs = 0);
    // Between two polls: false once the bound has passed, else true after
    // the pause (none while the spin lasts).
    bool Next();

private:
    plat::Clock& m_clock;
    uint64_t m_last;  // the time of the last look
    const uint32_t m_boundUs;
    const uint32_t m_wireUs;
    uint64_t m_spentUs = 0;
    uint32_t m_pausedUs = 0;  // the pause before the last poll
    int m_polls = 0;
};

// The time bytes take on the wire at a bus clock of kHz: 9 bits a byte (8
// and the acknowledge).
constexpr uint32_t WireMicroseconds(uint32_t bytes, uint32_t kHz) { return bytes * 9000u / kHz; }

// Polls until done() answers true (true) or the bound has passed (false).
// The bound is looked at after each poll, so the poll after a pause always
// happens, even when the thread slept past the bound.
template <class Done>
bool PollUntil(uint32_t boundUs, uint32_t wireUs, Done&& done) {
    PollPace pace(boundUs, wireUs);
    do {
        if (done()) return true;
    } while (pace.Next());
    return false;
}

}  // namespace vx
