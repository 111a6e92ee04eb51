/*
 * Supplies time, waits and pseudo-random numbers, either from the system or from fakes that a test
 * controls. GetClock and GetRandom return the installed override, or else a system instance made
 * on first use. FakeClock keeps its state under one mutex, and each move of its millisecond time
 * passes through AdvanceLocked, which wakes the blocked waiters to look at their deadlines again.
 * Its WaitFor holds the caller's mutex before it takes the clock's, and that order must be kept.
 */
#include "clock/Clock.h"

#include <algorithm>
#include <ctime>
#include <thread>

namespace plat {

uint32_t SystemClock::TickMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Computed in 64 bits and then cut to 32, which gives a clean wrap: 4294968 seconds of uptime
    // yield tick 704.
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void SystemClock::SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int64_t SystemClock::WallSeconds() { return static_cast<int64_t>(::time(nullptr)); }

uint64_t SystemClock::TickUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void SystemClock::SleepUs(uint32_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

bool SystemClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, uint32_t timeoutMs,
                          const std::function<bool()>& ready) {
    // Taken as a number, kWaitForever would be a time-out after about 49.7 days, so it gets a wait
    // without a deadline.
    if (timeoutMs == kWaitForever) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

FakeClock::FakeClock(uint32_t startTick, int64_t wall) : m_start(startTick), m_tick(startTick), m_wallStart(wall) {}

uint32_t FakeClock::TickMs() {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_tick;
}

void FakeClock::SleepMs(uint32_t ms) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_sleeps.push_back(ms);
    AdvanceLocked(ms);
}

uint64_t FakeClock::TickUs() {
    std::lock_guard<std::mutex> l(m_mutex);
    // Built from the 64-bit elapsed time instead of m_tick, so it keeps growing where TickMs
    // wraps.
    return (static_cast<uint64_t>(m_start) + m_elapsed) * 1000u + m_partUs;
}

void FakeClock::SleepUs(uint32_t us) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_sleepsUs.push_back(us);
    // With 800 microseconds left over, a sleep of 400 makes 1200: 200 stay in m_partUs and time
    // advances by 1 ms. Below a full millisecond no waiter is woken.
    const uint64_t total = static_cast<uint64_t>(m_partUs) + us;
    m_partUs = static_cast<uint32_t>(total % 1000u);
    if (total >= 1000u) AdvanceLocked(static_cast<uint32_t>(total / 1000u));
}

int64_t FakeClock::WallSeconds() {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_wallStart + static_cast<int64_t>(m_elapsed / 1000);
}

void FakeClock::Advance(uint32_t ms) {
    std::lock_guard<std::mutex> l(m_mutex);
    AdvanceLocked(ms);
}

// The caller holds m_mutex. m_tick may wrap while m_elapsed does not, which is why deadlines are
// measured in m_elapsed.
void FakeClock::AdvanceLocked(uint32_t ms) {
    m_tick += ms;
    m_elapsed += ms;
    // Makes the entries of all present waiters out of date for AwaitWaiters, even when ms is 0.
    ++m_moves;
    // A waiter holds m_mutex from its deadline check until it is blocked on
    // its condition variable, so no wake-up is lost here.
    for (const Waiter& w : m_waiters) w.cv->notify_all();
}

namespace {
// Locks and unlocks the waiter's own mutex together with the clock's, so
// that the condition variable releases both at once while it blocks.
class BothLocks {
public:
    BothLocks(std::mutex& own, std::mutex& clock) : m_own(own), m_clock(clock) {}
    // Same order as in WaitFor, whose caller already holds its own mutex; the reverse order could
    // deadlock with it.
    void lock() {
        m_own.lock();
        m_clock.lock();
    }
    void unlock() {
        m_clock.unlock();
        m_own.unlock();
    }

private:
    std::mutex& m_own;
    std::mutex& m_clock;
};
}  // namespace

bool FakeClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, uint32_t timeoutMs,
                        const std::function<bool()>& ready) {
    uint64_t deadline;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        deadline = m_elapsed + timeoutMs;
    }
    for (;;) {
        // Called without the clock's mutex, so ready() may itself ask this clock for the time.
        if (ready()) return true;
        m_mutex.lock();
        // The deadline check and the entry in m_waiters share one hold of m_mutex, so no advance
        // can slip in between. A time-out of 0 ends here on the first pass.
        if (timeoutMs != kWaitForever && m_elapsed >= deadline) {
            m_mutex.unlock();
            return ready();
        }
        m_waiters.push_back({&cv, m_moves});
        m_waitersChanged.notify_all();
        BothLocks both(*lock.mutex(), m_mutex);
        // Entered with both mutexes held; the wait releases them together.
        cv.wait(both);
        // Both mutexes are held again here. The entry goes after every wake-up, and a wait that
        // goes on adds a new one with the current m_moves.
        m_waiters.erase(std::find_if(m_waiters.begin(), m_waiters.end(), [&](const Waiter& w) { return w.cv == &cv; }));
        m_waitersChanged.notify_all();
        m_mutex.unlock();
    }
}

size_t FakeClock::Waiters() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_waiters.size();
}

bool FakeClock::AwaitWaiters(size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> l(m_mutex);
    // An entry made at move 0 stops counting once an advance makes m_moves 1, until its thread
    // blocks again. Advances need not notify here, since they can only lower the count.
    return m_waitersChanged.wait_for(l, limit, [&] {
        const auto current = std::count_if(m_waiters.begin(), m_waiters.end(),
                                           [&](const Waiter& w) { return w.moves == m_moves; });
        return static_cast<size_t>(current) >= n;
    });
}

std::vector<uint32_t> FakeClock::Sleeps() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_sleeps;
}

uint64_t FakeClock::TotalSlept() const {
    std::lock_guard<std::mutex> l(m_mutex);
    uint64_t total = 0;
    // Sums the millisecond sleeps only; those of SleepUs are in their own list.
    for (uint32_t s : m_sleeps) total += s;
    return total;
}

std::vector<uint32_t> FakeClock::SleepsUs() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_sleepsUs;
}

void FakeClock::ClearSleeps() {
    std::lock_guard<std::mutex> l(m_mutex);
    m_sleeps.clear();
    m_sleepsUs.clear();
}

namespace {
std::atomic<Clock*> g_clock{nullptr};
std::atomic<Random*> g_random{nullptr};
}  // namespace

Clock& GetClock() {
    // Never destroyed: threads that libraries stop from their own
    // destructors at exit still wait through it.
    static SystemClock* const system = new SystemClock;
    Clock* c = g_clock.load();
    return c ? *c : *system;
}

// Affects later GetClock calls only: a wait already running stays on the clock it began with,
// which must therefore outlive it.
void SetClock(Clock* clock) { g_clock.store(clock); }

void LcgRandom::Seed(uint32_t seed) { m_state.store(seed); }

int LcgRandom::Next() {
    uint32_t cur = m_state.load();
    uint32_t next;
    do {
        next = cur * 214013u + 2531011u;
    } while (!m_state.compare_exchange_weak(cur, next));
    // Seed 1 gives the state 2745024, whose upper half is 41.
    return static_cast<int>((next >> 16) & 0x7FFF);
}

FakeRandom::FakeRandom(std::vector<int> values) : m_values(std::move(values)) {}

void FakeRandom::Seed(uint32_t seed) {
    std::lock_guard<std::mutex> l(m_mutex);
    // Seeds are only recorded; the script does not start over.
    m_seeds.push_back(seed);
}

int FakeRandom::Next() {
    std::lock_guard<std::mutex> l(m_mutex);
    if (m_values.empty()) return 0;
    // m_next stops at the size of the script, so from then on the last value is chosen; an empty
    // script has returned 0 above.
    int v = m_values[m_next < m_values.size() ? m_next : m_values.size() - 1];
    if (m_next < m_values.size()) ++m_next;
    return v;
}

std::vector<uint32_t> FakeRandom::Seeds() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_seeds;
}

Random& GetRandom() {
    // Never destroyed, like the clock: effect threads that still run while
    // the process exits draw from it.
    static LcgRandom* const system = new LcgRandom;
    Random* r = g_random.load();
    return r ? *r : *system;
}

void SetRandom(Random* random) { g_random.store(random); }

}  // namespace plat
