#include "QtThreads.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "TempDir.h"

namespace testsupport {

namespace {

// The ids of the process's threads, and how many of them have the name.
std::vector<std::string> Threads(const char* name, int* named) {
    std::vector<std::string> ids;
    *named = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        ids.push_back(task.path().filename().string());
        std::string comm = ReadFile(task.path().string() + "/comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm == name) ++*named;
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

int ThreadsNamed(const char* name) {
    int named = 0;
    Threads(name, &named);
    return named;
}

bool AwaitNoThreadNamed(const char* name, std::chrono::milliseconds bound) {
    // A listing of the threads may miss one while another ends: the answer
    // counts once two listings in a row agree.
    const auto end = std::chrono::steady_clock::now() + bound;
    std::vector<std::string> before;
    for (;;) {
        int named = 0;
        std::vector<std::string> ids = Threads(name, &named);
        if (named == 0 && ids == before) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        before = std::move(ids);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void AwaitQtThreadsAtExit() {
    static const bool registered = std::atexit([] {
        if (!AwaitNoThreadNamed(kBusThreadName, std::chrono::seconds(30)))
            std::fprintf(stderr, "Qt's bus thread did not end within 30 s\n");
    }) == 0;
    (void)registered;
}

}  // namespace testsupport
