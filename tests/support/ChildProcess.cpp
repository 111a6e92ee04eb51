/*
 * Forks children around a function and keeps each one's pid and raw wait status. Wait stores that
 * status when it reaps; the other calls look at it first, so a reaped pid, which the system may
 * give out again, is not signalled or waited for. Around this sit helpers for the same tests: a
 * pipe to order steps between parent and child, the switch to another user, and process state read
 * from /proc. RunProgram is a ChildProcess whose body ends in execvp.
 */
#include "ChildProcess.h"

#include <dirent.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "TempDir.h"

namespace testsupport {

ChildProcess::ChildProcess(std::function<int()> body) {
    // Empties the stdio buffers before they are copied into the child. Otherwise text still
    // pending here could be written twice, for instance when the freopen in RunProgram flushes the
    // child's copy.
    std::fflush(nullptr);
    m_pid = ::fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        // Stays 255 when the body throws. The exception must end here, or it would unwind into the
        // child's copy of the test.
        int code = 255;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
}

void EndWithTheTest(pid_t test) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that ends after prctl, so this check comes second and
    // catches one that ended before. The pid must be taken before the fork.
    if (::getppid() != test) ::_exit(1);
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0 && m_status < 0) {
        ::kill(m_pid, SIGKILL);
        Wait();
    }
}

void ChildProcess::Kill(int signal) {
    if (m_pid > 0 && m_status < 0) ::kill(m_pid, signal);
}

void ChildProcess::WaitUntilEnded() {
    if (m_pid <= 0 || m_status >= 0) return;
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

bool ChildProcess::WaitUntilStoppedOrEnded() {
    if (m_pid <= 0 || m_status >= 0) return false;
    siginfo_t info{};
    // WNOWAIT leaves the event pending, so a later Wait can still reap a child that ended.
    while (::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WSTOPPED | WNOWAIT) != 0) {
        if (errno != EINTR) return false;
    }
    return info.si_code == CLD_STOPPED;
}

int ChildProcess::Wait() {
    if (m_pid <= 0) return -1;
    // Reaps once and answers later calls from the stored status. An exit with 3 gives 3; a death
    // by SIGKILL (9) gives 137.
    if (m_status < 0) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0) {
            if (errno != EINTR) return -1;
        }
        m_status = status;
    }
    if (WIFEXITED(m_status)) return WEXITSTATUS(m_status);
    if (WIFSIGNALED(m_status)) return 128 + WTERMSIG(m_status);
    return -1;
}

std::vector<std::pair<pid_t, std::string>> RunningChildren(pid_t parent) {
    std::vector<std::pair<pid_t, std::string>> out;
    // The kernel lists children per thread, so each task of the parent is visited.
    const std::string tasks = "/proc/" + std::to_string(parent) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir) return out;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        // ReadFile gives what it read when a task or a child ends meanwhile.
        std::istringstream children(ReadFile(tasks + "/" + e->d_name + "/children"));
        for (pid_t child; children >> child;) {
            char exe[4096];
            // readlink adds no terminator, so the length bounds the string. An ended but unreaped
            // child has no readable exe link and is left out.
            const ssize_t n = ::readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), exe, sizeof exe - 1);
            if (n > 0) out.emplace_back(child, std::string(exe, static_cast<size_t>(n)));
        }
    }
    ::closedir(dir);
    return out;
}

bool NobodyIds(uid_t* uid, gid_t* gid) {
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) return false;
    *uid = nobody->pw_uid;
    *gid = nobody->pw_gid;
    return true;
}

bool CanBecomeNobody() {
    uid_t uid;
    gid_t gid;
    return ::geteuid() == 0 && NobodyIds(&uid, &gid);
}

bool BecomeNobody(const std::vector<gid_t>& groups) {
    uid_t uid;
    gid_t gid;
    // The user id goes last: without root the groups and the group id could no longer be changed.
    // A false may come after some of these steps took effect.
    return NobodyIds(&uid, &gid) && ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(gid) == 0 &&
           ::setuid(uid) == 0;
}

bool GiveToNobody(const std::string& path) {
    uid_t uid;
    gid_t gid;
    return NobodyIds(&uid, &gid) && ::chown(path.c_str(), uid, gid) == 0;
}

Pipe::Pipe() {
    if (::pipe(m_fds) != 0) throw std::runtime_error("pipe failed");
}

Pipe::~Pipe() {
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

bool Pipe::Send(char byte) {
    for (;;) {
        ssize_t n = ::write(m_fds[1], &byte, 1);
        if (n == 1) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

bool Pipe::Receive(char* byte) {
    char c = 0;
    for (;;) {
        ssize_t n = ::read(m_fds[0], &c, 1);
        if (n == 1) {
            if (byte) *byte = c;
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

bool Pipe::Receive(char* byte, int boundMs) {
    pollfd ready{m_fds[0], POLLIN, 0};
    int n;
    do {
        n = ::poll(&ready, 1, boundMs);
    } while (n < 0 && errno == EINTR);
    // poll also reports a hang-up or an error; the read then decides whether there is a byte.
    return n == 1 && Receive(byte);
}

int RunProgram(const std::vector<std::string>& args, const std::string& output) {
    ChildProcess child([&] {
        // 126 means the output file could not be set up, apart from 127 for a failed exec.
        if (!output.empty() && (!std::freopen(output.c_str(), "w", stdout) || ::dup2(STDOUT_FILENO, STDERR_FILENO) < 0))
            return 126;
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        return 127;
    });
    return child.Wait();
}

bool SocketListens(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Leaves room for the terminating zero that the copy below includes.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Callers ask again: a connect cut short by a signal counts as no.
    const bool taken = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return taken;
}

bool StopProcess(pid_t pid) {
    if (::kill(pid, SIGSTOP) != 0) return false;
    const std::string statFile = "/proc/" + std::to_string(pid) + "/stat";
    for (int i = 0; i < 10000; ++i) {
        char stat[512] = {};
        if (FILE* f = std::fopen(statFile.c_str(), "r")) {
            const size_t n = std::fread(stat, 1, sizeof stat - 1, f);
            std::fclose(f);
            const std::string text(stat, n);
            // The program name stands in parentheses and may itself hold a ')', so the last one
            // counts: in "42 (a) b) T" the state letter is two characters after it.
            const size_t paren = text.rfind(')');
            if (paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'T') return true;
        }
        ::usleep(1000);
    }
    return false;
}

}  // namespace testsupport
