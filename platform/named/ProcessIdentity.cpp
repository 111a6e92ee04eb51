#include "named/ProcessIdentity.h"

#include <pthread.h>

#include <atomic>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace plat {
namespace {

// State and start time from /proc/<pid>/stat; false when there is no such
// process.
bool ReadStat(pid_t pid, char* state, uint64_t* startTime) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "re");
    if (!f) return false;
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    // The command name in parentheses may hold spaces and parentheses; the
    // fields proper start after the last ')'.
    std::string text(buf, n);
    size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return false;
    const char* p = text.c_str() + close + 2;
    *state = *p;
    // Field 3 is the state; the start time is field 22.
    for (int field = 3; field < 22; ++field) {
        p = std::strchr(p, ' ');
        if (!p) return false;
        ++p;
    }
    char* end = nullptr;
    *startTime = std::strtoull(p, &end, 10);
    return end != p;
}

}  // namespace

namespace {

// This process's identity, taken once; a forked child takes its own.
std::mutex g_identityMutex;
ProcessIdentity g_identity;
std::atomic<bool> g_identityTaken{false};

void ForgetIdentity() {
    g_identityTaken.store(false);
    g_identity = {};
}

}  // namespace

ProcessIdentity CurrentProcessIdentity() {
    if (!g_identityTaken.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(g_identityMutex);
        if (!g_identityTaken.load(std::memory_order_relaxed)) {
            static const bool forgetsAtFork = ::pthread_atfork(nullptr, nullptr, &ForgetIdentity) == 0;
            (void)forgetsAtFork;
            const pid_t pid = ::getpid();
            char state = 0;
            uint64_t start = 0;
            ReadStat(pid, &state, &start);
            g_identity = {pid, start};
            g_identityTaken.store(true, std::memory_order_release);
        }
    }
    return g_identity;
}

bool ProcessIsGone(const ProcessIdentity& id) {
    if (id.pid <= 0) return true;
    if (::kill(id.pid, 0) != 0 && errno == ESRCH) return true;
    char state = 0;
    uint64_t start = 0;
    // kill() found the pid. Without /proc to tell more, it counts as alive.
    if (!ReadStat(id.pid, &state, &start)) return false;
    if (state == 'Z' || state == 'X') return true;
    return id.startTime != 0 && start != id.startTime;
}

}  // namespace plat
