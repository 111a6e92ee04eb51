#include "GpuServerProcess.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log/Log.h"

namespace host {

bool GpuServerProcess::Start(const std::string& program) {
    if (m_pid > 0) return true;
    if (::access(program.c_str(), X_OK) != 0) {
        plat::LogPrintf("Could not start %s: %s\n", program.c_str(), std::strerror(errno));
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        plat::LogPrintf("Could not start %s: %s\n", program.c_str(), std::strerror(errno));
        return false;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        sigset_t all;
        ::sigemptyset(&all);
        ::sigprocmask(SIG_SETMASK, &all, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(0);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    m_pid = pid;
    return true;
}

GpuServerProcess::~GpuServerProcess() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace host
