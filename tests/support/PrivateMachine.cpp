#include "PrivateMachine.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

bool InPrivateMachine() {
    // mountinfo: id parent major:minor root mount-point options ... - type source options
    std::ifstream in("/proc/self/mountinfo");
    bool etc = false, run = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type, source;
        tail >> type >> source;
        // An overlay, or a copy in the tmpfs that holds the overlay's folders.
        if (point == "/etc" && source == "liro-etc") etc = true;
        if (point == "/run" && type == "tmpfs" && source == "liro-run") run = true;
    }
    return etc && run;
}

bool MayChangeTheMachine() { return ::geteuid() != 0 || InPrivateMachine(); }

}  // namespace testsupport
