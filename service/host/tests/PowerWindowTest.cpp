// The power notices and the start-up thread, with a backend that records
// what it is asked.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "PowerWindow.h"
#include "clock/Clock.h"
#include "log/Log.h"

namespace {

// Calls may arrive on the start-up thread while the test holds the same backend, so the list is
// guarded by a mutex. The two status queries return empty text and are not recorded, which keeps
// them out of the expected sequences.
struct RecordingBackend : host::DeviceBackend {
    std::mutex mutex;
    std::vector<std::string> calls;
    void Add(const char* c) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(c);
    }
    // Returns a copy made under the lock, so a comparison works on a snapshot and not on a list
    // that may still grow.
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    void SetProfile(const std::wstring&, const std::wstring&) override { Add("SetProfile"); }
    std::wstring QueryAllDeviceStatus() override { return L""; }
    std::wstring QueryAllDeviceCap() override { return L""; }
    void RestoreAll() override { Add("RestoreAll"); }
    void StopAllAndRedetect() override { Add("StopAllAndRedetect"); }
};

}  // namespace

TEST(PowerWindow, SequencesOfPowerCodes) {
    struct Case {
        const char* name;
        std::vector<uint32_t> codes;
        int restores;
    } cases[] = {
        {"resume without suspend", {7}, 0},
        {"every resume code without suspend", {6, 7, 18}, 0},
        {"suspend then 18 and 7", {4, 18, 7}, 1},
        {"suspend then 6", {4, 6}, 1},
        {"two cycles", {4, 7, 4, 18}, 2},
        {"two suspends, one resume acts", {4, 4, 7, 7}, 1},
        {"other codes keep the flag", {4, 10, 32787, 18}, 1},
        {"suspend only", {4}, 0},
    };
    // Each case gets a window of its own, so a suspend left pending by one, as in "suspend only",
    // cannot count for the next. For {4, 4, 7, 7} the second 4 adds nothing, the first 7 restores
    // and clears the flag, and the second 7 finds it clear: one restore.
    for (const Case& c : cases) {
        int restores = 0;
        host::PowerWindow window([&restores] { ++restores; });
        for (uint32_t code : c.codes) window.PowerWndProc(code);
        EXPECT_EQ(restores, c.restores) << c.name;
    }
}

TEST(PowerWindow, FlagFollowsSuspendAndFirstResume) {
    // With no callback to run, the resume below must still clear the flag.
    host::PowerWindow window(nullptr);
    EXPECT_FALSE(window.Suspended());
    window.PowerWndProc(4);
    EXPECT_TRUE(window.Suspended());
    // Captured from here on, so the line checked belongs to the resume: 18 is 12 in hexadecimal,
    // padded with blanks to eight columns.
    plat::CapturingLogSink log;
    window.PowerWndProc(18);
    EXPECT_FALSE(window.Suspended());
    EXPECT_TRUE(log.Contains("*** wParam = 0x      12 ***"));
}

TEST(PowerWindow, RestoreLedRedetectsThenRestores) {
    RecordingBackend backend;
    plat::CapturingLogSink log;
    host::RestoreLed(backend);
    EXPECT_EQ(backend.Calls(), (std::vector<std::string>{"StopAllAndRedetect", "RestoreAll"}));
    EXPECT_TRUE(log.Contains("LiroService Restore Led"));
    EXPECT_TRUE(log.Contains("LiroService Restore Led Done"));
}

TEST(StartupThreads, RestoresAfterItsPauseThenServesPowerNotices) {
    plat::FakeClock clock;
    plat::ScopedClock useClock(clock);
    RecordingBackend backend;
    // The callback holds a reference to the backend, which is therefore declared before the window
    // and outlives it.
    host::PowerWindow window([&backend] { host::RestoreLed(backend); });
    {
        host::StartupThread startup(backend, window);
        // Notices posted while the start-up restore may still run wait in
        // the queue; only the first resume after the suspend acts.
        window.PostPowerBroadcast(7);
        window.PostPowerBroadcast(4);
        window.PostPowerBroadcast(18);
        window.PostPowerBroadcast(7);
        // All four notices are posted before the stop, and the expected calls below require that
        // they are served before the thread ends.
        startup.Stop();
    }
    EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{100}));
    // The first RestoreAll is the start-up's own. The leading 7 has no suspend before it, 4 sets
    // the flag, 18 gives the redetect and restore pair, and the last 7 does nothing.
    EXPECT_EQ(backend.Calls(), (std::vector<std::string>{"RestoreAll", "StopAllAndRedetect", "RestoreAll"}));
}

TEST(StartupThreads, StopWithoutNoticesEndsTheLoop) {
    plat::FakeClock clock;
    plat::ScopedClock useClock(clock);
    RecordingBackend backend;
    host::PowerWindow window(nullptr);
    plat::CapturingLogSink log;
    {
        // Stop is not called here: leaving the scope must end the loop by itself.
        host::StartupThread startup(backend, window);
    }
    EXPECT_EQ(backend.Calls(), (std::vector<std::string>{"RestoreAll"}));
    EXPECT_TRUE(log.Contains("Out thread_entry"));
}
