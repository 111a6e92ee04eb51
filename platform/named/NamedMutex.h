// Named mutexes shared between processes: a robust, process-shared,
// recursive pthread mutex in a named object. Like the mutexes the system
// was written for, it is owned by a thread, may be locked again by its owner
// (each Lock needs its Unlock), and is handed on when its owner dies: the
// next Lock owns it and returns Abandoned, as a warning that whatever the
// mutex guarded may be half-done.
#pragma once
#include <atomic>
#include <cstdint>
#include <string_view>

#include "event/Event.h"
#include "named/NamedObject.h"

namespace plat {

class NamedMutex {
public:
    NamedMutex() = default;
    ~NamedMutex() { Close(); }
    NamedMutex(NamedMutex&& other) noexcept;
    NamedMutex& operator=(NamedMutex&& other) noexcept;

    // Creates the mutex (not owned) or opens the one of that name;
    // AlreadyExisted() tells which happened.
    bool CreateOrOpen(std::string_view name, mode_t mode = kDefaultObjectMode);
    // Opens an existing mutex; false (ENOENT) when there is none.
    bool Open(std::string_view name);
    // CreateOrOpen, then Lock(waitMs): true when the calling thread owns the
    // mutex now (also when its last owner died holding it). A program's
    // single-instance guard, held for the program's life.
    bool CreateOrOpenAndLock(std::string_view name, uint32_t waitMs);
    // A thread that closes the handle it holds the mutex through gives up
    // every hold of it first: a lock left in memory that is no longer mapped
    // is beyond the kernel's reach when the thread ends, and would stay
    // taken for good. Close from another thread only when not holding it.
    void Close();

    bool IsOpen() const { return m_object.IsOpen(); }
    bool AlreadyExisted() const { return m_object.AlreadyExisted(); }
    int LastError() const { return m_object.LastError(); }
    // Owned by this process's effective user, mode 0600 or narrower.
    bool IsPrivate() const { return m_object.IsPrivate(); }

    // Signalled or Abandoned: the calling thread owns the mutex. TimedOut
    // after timeoutMs (0: just try; kInfinite: wait for ever).
    WaitResult Lock(uint32_t timeoutMs);
    // False when the calling thread does not own it.
    bool Unlock();
    // Whether someone else holds the mutex, without keeping it: Lock(0),
    // and Unlock at once when that took it. TimedOut while another thread
    // or process owns it; Signalled or Abandoned when it was free.
    WaitResult Probe();

private:
    detail::SharedObject m_object;
    // Holds taken through this handle. Atomic: an Unlock counts its hold
    // off after it has let the mutex go, when another thread may already
    // have locked it through the same handle.
    std::atomic<uint32_t> m_holds{0};
};

}  // namespace plat
