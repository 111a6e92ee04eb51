// LiroService: registers itself with D-Bus and systemd, or runs the
// service on the bus.
#include <string>
#include <vector>

#include "ServiceHost.h"

int main(int argc, char** argv) {
    return host::HostMain(std::vector<std::string>(argv + 1, argv + argc), host::ManagerBackend,
                          host::MachineSystemd());
}
