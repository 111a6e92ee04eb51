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
// not hold the service. When the service is killed, the kernel kills the
// server too (a parent-death signal, SIGKILL, which ends a stopped process
// as well). A second server that finds one running ends at once by itself.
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
    };

    // Without a link the server is judged by its end only.
    GpuServerProcess(BackOff backOff, ServerLink* link, Bounds bounds);
    explicit GpuServerProcess(BackOff backOff, ServerLink* link = nullptr);
    GpuServerProcess() : GpuServerProcess(BackOff{}) {}
    // Stops watching, then ends and reaps the server (SIGTERM, then SIGKILL
    // after the stop bound).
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
    // that waits for its end.
    bool Spawn();
    void Watch();
    // With m_mutex held: joins the waiting thread and reaps the ended server.
    int Reap();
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
    std::thread m_endWaiter;
    std::thread m_watcher;
};

}  // namespace host
