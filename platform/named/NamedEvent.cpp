#include "named/NamedEvent.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "log/Log.h"
#include "named/Deadline.h"
#include "named/ProcessIdentity.h"
#include "named/RobustMutex.h"

namespace plat {
namespace {

struct EventBlock {
    pthread_mutex_t mutex;
    // Moves on every Set; waiters sleep on it.
    std::atomic<uint32_t> wakeSeq;
    uint32_t manualReset;
    uint32_t set;
    // Who took a lock event last (pid 0: nobody, or released).
    int32_t takerPid;
    uint64_t takerStart;
    // The threads (of any process) between reading wakeSeq and leaving the
    // futex wait; changed under the mutex. A Set with none wakes nobody.
    uint32_t waiters;
};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));

EventBlock* BlockOf(const detail::SharedObject& object) { return static_cast<EventBlock*>(object.Data()); }

using detail::AddMs;
using detail::Before;
using detail::MonotonicNow;

// Sleeps while *word == expected, until woken or the absolute monotonic
// deadline (null: no deadline). Shared futex: the word is in shared memory.
void FutexWait(std::atomic<uint32_t>* word, uint32_t expected, const timespec* deadline) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_BITSET, expected, deadline, nullptr,
              FUTEX_BITSET_MATCH_ANY);
}

std::atomic<uint64_t> g_wakes{0};

void FutexWakeAll(std::atomic<uint32_t>* word) {
    g_wakes.fetch_add(1, std::memory_order_relaxed);
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

std::atomic<LockStepHook> g_lockStepHook{nullptr};

// The block's writes before a step are all made before it, and none after
// it is made before: a process killed at the step leaves the block as the
// step says. (The writes are plain ones; only the compiler could move
// them past one another.)
void Step(LockStep step) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (LockStepHook hook = g_lockStepHook.load(std::memory_order_relaxed)) hook(step);
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// A lock event records who takes it; a plain event clears the record.
void RecordTaker(EventBlock* b, bool asLock) {
    const ProcessIdentity self = asLock ? CurrentProcessIdentity() : ProcessIdentity{};
    b->takerPid = self.pid;
    Step(LockStep::TakerPidWritten);
    b->takerStart = self.startTime;
    Step(LockStep::TakerRecorded);
}

// The lock events of this process whose last bounded Take timed out, by
// file.
class ContendedLocks {
public:
    bool Has(const std::string& path) {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_paths.count(path) != 0;
    }
    void Set(const std::string& path, bool contended) {
        std::lock_guard<std::mutex> l(m_mutex);
        if (contended)
            m_paths.insert(path);
        else
            m_paths.erase(path);
    }

private:
    std::mutex m_mutex;
    std::set<std::string> m_paths;
};

ContendedLocks& Contended() {
    static ContendedLocks locks;
    return locks;
}

}  // namespace

bool NamedEvent::CreateOrOpen(std::string_view name, bool manualReset, bool initiallySet, mode_t mode) {
    return m_object.CreateOrOpen(name, detail::ObjectKind::Event, sizeof(EventBlock), mode, [&](void* data) {
        auto* b = new (data) EventBlock{};
        detail::InitRobustMutex(&b->mutex, false);
        b->manualReset = manualReset ? 1 : 0;
        b->set = initiallySet ? 1 : 0;
    });
}

bool NamedEvent::Open(std::string_view name) {
    return m_object.Open(name, detail::ObjectKind::Event, sizeof(EventBlock));
}

bool NamedEvent::IsManualReset() const { return IsOpen() && BlockOf(m_object)->manualReset != 0; }

bool NamedEvent::Set() {
    if (!IsOpen()) return false;
    EventBlock* b = BlockOf(m_object);
    if (detail::LockRobust(&b->mutex) != 0) return false;
    Step(LockStep::GiveLocked);
    // Set first: a giver killed before the record of the taker is cleared
    // leaves the event free with a stale record, which the next take
    // replaces.
    b->set = 1;
    Step(LockStep::Given);
    b->takerPid = 0;
    b->takerStart = 0;
    Step(LockStep::TakerCleared);
    b->wakeSeq.fetch_add(1);
    const bool waited = b->waiters != 0;
    pthread_mutex_unlock(&b->mutex);
    // Every waiter looks; one of them takes an auto-reset event. A waiter
    // that was woken and then killed cannot swallow the wake-up this way.
    // One that has not gone to sleep yet sees wakeSeq moved and does not.
    if (waited) FutexWakeAll(&b->wakeSeq);
    Step(LockStep::GiveDone);
    return true;
}

void SetLockStepHook(LockStepHook hook) { g_lockStepHook.store(hook); }

uint64_t NamedEvent::WakeCount() { return g_wakes.load(std::memory_order_relaxed); }

bool NamedEvent::Reset() {
    if (!IsOpen()) return false;
    EventBlock* b = BlockOf(m_object);
    if (detail::LockRobust(&b->mutex) != 0) return false;
    b->set = 0;
    pthread_mutex_unlock(&b->mutex);
    return true;
}

WaitResult NamedEvent::Wait(uint32_t timeoutMs) { return WaitImpl(timeoutMs, false); }

WaitResult NamedEvent::WaitImpl(uint32_t timeoutMs, bool asLock) {
    if (!IsOpen()) return WaitResult::Error;
    EventBlock* b = BlockOf(m_object);
    const bool infinite = timeoutMs == kInfinite;
    const timespec deadline = AddMs(MonotonicNow(), infinite ? 0 : timeoutMs);

    if (detail::LockRobust(&b->mutex) != 0) return WaitResult::Error;
    Step(LockStep::TakeLocked);
    for (;;) {
        if (b->set) {
            if (!b->manualReset) {
                // The taker is recorded before the event is reset: a taker
                // killed in between leaves the lock free. The other way
                // round it would be left taken by nobody, which no take
                // could ever recover.
                RecordTaker(b, asLock);
                b->set = 0;
                Step(LockStep::Taken);
            }
            pthread_mutex_unlock(&b->mutex);
            Step(LockStep::TakeDone);
            return WaitResult::Signalled;
        }
        const bool watchTaker = asLock && b->takerPid != 0;
        if (watchTaker && ProcessIsGone({b->takerPid, b->takerStart})) {
            LogPrintf("Lock event %s: process %d died holding it; taking it over\n", m_object.Path().c_str(),
                      static_cast<int>(b->takerPid));
            RecordTaker(b, true);
            pthread_mutex_unlock(&b->mutex);
            Step(LockStep::TakeDone);
            return WaitResult::Signalled;
        }
        const timespec now = MonotonicNow();
        if (!infinite && !Before(now, deadline)) {
            pthread_mutex_unlock(&b->mutex);
            return WaitResult::TimedOut;
        }
        const uint32_t seq = b->wakeSeq.load();
        ++b->waiters;
        pthread_mutex_unlock(&b->mutex);

        timespec until = deadline;
        if (watchTaker) {
            timespec check = AddMs(now, NamedLockEvent::kTakerCheckMs);
            if (infinite || Before(check, deadline)) until = check;
        }
        FutexWait(&b->wakeSeq, seq, (infinite && !watchTaker) ? nullptr : &until);

        // A lock that fails leaves the count one high: a Set then wakes in vain.
        if (detail::LockRobust(&b->mutex) != 0) return WaitResult::Error;
        --b->waiters;
    }
}

bool NamedLockEvent::CreateOrOpen(std::string_view name, bool initiallyFree, mode_t mode) {
    return m_event.CreateOrOpen(name, false, initiallyFree, mode) && CheckAutoReset();
}

bool NamedLockEvent::Open(std::string_view name) { return m_event.Open(name) && CheckAutoReset(); }

WaitResult NamedLockEvent::TakeBounded(uint32_t timeoutMs) {
    const std::string& path = m_event.m_object.Path();
    const bool contended = Contended().Has(path);
    const WaitResult r = Take(contended ? 0 : timeoutMs);
    if (contended && r == WaitResult::Signalled) {
        Contended().Set(path, false);
        LogPrintf("Lock event %s is free again\n", path.c_str());
    } else if (!contended && r == WaitResult::TimedOut) {
        Contended().Set(path, true);
        LogPrintf("Lock event %s: another process has held it for more than %u ms; what needs it fails until it "
                  "is free\n",
                  path.c_str(), timeoutMs);
    }
    return r;
}

bool NamedLockEvent::CheckAutoReset() {
    if (!m_event.IsManualReset()) return true;
    LogPrintf("Lock event %s is a manual-reset event\n", m_event.m_object.Path().c_str());
    return m_event.m_object.Fail(EINVAL);
}

}  // namespace plat
