#include "GpuServerProcess.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "clock/Clock.h"
#include "log/Log.h"
#include "module/TrustedFile.h"

extern char** environ;

namespace host {
namespace {

std::string EndText(int status) {
    if (WIFEXITED(status)) return "exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

}  // namespace

GpuServerProcess::GpuServerProcess(BackOff backOff) : m_backOff(backOff) {}

bool GpuServerProcess::Start(const std::string& program) {
    std::lock_guard<std::mutex> l(m_mutex);
    if (m_watcher.joinable()) return true;
    if (::access(program.c_str(), X_OK) != 0) {
        plat::LogPrintf("Could not start %s: %s\n", program.c_str(), std::strerror(errno));
        return false;
    }
    m_program = program;
    if (!Spawn()) return false;
    m_watcher = std::thread([this] { Watch(); });
    return true;
}

pid_t GpuServerProcess::Pid() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return m_pid;
}

bool GpuServerProcess::Spawn() {
    m_startedAt = plat::GetClock().TickMs();
    // Checked on the descriptor that the child then runs, at every start.
    std::string why;
    const int program = plat::OpenTrustedFile(m_program, &why);
    if (program < 0) {
        plat::LogPrintf("Could not start %s: %s\n", m_program.c_str(), why.c_str());
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        plat::LogPrintf("Could not start %s: %s\n", m_program.c_str(), std::strerror(errno));
        ::close(program);
        return false;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        sigset_t all;
        ::sigemptyset(&all);
        ::sigprocmask(SIG_SETMASK, &all, nullptr);
        // Sent when the forking thread ends: the caller of Start, or the
        // watcher, both of which live as long as the service.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(0);
        char* const argv[] = {const_cast<char*>(m_program.c_str()), nullptr};
        plat::ExecTrusted(program, argv, environ);
        ::_exit(127);
    }
    ::close(program);
    m_pid = pid;
    return true;
}

void GpuServerProcess::Watch() {
    plat::Clock& clock = plat::GetClock();
    uint32_t pauseMs = 0;
    std::unique_lock<std::mutex> l(m_mutex);
    for (;;) {
        const pid_t pid = m_pid;
        int status = 0;
        if (pid > 0) {
            l.unlock();
            // Until the child ends; it stays unreaped, so that its pid is
            // not handed out again while the destructor may still signal it.
            siginfo_t info{};
            while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
            }
            l.lock();
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
        }
        if (m_stop.IsSet()) return;
        const uint32_t ran = clock.TickMs() - m_startedAt;
        pauseMs = pauseMs == 0 || ran >= m_backOff.steadyMs ? m_backOff.firstMs
                                                            : std::min(2 * pauseMs, m_backOff.maxMs);
        if (pid > 0)
            plat::LogPrintf("%s ended (%s); starting it again in %u ms\n", m_program.c_str(), EndText(status).c_str(),
                            pauseMs);
        l.unlock();
        if (m_stop.Wait(pauseMs)) return;
        l.lock();
        if (m_stop.IsSet()) return;
        Spawn();
    }
}

GpuServerProcess::~GpuServerProcess() {
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_stop.Set();
        if (m_pid > 0) ::kill(m_pid, SIGTERM);
    }
    if (m_watcher.joinable()) m_watcher.join();
}

}  // namespace host
