#include "StateWriter.h"

#include <pthread.h>

#include <algorithm>

namespace sim {
namespace {

plat::Clock& DefaultClock() {
    // Never destroyed: a rig may end at exit, after the statics.
    static plat::SystemClock* const clock = new plat::SystemClock;
    return *clock;
}

}  // namespace

StateWriter::StateWriter(RigMutex& rigMutex, Save save)
    : m_rigMutex(rigMutex), m_save(std::move(save)), m_clock(&DefaultClock()) {}

StateWriter::~StateWriter() { Stop(); }

void StateWriter::Changed(const Stateful& part) {
    bool first = false;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        if (std::find(m_pending.begin(), m_pending.end(), &part) != m_pending.end()) return;
        m_pending.push_back(&part);
        first = m_pending.size() == 1;
        if (!m_stop && !m_thread.joinable()) m_thread = std::thread(&StateWriter::Run, this);
    }
    if (first) m_wake.notify_all();
}

bool StateWriter::Forget(const Stateful& part) {
    std::lock_guard<std::mutex> l(m_mutex);
    auto it = std::find(m_pending.begin(), m_pending.end(), &part);
    if (it == m_pending.end()) return false;
    m_pending.erase(it);
    return true;
}

void StateWriter::Flush() {
    // Serialising and writing the files is the rig's cost, and long.
    RigCpuScope cost;
    std::lock_guard<RigMutex> rig(m_rigMutex);
    std::vector<const Stateful*> parts;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        if (m_pending.empty()) return;
        parts.swap(m_pending);
        m_lastSave = m_clock->TickMs();
    }
    m_wake.notify_all();
    for (const Stateful* part : parts) m_save(*part);
}

void StateWriter::Close() {
    Stop();
    Flush();
}

void StateWriter::Stop() {
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void StateWriter::Run() {
    pthread_setname_np(pthread_self(), "rig-state");
    std::unique_lock<std::mutex> l(m_mutex);
    for (;;) {
        // The thread is the rig's: all its time is, its wake-ups among it.
        RigCpuScope round;
        m_wake.wait(l, [this] { return m_stop || !m_pending.empty(); });
        if (m_stop) return;
        if (m_lastSave) {
            // The rest of the period since the last save. A flush meanwhile
            // leaves nothing pending, and the wait starts over.
            const uint32_t since = m_clock->TickMs() - *m_lastSave;
            if (since < kPeriodMs &&
                m_clock->WaitFor(l, m_wake, kPeriodMs - since, [this] { return m_stop || m_pending.empty(); }))
                continue;
        }
        l.unlock();
        Flush();
        l.lock();
    }
}

}  // namespace sim
