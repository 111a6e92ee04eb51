#include "LedEffectThread.h"

#include <pthread.h>

#include <system_error>

#include "clock/Clock.h"

namespace {
// The loop whose thread this is, on a loop's thread.
thread_local const FrameLoop* t_ownLoop = nullptr;
}  // namespace

FrameLoop::~FrameLoop() { Stop(); }

bool FrameLoop::Start(uint32_t firstWaitMs, FrameStep step) {
    if (m_running) return false;
    // A thread that ended by itself, or one that a frame step stopped,
    // has ended or is about to: join it before its successor starts.
    if (m_thread.joinable()) m_thread.join();
    m_stop.Reset();
    {
        std::lock_guard<std::mutex> lock(m_aliveMutex);
        ++m_alive;
    }
    // Marked before the thread exists, so that a Stop from its first frame
    // is not undone here.
    m_running = true;
    try {
        m_thread = std::thread([this, firstWaitMs, step = std::move(step)] {
            // COM apartments have no counterpart here: the controllers reach
            // their automation objects without one.
            t_ownLoop = this;
            pthread_setname_np(pthread_self(), "liro-frames");
            Run(firstWaitMs, step);
            ThreadEnded();
        });
    } catch (const std::system_error&) {
        m_running = false;
        ThreadEnded();
        return false;
    }
    return true;
}

void FrameLoop::Stop() {
    m_stop.Set();
    m_running = false;
    // The thread itself cannot wait for its own end.
    if (t_ownLoop == this) return;
    if (m_thread.joinable()) m_thread.join();
}

void FrameLoop::Run(uint32_t firstWaitMs, const FrameStep& step) {
    uint32_t wait = firstWaitMs;
    for (uint32_t number = 0;; ++number) {
        if (m_stop.Wait(wait)) return;
        const NextFrame next = step(FrameTime{plat::GetClock().TickMs(), number});
        if (!next) return;
        wait = *next;
    }
}

void FrameLoop::ThreadEnded() {
    {
        std::lock_guard<std::mutex> lock(m_aliveMutex);
        --m_alive;
    }
    m_aliveChanged.notify_all();
}

int FrameLoop::ThreadsAlive() const {
    std::lock_guard<std::mutex> lock(m_aliveMutex);
    return m_alive;
}

bool FrameLoop::AwaitNoThread(std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(m_aliveMutex);
    return m_aliveChanged.wait_for(lock, limit, [this] { return m_alive == 0; });
}

LedEffectThread::~LedEffectThread() = default;
