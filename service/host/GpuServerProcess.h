// LiroGpuDllServer as the service's child: the GPU link's named objects are
// open to root only, so the service, which runs as root, starts the server
// from its own folder. A thread of its own watches the child and starts it
// again whenever it ends, after a pause that doubles with every end that
// comes soon after its start (up to a limit), so that a server that fails
// at once does not spin.
//
// Given the link to its server, the watcher also judges the server by its
// answers: a server that has not answered within a bound since the link
// went down (stopped, or stuck in the library) is killed and replaced in
// the same way, and each new server starts with the link down, which comes
// up only when that server answers.
//
// Stopping the service stops the server: SIGTERM, then SIGKILL after a
// bound, so that a server that cannot act on SIGTERM (a stopped one) does
// not hold the service. A server that does not end on SIGKILL either (one
// in an uninterruptible call of a card library, which ends only when the
// call returns) is given a further bound and then left behind, unreaped,
// with a log line: the stop goes on. When the service is killed, the
// kernel kills the server too (a parent-death signal, SIGKILL, which ends
// a stopped process as well). A second server that finds one running ends
// at once by itself.
#pragma once
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class GPUSurrogate;

namespace host {

// What the watcher needs of the link to its server.
class ServerLink {
public:
    virtual ~ServerLink() = default;
    virtual bool IsUp() const = 0;
    // The server is gone: the link is down until a server answers.
    virtual void MarkDown() = 0;
    // `changed` is called (on any thread, with none of the link's locks
    // held) whenever the link comes up or goes down.
    virtual int Subscribe(std::function<void()> changed) = 0;
    virtual void Unsubscribe(int id) = 0;
};

// The service's GPU link client as the watcher's link.
class GpuServerLink final : public ServerLink {
public:
    explicit GpuServerLink(GPUSurrogate& link) : m_link(link) {}
    bool IsUp() const override;
    void MarkDown() override;
    int Subscribe(std::function<void()> changed) override;
    void Unsubscribe(int id) override;

private:
    GPUSurrogate& m_link;
};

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
    struct Bounds {
        // How long a server may leave the link down (from its start, or
        // from a request it did not serve) before it is replaced.
        uint32_t answerMs = 3000;
        // How long a server may take to end on SIGTERM.
        uint32_t stopMs = 2000;
        // How long a stop waits for a server to end after its SIGKILL.
        uint32_t killMs = 1000;
    };

    // Without a link the server is judged by its end only.
    GpuServerProcess(BackOff backOff, ServerLink* link, Bounds bounds);
    explicit GpuServerProcess(BackOff backOff, ServerLink* link = nullptr);
    GpuServerProcess() : GpuServerProcess(BackOff{}) {}
    // Stops watching, then ends and reaps the server (SIGTERM, then SIGKILL
    // after the stop bound, then leaves it after the kill bound).
    ~GpuServerProcess();
    GpuServerProcess(const GpuServerProcess&) = delete;
    GpuServerProcess& operator=(const GpuServerProcess&) = delete;

    // Starts the program and keeps it running; false, with a log line, when
    // it cannot be run. With a link, returns once the server answers, or
    // the answer bound passed. Pauses and bounds are timed on the
    // injectable clock.
    bool Start(const std::string& program);
    // The running server, or -1 between its runs.
    pid_t Pid() const;

private:
    // With m_mutex held: forks and runs the program, and starts a thread
    // that waits for its end (or for being let go).
    bool Spawn();
    void Watch();
    // With m_mutex held (let go while the waiting thread is joined): ends
    // the waiting thread and reaps the ended server.
    int Reap(std::unique_lock<std::mutex>& l);
    // The same for a server that may not have ended: one that has not is
    // forgotten, unreaped.
    void LeaveServer(std::unique_lock<std::mutex>& l);
    // Lets the waiting thread go, joins it and closes its descriptors.
    void EndWaiter(std::unique_lock<std::mutex>& l);
    // With m_mutex held.
    bool LinkDown() const { return m_link && !m_link->IsUp(); }

    const BackOff m_backOff;
    ServerLink* const m_link;
    const Bounds m_bounds;
    int m_subscription = -1;
    std::string m_program;
    mutable std::mutex m_mutex;
    // Told of the server's end, the link's changes and the stop.
    std::condition_variable_any m_changed;
    pid_t m_pid = -1;
    // The running server has ended (it stays unreaped, so that its pid is
    // not handed out again while it may still be signalled).
    bool m_ended = false;
    uint32_t m_startedAt = 0;
    // Set by the destructor with m_mutex held: once it has signalled the
    // server, no other starts.
    bool m_stopping = false;
    // The running server's pidfd, readable once it has ended, and the
    // event that lets its waiting thread go.
    int m_pidFd = -1;
    int m_leaveFd = -1;
    std::thread m_endWaiter;
    std::thread m_watcher;
};

}  // namespace host
