// Deadlines on CLOCK_MONOTONIC for the waits on named objects, whose
// futexes and robust mutexes take absolute times.
#pragma once
#include <ctime>
#include <cstdint>

namespace plat::detail {

inline timespec MonotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}

inline timespec AddMs(timespec t, uint32_t ms) {
    t.tv_sec += ms / 1000;
    t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

// The monotonic time ms from now.
inline timespec MonotonicDeadline(uint32_t ms) { return AddMs(MonotonicNow(), ms); }

inline bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace plat::detail
