#include "HelperChildren.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace capturetests {

std::vector<std::pair<int, std::string>> Children() {
    std::vector<std::pair<int, std::string>> out;
    DIR* proc = ::opendir("/proc");
    if (!proc) return out;
    while (dirent* e = ::readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const std::string dir = std::string("/proc/") + e->d_name;
        std::ifstream stat(dir + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t end = text.rfind(')');
        char state = 0;
        int ppid = 0;
        if (end == std::string::npos || std::sscanf(text.c_str() + end + 1, " %c %d", &state, &ppid) != 2 ||
            ppid != ::getpid())
            continue;
        char exe[4096];
        const ssize_t n = ::readlink((dir + "/exe").c_str(), exe, sizeof exe - 1);
        if (n > 0) out.emplace_back(std::atoi(e->d_name), std::string(exe, static_cast<size_t>(n)));
    }
    ::closedir(proc);
    return out;
}

std::vector<std::string> ChildPrograms() {
    std::vector<std::string> out;
    for (const auto& child : Children()) out.push_back(child.second);
    return out;
}

int HelperPid() {
    for (const auto& [pid, program] : Children()) {
        if (program.ends_with("/bin/LiroCaptureHelper")) return pid;
    }
    return 0;
}

}  // namespace capturetests
