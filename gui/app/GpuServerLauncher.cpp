#include "GpuServerLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "GpuLink.h"
#include "clock/Clock.h"
#include "log/Log.h"
#include "named/NamedMutex.h"
#include "progdir/ProgramDir.h"

extern char** environ;

GpuServerLauncher::GpuServerLauncher(std::string programDir, QObject* parent)
    : QObject(parent), m_programDir(std::move(programDir)) {}

GpuServerLauncher::~GpuServerLauncher() {
    StopWatching();
    if (m_child > 0) ReapIfEnded();
}

std::string GpuServerLauncher::ProgramPath() const {
    const std::string dir = m_programDir.empty() ? plat::ProgramDir() : m_programDir;
    return dir + "/" + kProgramName;
}

bool GpuServerLauncher::IsServerRunning() {
    plat::NamedMutex lock;
    if (!lock.Open(gpulink::kServerInstanceLock)) {
        if (lock.LastError() == ENOENT) return false;
        // The helper cannot take a lock it cannot open either.
        plat::LogPrintf("GpuServerLauncher: the helper's lock cannot be probed: %s\n", std::strerror(lock.LastError()));
        return true;
    }
    const plat::WaitResult r = lock.Probe();
    return r != plat::WaitResult::Signalled && r != plat::WaitResult::Abandoned;
}

void GpuServerLauncher::Start() {
    if (m_child > 0 && !ReapIfEnded()) return;  // ours still runs
    if (IsServerRunning()) return;

    const std::string path = ProgramPath();
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Nothing of this process but the standard streams goes over, and the
    // helper gets a session of its own: it outlives the window.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        plat::LogPrintf("GpuServerLauncher: %s not started: %s\n", path.c_str(), std::strerror(rc));
        return;
    }
    m_child = pid;

    // A pause while the helper comes up; it normally keeps running.
    plat::Clock& clock = plat::GetClock();
    const uint32_t start = clock.TickMs();
    for (;;) {
        if (ReapIfEnded()) return;
        const uint32_t waited = clock.TickMs() - start;
        if (waited >= kStartWaitMs) break;
        clock.SleepMs(std::min(kPollMs, kStartWaitMs - waited));
    }
    WatchChild();
}

bool GpuServerLauncher::ReapIfEnded() {
    if (m_child <= 0) return true;
    int status = 0;
    const pid_t r = ::waitpid(m_child, &status, WNOHANG);
    if (r == 0) return false;
    if (r < 0 && errno == EINTR) return false;
    // Reaped, or no longer ours to reap (ECHILD).
    m_child = -1;
    StopWatching();
    emit ServerEnded(r < 0 ? -1 : status);
    return true;
}

void GpuServerLauncher::WatchChild() {
    m_pidFd = static_cast<int>(::syscall(SYS_pidfd_open, m_child, 0));
    if (m_pidFd < 0) {
        // Without a way to hear of its end, the child is reaped by the next
        // start or by the destructor.
        plat::LogPrintf("GpuServerLauncher: cannot watch the helper: %s\n", std::strerror(errno));
        return;
    }
    ::fcntl(m_pidFd, F_SETFD, FD_CLOEXEC);
    m_notifier = new QSocketNotifier(m_pidFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this]() { ReapIfEnded(); });
}

void GpuServerLauncher::StopWatching() {
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_pidFd >= 0) {
        ::close(m_pidFd);
        m_pidFd = -1;
    }
}
