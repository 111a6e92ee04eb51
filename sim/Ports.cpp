/*
 * Routes each port access to the device that claimed the port, and keeps the count, time and log
 * of the accesses. In and Out look the port up in the claimed ranges, cut the value to the access
 * size and note it on the way. The shared lock stays held while a device runs, so no two accesses
 * from different threads overlap.
 */
#include "Ports.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace sim {

void PortSpace::Claim(uint16_t first, uint16_t count, PortDevice* device) {
    std::lock_guard<RigMutex> l(m_mutex);
    // Kept in 32 bits so that a range ending at port 0xFFFF gets the end 0x10000 instead of
    // wrapping to 0.
    uint32_t end = static_cast<uint32_t>(first) + count;
    for (const Range& r : m_ranges)
        if (first < r.end && r.first < end) throw std::logic_error("port range already claimed");
    m_ranges.push_back({first, end, device});
}

void PortSpace::Release(PortDevice* device) {
    std::lock_guard<RigMutex> l(m_mutex);
    m_ranges.erase(std::remove_if(m_ranges.begin(), m_ranges.end(),
                                  [device](const Range& r) { return r.device == device; }),
                   m_ranges.end());
}

// The caller holds the lock; the pointer lasts only until the next Claim or Release changes the
// vector.
const PortSpace::Range* PortSpace::Find(uint16_t port) const {
    for (const Range& r : m_ranges)
        if (port >= r.first && port < r.end) return &r;
    return nullptr;
}

PortDevice* PortSpace::Owner(uint16_t port) const {
    std::lock_guard<RigMutex> l(m_mutex);
    const Range* r = Find(port);
    return r ? r->device : nullptr;
}

void PortSpace::Note(uint16_t port, int size, bool write, uint32_t value) {
    ++m_count;
    ++m_perPort[port];
    if (m_logging) m_log.push_back({port, size, write, value});
}

namespace {

uint64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

// Adds the time from its making to its end to a total, when asked to.
class Stopwatch {
public:
    Stopwatch(bool on, uint64_t& total) : m_total(on ? &total : nullptr), m_start(on ? MonotonicNs() : 0) {}
    ~Stopwatch() {
        if (m_total) *m_total += MonotonicNs() - m_start;
    }

private:
    uint64_t* m_total;
    uint64_t m_start;
};

}  // namespace

uint32_t PortSpace::In(uint16_t port, int size) {
    std::lock_guard<RigMutex> l(m_mutex);
    // Made after the lock, so waiting for it is not timed, and ended before the lock goes, so the
    // total changes under it.
    Stopwatch watch(m_timing, m_timeNs);
    const Range* r = Find(port);
    // A size of 1 gives 0xFF and 2 gives 0xFFFF; 4 is set apart because shifting a 32-bit value by
    // 32 is undefined.
    uint32_t mask = size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1);
    uint32_t v = r ? (r->device->In(port, size) & mask) : mask;
    Note(port, size, false, v);
    return v;
}

void PortSpace::Out(uint16_t port, int size, uint32_t value) {
    std::lock_guard<RigMutex> l(m_mutex);
    Stopwatch watch(m_timing, m_timeNs);
    uint32_t mask = size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1);
    value &= mask;
    // Noted before the device runs, so accesses it makes in turn are logged after this one; In has
    // to wait for the value.
    Note(port, size, true, value);
    if (const Range* r = Find(port)) r->device->Out(port, size, value);
}

void PortSpace::SetTiming(bool on) {
    std::lock_guard<RigMutex> l(m_mutex);
    m_timing = on;
    m_timeNs = 0;
}

uint64_t PortSpace::AccessCount(uint16_t port) const {
    std::lock_guard<RigMutex> l(m_mutex);
    auto it = m_perPort.find(port);
    return it == m_perPort.end() ? 0 : it->second;
}

void PortSpace::ResetCounts() {
    std::lock_guard<RigMutex> l(m_mutex);
    m_count = 0;
    m_perPort.clear();
}

void PortSpace::SetLogging(bool on) {
    std::lock_guard<RigMutex> l(m_mutex);
    m_logging = on;
    if (!on) m_log.clear();
}

std::vector<PortAccess> PortSpace::TakeLog() {
    std::lock_guard<RigMutex> l(m_mutex);
    std::vector<PortAccess> out;
    out.swap(m_log);
    return out;
}

}  // namespace sim
