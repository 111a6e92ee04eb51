// The rig's own cost: the time the threads of a process spend inside the
// rig's models, so that a benchmark of a program that drives the rig can
// tell the program's cost from the simulated hardware's.
//
// Every access to a model holds the rig's lock (RigMutex), and the lock
// keeps the account: the time from the first lock of a thread, its taking
// included, to its last unlock, on the monotonic clock, which costs no
// system call (the processor time of the thread would cost two, each more
// than a model's answer). The rig's libraries, which stand in for the
// drivers and vendor libraries, count each call into them from its start
// to its end (RigCall): their way to the models, the look-up of the current
// rig among it, is the rig's too. A hold or call longer than kLongHoldNs is
// taken as the thread having been put off the processor meanwhile (a model
// answers in microseconds) and is counted apart, with its length, not in
// the rig's time. The rig's heavier work, its state saves and its loading,
// runs inside a RigCpuScope, which counts the thread's processor time
// instead; the rig's own thread, its state writer, runs in one all along.
//
// The totals are per process. When LIRO_RIG_CPU_DIR names a folder, the
// process also keeps them in the file "<folder>/<pid>" (a RigCpuRecord), so
// that another process reads them while this one runs and after it ended.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace sim {

struct RigCpuTotals {
    uint64_t ns = 0;         // in the rig
    uint64_t entries = 0;    // the holds and scopes that ns sums
    uint64_t longHolds = 0;  // holds left out of ns
    uint64_t longNs = 0;     // their wall time
};

// The file's layout: four counters of 64 bits, in RigCpuTotals' order.
struct RigCpuRecord {
    std::atomic<uint64_t> ns, entries, longHolds, longNs;
};

// What this process spent in the rig since it started.
RigCpuTotals RigCpu();
// The totals of a process's file (all zero when it cannot be read).
RigCpuTotals ReadRigCpuFile(const std::string& path);

inline constexpr uint64_t kLongHoldNs = 200'000;

// The rig's lock: recursive, and the account of the time held. The wait
// for a lock that another thread holds is not the rig's work.
class RigMutex {
public:
    void lock() {
        Enter();
        if (m_mutex.try_lock()) return;
        const uint64_t since = WaitStart();
        m_mutex.lock();
        WaitEnd(since);
    }
    bool try_lock() {
        Enter();
        if (m_mutex.try_lock()) return true;
        Abandon();
        return false;
    }
    void unlock() {
        m_mutex.unlock();
        Leave();
    }

private:
    friend class RigCall;
    static void Enter();
    static void Leave();
    // A wait for the lock, taken out of the hold or call it is part of.
    static uint64_t WaitStart();
    static void WaitEnd(uint64_t since);
    // The last Enter took nothing: it counts no time.
    static void Abandon();

    std::recursive_mutex m_mutex;
};

// A call into the rig's libraries: counted as a hold of the rig's lock is,
// from its making to its end, without taking the lock; the holds inside it
// add nothing.
class RigCall {
public:
    RigCall() { RigMutex::Enter(); }
    ~RigCall() { RigMutex::Leave(); }
    RigCall(const RigCall&) = delete;
    RigCall& operator=(const RigCall&) = delete;
};

// Counts the thread's processor time while it lives; holds of the rig's
// lock inside it add nothing more.
class RigCpuScope {
public:
    RigCpuScope();
    ~RigCpuScope();
    RigCpuScope(const RigCpuScope&) = delete;
    RigCpuScope& operator=(const RigCpuScope&) = delete;

private:
    uint64_t m_startNs = 0;
    bool m_outer = false;
};

}  // namespace sim
