/*
 * Carries power codes from the threads that post them to the single thread that runs the loop,
 * through a queue guarded by m_mutex. The start-up thread restores the lighting once before it
 * enters that loop, so codes posted meanwhile wait in the queue. Stop ends the loop with a quit
 * message and then joins the thread.
 */
#include "PowerWindow.h"

#include <pthread.h>

#include "Registration.h"
#include "clock/Clock.h"
#include "log/Log.h"
#include "strings/Strings.h"

namespace host {

void PowerWindow::PostPowerBroadcast(uint32_t code) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back({false, code});
    }
    m_cv.notify_one();
}

void PowerWindow::PostQuit() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back({true, 0});
    }
    m_cv.notify_one();
}

void PowerWindow::RunPowerMessageLoop() {
    for (;;) {
        Message m;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The predicate catches messages queued before the wait began and ignores spurious
            // wake-ups.
            m_cv.wait(lock, [this] { return !m_queue.empty(); });
            m = m_queue.front();
            m_queue.pop_front();
        }
        if (m.quit) return;
        // Runs with the mutex released, so posters need not wait for a restore.
        PowerWndProc(m.code);
    }
}

void PowerWindow::PowerWndProc(uint32_t wParam) {
    // The window's lines carry no line break of their own.
    plat::LogWrite("*** WM_POWERBROADCAST  ***");
    const bool resume = wParam == kPbtApmResumeCritical || wParam == kPbtApmResumeSuspend ||
                        wParam == kPbtApmResumeAutomatic;
    // Codes 4, 7, 18 in turn: 4 sets m_suspended, 7 clears it and restores, 18 finds it false and
    // does nothing.
    if (m_suspended && resume) {
        plat::LogWrite(plat::FormatC("*** wParam = 0x%8X ***", wParam));
        m_suspended = false;
        if (m_restoreLed) m_restoreLed();
        return;
    }
    if (wParam == kPbtApmSuspend) m_suspended = true;
}

void RestoreLed(DeviceBackend& backend) {
    plat::LogPrintf("%s Restore Led\n", kServiceName);
    backend.StopAllAndRedetect();
    backend.RestoreAll();
    plat::LogPrintf("\n%s Restore Led Done\n", kServiceName);
}

StartupThread::StartupThread(DeviceBackend& backend, PowerWindow& window)
    : m_backend(backend), m_window(window), m_thread([this] { Entry(); }) {}

void StartupThread::Stop() {
    // A second Stop, such as the destructor's, ends here.
    if (!m_thread.joinable()) return;
    m_window.PostQuit();
    m_thread.join();
}

void StartupThread::Entry() {
    pthread_setname_np(pthread_self(), "liro-startup");
    plat::LogWrite("In thread_entry0\n");
    plat::LogWrite("In thread_entry1\n");
    plat::GetClock().SleepMs(100);
    m_backend.RestoreAll();
    plat::LogWrite("In thread_entry2\n");
    m_window.RunPowerMessageLoop();
    plat::LogWrite("Out thread_entry\n");
}

}  // namespace host
