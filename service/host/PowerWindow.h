// The service's power notices and the start-up thread that receives them.
//
// The power window is a message queue owned by the start-up thread: logind's
// PrepareForSleep arrives on the bus thread and is posted here as a power
// broadcast code (4 before sleep, 7 after resume); the start-up thread's
// loop hands each one to PowerWndProc. A resume acts only after a suspend,
// and of several resume codes after one suspend only the first acts.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "DeviceBackend.h"

namespace host {

constexpr uint32_t kPbtApmSuspend = 4;
constexpr uint32_t kPbtApmResumeCritical = 6;
constexpr uint32_t kPbtApmResumeSuspend = 7;
constexpr uint32_t kPbtApmResumeAutomatic = 18;

class PowerWindow {
public:
    explicit PowerWindow(std::function<void()> restoreLed) : m_restoreLed(std::move(restoreLed)) {}

    // From any thread.
    void PostPowerBroadcast(uint32_t code);
    void PostQuit();

    // The loop of the start-up thread: returns once the quit message is
    // taken (messages posted before it are handled first).
    void RunPowerMessageLoop();
    // One power broadcast, on the loop's thread.
    void PowerWndProc(uint32_t wParam);

    bool Suspended() const { return m_suspended; }

private:
    struct Message {
        bool quit;
        uint32_t code;
    };
    std::function<void()> m_restoreLed;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Message> m_queue;
    // Touched only by PowerWndProc on the loop's thread.
    bool m_suspended = false;
};

// The resume action: re-detects the devices and applies the last profile.
void RestoreLed(DeviceBackend& backend);

// The start-up thread: builds the device manager and restores the last
// lighting, then runs the power window's loop. Joined by Stop or the
// destructor, which post the quit message first.
class StartupThread {
public:
    StartupThread(DeviceBackend& backend, PowerWindow& window);
    ~StartupThread() { Stop(); }
    StartupThread(const StartupThread&) = delete;
    StartupThread& operator=(const StartupThread&) = delete;
    void Stop();

private:
    void Entry();
    DeviceBackend& m_backend;
    PowerWindow& m_window;
    std::thread m_thread;
};

}  // namespace host
