// LiroGpuDllServer as the service's child: the GPU link's named objects are
// open to root only, so the service, which runs as root, starts the server
// from its own folder. The child ends with the service (it is sent SIGTERM
// when the service goes, also when the service is killed); a second server
// that finds one running ends at once by itself.
#pragma once
#include <sys/types.h>

#include <string>

namespace host {

class GpuServerProcess {
public:
    GpuServerProcess() = default;
    // Ends and reaps the server.
    ~GpuServerProcess();
    GpuServerProcess(const GpuServerProcess&) = delete;
    GpuServerProcess& operator=(const GpuServerProcess&) = delete;

    // Starts the program; false, with a log line, when it cannot be run.
    bool Start(const std::string& program);
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

}  // namespace host
