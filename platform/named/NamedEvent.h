// Named events shared between processes.
//
// An event is a flag, a robust process-shared mutex guarding it and a wake-up
// word that waiters sleep on (a futex: a waiter that is killed leaves nothing
// behind that could stall the next Set). A process that dies while holding
// the mutex leaves it to the next locker, which carries on.
//
// NamedEvent has the plain semantics: an auto-reset event keeps ONE pending
// signal (two Sets, then two Waits: the second times out) and hands it to one
// waiter; a manual-reset event stays set until Reset and releases every
// waiter.
//
// NamedLockEvent is an auto-reset event used as a machine-wide lock: Take is
// Wait, Release is Set. Since such a lock has no owner, the taker records
// itself (pid and process start time) in the event when a Take succeeds, and
// Set clears the record. A Take that finds the event unset while the
// recorded taker has died, or its pid now belongs to another process, takes
// the lock over as if it had been released: a process killed while holding
// the lock does not block the others for ever. A waiter already blocked when
// the taker dies notices within kTakerCheckMs.
#pragma once
#include <cstdint>
#include <string_view>

#include "event/Event.h"
#include "named/NamedObject.h"

namespace plat {

class NamedEvent {
public:
    NamedEvent() = default;
    NamedEvent(NamedEvent&&) noexcept = default;
    NamedEvent& operator=(NamedEvent&&) noexcept = default;

    // Creates the event, or opens the one of that name. manualReset and
    // initiallySet apply only when this call created it; AlreadyExisted()
    // tells which happened. False (see LastError()) when the name is not
    // usable or belongs to another kind of object.
    bool CreateOrOpen(std::string_view name, bool manualReset, bool initiallySet,
                      mode_t mode = kDefaultObjectMode);
    // Opens an existing event; false (ENOENT) when there is none.
    bool Open(std::string_view name);
    void Close() { m_object.Close(); }

    bool IsOpen() const { return m_object.IsOpen(); }
    bool AlreadyExisted() const { return m_object.AlreadyExisted(); }
    // errno value of the last failed CreateOrOpen or Open.
    int LastError() const { return m_object.LastError(); }
    // Owned by this process's effective user, mode 0600 or narrower.
    bool IsPrivate() const { return m_object.IsPrivate(); }
    bool IsManualReset() const;

    bool Set();
    // The futex wakes the events of this process have made so far.
    static uint64_t WakeCount();
    bool Reset();
    // Waits up to timeoutMs (kInfinite: for ever) for the event. Signalled
    // also resets an auto-reset event.
    WaitResult Wait(uint32_t timeoutMs);

private:
    friend class NamedLockEvent;
    WaitResult WaitImpl(uint32_t timeoutMs, bool asLock);

    detail::SharedObject m_object;
};

class NamedLockEvent {
public:
    // How often a blocked Take looks at whether the taker is still alive.
    static constexpr uint32_t kTakerCheckMs = 100;

    // Creates the lock (free unless initiallyFree is false), or opens the
    // existing one. Fails (EINVAL) on a manual-reset event.
    bool CreateOrOpen(std::string_view name, bool initiallyFree = true, mode_t mode = kDefaultObjectMode);
    bool Open(std::string_view name);
    void Close() { m_event.Close(); }

    bool IsOpen() const { return m_event.IsOpen(); }
    bool AlreadyExisted() const { return m_event.AlreadyExisted(); }
    int LastError() const { return m_event.LastError(); }

    // Signalled when the lock was taken, TimedOut when another live process
    // kept it for timeoutMs.
    WaitResult Take(uint32_t timeoutMs) { return m_event.WaitImpl(timeoutMs, true); }
    // Take for a lock around many short operations: a holder that keeps it
    // past timeoutMs costs one wait, not one per operation. Once a Take of
    // the lock in this process (through any handle) has timed out, which is
    // logged, the next ones only try and fail at once until one gets it.
    WaitResult TakeBounded(uint32_t timeoutMs);
    bool Release() { return m_event.Set(); }

    // The same under the names of the event calls the lock is made of.
    WaitResult Wait(uint32_t timeoutMs) { return Take(timeoutMs); }
    bool Set() { return Release(); }

private:
    bool CheckAutoReset();

    NamedEvent m_event;
};

// The steps of a lock event's take and give, in the order they run. A
// process killed at any of them leaves the lock as the next taker can
// have it at once: free, or taken by the process that died.
enum class LockStep {
    TakeLocked,        // the event's mutex is held
    TakerPidWritten,   // the taker's pid is recorded
    TakerRecorded,     // and its start time
    Taken,             // the event is reset
    TakeDone,          // the mutex is let go
    GiveLocked,
    Given,             // the event is set
    TakerCleared,      // the record of the taker is cleared
    GiveDone,
};
// For tests that stop a process at a step: `hook` runs at every step of
// every take and give in this process, a plain event's Wait and Set
// included (null: none, the default).
using LockStepHook = void (*)(LockStep);
void SetLockStepHook(LockStepHook hook);

// Holds a lock event for a scope, taken with TakeBounded: false when the
// lock is not open or was not had in time. Only what was taken is released.
class BoundedLockHold {
public:
    BoundedLockHold(NamedLockEvent& lock, uint32_t timeoutMs)
        : m_lock(lock), m_taken(lock.IsOpen() && lock.TakeBounded(timeoutMs) == WaitResult::Signalled) {}
    ~BoundedLockHold() {
        if (m_taken) m_lock.Release();
    }
    BoundedLockHold(const BoundedLockHold&) = delete;
    BoundedLockHold& operator=(const BoundedLockHold&) = delete;
    explicit operator bool() const { return m_taken; }

private:
    NamedLockEvent& m_lock;
    const bool m_taken;
};

}  // namespace plat
