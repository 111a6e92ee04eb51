#include "clock/Clock.h"

#include <ctime>
#include <thread>

namespace plat {

uint32_t SystemClock::TickMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void SystemClock::SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int64_t SystemClock::WallSeconds() { return static_cast<int64_t>(::time(nullptr)); }

FakeClock::FakeClock(uint32_t startTick, int64_t wall) : m_tick(startTick), m_wallStart(wall) {}

uint32_t FakeClock::TickMs() {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_tick;
}

void FakeClock::SleepMs(uint32_t ms) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_sleeps.push_back(ms);
    m_tick += ms;
    m_elapsed += ms;
}

int64_t FakeClock::WallSeconds() {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_wallStart + static_cast<int64_t>(m_elapsed / 1000);
}

void FakeClock::Advance(uint32_t ms) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_tick += ms;
    m_elapsed += ms;
}

std::vector<uint32_t> FakeClock::Sleeps() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_sleeps;
}

uint64_t FakeClock::TotalSlept() const {
    std::lock_guard<std::mutex> l(m_mutex);
    uint64_t total = 0;
    for (uint32_t s : m_sleeps) total += s;
    return total;
}

void FakeClock::ClearSleeps() {
    std::lock_guard<std::mutex> l(m_mutex);
    m_sleeps.clear();
}

namespace {
std::atomic<Clock*> g_clock{nullptr};
std::atomic<Random*> g_random{nullptr};
}  // namespace

Clock& GetClock() {
    static SystemClock system;
    Clock* c = g_clock.load();
    return c ? *c : system;
}

void SetClock(Clock* clock) { g_clock.store(clock); }

void LcgRandom::Seed(uint32_t seed) { m_state.store(seed); }

int LcgRandom::Next() {
    uint32_t cur = m_state.load();
    uint32_t next;
    do {
        next = cur * 214013u + 2531011u;
    } while (!m_state.compare_exchange_weak(cur, next));
    return static_cast<int>((next >> 16) & 0x7FFF);
}

FakeRandom::FakeRandom(std::vector<int> values) : m_values(std::move(values)) {}

void FakeRandom::Seed(uint32_t seed) {
    std::lock_guard<std::mutex> l(m_mutex);
    m_seeds.push_back(seed);
}

int FakeRandom::Next() {
    std::lock_guard<std::mutex> l(m_mutex);
    if (m_values.empty()) return 0;
    int v = m_values[m_next < m_values.size() ? m_next : m_values.size() - 1];
    if (m_next < m_values.size()) ++m_next;
    return v;
}

std::vector<uint32_t> FakeRandom::Seeds() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_seeds;
}

Random& GetRandom() {
    static LcgRandom system;
    Random* r = g_random.load();
    return r ? *r : system;
}

void SetRandom(Random* random) { g_random.store(random); }

}  // namespace plat
