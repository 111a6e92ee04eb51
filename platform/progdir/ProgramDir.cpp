/*
 * Finds the running program's folder through /proc/self/exe, unless a mutex-guarded override,
 * looked up on every call, takes its place.
 */
#include "progdir/ProgramDir.h"

#include <mutex>
#include <unistd.h>

#include <climits>

#include "strings/Strings.h"

namespace plat {
namespace {
std::mutex g_mutex;
std::string g_override;
}  // namespace

std::string ProgramDir() {
    {
        std::lock_guard<std::mutex> l(g_mutex);
        if (!g_override.empty()) return g_override;
    }
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink writes no terminating null, so n bounds the path below; on failure the result is
    // the relative ".".
    if (n <= 0) return ".";
    return FolderOf(std::string_view(buf, static_cast<size_t>(n)));
}

void SetProgramDirOverride(const std::string& dir) {
    std::lock_guard<std::mutex> l(g_mutex);
    g_override = dir;
}

}  // namespace plat
