// The service host: the command line's actions and the run of the service.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "DeviceBackend.h"
#include "Registration.h"

namespace host {

// Carries out a registration command for the program; the exit code.
int RunRegistration(Command command, const std::string& program, SystemdControl& systemd);

// Runs the service until SIGTERM or SIGINT: the GPU server (when the
// program folder holds it), the start-up thread, the mediator on the bus,
// and the power notices. A second service, while one runs, ends with 1
// before any of these. The backend is opened (and with it the hardware)
// only once the instance lock is held. The process must not have started
// threads yet. The exit code.
int RunServer(const std::function<DeviceBackend&()>& openBackend);

// The whole entry: parses the arguments (without the program name) and
// registers or runs. Bad lines get the usage line and exit code 2.
int HostMain(const std::vector<std::string>& args, const std::function<DeviceBackend&()>& openBackend,
             SystemdControl& systemd);

}  // namespace host
