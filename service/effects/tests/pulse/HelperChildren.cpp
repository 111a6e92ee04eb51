/*
 * Both lookups build on Children(), which asks again on each call, so no list is kept here.
 */
#include "HelperChildren.h"

#include <unistd.h>

#include "ChildProcess.h"

namespace capturetests {

std::vector<std::pair<int, std::string>> Children() { return testsupport::RunningChildren(::getpid()); }

std::vector<std::string> ChildPrograms() {
    std::vector<std::string> out;
    for (const auto& child : Children()) out.push_back(child.second);
    return out;
}

int HelperPid() {
    for (const auto& [pid, program] : Children()) {
        // Only the path's end is compared, so the build folder may lie anywhere; of several
        // helpers, the first listed wins.
        if (program.ends_with("/bin/LiroCaptureHelper")) return pid;
    }
    return 0;
}

}  // namespace capturetests
