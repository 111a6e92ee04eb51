// Injectable time and randomness. Production code asks GetClock() and
// GetRandom(); tests install fakes so that nothing sleeps for real.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace plat {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start, wrapping at 2^32.
    virtual uint32_t TickMs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
    // Seconds since the epoch.
    virtual int64_t WallSeconds() = 0;
    // Microseconds since an arbitrary start, and a sleep of so many: for
    // the waits on hardware that are shorter than a tick. By default they
    // round to the millisecond calls.
    virtual uint64_t TickUs() { return static_cast<uint64_t>(TickMs()) * 1000u; }
    virtual void SleepUs(uint32_t us) { SleepMs((us + 999) / 1000); }

    // Blocks until ready() holds or timeoutMs of this clock's time has
    // passed (kWaitForever: no time-out). `lock` holds the mutex that guards
    // what ready() reads, on entry and on return; whoever changes that state
    // notifies `cv` after releasing the mutex. Returns the last ready().
    virtual bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                         uint32_t timeoutMs, const std::function<bool()>& ready) = 0;
    static constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
};

class SystemClock final : public Clock {
public:
    uint32_t TickMs() override;
    void SleepMs(uint32_t ms) override;
    int64_t WallSeconds() override;
    uint64_t TickUs() override;
    void SleepUs(uint32_t us) override;
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, uint32_t timeoutMs,
                 const std::function<bool()>& ready) override;
};

// Time moves only when the test moves it or when code sleeps on it. A timed
// wait on this clock ends when the test has advanced it far enough (or when
// what it waits for happens), never by real time passing.
class FakeClock final : public Clock {
public:
    explicit FakeClock(uint32_t startTick = 1000, int64_t wall = 1700000000);
    uint32_t TickMs() override;
    void SleepMs(uint32_t ms) override;
    int64_t WallSeconds() override;
    // Sleeps of microseconds move the time on too; the ticks follow once
    // they add up to a millisecond.
    uint64_t TickUs() override;
    void SleepUs(uint32_t us) override;
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, uint32_t timeoutMs,
                 const std::function<bool()>& ready) override;

    // Moves time on and wakes the timed waits whose time is up.
    void Advance(uint32_t ms);
    // How many threads are blocked in a wait on this clock now.
    size_t Waiters() const;
    // Blocks (in real time, at most `limit`) until at least n threads are
    // blocked in a wait on this clock that began, or looked at its deadline
    // again, since time last moved. Lets a test advance time only once the
    // thread under test has reached its wait, and tell, after an advance,
    // a wait that goes on from one that the advance is about to end: a
    // waiter that the advance woke is not counted until it waits again.
    bool AwaitWaiters(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Every sleep of milliseconds requested so far, in order.
    std::vector<uint32_t> Sleeps() const;
    uint64_t TotalSlept() const;
    // Every sleep of microseconds, in order.
    std::vector<uint32_t> SleepsUs() const;
    // Clears both lists.
    void ClearSleeps();

private:
    void AdvanceLocked(uint32_t ms);

    mutable std::mutex m_mutex;
    const uint32_t m_start;
    uint32_t m_tick;
    uint64_t m_elapsed = 0;
    uint32_t m_partUs = 0;  // microseconds slept beyond m_elapsed
    std::vector<uint32_t> m_sleepsUs;
    int64_t m_wallStart;
    std::vector<uint32_t> m_sleeps;
    // The threads blocked in WaitFor, guarded by m_mutex; each entry lives
    // only while its waiter is blocked. `moves` is m_moves when it blocked.
    struct Waiter {
        std::condition_variable_any* cv;
        uint64_t moves;
    };
    std::vector<Waiter> m_waiters;
    // How often time has moved (advances and sleeps).
    uint64_t m_moves = 0;
    mutable std::condition_variable m_waitersChanged;
};

Clock& GetClock();
// nullptr restores the system clock. The caller keeps ownership.
void SetClock(Clock* clock);

// The process-wide pseudo-random generator that srand/rand were: one seed,
// values 0..0x7FFF.
class Random {
public:
    virtual ~Random() = default;
    virtual void Seed(uint32_t seed) = 0;
    virtual int Next() = 0;
    static constexpr int kMax = 0x7FFF;
};

class LcgRandom final : public Random {
public:
    void Seed(uint32_t seed) override;
    int Next() override;

private:
    std::atomic<uint32_t> m_state{1};
};

// Replays a script of values, then repeats the last one.
class FakeRandom final : public Random {
public:
    explicit FakeRandom(std::vector<int> values);
    void Seed(uint32_t seed) override;
    int Next() override;
    std::vector<uint32_t> Seeds() const;

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_values;
    size_t m_next = 0;
    std::vector<uint32_t> m_seeds;
};

Random& GetRandom();
void SetRandom(Random* random);

// Installs a clock (or random source) for a scope.
template <class T, void (*Set)(T*), T& (*Get)()>
class ScopedOverride {
public:
    explicit ScopedOverride(T& value) : m_previous(&Get()) { Set(&value); }
    ~ScopedOverride() { Set(m_previous); }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

private:
    T* m_previous;
};
using ScopedClock = ScopedOverride<Clock, SetClock, GetClock>;
using ScopedRandom = ScopedOverride<Random, SetRandom, GetRandom>;

}  // namespace plat
