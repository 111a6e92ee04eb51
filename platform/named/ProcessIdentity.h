// Names a process so that a record of it stays unambiguous after the process
// is gone and its pid is handed out again.
#pragma once
#include <sys/types.h>

#include <cstdint>

namespace plat {

struct ProcessIdentity {
    pid_t pid = 0;
    uint64_t startTime = 0;  // clock ticks after boot, from /proc/<pid>/stat
};

// The calling process.
ProcessIdentity CurrentProcessIdentity();

// True when the process has exited (a zombie counts as exited) or its pid now
// belongs to a process that started at another time. Assumes one pid
// namespace for every process that shares the record.
bool ProcessIsGone(const ProcessIdentity& id);

}  // namespace plat
