// The CPU time of another process, for the benchmarks that count what a
// child of theirs costs, and of the calling thread.
#pragma once
#include <sys/types.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

// Nanoseconds that the live threads of a process have run (0 for none).
inline double ProcessThreadsNs(pid_t pid) {
    if (pid <= 0) return 0;
    double sum = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        double ns = 0;
        std::ifstream(task.path() / "schedstat") >> ns;
        sum += ns;
    }
    return sum;
}

// Microseconds that the calling thread has run.
inline double ThreadCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) * 1e-3;
}

}  // namespace bench
