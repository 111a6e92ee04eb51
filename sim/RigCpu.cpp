/*
 * Accounts for the time the rig costs its process: the wall time its lock is held, less the waits
 * for it, and the CPU time of explicit scopes. Each thread nests its holds and scopes in its own
 * account, and only the outermost one is counted, so no time is taken twice. Count adds the result
 * to the process totals and, when the environment names a folder, to a mapped file that other
 * processes can read.
 */
#include "RigCpu.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace sim {
namespace {

struct ThreadAccount {
    int holds = 0;   // rig locks held by the thread, nested
    int scopes = 0;  // RigCpuScopes alive on the thread
    uint64_t startNs = 0;
    uint64_t waitedNs = 0;  // waits for the lock since startNs
};
// In the static TLS block: the rig is also loaded with dlopen, and the
// leak checker's walk of the dynamic TLS of such a library's threads
// crashes at exit.
__attribute__((tls_model("initial-exec"))) thread_local ThreadAccount t_account;

RigCpuRecord g_totals{};

uint64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t ThreadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

RigCpuRecord* OpenRecord() {
    const char* dir = std::getenv("LIRO_RIG_CPU_DIR");
    if (!dir || !*dir) return nullptr;
    const std::string path = std::string(dir) + "/" + std::to_string(::getpid());
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    void* p = MAP_FAILED;
    // Growing the emptied file fills it with zeros, so the counters start at 0; the mapping
    // outlives the closed descriptor.
    if (::ftruncate(fd, sizeof(RigCpuRecord)) == 0)
        p = ::mmap(nullptr, sizeof(RigCpuRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    return p == MAP_FAILED ? nullptr : static_cast<RigCpuRecord*>(p);
}

// The process's file, mapped at the first count; null without
// LIRO_RIG_CPU_DIR. A forked child counts from zero, in a file of its own.
std::atomic<bool> g_looked{false};
std::atomic<RigCpuRecord*> g_record{nullptr};
std::mutex g_recordMutex;

RigCpuRecord* SharedRecord() {
    // The acquire load pairs with the release store below, so a thread that sees the flag also
    // sees the record pointer.
    if (g_looked.load(std::memory_order_acquire)) return g_record.load(std::memory_order_relaxed);
    std::lock_guard<std::mutex> l(g_recordMutex);
    if (!g_looked.load(std::memory_order_relaxed)) {
        // A static, so the handler is registered once even though a child clears g_looked and
        // comes through here again.
        static const bool forks = ::pthread_atfork(nullptr, nullptr, [] {
            g_looked.store(false);
            g_record.store(nullptr);
            for (std::atomic<uint64_t>* c : {&g_totals.ns, &g_totals.entries, &g_totals.longHolds, &g_totals.longNs})
                c->store(0);
        }) == 0;
        (void)forks;
        g_record.store(OpenRecord(), std::memory_order_relaxed);
        g_looked.store(true, std::memory_order_release);
    }
    return g_record.load(std::memory_order_relaxed);
}

void Add(RigCpuRecord& r, uint64_t ns, bool isLong) {
    if (isLong) {
        r.longHolds.fetch_add(1, std::memory_order_relaxed);
        r.longNs.fetch_add(ns, std::memory_order_relaxed);
    } else {
        r.entries.fetch_add(1, std::memory_order_relaxed);
        r.ns.fetch_add(ns, std::memory_order_relaxed);
    }
}

void Count(uint64_t ns, bool isLong) {
    Add(g_totals, ns, isLong);
    if (RigCpuRecord* shared = SharedRecord()) Add(*shared, ns, isLong);
}

RigCpuTotals TotalsOf(const RigCpuRecord& r) {
    return {r.ns.load(std::memory_order_relaxed), r.entries.load(std::memory_order_relaxed),
            r.longHolds.load(std::memory_order_relaxed), r.longNs.load(std::memory_order_relaxed)};
}

}  // namespace

RigCpuTotals RigCpu() { return TotalsOf(g_totals); }

RigCpuTotals ReadRigCpuFile(const std::string& path) {
    uint64_t v[4] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const ssize_t n = ::pread(fd, v, sizeof v, 0);
    ::close(fd);
    // A file too short for the four counters gives zeros, like a missing one.
    if (n != static_cast<ssize_t>(sizeof v)) return {};
    return {v[0], v[1], v[2], v[3]};
}

// Only the first of nested holds starts the clock. Inside a scope nothing is counted here, so a
// lock taken before a scope must be released after the scope ends, or the hold count stays too
// high.
void RigMutex::Enter() {
    ThreadAccount& t = t_account;
    if (t.scopes == 0 && t.holds++ == 0) t.startNs = MonotonicNs();
}

uint64_t RigMutex::WaitStart() { return MonotonicNs(); }

void RigMutex::WaitEnd(uint64_t since) {
    ThreadAccount& t = t_account;
    if (t.scopes == 0) t.waitedNs += MonotonicNs() - since;
}

void RigMutex::Abandon() {
    ThreadAccount& t = t_account;
    if (t.scopes == 0) --t.holds;
}

void RigMutex::Leave() {
    ThreadAccount& t = t_account;
    if (t.scopes != 0 || --t.holds != 0) return;
    // For example, 900 ns since the start with 200 ns of waiting counts as 700.
    const uint64_t ns = MonotonicNs() - t.startNs - t.waitedNs;
    t.waitedNs = 0;
    Count(ns, ns > kLongHoldNs);
}

RigCpuScope::RigCpuScope() {
    ThreadAccount& t = t_account;
    // Inside a hold, the hold counts the scope's time.
    m_outer = t.scopes++ == 0 && t.holds == 0;
    if (m_outer) m_startNs = ThreadCpuNs();
}

RigCpuScope::~RigCpuScope() {
    ThreadAccount& t = t_account;
    --t.scopes;
    // Scopes go in as ordinary entries however long they ran; CPU time leaves out the time the
    // thread slept, such as waits for a file.
    if (m_outer) Count(ThreadCpuNs() - m_startNs, false);
}

}  // namespace sim
