// The base of every effect executer, and the worker thread that the
// executers share.
//
// An executer animates an effect with at most one worker thread. The thread
// waits on the executer's stop event before every frame, with the pause
// before that frame as the time-out: a wait that ends with the event set
// ends the thread, a wait that times out runs the next frame. The frame
// itself is a step that gets the time and the frame's number and answers
// the pause before the next frame (or that the thread ends), so that tests
// run frames on a fake clock without any thread, and the thread tests only
// cover starting, stopping and joining.
//
// Stopping joins: FrameLoop::Stop sets the stop event and waits until the
// thread has ended, which takes at most the rest of the frame in progress.
// A Start right after a Stop therefore never leaves two threads painting
// the same LEDs, and an executer is destroyed only after its thread ended.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "event/Event.h"

// When a frame runs: the tick of the injectable clock, in milliseconds, and
// the frame's number within its thread's run (0 for the first frame).
struct FrameTime {
    uint32_t tickMs = 0;
    uint32_t number = 0;
};

// What a frame step answers: the pause before the next frame, in
// milliseconds, or kEndThread.
using NextFrame = std::optional<uint32_t>;
inline constexpr std::nullopt_t kEndThread = std::nullopt;

using FrameStep = std::function<NextFrame(const FrameTime&)>;

// The worker thread of one executer, with its auto-reset stop event and
// the running marker.
//
// Start and Stop are called by the executer's owner, one at a time (the
// device manager serialises its operations). Keep a FrameLoop as the last
// member of its owner and stop it first in the owner's destructor, so that
// the thread has ended before anything it touches is destroyed.
class FrameLoop {
public:
    FrameLoop() = default;
    // Stops and joins the thread.
    ~FrameLoop();
    FrameLoop(const FrameLoop&) = delete;
    FrameLoop& operator=(const FrameLoop&) = delete;

    // Nothing when the loop is running (false). Otherwise resets the stop
    // event, so that a signal left from an earlier Stop does not end the new
    // thread, and starts a thread that runs Run(firstWaitMs, step); true
    // when the thread was started. When it cannot be created the loop stays
    // idle.
    bool Start(uint32_t firstWaitMs, FrameStep step);
    // Sets the stop event, waits until the thread has ended and marks the
    // loop idle. On an idle loop it only sets the event (the next Start
    // resets it). Called from a frame step, it only signals: the thread ends
    // at its next wait and the next Start joins it.
    void Stop();

    // The running marker: set by a Start that started a thread, cleared by
    // Stop. A thread that ended by itself leaves it set, so that a second
    // Start without a Stop does nothing.
    bool IsRunning() const { return m_running; }

    // The frame loop itself, on the calling thread, with this loop's stop
    // event: wait firstWaitMs for the event; then run a frame and wait the
    // pause it answers, until the event is seen or a step answers
    // kEndThread. The thread runs this; tests may call it directly.
    void Run(uint32_t firstWaitMs, const FrameStep& step);

    // ---- for checks
    // Threads of this loop that were started and have not ended yet.
    int ThreadsAlive() const;
    // Blocks, in real time and at most `limit`, until no thread of this loop
    // is alive; false on the limit.
    bool AwaitNoThread(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // The stop event is set and not yet taken by a wait.
    bool StopPending() const { return m_stop.IsSet(); }

private:
    void ThreadEnded();

    plat::AutoResetEvent m_stop;
    std::thread m_thread;
    std::atomic<bool> m_running{false};

    mutable std::mutex m_aliveMutex;
    mutable std::condition_variable m_aliveChanged;
    int m_alive = 0;
};

// The base of the five executers; they are destroyed through a pointer to
// it.
class LedEffectThread {
public:
    virtual ~LedEffectThread();
    LedEffectThread(const LedEffectThread&) = delete;
    LedEffectThread& operator=(const LedEffectThread&) = delete;

    // Begins the effect; nothing while it runs.
    virtual void Start() = 0;
    // Ends the effect; the executer's thread has ended when Stop returns.
    virtual void Stop() = 0;

protected:
    LedEffectThread() = default;
};
