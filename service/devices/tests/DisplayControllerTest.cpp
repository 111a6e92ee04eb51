// The monitor on the rig: the register writes of every operation, and a
// monitor that does not answer, answers late, or stalls a write.
#include "DisplayController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "PeripheralRig.h"
#include "log/Log.h"

namespace {

using peripheraltest::Bytes;

// One register write as the chip got it: low register byte and data.
struct RegWrite {
    uint8_t reg;
    std::vector<uint8_t> data;
    bool operator==(const RegWrite&) const = default;
};
std::ostream& operator<<(std::ostream& os, const RegWrite& w) {
    os << std::hex << int(w.reg) << ":";
    for (uint8_t b : w.data) os << " " << int(b);
    return os;
}

class Monitor : public peripheraltest::PeripheralRigTest {
protected:
    void SetUp() override {
        PeripheralRigTest::SetUp();
        controller = LiroDisplayController::Create(connection);
        ASSERT_EQ(controller->GetLedCount(), 4u);
        monitorDevice->ClearWrites();
    }
    std::vector<RegWrite> Written() const {
        std::vector<RegWrite> out;
        for (auto& w : monitorDevice->Writes()) {
            const auto& r = w.report;
            if (r[2] != 0x0D) continue;
            EXPECT_EQ(r[1], r[6] + 7);
            EXPECT_EQ(r[3], 0x4E);
            EXPECT_EQ(r[4], 0x80);
            out.push_back({r[5], std::vector<uint8_t>(r.begin() + 7, r.begin() + 7 + r[6])});
        }
        return out;
    }
    MonitorConnection connection;
    std::unique_ptr<LiroDisplayController> controller;
};

TEST_F(Monitor, RegisterWritesForEachMode) {
    std::vector<uint8_t> block(15, 0);
    block[14] = 1;
    for (int mode : {1, 2, 4}) {
        monitorDevice->ClearWrites();
        controller->SetMode(mode);
        block[0] = static_cast<uint8_t>(mode);
        EXPECT_EQ(Written(), (std::vector<RegWrite>{{0x21, block}, {0x20, {0}}})) << mode;
        EXPECT_EQ(monitor->Effect(), mode);
        EXPECT_FALSE(monitor->Direct());
    }
    for (int mode : {3, 5, 19, -1}) {
        monitorDevice->ClearWrites();
        controller->SetMode(mode);
        EXPECT_EQ(Written(), (std::vector<RegWrite>{{0x20, {1}}})) << mode;
        EXPECT_TRUE(monitor->Direct());
    }
}

TEST_F(Monitor, ColoursGoRedBlueGreenThenTheLatches) {
    controller->SetDirectColor(2, 0x332211);
    controller->Apply();
    EXPECT_EQ(Written(), (std::vector<RegWrite>{{0x10, {0, 0, 0}}, {0x13, {0, 0, 0}}, {0x16, {0x11, 0x33, 0x22}},
                                                {0x19, {0, 0, 0}}, {0x2F, {1}}}));
    EXPECT_EQ(monitor->Led(2), 0x332211u);

    monitorDevice->ClearWrites();
    for (int i = 0; i < 4; ++i) controller->SetEffectRgb(i, 0x0000FFu << (8 * (i % 3)));
    controller->Apply();
    const auto w = Written();
    ASSERT_EQ(w.size(), 6u);
    EXPECT_EQ(w[1], (RegWrite{0x13, {0, 0, 0xFF}}));
    EXPECT_EQ(w[4], (RegWrite{0x2F, {1}}));
    EXPECT_EQ(w[5], (RegWrite{0xA0, {1}}));
    EXPECT_EQ(monitor->Led(1), 0x00FF00u);
}

// The effects apply once for every LED of a frame: the frame's colours go
// out with one latch after them, and the applies that follow write
// nothing, until a colour is written again.
TEST_F(Monitor, AFrameOfColoursIsLatchedOnce) {
    controller->SetMode(5);
    for (uint32_t colour : {0x332211u, 0x112233u}) {
        SCOPED_TRACE(colour);
        monitorDevice->ClearWrites();
        for (int i = 0; i < 4; ++i) controller->SetDirectColor(i, colour + static_cast<uint32_t>(i));
        for (int i = 0; i < 4; ++i) controller->Apply();
        const auto w = Written();
        ASSERT_EQ(w.size(), 5u);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(w[i].reg, 0x10 + 3 * i);
        EXPECT_EQ(w[4], (RegWrite{0x2F, {1}}));
        EXPECT_EQ(monitor->Led(3), colour + 3);
    }
    // The effect colours' command still follows their latch.
    monitorDevice->ClearWrites();
    for (int i = 0; i < 4; ++i) controller->SetEffectRgb(i, 0x0000FF);
    controller->Apply();
    controller->Apply();
    const auto w = Written();
    ASSERT_EQ(w.size(), 6u);
    EXPECT_EQ(w[4], (RegWrite{0x2F, {1}}));
    EXPECT_EQ(w[5], (RegWrite{0xA0, {1}}));
}

TEST_F(Monitor, DefaultIsRedBreathing) {
    controller->SetToDefaultState();
    std::vector<uint8_t> block(15, 0);
    block[0] = 2;
    block[14] = 1;
    const std::vector<uint8_t> red = {0xFF, 0, 0};
    EXPECT_EQ(Written(), (std::vector<RegWrite>{{0x21, block}, {0x20, {0}}, {0x10, red}, {0x13, red}, {0x16, red},
                                                {0x19, red}, {0x2F, {1}}, {0xA0, {1}}}));
}

// The default state shows red on every LED, and the LEDs report that red
// in place of the colours they had: a static colour that then sets one LED
// shows the other three as the status gives them.
TEST_F(Monitor, AfterTheDefaultStateTheLedsReportTheRedTheyShow) {
    controller->SetMode(1);
    for (int i = 0; i < 4; ++i) controller->GetLedEntry(i)->SetColor(0.2f * static_cast<float>(i + 1), 0.6f, 0.4f);
    controller->Apply();
    controller->SetToDefaultState();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(monitor->Led(static_cast<size_t>(i)), 0x0000FFu) << i;
        EXPECT_EQ(controller->GetLedEntry(i)->rgb, 0x0000FFu) << i;
    }
    controller->SetMode(1);
    controller->GetLedEntry(0)->SetColor(0.333333f, 1.0f, 0.5f);
    controller->Apply();
    EXPECT_EQ(monitor->Effect(), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(monitor->Led(static_cast<size_t>(i)), controller->GetLedEntry(i)->rgb) << i;
}

// A software effect paints the colour registers; an effect that the chip
// runs after it runs on the colours its LEDs report, not on the last
// painted frame.
TEST_F(Monitor, AChipEffectAfterPaintingRunsOnTheLedsOwnColours) {
    for (int mode : {1, 2, 4}) {
        SCOPED_TRACE(mode);
        controller->SetMode(mode);
        for (int i = 0; i < 4; ++i)
            controller->GetLedEntry(i)->SetColor(0.125f + 0.25f * static_cast<float>(i), 1.0f, 0.5f);
        controller->Apply();
        std::vector<uint32_t> own;
        for (size_t i = 0; i < 4; ++i) own.push_back(monitor->Led(i));

        controller->SetMode(5);
        for (int i = 0; i < 4; ++i) controller->SetDirectColor(i, 0x001859u + static_cast<uint32_t>(i));
        controller->Apply();
        ASSERT_EQ(monitor->Led(0), 0x001859u);

        controller->SetMode(mode);
        controller->Apply();
        EXPECT_EQ(monitor->Effect(), mode);
        EXPECT_FALSE(monitor->Direct());
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(monitor->Led(i), own[i]) << i;
    }
}

// The colour registers of a chip that a run before this one painted (a
// blank-out, a software effect) hold that frame: a new controller's first
// chip effect runs on the LEDs' own colours, so that a later start, which
// writes them, changes nothing.
TEST_F(Monitor, ANewControllersFirstChipEffectRunsOnTheLedsOwnColours) {
    for (int mode : {1, 2, 4}) {
        SCOPED_TRACE(mode);
        controller->SetMode(5);
        for (int i = 0; i < 4; ++i) controller->SetDirectColor(i, 0);
        controller->Apply();
        ASSERT_TRUE(monitor->Direct());
        controller = LiroDisplayController::Create(connection);
        ASSERT_EQ(controller->GetLedCount(), 4u);
        controller->SetMode(mode);
        controller->Apply();
        EXPECT_EQ(monitor->Effect(), mode);
        EXPECT_FALSE(monitor->Direct());
        for (int i = 0; i < 4; ++i) {
            ASSERT_NE(controller->GetLedEntry(i)->rgb, 0u);
            EXPECT_EQ(monitor->Led(static_cast<size_t>(i)), controller->GetLedEntry(i)->rgb) << i;
        }
    }
}

// A fresh controller's LEDs report red until something sets them. Every
// apply that writes their effect colours (one that sets only some of them,
// a forced one, the chip's effect after a painted frame) shows each LED as
// it reports itself.
TEST_F(Monitor, LedsNothingSetYetShowWhatTheyReport) {
    const struct {
        const char* name;
        std::function<void(LiroDisplayController&)> apply;
    } cases[] = {
        {"the first LED set",
         [](LiroDisplayController& c) {
             c.SetMode(1);
             c.GetLedEntry(0)->SetColor(0.333333f, 1.0f, 0.5f);
             c.Apply();
         }},
        {"forced",
         [](LiroDisplayController& c) {
             c.SetMode(2);
             c.ForceApply();
         }},
        {"the chip's effect after a painted frame",
         [](LiroDisplayController& c) {
             c.SetMode(5);
             for (int i = 0; i < 4; ++i) c.SetDirectColor(i, 0x001859);
             c.Apply();
             c.SetMode(4);
             c.Apply();
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto fresh = LiroDisplayController::Create(connection);
        k.apply(*fresh);
        EXPECT_FALSE(monitor->Direct());
        for (int i = 0; i < 4; ++i) EXPECT_EQ(monitor->Led(static_cast<size_t>(i)), fresh->GetLedEntry(i)->rgb) << i;
    }
}

// The monitor's status element, stored, is what the next start's
// controller reads back: all four LEDs show again what they showed, though
// that controller's colours begin black, and it reports them as before. A
// request still sets LED 0 alone; the others keep what they show.
TEST_F(Monitor, AStoredProfileBringsBackEveryLedAndARequestSetsTheFirst) {
    controller->SetMode(2);
    for (int i = 0; i < 4; ++i)
        controller->GetLedEntry(i)->SetColor(0.125f + 0.25f * static_cast<float>(i), 1.0f, 0.5f);
    controller->Save();
    std::vector<uint32_t> shown;
    for (size_t i = 0; i < 4; ++i) shown.push_back(monitor->Led(i));
    ASSERT_NE(shown[1], shown[3]);
    XmlDoc stored;
    stored.Create();
    controller->GetDeviceProfile(stored.GetRoot());
    std::string storedText;
    stored.Print(storedText);

    auto next = LiroDisplayController::Create(connection);
    next->RestoreDeviceProfile(stored.GetRoot().FindChildByKey("device", "KyvDisplay"));
    next->Save();
    std::vector<uint32_t> restored;
    for (size_t i = 0; i < 4; ++i) restored.push_back(monitor->Led(i));
    EXPECT_EQ(restored, shown);
    EXPECT_EQ(monitor->Effect(), 2);
    XmlDoc status;
    status.Create();
    next->GetDeviceProfile(status.GetRoot());
    std::string statusText;
    status.Print(statusText);
    EXPECT_EQ(statusText, storedText);

    XmlDoc request;
    ASSERT_TRUE(request.Parse(L"<root><device key=\"KyvDisplay\"><scene key=\"S0\"><state>S0</state><mode key=\"1\">"
                              L"<led key=\"0\"><hue>0.333333</hue><saturation>1</saturation>"
                              L"<lightness>0.5</lightness></led>"
                              L"<led key=\"1\"><hue>0.666667</hue><saturation>1</saturation>"
                              L"<lightness>0.5</lightness></led>"
                              L"</mode></scene></device></root>"));
    next->SetDeviceProfile(request.GetRoot().FindChildByKey("device", "KyvDisplay"));
    next->Save();
    EXPECT_EQ(monitor->Led(0), 0x00FF00u);
    for (size_t i = 1; i < 4; ++i) EXPECT_EQ(monitor->Led(i), shown[i]) << i;
}

TEST_F(Monitor, LedsBeyondTheCountAreIgnored) {
    for (int led : {4, 100, -1}) {
        controller->SetDirectColor(led, 0xFFFFFF);
        controller->SetEffectRgb(led, 0xFFFFFF);
        controller->SetEffectColor(led, 0.5f, 1.0f, 0.5f);
    }
    controller->Apply();
    EXPECT_EQ(Written(), (std::vector<RegWrite>{{0x2F, {1}}}));
}

TEST_F(Monitor, FramesAndALateAnswerThatIsNotTakenByTheNextRead) {
    controller->SetSyncFrame(9);
    EXPECT_EQ(controller->GetSyncFrame(), 9);

    // No answer within 10 ms: the zeroed buffer's byte 2.
    plat::CapturingLogSink log;
    monitor->SetAnswers(false);
    std::future<int> frame = std::async(std::launch::async, [&] { return controller->GetSyncFrame(); });
    ASSERT_TRUE(clock.AwaitWaiters(1));
    clock.Advance(MonitorConnection::kReadTimeoutMs);
    EXPECT_EQ(frame.get(), 0);
    EXPECT_TRUE(log.Contains("Error reading from USB"));

    // The answer arrives late; the next read gets its own.
    monitor->ReleaseHeld(*monitorDevice);
    monitor->SetAnswers(true);
    controller->SetSyncFrame(3);
    EXPECT_EQ(controller->GetSyncFrame(), 3);
}

// A report that is not the answer of the frame's request (another report
// id, another byte count) is not taken for the frame: the read waits on for
// its own answer, and without one there is no frame.
TEST_F(Monitor, AReportThatDoesNotAnswerTheRequestIsNotTheFrame) {
    struct Case {
        const char* name;
        std::vector<uint8_t> stray;
    } cases[] = {
        {"another report id", {0x3E, 1, 0x77}},
        {"another count", {0x3F, 3, 0x77, 0x78, 0x79}},
    };
    controller->SetSyncFrame(9);
    for (bool answers : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (answers ? ", then the answer" : ", no answer"));
            monitor->SetAnswers(false);
            std::future<int> frame = std::async(std::launch::async, [&] { return controller->GetSyncFrame(); });
            ASSERT_TRUE(clock.AwaitWaiters(1));
            std::vector<uint8_t> stray = c.stray;
            stray.resize(64, 0);
            monitorDevice->SendInput(0, stray);
            ASSERT_TRUE(clock.AwaitWaiters(1));
            if (answers) {
                monitor->ReleaseHeld(*monitorDevice);
                EXPECT_EQ(frame.get(), 9);
            } else {
                clock.Advance(MonitorConnection::kReadTimeoutMs);
                EXPECT_EQ(frame.get(), 0);
                monitor->ReleaseHeld(*monitorDevice);  // late: dropped by the next read
            }
            monitor->SetAnswers(true);
        }
    }
}

TEST_F(Monitor, AStalledWriteIsGivenUpAndTheNextOneWorks) {
    plat::CapturingLogSink log;
    monitor->SetStallWrites(true);
    std::future<void> write = std::async(std::launch::async, [&] { controller->ExitDirectMode(); });
    ASSERT_TRUE(clock.AwaitWaiters(1));
    clock.Advance(MonitorConnection::kWriteTimeoutMs);
    write.get();
    EXPECT_TRUE(log.Contains("Error write to USB"));
    monitor->SetStallWrites(false);
    controller->EnterDirectMode();
    EXPECT_TRUE(monitor->Direct());
}

TEST_F(Monitor, RedetectionClosesTheOldConnectionFirst) {
    EXPECT_EQ(monitorDevice->Connections(), 1u);
    auto again = LiroDisplayController::Create(connection);
    EXPECT_EQ(again->GetLedCount(), 4u);
    EXPECT_EQ(monitorDevice->Connections(), 1u);
}

TEST_F(Monitor, AnUnopenedConnectionWritesNothing) {
    MonitorConnection none;
    LiroDisplayController c(none);
    plat::CapturingLogSink log;
    c.EnterDirectMode();
    EXPECT_TRUE(log.Contains("Error USB Write Handle"));
    uint8_t answer[64] = {};
    EXPECT_FALSE(c.ReadRegister(0x4E, 0x80F3, 1, answer));
    c.SetMode(1);  // no effect block without a monitor
    EXPECT_TRUE(monitorDevice->Writes().empty());
}

TEST(MonitorId, TheFirst21CharactersCaseCounting) {
    EXPECT_TRUE(MonitorConnection::IsMonitorId("HID\\VID_0B05&PID_1863"));
    EXPECT_TRUE(MonitorConnection::IsMonitorId("HID\\VID_0B05&PID_1863&REV_0001&Col02"));
    EXPECT_FALSE(MonitorConnection::IsMonitorId("hid\\vid_0b05&pid_1863&rev_0001"));
    EXPECT_FALSE(MonitorConnection::IsMonitorId("HID\\VID_0B05&PID_186"));
}

// Two threads read different registers at once: each gets its own answer.
class MonitorThreads : public Monitor {};

TEST_F(MonitorThreads, ExchangesNeverInterleave) {
    controller->SetSyncFrame(9);
    LiroDisplayController other(connection);
    controller->SetMode(2);
    std::thread reader([&] {
        for (int i = 0; i < 200; ++i) {
            uint8_t answer[64] = {};
            EXPECT_TRUE(other.ReadRegister(0x4E, 0x8021, 1, answer));
            EXPECT_EQ(answer[2], 2);
        }
    });
    int wrong = 0;
    for (int i = 0; i < 200; ++i)
        if (controller->GetSyncFrame() != 9) ++wrong;
    reader.join();
    EXPECT_EQ(wrong, 0);
}

// A monitor that sends reports without pause (of another kind than the
// answers) and does not answer does not keep a register read going:
// before its request and while it waits, the read drops at most so many of
// them, and it waits no longer than its time-out when the clock moves.
TEST_F(MonitorThreads, AMonitorThatSendsReportsWithoutPauseDoesNotHoldARead) {
    struct Case {
        const char* what;
        uint32_t msPerReport;
    } cases[] = {{"the clock stands still", 0}, {"a millisecond of the clock per report", 1}};
    controller->SetSyncFrame(9);
    monitor->SetAnswers(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::atomic<bool> chatting{true};
        std::thread chatter([&] {
            std::vector<uint8_t> report(64, 0);
            report[0] = 0x3E;
            while (chatting) {
                monitorDevice->SendInput(0, report);
                if (c.msPerReport) clock.Advance(c.msPerReport);
                std::this_thread::yield();
            }
        });
        std::future<int> frame = std::async(std::launch::async, [&] { return controller->GetSyncFrame(); });
        EXPECT_EQ(frame.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "the read goes on while the monitor sends";
        chatting = false;
        chatter.join();
        while (frame.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            clock.Advance(MonitorConnection::kReadTimeoutMs);
        EXPECT_EQ(frame.get(), 0);
    }
    // The monitor is quiet again, and its answers come late: the next read
    // drops them and has its own.
    monitor->ReleaseHeld(*monitorDevice);
    monitor->SetAnswers(true);
    EXPECT_EQ(controller->GetSyncFrame(), 9);
}

}  // namespace
