// LiroGpuDllServer as the service's child: the GPU link's named objects are
// open to root only, so the service, which runs as root, starts the server
// from its own folder. A thread of its own watches the child and starts it
// again whenever it ends, after a pause that doubles with every end that
// comes soon after its start (up to a limit), so that a server that fails
// at once does not spin. The child ends with the service (it is sent
// SIGTERM when the service goes, also when the service is killed); a second
// server that finds one running ends at once by itself.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "event/Event.h"

namespace host {

class GpuServerProcess {
public:
    struct BackOff {
        // The pause before the first new start, and its limit.
        uint32_t firstMs = 1000;
        uint32_t maxMs = 60000;
        // A server that ran this long ended for a reason of its own: the
        // next pause is the first again.
        uint32_t steadyMs = 30000;
    };

    explicit GpuServerProcess(BackOff backOff);
    GpuServerProcess() : GpuServerProcess(BackOff{}) {}
    // Stops watching, then ends and reaps the server.
    ~GpuServerProcess();
    GpuServerProcess(const GpuServerProcess&) = delete;
    GpuServerProcess& operator=(const GpuServerProcess&) = delete;

    // Starts the program and keeps it running; false, with a log line, when
    // it cannot be run. Pauses are timed on the injectable clock.
    bool Start(const std::string& program);
    // The running server, or -1 between its runs.
    pid_t Pid() const;

private:
    // With m_mutex held: forks and runs the program.
    bool Spawn();
    void Watch();

    const BackOff m_backOff;
    std::string m_program;
    mutable std::mutex m_mutex;
    pid_t m_pid = -1;
    uint32_t m_startedAt = 0;
    // Set by the destructor and looked at by the watcher, both with m_mutex
    // held: once the destructor has signalled the server, no other starts.
    plat::ManualResetEvent m_stop;
    std::thread m_watcher;
};

}  // namespace host
