// The rig's writer of device state: it notes which parts changed and saves
// them from a thread of its own, at most once a period, so that an animated
// effect, which changes the LEDs with every bus or HID write, costs a few
// file writes a second. The first change after a quiet period is saved at
// once; later ones wait for the period to end. A process that is killed
// loses at most the changes of the last period.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "RigCpu.h"
#include "clock/Clock.h"

namespace sim {

class Stateful;

class StateWriter {
public:
    static constexpr uint32_t kPeriodMs = 200;
    using Save = std::function<void(const Stateful&)>;

    // `save` writes one part's state; it runs under `rigMutex`, which also
    // guards what the parts' state reads.
    StateWriter(RigMutex& rigMutex, Save save);
    // Ends the thread; what is still pending is not saved (Close saves it).
    ~StateWriter();
    StateWriter(const StateWriter&) = delete;
    StateWriter& operator=(const StateWriter&) = delete;

    // The part's state changed. Starts the thread on the first change.
    void Changed(const Stateful& part);
    // Drops a pending change of the part; true when there was one.
    bool Forget(const Stateful& part);
    // Saves every pending change now, in the caller's thread.
    void Flush();
    // Ends the thread and saves what is pending. Not under the rig's lock.
    void Close();
    // The clock of the period (the system clock unless a test gives one).
    // Set it before the first change.
    void SetClock(plat::Clock& clock) { m_clock = &clock; }

private:
    void Run();
    void Stop();

    RigMutex& m_rigMutex;
    Save m_save;
    plat::Clock* m_clock;

    std::mutex m_mutex;  // guards what follows; taken after the rig's lock
    std::condition_variable_any m_wake;
    std::vector<const Stateful*> m_pending;
    bool m_stop = false;
    std::optional<uint32_t> m_lastSave;  // none before the first save
    std::thread m_thread;
};

}  // namespace sim
