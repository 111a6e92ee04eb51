// The device-synchronised effects: the EC sync's led elements over a
// master, a keyboard and DRAM, the mainboard-only sync on the board's chip,
// the EC and software frames on a fake clock, painting black, and the
// threads' stop and join (one frame held mid-way while a halt waits).
#include "DeviceSyncExecuter.h"

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BoardRig.h"
#include "FakeControllerSet.h"
#include "Rig.h"
#include "WaitRecordingClock.h"
#include "WinRing0LedHelper.h"
#include "models/WinRing0Leds.h"

using testsupport::FakeCall;
using testsupport::FakeControllerSet;
using testsupport::FakeKindController;
using testsupport::FakeOp;
using namespace proto;

namespace {

FakeControllerSet::Counts Counts(int master, int keyboard, int dram, int vga = 0) {
    FakeControllerSet::Counts c{};
    c[kKindMainboardMaster] = master;
    c[kKindVga] = vga;
    c[kKindKeyboard] = keyboard;
    c[kKindGSkillDram] = dram;
    return c;
}

// A led element with these texts, "na" where a value does not apply.
std::wstring LedTexts(const std::wstring& key, const std::wstring& hue, const std::wstring& saturation,
                      const std::wstring& lightness, const std::wstring& speed, const std::wstring& direction) {
    return L"<led key=\"" + key + L"\"><color>0</color><hue>" + hue + L"</hue><saturation>" + saturation +
           L"</saturation><lightness>" + lightness + L"</lightness><direction>" + direction + L"</direction><speed>" +
           speed + L"</speed></led>";
}

std::wstring Led(const std::wstring& key, float hue, int speed = 1, int direction = 1) {
    return LedTexts(key, std::to_wstring(hue), L"1", L"0.5", std::to_wstring(speed), std::to_wstring(direction));
}

// The rig's WinRing0 library with its LED device, and a helper bound to it.
class WithWinRing0 {
protected:
    WithWinRing0() {
        rig = std::make_shared<sim::Rig>();
        rig->SetStateDir(state.Path());
        sim::WinRing0Config c;
        c.leds = {"Fan 1"};
        device = &sim::WinRing0Leds::Add(*rig, c);
        sim::Rig::Install(rig);
        helper = std::make_unique<WinRing0LedHelper>();
    }
    ~WithWinRing0() { sim::Rig::Uninstall(); }

    testsupport::TempDir state;
    std::shared_ptr<sim::Rig> rig;
    sim::WinRing0Leds* device = nullptr;
    std::unique_ptr<WinRing0LedHelper> helper;
};

// Master of 3 LEDs (sync positions 0..2), keyboard of 4 (position 3), DRAM
// of 2 (positions 4, 5).
class DeviceSync : public ::testing::Test, protected WithWinRing0 {
protected:
    FakeKindController* Master() { return devices.Of(kKindMainboardMaster); }
    FakeKindController* Keyboard() { return devices.Of(kKindKeyboard); }
    FakeKindController* Dram() { return devices.Of(kKindGSkillDram); }

    void Apply(const std::wstring& modeXml, int mode) {
        XmlDoc doc;
        ASSERT_TRUE(doc.Parse(modeXml));
        executer.SetSync(doc.GetRoot(), mode);
    }

    testsupport::WaitRecordingClock clock;
    plat::ScopedClock scoped{clock};
    FakeControllerSet devices{Counts(3, 4, 2)};
    DeviceSyncExecuter executer{devices.Set(), helper.get()};
};

TEST_F(DeviceSync, EcSyncLedKeysReachTheirDevices) {
    struct Case {
        const char* what;
        std::wstring key;
        int mode;
        // Effect colours (SetEffectColor) per device.
        int masterColours, keyboardColours, dramColours;
        int masterLed = -1, dramLed = -1;
    };
    const Case cases[] = {
        {"master's first position", L"0", 2, 1, 0, 0, 0},
        {"master's last position", L"2", 2, 1, 0, 0, 2},
        {"keyboard, one position for all its LEDs", L"3", 2, 0, 4, 0},
        {"DRAM's second LED", L"5", 1, 0, 0, 1, -1, 1},
        // The board's records are what its chips hold; the others keep
        // what the element holds.
        {"colour cycle leaves the board's colours", L"0", 4, 0, 0, 0},
        {"colour cycle gives the others the element", L"3", 4, 0, 4, 0},
        {"text that is no number is position 0", L"abc", 2, 1, 0, 0, 0},
        {"beyond the last position", L"6", 2, 0, 0, 0},
        {"negative", L"-1", 2, 0, 0, 0},
        {"far negative", L"-2147483648", 2, 0, 0, 0},
        {"huge", L"99999999999", 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        devices.ClearCalls();
        Apply(L"<mode key=\"" + std::to_wstring(c.mode) + L"\">" + Led(c.key, 0.25f, 2, 1) + L"</mode>", c.mode);
        EXPECT_EQ(Master()->Count(FakeOp::SetEffectColor), static_cast<size_t>(c.masterColours));
        EXPECT_EQ(Keyboard()->Count(FakeOp::SetEffectColor), static_cast<size_t>(c.keyboardColours));
        EXPECT_EQ(Dram()->Count(FakeOp::SetEffectColor), static_cast<size_t>(c.dramColours));
        // Every device of the group takes the mode once, whichever
        // position the element names.
        for (FakeKindController* d : devices.Present())
            EXPECT_EQ(d->Texts({FakeOp::SetMode}), std::vector<std::string>{"SetMode(" + std::to_string(c.mode) + ")"})
                << d->kind;
        auto ledOf = [](FakeKindController* d, FakeOp op) {
            const auto calls = d->Calls();
            for (const FakeCall& call : calls)
                if (call.op == op) return call.led;
            return -1;
        };
        if (c.masterLed >= 0) {
            EXPECT_EQ(ledOf(Master(), FakeOp::SetEffectColor), c.masterLed);
            EXPECT_EQ(ledOf(Master(), FakeOp::SetSpeed), c.masterLed);
            EXPECT_EQ(ledOf(Master(), FakeOp::SetDirection), c.masterLed);
        }
        if (c.dramLed >= 0) {
            EXPECT_EQ(ledOf(Dram(), FakeOp::SetEffectColor), c.dramLed);
        }
        EXPECT_EQ(executer.LastMode(), c.mode);
    }
    // The keyboard's LEDs took the colour, speed and direction.
    Apply(L"<mode key=\"2\">" + Led(L"3", 0.75f, -1, 1) + L"</mode>", 2);
    for (int i = 0; i < 4; ++i) {
        const LedEntry* e = Keyboard()->GetLedEntry(i);
        EXPECT_FLOAT_EQ(e->hue, 0.75f);
        EXPECT_EQ(e->speed, -1);
        EXPECT_EQ(e->direction, 1);
    }
}

// The colour cycle runs the chips' own speed and direction: no device of
// the group takes one from the scene, whatever its elements give, so that
// the group runs one.
TEST_F(DeviceSync, TheColourCycleLeavesEveryDevicesSpeedAndDirection) {
    for (const wchar_t* value : {L"na", L"0", L"2"}) {
        SCOPED_TRACE(WstringToMultiByte(value));
        std::wstring before, cycle;
        for (int p = 0; p < 6; ++p) {
            before += Led(std::to_wstring(p), 0.25f, -1, 1);
            cycle += LedTexts(std::to_wstring(p), L"0.75", L"1", L"0.5", value, value);
        }
        Apply(L"<mode key=\"2\">" + before + L"</mode>", 2);
        devices.ClearCalls();
        Apply(L"<mode key=\"4\">" + cycle + L"</mode>", 4);
        for (FakeKindController* d : {Keyboard(), Dram()}) {
            EXPECT_EQ(d->Count(FakeOp::SetSpeed), 0u) << d->kind;
            EXPECT_EQ(d->Count(FakeOp::SetDirection), 0u) << d->kind;
            for (int i = 0; i < static_cast<int>(d->GetLedCount()); ++i) {
                const LedEntry* e = d->GetLedEntry(i);
                EXPECT_EQ(e->speed, -1) << d->kind << ":" << i;
                EXPECT_EQ(e->direction, 1) << d->kind << ":" << i;
                // They keep the colour they are given.
                EXPECT_FLOAT_EQ(e->hue, 0.75f) << d->kind << ":" << i;
            }
        }
    }
}

// A colour given as "na" does not apply: every LED keeps the colour of its
// record, in every mode, also in the thermal and music scenes whose
// colours reach the records, and there the speed and direction given so.
TEST_F(DeviceSync, AColourGivenAsNaLeavesEveryRecord) {
    struct Case {
        int mode;
        bool keepsSpeed;  // the mode takes a speed given as "na" as 0 otherwise
    };
    for (const Case& c : {Case{1, false}, Case{2, false}, Case{4, true}, Case{7, false}, Case{18, true},
                          Case{19, true}}) {
        SCOPED_TRACE(c.mode);
        std::wstring before, na;
        for (int p = 0; p < 6; ++p) {
            before += Led(std::to_wstring(p), 0.25f, -1, 1);
            na += LedTexts(std::to_wstring(p), L"na", L"na", L"na", L"na", L"na");
        }
        Apply(L"<mode key=\"1\">" + before + L"</mode>", 1);
        XmlDoc doc;
        ASSERT_TRUE(doc.Parse(L"<mode key=\"" + std::to_wstring(c.mode) + L"\">" + na + L"</mode>"));
        if (c.mode >= 18) {
            executer.RecordLedColors(doc.GetRoot());
        } else {
            executer.SetSync(doc.GetRoot(), c.mode);
        }
        for (FakeKindController* d : devices.Present()) {
            for (int i = 0; i < static_cast<int>(d->GetLedCount()); ++i) {
                const LedEntry* e = d->GetLedEntry(i);
                EXPECT_FLOAT_EQ(e->hue, 0.25f) << d->kind << ":" << i;
                EXPECT_FLOAT_EQ(e->saturation, 1.0f) << d->kind << ":" << i;
                EXPECT_FLOAT_EQ(e->lightness, 0.5f) << d->kind << ":" << i;
                if (c.keepsSpeed) {
                    EXPECT_EQ(e->speed, -1) << d->kind << ":" << i;
                    EXPECT_EQ(e->direction, 1) << d->kind << ":" << i;
                }
            }
        }
        // A software effect paints each position in its record's hue.
        if (c.mode == 7) EXPECT_EQ(executer.GroupLedHues(), std::vector<double>(6, 0.25));
    }
}

TEST_F(DeviceSync, ModesWithoutSyncChangeNothing) {
    for (int mode : {0, 3, 14, 15, 16, 18, -5}) {
        SCOPED_TRACE(mode);
        devices.ClearCalls();
        Apply(L"<mode>" + Led(L"0", 0.5f) + L"</mode>", mode);
        for (FakeKindController* d : devices.Present()) EXPECT_TRUE(d->Calls().empty());
        EXPECT_EQ(executer.LastMode(), 0);
    }
}

// EC frames, run as the thread runs them.
TEST_F(DeviceSync, EcFramesGoToTheOtherDevicesAndTheWinRing0Leds) {
    ASSERT_TRUE(helper->IsReady());
    Master()->SetEffectCycleFrames(188);
    Master()->SetSyncFrames({0, 57});
    const DeviceSyncExecuter::EcSyncPlan plan = executer.MakeEcSyncPlan();
    ASSERT_TRUE(plan.ready);
    EXPECT_EQ(plan.receivers.size(), 2u);  // keyboard, DRAM; never the slave

    // A frame of 0 is not passed on.
    EXPECT_EQ(executer.EcSyncFrame(plan, FrameTime{}), NextFrame(1000));
    EXPECT_EQ(Keyboard()->Count(FakeOp::SetSyncFrame), 0u);
    EXPECT_EQ(device->LedCtrlCount(), 0u);

    EXPECT_EQ(executer.EcSyncFrame(plan, FrameTime{}), NextFrame(1000));
    EXPECT_EQ(Keyboard()->Texts({FakeOp::SetSyncFrame}), std::vector<std::string>{"SetSyncFrame(57)"});
    EXPECT_EQ(Dram()->Texts({FakeOp::SetSyncFrame}), std::vector<std::string>{"SetSyncFrame(57)"});
    EXPECT_EQ(Master()->Count(FakeOp::SetSyncFrame), 0u);
    EXPECT_EQ(device->LedCtrlCount(), 1u);
    EXPECT_EQ(device->Frame(), 57u);
}

TEST_F(DeviceSync, EcFrameEndsTheThreadWhenNothingCycles) {
    Master()->SetEffectCycleFrames(0);  // static
    const DeviceSyncExecuter::EcSyncPlan plan = executer.MakeEcSyncPlan();
    EXPECT_FALSE(plan.ready);
    EXPECT_EQ(executer.EcSyncFrame(plan, FrameTime{}), kEndThread);
    EXPECT_EQ(Master()->Count(FakeOp::GetSyncFrame), 0u);
}

TEST(DeviceSyncAlone, MasterAloneHasNothingToSynchronise) {
    FakeControllerSet devices{Counts(3, 4, 2), 1u << kKindMainboardMaster};
    devices.Of(kKindMainboardMaster)->SetEffectCycleFrames(188);
    WinRing0LedHelper* none = nullptr;
    DeviceSyncExecuter executer(devices.Set(), none);
    EXPECT_FALSE(executer.CountSyncedKinds());
    DeviceSyncExecuter::EcSyncPlan plan;
    plan.ready = true;
    plan.master = devices.Of(kKindMainboardMaster);
    EXPECT_EQ(executer.EcSyncFrame(plan, FrameTime{}), kEndThread);
}

TEST_F(DeviceSync, StopPaintsEveryLedOfTheListBlackThenAppliesIt) {
    executer.Stop();
    for (FakeKindController* d : devices.Present()) {
        SCOPED_TRACE(d->kind);
        const int n = static_cast<int>(d->GetLedCount());
        std::vector<std::string> writes = d->Texts({FakeOp::SetDirectColor});
        EXPECT_EQ(writes.size(), static_cast<size_t>(n));
        for (const std::string& w : writes) EXPECT_THAT(w, ::testing::EndsWith(", 0)"));
        // The keyboard's one LED is colour-synced only on a path; here every
        // LED is applied.
        EXPECT_EQ(d->Count(FakeOp::Apply) + d->Count(FakeOp::ApplySingleColor), static_cast<size_t>(n));
        // Colours first, then the applies.
        const auto calls = d->Calls();
        bool applied = false;
        for (const FakeCall& c : calls) {
            if (c.op == FakeOp::Apply || c.op == FakeOp::ApplySingleColor) applied = true;
            if (c.op == FakeOp::SetDirectColor) {
                EXPECT_FALSE(applied);
            }
        }
    }
}

// ------------------------------------------------------------ software frames

const wchar_t* kRainbow = L"<mode key=\"5\"><color_type>Plain</color_type><effect_speed>0</effect_speed>";

class DeviceSyncSw : public DeviceSync {
protected:
    void StartRainbow(int speed) {
        Apply(std::wstring(L"<mode key=\"5\"><color_type>Plain</color_type><effect_speed>") + std::to_wstring(speed) +
                  L"</effect_speed>" + Led(L"0", 0.1f, speed) + Led(L"1", 0.2f, speed) + Led(L"2", 0.3f, speed) +
                  Led(L"3", 0.4f, speed) + Led(L"4", 0.5f, speed) + Led(L"5", 0.6f, speed) + L"</mode>",
              5);
        executer.StartSWSync();
        // Parked in its first wait: the clock moves only when the test says.
        ASSERT_TRUE(clock.Fake().AwaitWaiters(1));
        devices.ClearCalls();
    }
    void TearDown() override { executer.Halt(); }

    plat::FakeRandom random{{1}};
    plat::ScopedRandom scopedRandom{random};
};

TEST_F(DeviceSyncSw, FrameRendersARunningItemAndReseedsEveryFrame) {
    StartRainbow(0);
    ASSERT_EQ(executer.DeviceScripts().size(), 1u);
    clock.Fake().Advance(0);  // nothing due
    const uint32_t now = clock.TickMs();
    EXPECT_EQ(executer.SwSyncFrame(FrameTime{now, 0}), NextFrame(33));
    EXPECT_EQ(executer.SwSyncFrame(FrameTime{now + 1, 1}), NextFrame(33));
    EXPECT_EQ(random.Seeds(), (std::vector<uint32_t>{now, now + 1}));
    // Master 3 and DRAM 2 LEDs written each frame; the keyboard through its
    // one colour-synced LED.
    EXPECT_EQ(Master()->Count(FakeOp::SetDirectColor), 6u);
    EXPECT_EQ(Dram()->Count(FakeOp::SetDirectColor), 4u);
    EXPECT_EQ(Keyboard()->Count(FakeOp::ApplySingleColor), 2u);
}

TEST_F(DeviceSyncSw, FinishedItemIsNotRendered) {
    StartRainbow(7);  // no duration at a speed outside -2..2
    ASSERT_EQ(executer.DeviceScripts().size(), 1u);
    executer.SwSyncFrame(FrameTime{clock.TickMs(), 0});
    for (FakeKindController* d : devices.Present()) EXPECT_EQ(d->Count(FakeOp::SetDirectColor), 0u);
    EXPECT_EQ(random.Seeds().size(), 1u);
}

TEST_F(DeviceSyncSw, RestartsOnlyWhenASettingChanged) {
    StartRainbow(1);
    ASSERT_TRUE(executer.Thread().IsRunning());
    const SyncItem* item = executer.DeviceScripts().front().get();
    // The same profile again: the thread keeps running with its items.
    Apply(std::wstring(kRainbow).replace(std::wstring(kRainbow).find(L">0<"), 3, L">1<") + Led(L"0", 0.1f, 1) +
              Led(L"1", 0.2f, 1) + Led(L"2", 0.3f, 1) + Led(L"3", 0.4f, 1) + Led(L"4", 0.5f, 1) +
              Led(L"5", 0.6f, 1) + L"</mode>",
          5);
    EXPECT_TRUE(executer.Thread().IsRunning());
    executer.StartSWSync();
    EXPECT_EQ(executer.Thread().ThreadsAlive(), 1);
    ASSERT_EQ(executer.DeviceScripts().size(), 1u);
    EXPECT_EQ(executer.DeviceScripts().front().get(), item);
    // Every controller still went to direct mode and the mode.
    for (FakeKindController* d : devices.Present()) EXPECT_EQ(d->Texts({FakeOp::SetMode}).back(), "SetMode(5)");

    // One hue changed: halted and joined, the items released.
    Apply(std::wstring(kRainbow).replace(std::wstring(kRainbow).find(L">0<"), 3, L">1<") + Led(L"0", 0.9f, 1) +
              Led(L"1", 0.2f, 1) + Led(L"2", 0.3f, 1) + Led(L"3", 0.4f, 1) + Led(L"4", 0.5f, 1) +
              Led(L"5", 0.6f, 1) + L"</mode>",
          5);
    EXPECT_FALSE(executer.Thread().IsRunning());
    EXPECT_EQ(executer.Thread().ThreadsAlive(), 0);
    EXPECT_TRUE(executer.DeviceScripts().empty());
}

TEST_F(DeviceSyncSw, LedSpeedOtherThanEffectSpeedRestartsEveryTime) {
    StartRainbow(0);
    for (int round = 0; round < 2; ++round) {
        executer.StartSWSync();
        ASSERT_TRUE(clock.Fake().AwaitWaiters(1));
        // effect_speed 0, the first led's speed 2.
        Apply(std::wstring(kRainbow) + Led(L"0", 0.1f, 2) + Led(L"1", 0.2f, 0) + Led(L"2", 0.3f, 0) +
                  Led(L"3", 0.4f, 0) + Led(L"4", 0.5f, 0) + Led(L"5", 0.6f, 0) + L"</mode>",
              5);
        EXPECT_FALSE(executer.Thread().IsRunning()) << round;
    }
}

// The scripts run at the speed they were built with: the same profile at
// another effect speed (none reads as 0) builds them afresh, also where
// the first led's speed names the new one, so that the effect runs at the
// speed the status reports for it.
TEST_F(DeviceSyncSw, AnotherEffectSpeedRestarts) {
    struct Case {
        const wchar_t* effectSpeed;  // the element, or none
        int ledSpeed;
        int runs;
    };
    for (const Case& c : {Case{L"<effect_speed>-2</effect_speed>", -2, -2}, Case{L"", 1, 0}}) {
        SCOPED_TRACE(c.runs);
        executer.Halt();
        StartRainbow(1);
        ASSERT_TRUE(executer.Thread().IsRunning());
        std::wstring leds;
        for (int i = 0; i < 6; ++i) leds += Led(std::to_wstring(i), 0.1f * static_cast<float>(i + 1), c.ledSpeed);
        Apply(std::wstring(L"<mode key=\"5\"><color_type>Plain</color_type>") + c.effectSpeed + leds + L"</mode>", 5);
        EXPECT_FALSE(executer.Thread().IsRunning());
        EXPECT_TRUE(executer.DeviceScripts().empty());
        EXPECT_EQ(executer.Settings().speed, c.runs);
    }
}

// ------------------------------------------------------------ threads

class DeviceSyncThreads : public DeviceSyncSw {};

// A halt while a frame is inside a controller call waits for the frame;
// the start that follows rebuilds the items with no thread left.
TEST_F(DeviceSyncThreads, HaltJoinsAFrameInProgressBeforeTheScriptsAreRebuilt) {
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> hold{true};
    Master()->SetCallHook(FakeOp::Apply, [&] {
        if (hold.exchange(false)) {
            entered.set_value();
            released.wait();
        }
    });
    StartRainbow(0);
    clock.Fake().Advance(33);
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    auto halted = std::async(std::launch::async, [this] { executer.Halt(); });
    EXPECT_EQ(halted.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    release.set_value();
    halted.get();
    EXPECT_EQ(executer.Thread().ThreadsAlive(), 0);

    // Rebuilding the items now frees nothing under a thread.
    executer.StartSWSync();
    ASSERT_TRUE(clock.Fake().AwaitWaiters(1));
    EXPECT_EQ(executer.Thread().ThreadsAlive(), 1);
    clock.Fake().Advance(33);
    ASSERT_TRUE(Master()->WaitForCalls(FakeOp::Apply, 4));
    executer.HaltAndWait();
    EXPECT_EQ(executer.Thread().ThreadsAlive(), 0);
    EXPECT_TRUE(executer.DeviceScripts().empty());
}

TEST_F(DeviceSyncThreads, EcThreadPassesFramesEverySecondUntilStopped) {
    Master()->SetEffectCycleFrames(188);
    Master()->SetSyncFrames({0, 40, 41});
    executer.StartECSync();
    executer.StartECSync();  // one thread only
    for (int second = 0; second < 3; ++second) {
        ASSERT_TRUE(clock.Fake().AwaitWaiters(1));
        clock.Fake().Advance(1000);
        ASSERT_TRUE(Master()->WaitForCalls(FakeOp::GetSyncFrame, static_cast<size_t>(second + 1)));
    }
    ASSERT_TRUE(Keyboard()->WaitForCalls(FakeOp::SetSyncFrame, 2));
    executer.Stop();
    EXPECT_EQ(executer.Thread().ThreadsAlive(), 0);
    EXPECT_EQ(Keyboard()->Texts({FakeOp::SetSyncFrame}),
              (std::vector<std::string>{"SetSyncFrame(40)", "SetSyncFrame(41)"}));
    EXPECT_EQ(device->Frame(), 41u);
    for (uint32_t w : clock.Waits()) EXPECT_EQ(w, 1000u);
}

TEST_F(DeviceSyncThreads, StaticEcThreadEndsByItselfAndStaysMarked) {
    Master()->SetEffectCycleFrames(0);
    executer.StartECSync();
    ASSERT_TRUE(clock.Fake().AwaitWaiters(1));
    clock.Fake().Advance(1000);
    ASSERT_TRUE(executer.Thread().AwaitNoThread());
    EXPECT_TRUE(executer.Thread().IsRunning());
    executer.StartECSync();  // nothing until a halt
    EXPECT_EQ(executer.Thread().ThreadsAlive(), 0);
    executer.Halt();
    EXPECT_FALSE(executer.Thread().IsRunning());
}

// ------------------------------------------------------------ mainboard only

class DeviceSyncBoard : public boardtest::BoardRig {
protected:
    // The rig's master chip alone: a mainboard-only set.
    std::unique_ptr<IndexConvereter> MasterOnly() {
        Add(boardtest::MasterChip());
        ControllerFactories f;
        f.findEcAddresses = [] { return std::vector<int>{0x9C}; };
        f.createMainboard = [this](int address) { return MadeMainboard(Master(address)); };
        return std::make_unique<IndexConvereter>(0, 0, std::move(f));
    }
};

TEST_F(DeviceSyncBoard, OnlyMainboardSeventeenRunsTheChipsStrobingAsThree) {
    auto owned = MasterOnly();
    IndexConvereter& set = *owned;
    ASSERT_TRUE(set.IsMainboardOnly());
    WinRing0LedHelper* none = nullptr;
    DeviceSyncExecuter executer(&set, none);
    XmlDoc doc;
    ASSERT_TRUE(doc.Parse(L"<mode key=\"17\">" + Led(L"0", 0.0f, 2, 1) + Led(L"1", 0.5f, 2, 1) + L"</mode>"));
    Clear();
    ::setenv("LIRO_DEBUG", "1", 1);
    plat::RereadDebugSwitch();
    executer.OnlyMBSync(doc.GetRoot(), 17);
    ::unsetenv("LIRO_DEBUG");
    plat::RereadDebugSwitch();
    const std::vector<boardtest::Step> writes = RegWrites();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), boardtest::W(0x21, 3));
    EXPECT_EQ(executer.Thread().ThreadsAlive(), 0);
    EXPECT_FLOAT_EQ(set.GetMainboardMaster()->GetLedEntry(1)->hue, 0.5f);
    EXPECT_EQ(set.GetMainboardMaster()->GetLedEntry(1)->speed, 2);
    EXPECT_TRUE(log.Contains("In DeviceSyncExecuter Only MB Sync."));
}

// The led elements of one sync position are read in turn: a later one
// whose speed the LEDs do not take (outside -2..2) leaves the speed of the
// earlier one, which the chip then runs.
TEST_F(DeviceSyncBoard, ElementsOfOnePositionAreReadInTurn) {
    auto owned = MasterOnly();
    IndexConvereter& set = *owned;
    WinRing0LedHelper* none = nullptr;
    DeviceSyncExecuter executer(&set, none);
    XmlDoc doc;
    ASSERT_TRUE(doc.Parse(L"<mode key=\"2\">" + Led(L"0", 0.5f, 1, 1) + Led(L"0", 0.5f, 5, 1) + L"</mode>"));
    executer.OnlyMBSync(doc.GetRoot(), 2);
    EXPECT_EQ(set.GetMainboardMaster()->GetLedEntry(0)->speed, 1);
    Clear();
    executer.Apply();
    std::vector<boardtest::Step> speeds;
    for (const boardtest::Step& s : RegWrites())
        if (s.reg == 0x22) speeds.push_back(s);
    EXPECT_EQ(speeds, std::vector<boardtest::Step>{boardtest::W(0x22, 1)});
}

// A rainbow on the board's master and slave chips, frame by frame as the
// software sync's thread runs them. An hour of it is some 100000 frames:
// without the debug switch they leave no line in the journal; with it every
// line comes whole, in one write.
class DeviceSyncBoardThreads : public boardtest::BoardRig {};

TEST_F(DeviceSyncBoardThreads, FramesLogOnlyWithTheDebugSwitchAndEachLineWhole) {
    Add(boardtest::MasterChip());
    Add(boardtest::SlaveChip());
    ControllerFactories f;
    f.findEcAddresses = [] { return std::vector<int>{0x9C, 0xCC}; };
    f.createMainboard = [](int address) { return MadeMainboard(CreateMainboardController(address)); };
    f.createMainboardSlave = [](int slave, int master) {
        return MadeMainboard(CreateMainboardSlaveController(slave, master));
    };
    IndexConvereter set(0, 0, std::move(f));
    ASSERT_NE(set.GetMainboardSlave(), nullptr);
    WinRing0LedHelper* none = nullptr;
    DeviceSyncExecuter executer(&set, none);
    XmlDoc doc;
    std::wstring rainbow = L"<mode key=\"5\"><color_type>Plain</color_type><effect_speed>0</effect_speed>";
    for (int i = 0; i < 7; ++i) rainbow += Led(std::to_wstring(i), 0.1f * static_cast<float>(i), 0);
    ASSERT_TRUE(doc.Parse(rainbow + L"</mode>"));
    executer.SetSync(doc.GetRoot(), 5);
    executer.StartSWSync();
    ASSERT_TRUE(fake.AwaitWaiters(1));
    // The frames run here, 100 ms apart: the colours move on from one to
    // the next, so that each frame writes the chips (a frame that repeats
    // the last writes nothing).
    executer.Halt();

    constexpr int kFrames = 200;
    auto run = [&] {
        log.Clear();
        for (int i = 0; i < kFrames; ++i) {
            fake.Advance(100);
            executer.SwSyncFrame(FrameTime{clock.TickMs(), static_cast<uint32_t>(i)});
        }
    };
    ::unsetenv("LIRO_DEBUG");
    plat::RereadDebugSwitch();
    run();
    const size_t quiet = log.Lines().size();
    ::setenv("LIRO_DEBUG", "1", 1);
    plat::RereadDebugSwitch();
    run();
    ::unsetenv("LIRO_DEBUG");
    plat::RereadDebugSwitch();
    executer.Halt();
    EXPECT_EQ(quiet, 0u) << log.Lines().front();
    // The debug lines are there, so the frames did write the chips.
    EXPECT_GE(log.Lines().size(), static_cast<size_t>(kFrames));
    for (const std::string& message : log.Messages()) {
        ASSERT_FALSE(message.empty());
        EXPECT_EQ(message.find('\n'), message.size() - 1) << "not one whole line: \"" << message << "\"";
    }
}

}  // namespace
