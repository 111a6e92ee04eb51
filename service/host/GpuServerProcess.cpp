#include "GpuServerProcess.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "GPUSurrogate.h"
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

bool GpuServerLink::IsUp() const { return m_link.IsUp(); }
void GpuServerLink::MarkDown() { m_link.MarkDown(); }
int GpuServerLink::Subscribe(std::function<void()> changed) {
    return m_link.Subscribe([changed = std::move(changed)](bool) { changed(); },
                            GPUSurrogate::Changes::UpAndDown);
}
void GpuServerLink::Unsubscribe(int id) { m_link.Unsubscribe(id); }

GpuServerProcess::GpuServerProcess(BackOff backOff, ServerLink* link, Bounds bounds)
    : m_backOff(backOff), m_link(link), m_bounds(bounds) {
    if (m_link)
        m_subscription = m_link->Subscribe([this] {
            // Taken and let go, so that the watcher is either before its
            // look at the link or waiting.
            { std::lock_guard<std::mutex> l(m_mutex); }
            m_changed.notify_all();
        });
}

GpuServerProcess::GpuServerProcess(BackOff backOff, ServerLink* link) : GpuServerProcess(backOff, link, Bounds{}) {}

bool GpuServerProcess::Start(const std::string& program) {
    std::unique_lock<std::mutex> l(m_mutex);
    if (m_watcher.joinable()) return true;
    if (::access(program.c_str(), X_OK) != 0) {
        plat::LogPrintf("Could not start %s: %s\n", program.c_str(), std::strerror(errno));
        return false;
    }
    m_program = program;
    if (m_link) {
        l.unlock();
        m_link->MarkDown();
        l.lock();
    }
    if (!Spawn()) return false;
    m_watcher = std::thread([this] {
        pthread_setname_np(pthread_self(), "liro-gpu-watch");
        Watch();
    });
    // What the service detects next finds the server's cards.
    if (m_link && !plat::GetClock().WaitFor(l, m_changed, m_bounds.answerMs, [&] { return !LinkDown() || m_ended; }))
        plat::LogPrintf("%s has not answered within %u ms\n", m_program.c_str(), m_bounds.answerMs);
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
        // watcher, both of which live as long as the service. SIGKILL, as a
        // stopped server would not act on another signal.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(0);
        char* const argv[] = {const_cast<char*>(m_program.c_str()), nullptr};
        plat::ExecTrusted(program, argv, environ);
        ::_exit(127);
    }
    ::close(program);
    // The server's end is watched through its pidfd, so that the thread
    // that waits for it can also be let go while it has not ended.
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const int leaveFd = pidFd < 0 ? -1 : ::eventfd(0, EFD_CLOEXEC);
    if (leaveFd < 0) {
        plat::LogPrintf("Could not watch %s: %s\n", m_program.c_str(), std::strerror(errno));
        if (pidFd >= 0) ::close(pidFd);
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return false;
    }
    m_pid = pid;
    m_pidFd = pidFd;
    m_leaveFd = leaveFd;
    m_ended = false;
    m_endWaiter = std::thread([this, pidFd, leaveFd] {
        pthread_setname_np(pthread_self(), "liro-gpu-end");
        pollfd fds[2] = {{pidFd, POLLIN, 0}, {leaveFd, POLLIN, 0}};
        for (;;) {
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready > 0 && !fds[0].revents && fds[1].revents) return;  // let go
            break;
        }
        {
            std::lock_guard<std::mutex> l(m_mutex);
            m_ended = true;
        }
        m_changed.notify_all();
    });
    return true;
}

void GpuServerProcess::EndWaiter(std::unique_lock<std::mutex>& l) {
    if (m_endWaiter.joinable()) {
        const uint64_t one = 1;
        if (::write(m_leaveFd, &one, sizeof one) < 0)
            plat::LogPrintf("Could not let the watch of %s go: %s\n", m_program.c_str(), std::strerror(errno));
        // It may be about to note the end, which takes the mutex.
        l.unlock();
        m_endWaiter.join();
        l.lock();
    }
    for (int* fd : {&m_pidFd, &m_leaveFd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

int GpuServerProcess::Reap(std::unique_lock<std::mutex>& l) {
    int status = 0;
    EndWaiter(l);
    // Ended, as its pidfd says: reapable at once, unless a tracer of its
    // own has still to see its end.
    pid_t reaped;
    while ((reaped = ::waitpid(m_pid, &status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (reaped == 0) plat::LogPrintf("%s (process %d) has ended but is not reapable yet; it is left behind\n",
                                     m_program.c_str(), static_cast<int>(m_pid));
    m_pid = -1;
    return status;
}

void GpuServerProcess::LeaveServer(std::unique_lock<std::mutex>& l) {
    EndWaiter(l);
    if (m_ended) {
        Reap(l);
        return;
    }
    // It has its SIGKILL: it ends when the call that holds it returns, and
    // whoever is its parent then reaps it.
    plat::LogPrintf("%s (process %d) has not ended within %u ms of SIGKILL; it is left behind\n", m_program.c_str(),
                    static_cast<int>(m_pid), m_bounds.killMs);
    m_pid = -1;
}

void GpuServerProcess::Watch() {
    uint32_t pauseMs = 0;
    std::unique_lock<std::mutex> l(m_mutex);
    while (!m_stopping) {
        const bool ran = m_pid > 0;
        int status = 0;
        if (ran) {
            // Until the server ends or leaves the link down (no time-out:
            // a plain wait, not one of the clock's).
            m_changed.wait(l, [&] { return m_ended || m_stopping || LinkDown(); });
            if (m_stopping) break;
            if (!m_ended) {
                const bool answered = plat::GetClock().WaitFor(l, m_changed, m_bounds.answerMs,
                                                              [&] { return m_ended || m_stopping || !LinkDown(); });
                if (!answered) {
                    plat::LogPrintf("%s has not answered for %u ms; it is killed\n", m_program.c_str(),
                                    m_bounds.answerMs);
                    ::kill(m_pid, SIGKILL);
                }
                continue;
            }
            status = Reap(l);
            if (m_link) {
                l.unlock();
                m_link->MarkDown();
                l.lock();
            }
        }
        if (m_stopping) break;
        const uint32_t lived = plat::GetClock().TickMs() - m_startedAt;
        pauseMs = pauseMs == 0 || lived >= m_backOff.steadyMs ? m_backOff.firstMs
                                                              : std::min(2 * pauseMs, m_backOff.maxMs);
        if (ran)
            plat::LogPrintf("%s ended (%s); starting it again in %u ms\n", m_program.c_str(), EndText(status).c_str(),
                            pauseMs);
        if (plat::GetClock().WaitFor(l, m_changed, pauseMs, [&] { return m_stopping; })) break;
        Spawn();
    }
    // Ended here, on the thread that started it: the server's parent-death
    // signal comes when this thread ends, and it is to have its SIGTERM
    // first.
    if (m_pid <= 0) return;
    if (!m_ended) ::kill(m_pid, SIGTERM);
    if (!plat::GetClock().WaitFor(l, m_changed, m_bounds.stopMs, [&] { return m_ended; })) {
        plat::LogPrintf("%s has not ended within %u ms of SIGTERM; it is killed\n", m_program.c_str(),
                        m_bounds.stopMs);
        ::kill(m_pid, SIGKILL);
        if (!plat::GetClock().WaitFor(l, m_changed, m_bounds.killMs, [&] { return m_ended; })) {
            LeaveServer(l);
            return;
        }
    }
    Reap(l);
}

GpuServerProcess::~GpuServerProcess() {
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_watcher.joinable()) m_watcher.join();
    if (m_link) m_link->Unsubscribe(m_subscription);
}

}  // namespace host
