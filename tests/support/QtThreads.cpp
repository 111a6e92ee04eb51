#include "QtThreads.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "TempDir.h"

namespace testsupport {

int ThreadsNamed(const char* name) {
    int n = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::string comm = ReadFile(task.path().string() + "/comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm == name) ++n;
    }
    return n;
}

bool AwaitNoThreadNamed(const char* name, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (ThreadsNamed(name) > 0) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void AwaitQtThreadsAtExit() {
    static const bool registered = std::atexit([] {
        if (!AwaitNoThreadNamed(kBusThreadName, std::chrono::seconds(30)))
            std::fprintf(stderr, "Qt's bus thread did not end within 30 s\n");
    }) == 0;
    (void)registered;
}

}  // namespace testsupport
