// Runs a piece of a test in a forked child process, for tests of things
// shared between processes. The child runs the function and leaves with its
// result as exit code, skipping destructors and exit handlers (_exit).
// GoogleTest assertions do not work in the child: return a code instead.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    explicit ChildProcess(std::function<int()> body);
    // Kills and reaps a child that is still there.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    void Kill(int signal);
    // Blocks until the child has ended but leaves it unreaped (a zombie), so
    // its pid stays taken.
    void WaitUntilEnded();
    // Blocks until the child has stopped (true; it stays stopped) or ended
    // (false; unreaped, as above).
    bool WaitUntilStoppedOrEnded();
    // Reaps the child: its exit code, or 128 + the signal that ended it.
    int Wait();

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

// Called first in the body of a child that would otherwise outlive a test
// killed at its time-out, such as a bus daemon (whose activated services
// end with their bus): the child gets SIGTERM when the thread that started
// it ends, and ends at once when the test is already gone.
void EndWithTheTest(pid_t test);

// The processes that `parent` started and that still run, each with the
// path of its program. One that ends while it is read is passed over.
std::vector<std::pair<pid_t, std::string>> RunningChildren(pid_t parent);

// The ids of the user nobody; false when the system has no such user.
bool NobodyIds(uid_t* uid, gid_t* gid);
// True when this process may switch to nobody (it runs as root and the
// user exists): the tests of what another local user can do need it.
bool CanBecomeNobody();
// In a child: becomes nobody for good with exactly these supplementary
// groups (none by default), as a member of them would log in. False when
// that failed.
bool BecomeNobody(const std::vector<gid_t>& groups = {});
// Gives the file or folder to nobody and its group; false when that failed.
bool GiveToNobody(const std::string& path);

// One-way signalling between processes: Send writes a byte, Receive blocks
// until one comes. Both ends stay open in forked children, so use bytes
// rather than end-of-file.
class Pipe {
public:
    Pipe();
    ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool Send(char byte = 1);
    // False when the pipe broke.
    bool Receive(char* byte = nullptr);
    // Receive, giving up (false) when no byte came within the bound: for a
    // peer that may have died.
    bool Receive(char* byte, int boundMs);

private:
    int m_fds[2] = {-1, -1};
};

// Runs a program (looked up on PATH when its name holds no "/") with the
// arguments, its stdout and stderr into the file `output` when one is
// named. Its exit code, 127 when it could not be started.
int RunProgram(const std::vector<std::string>& args, const std::string& output = {});

// True when a process listens on the Unix stream socket at the path: a
// connection is taken. A socket file alone may be bound and not listening
// yet (a daemon binds, then listens).
bool SocketListens(const std::string& path);

// Sends SIGSTOP and waits (a bounded while) until the process is stopped:
// a signal sent after SIGSTOP but taken before it would find the process
// running. False when it did not stop.
bool StopProcess(pid_t pid);

}  // namespace testsupport
