/*
 * Keeps a pthread mutex in the memory of a named object and turns pthread return codes into
 * WaitResult. Lock and Unlock keep a per-handle count of holds, which Close uses to unlock as
 * often as needed before it lets the object go. Probe and CreateOrOpenAndLock are built on Lock,
 * so an abandoned mutex is repaired in one place.
 */
#include "named/NamedMutex.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>
#include <new>
#include <utility>

#include "named/Deadline.h"
#include "named/RobustMutex.h"

namespace plat {
namespace {

struct MutexBlock {
    pthread_mutex_t mutex;
};

pthread_mutex_t* MutexOf(const detail::SharedObject& object) {
    return &static_cast<MutexBlock*>(object.Data())->mutex;
}

}  // namespace

// The holds move with the object; the source is left at zero, so its destructor unlocks nothing.
NamedMutex::NamedMutex(NamedMutex&& other) noexcept
    : m_object(std::move(other.m_object)), m_holds(other.m_holds.exchange(0)) {}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
    if (this != &other) {
        Close();
        m_object = std::move(other.m_object);
        m_holds = other.m_holds.exchange(0);
    }
    return *this;
}

void NamedMutex::Close() {
    // After two Locks this unlocks twice. It stops early when Unlock fails, as it does in a thread
    // that is not the owner.
    while (m_holds > 0 && Unlock()) {
    }
    m_holds = 0;
    m_object.Close();
}

bool NamedMutex::CreateOrOpen(std::string_view name, mode_t mode) {
    return m_object.CreateOrOpen(name, detail::ObjectKind::Mutex, sizeof(MutexBlock), mode, [](void* data) {
        auto* b = new (data) MutexBlock{};
        detail::InitRobustMutex(&b->mutex, true);
    });
}

bool NamedMutex::Open(std::string_view name) {
    return m_object.Open(name, detail::ObjectKind::Mutex, sizeof(MutexBlock));
}

bool NamedMutex::CreateOrOpenAndLock(std::string_view name, uint32_t waitMs) {
    if (!CreateOrOpen(name)) return false;
    const WaitResult r = Lock(waitMs);
    return r == WaitResult::Signalled || r == WaitResult::Abandoned;
}

WaitResult NamedMutex::Lock(uint32_t timeoutMs) {
    if (!IsOpen()) return WaitResult::Error;
    pthread_mutex_t* m = MutexOf(m_object);
    int rc;
    if (timeoutMs == kInfinite) {
        rc = pthread_mutex_lock(m);
    } else if (timeoutMs == 0) {
        rc = pthread_mutex_trylock(m);
    } else {
        const timespec deadline = detail::MonotonicDeadline(timeoutMs);
        // The clock named here must be the one the deadline was computed on.
        rc = pthread_mutex_clocklock(m, CLOCK_MONOTONIC, &deadline);
    }
    switch (rc) {
        case 0: ++m_holds; return WaitResult::Signalled;
        case EOWNERDEAD:
            // EOWNERDEAD already grants the lock. Unlocking without this call would make the mutex
            // permanently unusable (ENOTRECOVERABLE).
            if (pthread_mutex_consistent(m) != 0) return WaitResult::Error;
            ++m_holds;
            return WaitResult::Abandoned;
        case EBUSY:
        case ETIMEDOUT: return WaitResult::TimedOut;
        default: return WaitResult::Error;  // ENOTRECOVERABLE, EAGAIN (too deep)
    }
}

bool NamedMutex::Unlock() {
    if (!IsOpen() || pthread_mutex_unlock(MutexOf(m_object)) != 0) return false;
    // Not below zero: the hold may have been taken through another handle.
    uint32_t holds = m_holds.load();
    // A failed exchange reloads holds, so zero is checked again before each try.
    while (holds > 0 && !m_holds.compare_exchange_weak(holds, holds - 1)) {
    }
    return true;
}

WaitResult NamedMutex::Probe() {
    const WaitResult r = Lock(0);
    // An Abandoned result is used up here: Lock has marked the mutex consistent, so the next Lock
    // reports Signalled.
    if (r == WaitResult::Signalled || r == WaitResult::Abandoned) Unlock();
    return r;
}

}  // namespace plat
