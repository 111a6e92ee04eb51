// The temperature effect: its frames on a fake clock (colours, speeds, the
// graphics-card road, one apply per controller), the CPU sensor on the
// rig's BIOS items, and the thread's start, stop and join.
#include "ThermalEffectExecuter.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BiosRig.h"
#include "ColorConversion.h"
#include "FakeControllerSet.h"
#include "WaitRecordingClock.h"

using testsupport::FakeControllerSet;
using testsupport::FakeKindController;
using testsupport::FakeOp;
using testsupport::PackedHsl;
using namespace proto;

namespace {

class FakeSensor final : public CpuTemperatureSource {
public:
    bool Read(uint32_t* tenths) override {
        ++reads;
        if (!ok) return false;
        *tenths = value;
        return true;
    }
    uint32_t value = 0;
    bool ok = true;
    int reads = 0;
};


FakeControllerSet::Counts Leds(std::initializer_list<std::pair<int, int>> kinds) {
    FakeControllerSet::Counts c{};
    for (auto [kind, n] : kinds) c[static_cast<size_t>(kind)] = n;
    return c;
}

TEST(Thermal, HueRunsFromGreenAtTwentyToRedAtSixtyDegrees) {
    struct Case {
        uint32_t degrees;
        float hue;
    } cases[] = {{0, 0.333f}, {19, 0.333f}, {20, 0.333f}, {40, 0.1665f}, {60, 0.0f}, {100, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_NEAR(ThermalEffectExecuter::HueOfTemperature(c.degrees), c.hue, 1e-6);
    }
}

// Every LED outside the graphics cards shows the reading's hue, packed as
// it is, with no AdjustColor on the way.
TEST(Thermal, ReadingsPaintTheirHue) {
    struct Case {
        uint32_t tenths;
        uint32_t rgb;
    } cases[] = {
        {195, 0x00FF01},   // 19 degrees, shown as 20: hue 0.333
        {400, 0x00FFFF},   // hue 0.1665
        {605, 0x0000FF},   // 60: hue 0
        {1000, 0x0000FF},  // 100, shown as 60
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tenths);
        FakeControllerSet devices(Leds({{kKindMainboardMaster, 2}, {kKindKeyboard, 1}}));
        FakeSensor sensor;
        sensor.value = c.tenths;
        ThermalEffectExecuter thermal(devices.Set(), &sensor);
        thermal.SetSpeed(2);  // steady lightness 0.5
        EXPECT_EQ(thermal.RunFrame({1000, 0}), NextFrame(50));
        EXPECT_THAT(DirectColors(devices.Of(kKindMainboardMaster)), testing::ElementsAre(c.rgb, c.rgb));
        EXPECT_THAT(DirectColors(devices.Of(kKindKeyboard)), testing::ElementsAre(c.rgb));
        EXPECT_EQ(devices.Of(kKindMainboardMaster)->Count(FakeOp::AdjustColor), 0u);
    }
}

// Before the first good read the reading is 0 (shown as 20 degrees); a
// failed read keeps the last good one.
TEST(Thermal, AFailedReadKeepsThePreviousReading) {
    FakeControllerSet devices(Leds({{kKindMainboardMaster, 1}}));
    FakeSensor sensor;
    sensor.ok = false;
    ThermalEffectExecuter thermal(devices.Set(), &sensor);
    thermal.SetSpeed(2);
    FakeKindController* board = devices.Of(kKindMainboardMaster);
    thermal.RunFrame({0, 0});
    sensor.ok = true;
    sensor.value = 605;
    thermal.RunFrame({50, 1});
    sensor.ok = false;
    sensor.value = 195;
    thermal.RunFrame({100, 2});
    EXPECT_THAT(DirectColors(board), testing::ElementsAre(0x00FF01u, 0x0000FFu, 0x0000FFu));
    EXPECT_EQ(sensor.reads, 3);
}

TEST(Thermal, BlinkLevelRisesAndFallsOncePerPeriod) {
    struct Case {
        int speed;
        uint32_t tick;
        double level;
    } cases[] = {
        {-2, 0, 0.5},    {-2, 125, 0.5 + 0.5 * std::sin(M_PI / 4)}, {-2, 250, 1.0}, {-2, 500, 0.5},
        {-2, 750, 1.0},  {-1, 500, 1.0},   {-1, 1000, 0.5},  {0, 1000, 1.0},   {0, 2000, 0.5},
        {1, 5000, 1.0},  {1, 10000, 0.5},  {2, 0, 1.0},      {2, 777, 1.0},    {5, 250, 1.0},
        {-3, 250, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " tick " << c.tick);
        EXPECT_NEAR(ThermalEffectExecuter::BlinkLevel(c.speed, c.tick), c.level, 1e-5);
    }
    // Never below 0.5 over a whole period, for every speed.
    for (int speed = -2; speed <= 1; ++speed) {
        for (uint32_t t = 0; t < 10000; t += 7) {
            const double level = ThermalEffectExecuter::BlinkLevel(speed, t);
            EXPECT_GE(level, 0.5 - 1e-6) << speed << " " << t;
            EXPECT_LE(level, 1.0 + 1e-6) << speed << " " << t;
        }
    }
}

// After 2^31 ms of uptime (24.8 days) the tick keeps its phase: the level
// is the one of the tick modulo the period, never a negative phase.
TEST(Thermal, BlinkLevelAfterAMonthOfUptimeKeepsItsPhase) {
    struct Case {
        int speed;
        uint32_t period;
    } cases[] = {{-2, 500}, {-1, 1000}, {0, 2000}, {1, 10000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        for (uint32_t tick : {0x80000000u + 102u, 0x9A7EC800u /* 30 days */, 0xFFFFFFFFu}) {
            const double level = ThermalEffectExecuter::BlinkLevel(c.speed, tick);
            EXPECT_NEAR(level, ThermalEffectExecuter::BlinkLevel(c.speed, tick % c.period), 1e-9) << tick;
            EXPECT_GE(level, 0.5 - 1e-6) << tick;
        }
    }
    // 2^31 + 102 is 250 ms into a 500 ms period: the top of the pulse.
    EXPECT_NEAR(ThermalEffectExecuter::BlinkLevel(-2, 0x80000000u + 102u), 1.0, 1e-5);
}

// The lightness follows the speed: half the blink level, so 0.25..0.5.
TEST(Thermal, LightnessFollowsTheSpeedAndTheTick) {
    struct Case {
        int speed;
        uint32_t tick;
        float lightness;
    } cases[] = {{-2, 0, 0.25f}, {-2, 250, 0.5f}, {1, 10000, 0.25f}, {2, 0, 0.5f}, {-3, 0, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " tick " << c.tick);
        FakeControllerSet devices(Leds({{kKindMainboardMaster, 1}}));
        FakeSensor sensor;
        sensor.value = 400;
        ThermalEffectExecuter thermal(devices.Set(), &sensor);
        thermal.SetSpeed(c.speed);
        EXPECT_EQ(thermal.GetSpeed(), c.speed);
        thermal.RunFrame({c.tick, 0});
        EXPECT_THAT(DirectColors(devices.Of(kKindMainboardMaster)),
                    testing::ElementsAre(PackedHsl(0.1665f, 1.0f, c.lightness)));
    }
}

// Graphics-card LEDs take the card's own temperature colour: its hue and
// saturation, at the pulsing lightness capped at 0.3, through the
// controller's AdjustColor.
TEST(Thermal, GraphicsCardsShowTheirOwnColourThroughAdjustColor) {
    struct Case {
        uint32_t r, g, b;
        int speed;
        uint32_t tick;
        HslColor expected;  // what AdjustColor receives
    } cases[] = {
        {200, 100, 0, 2, 0, {1.0f / 12, 1.0f, 0.3f}},    // steady: 0.5 capped to 0.3
        {200, 100, 0, -2, 0, {1.0f / 12, 1.0f, 0.25f}},  // bottom of the pulse
        {0, 0, 0, 2, 0, {0.0f, 0.0f, 0.3f}},             // the card filled nothing: grey
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b << " speed " << c.speed);
        FakeControllerSet devices(Leds({{kKindMainboardMaster, 1}, {kKindVga, 2}}));
        FakeKindController* vga = devices.Of(kKindVga);
        vga->SetCurrentColor(c.r, c.g, c.b);
        FakeSensor sensor;
        sensor.value = 605;
        ThermalEffectExecuter thermal(devices.Set(), &sensor);
        thermal.SetSpeed(c.speed);
        thermal.RunFrame({c.tick, 0});

        EXPECT_EQ(vga->Count(FakeOp::GetCurrentColor), 2u);
        std::vector<HslColor> adjusted;
        for (const auto& call : vga->Calls()) {
            if (call.op == FakeOp::AdjustColor) adjusted.push_back(call.hsl);
        }
        ASSERT_EQ(adjusted.size(), 2u);
        for (const HslColor& h : adjusted) {
            EXPECT_NEAR(h.hue, c.expected.hue, 1e-5);
            EXPECT_NEAR(h.saturation, c.expected.saturation, 1e-5);
            EXPECT_NEAR(h.lightness, c.expected.lightness, 1e-5);
        }
        const uint32_t rgb = PackedHsl(c.expected.hue, c.expected.saturation, c.expected.lightness);
        EXPECT_THAT(DirectColors(vga), testing::ElementsAre(rgb, rgb));
        // The board keeps the temperature hue.
        EXPECT_THAT(DirectColors(devices.Of(kKindMainboardMaster)),
                    testing::ElementsAre(PackedHsl(0.0f, 1.0f, c.speed == 2 ? 0.5f : 0.25f)));
    }
}

// What the controller's AdjustColor makes of the colour is what the card
// shows.
TEST(Thermal, TheGraphicsCardShowsWhatItsAdjustColorGives) {
    FakeControllerSet devices(Leds({{kKindVga, 1}}));
    FakeKindController* vga = devices.Of(kKindVga);
    vga->SetCurrentColor(0, 0, 255);
    vga->SetAdjustColor([](float h, float s, float) { return HslColor(h, s, 0.1f); });
    FakeSensor sensor;
    ThermalEffectExecuter thermal(devices.Set(), &sensor);
    thermal.SetSpeed(2);
    thermal.RunFrame({0, 0});
    EXPECT_THAT(DirectColors(vga), testing::ElementsAre(PackedHsl(2.0f / 3, 1.0f, 0.1f)));
}

// Each frame applies every controller of the group once, whatever its LED
// count; a device outside the group is neither painted nor applied. An
// empty LED list still applies.
TEST(Thermal, EachFrameAppliesEveryControllerOfTheGroupOnce) {
    const unsigned allButMouse = 0xFF & ~(1u << kKindMouse);
    FakeControllerSet devices(Leds({{kKindMainboardMaster, 3},
                                    {kKindMainboardSlave, 1},
                                    {kKindVga, 1},
                                    {kKindKeyboard, 4},
                                    {kKindMouse, 2},
                                    {kKindGSkillDram, 2}}),
                              allButMouse);
    FakeSensor sensor;
    ThermalEffectExecuter thermal(devices.Set(), &sensor);
    for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(thermal.RunFrame({n * 50, n}), NextFrame(50));
    for (FakeKindController* c : devices.Present()) {
        SCOPED_TRACE(c->kind);
        const bool grouped = c->kind != kKindMouse;
        EXPECT_EQ(c->Count(FakeOp::Apply), grouped ? 3u : 0u);
        EXPECT_EQ(c->Count(FakeOp::SetDirectColor), grouped ? 3u * c->GetLedCount() : 0u);
    }

    FakeControllerSet boardOnly(Leds({{kKindMainboardMaster, 0}}));
    FakeSensor none;
    ThermalEffectExecuter empty(boardOnly.Set(), &none);
    EXPECT_TRUE(empty.Entries().empty());
    EXPECT_EQ(empty.RunFrame({0, 0}), NextFrame(50));
}

// ---------------------------------------------------- the CPU sensor on the rig

using CpuSensorRig = biostest::BiosRig;

std::vector<std::string> Named(const std::vector<std::string>& methods, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& m : methods) {
        if (m == name) out.push_back(m);
    }
    return out;
}

// Group 6 holds "System Temperature" (type 3, no CPU), "CPU Fan Speed"
// (CPU, but type 1), then "Cpu Temperature" (type 3; the name is compared
// in upper case) and "CPU VRM Temperature".
TEST_F(CpuSensorRig, FindCpuSensorTakesTheFirstTemperatureItemNamedCpu) {
    std::unique_ptr<BiosItem> item = ThermalEffectExecuter::FindCpuSensor();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Id(), biostest::kCpuTemperature);
    uint32_t value = 0;
    ASSERT_TRUE(item->GetValue(&value));
    EXPECT_EQ(value, 452u);

    items->Remove(biostest::kCpuTemperature);
    item = ThermalEffectExecuter::FindCpuSensor();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Id(), 0x06030003u);

    items->Remove(0x06030003);
    EXPECT_EQ(ThermalEffectExecuter::FindCpuSensor(), nullptr);
}

TEST_F(CpuSensorRig, FindCpuSensorFindsNoneWhenTheGroupCannotBeRead) {
    items->FailMethod("iAcpiGGrp");
    EXPECT_EQ(ThermalEffectExecuter::FindCpuSensor(), nullptr);
}

// The sensor looks the item up on its first read only, found or not; each
// read then reads the item's current value.
TEST_F(CpuSensorRig, TheSensorLooksUpGroupSixOnce) {
    BiosCpuTemperature sensor;
    EXPECT_EQ(sensor.Item(), nullptr);
    uint32_t tenths = 0;
    ASSERT_TRUE(sensor.Read(&tenths));
    EXPECT_EQ(tenths, 452u);
    items->SetValue(biostest::kCpuTemperature, 605);
    ASSERT_TRUE(sensor.Read(&tenths));
    EXPECT_EQ(tenths, 605u);
    const auto methods = Methods();
    EXPECT_EQ(Named(methods, "iAcpiGGrp").size(), 1u);
    EXPECT_EQ(Named(methods, "iAcpiGetItem").size(), 2u);

    items->Remove(biostest::kCpuTemperature);
    items->Remove(0x06030003);
    BiosCpuTemperature missing;
    tenths = 7;
    EXPECT_FALSE(missing.Read(&tenths));
    EXPECT_FALSE(missing.Read(&tenths));
    EXPECT_EQ(tenths, 7u);
    EXPECT_EQ(Named(Methods(), "iAcpiGGrp").size(), 1u);
}

// Executers built without a source share the process's sensor: the second
// executer (as after a rebuild of the executers) does not look it up again.
TEST_F(CpuSensorRig, ExecutersShareOneLookupPerProcess) {
    FakeControllerSet devices(Leds({{kKindMainboardMaster, 1}}));
    for (int round = 0; round < 2; ++round) {
        ThermalEffectExecuter thermal(devices.Set());
        thermal.SetSpeed(2);
        thermal.RunFrame({0, 0});
        thermal.RunFrame({50, 1});
    }
    const auto methods = Methods();
    EXPECT_EQ(Named(methods, "iAcpiGGrp").size(), 1u);
    EXPECT_EQ(Named(methods, "iAcpiGetItem").size(), 4u);
    // 45.2 degrees.
    const uint32_t rgb = PackedHsl(ThermalEffectExecuter::HueOfTemperature(45), 1.0f, 0.5f);
    EXPECT_THAT(DirectColors(devices.Of(kKindMainboardMaster)), testing::Each(rgb));
}

// --------------------------------------------------------------- the thread

class ThermalThreads : public ::testing::Test {
protected:
    testsupport::WaitRecordingClock clock;
    plat::ScopedClock scoped{clock};
    FakeControllerSet devices{Leds({{kKindMainboardMaster, 2}, {kKindKeyboard, 3}})};
    FakeSensor sensor;
    FakeKindController* board = devices.Of(kKindMainboardMaster);
    FakeKindController* keyboard = devices.Of(kKindKeyboard);

    // Advances the clock once the thread sits in its wait, and waits for the
    // frame's last apply.
    void Frame(ThermalEffectExecuter& thermal, uint32_t ms, size_t applies) {
        ASSERT_TRUE(clock.Fake().AwaitWaiters(1));
        clock.Fake().Advance(ms);
        ASSERT_TRUE(keyboard->WaitForCalls(FakeOp::Apply, applies));
        (void)thermal;
    }

    // Holds the next frame inside the board's Apply until the executer's
    // stop event is set; AwaitHeld returns once the frame is there.
    void HoldNextFrameUntilStop(ThermalEffectExecuter& thermal) {
        board->SetCallHook(FakeOp::Apply, [this, &thermal] {
            if (holding.exchange(false)) {
                held.set_value();
                const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!thermal.Thread().StopPending() && std::chrono::steady_clock::now() < limit)
                    std::this_thread::yield();
            }
        });
        holding = true;
    }

    bool AwaitHeld() { return heldFuture.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }

    std::atomic<bool> holding{false};
    std::promise<void> held;
    std::future<void> heldFuture = held.get_future();
};

TEST_F(ThermalThreads, StartPreparesEveryLedOnceAndStartsOneThread) {
    ThermalEffectExecuter thermal(devices.Set(), &sensor);
    thermal.Start();
    thermal.Start();
    EXPECT_EQ(thermal.Thread().ThreadsAlive(), 1);
    EXPECT_EQ(keyboard->Texts({FakeOp::EnterDirectMode, FakeOp::SetMode}),
              (std::vector<std::string>{"EnterDirectMode()", "SetMode(18)", "EnterDirectMode()", "SetMode(18)",
                                        "EnterDirectMode()", "SetMode(18)"}));
    EXPECT_EQ(board->Count(FakeOp::SetMode), 2u);
    thermal.Stop();
    EXPECT_EQ(thermal.Thread().ThreadsAlive(), 0);
}

// The first frame comes 33 ms after Start, each next one 50 ms after the
// end of the one before.
TEST_F(ThermalThreads, FirstFrameAfter33MsThenEvery50Ms) {
    ThermalEffectExecuter thermal(devices.Set(), &sensor);
    thermal.Start();
    ASSERT_TRUE(clock.Fake().AwaitWaiters(1));
    EXPECT_EQ(clock.Waits(), (std::vector<uint32_t>{33}));
    Frame(thermal, 33, 1);
    Frame(thermal, 50, 2);
    Frame(thermal, 50, 3);
    ASSERT_TRUE(clock.Fake().AwaitWaiters(1));
    EXPECT_EQ(clock.Waits(), (std::vector<uint32_t>{33, 50, 50, 50}));
    EXPECT_EQ(board->Count(FakeOp::Apply), 3u);
    thermal.Stop();
}

// Stop waits for the frame in progress, so nothing of the old thread
// follows it; a Start right after it leaves exactly one thread.
TEST_F(ThermalThreads, StopThenStartMidFrameLeavesExactlyOneThread) {
    ThermalEffectExecuter thermal(devices.Set(), &sensor);
    thermal.Start();
    HoldNextFrameUntilStop(thermal);
    ASSERT_TRUE(clock.Fake().AwaitWaiters(1));
    clock.Fake().Advance(33);
    ASSERT_TRUE(AwaitHeld());

    thermal.Stop();
    // The held frame has ended (the keyboard was applied after the board)
    // and so has its thread.
    EXPECT_EQ(keyboard->Count(FakeOp::Apply), 1u);
    EXPECT_EQ(thermal.Thread().ThreadsAlive(), 0);
    EXPECT_FALSE(thermal.Thread().StopPending());

    thermal.Start();
    EXPECT_EQ(thermal.Thread().ThreadsAlive(), 1);
    devices.ClearCalls();
    Frame(thermal, 33, 1);
    ASSERT_TRUE(clock.Fake().AwaitWaiters(1));
    EXPECT_EQ(board->Count(FakeOp::Apply), 1u);
    EXPECT_EQ(thermal.Thread().ThreadsAlive(), 1);
    thermal.Stop();
    EXPECT_EQ(thermal.Thread().ThreadsAlive(), 0);
}

// After Stop no frame of the old thread paints over what comes next: the
// LED-off path blanks the LEDs 50 ms later, and re-applying the effect at
// another speed starts one new thread.
TEST_F(ThermalThreads, NothingRepaintsAfterStop) {
    ThermalEffectExecuter thermal(devices.Set(), &sensor);
    thermal.Start();
    Frame(thermal, 33, 1);
    thermal.Stop();
    devices.ClearCalls();
    clock.Fake().Advance(50);
    board->SetDirectColor(0, 0);  // the LEDs switched off
    clock.Fake().Advance(1000);
    EXPECT_EQ(board->Texts(), (std::vector<std::string>{"SetDirectColor(0, 0)"}));
    EXPECT_EQ(keyboard->Calls().size(), 0u);
    EXPECT_EQ(clock.Fake().Waiters(), 0u);

    thermal.SetSpeed(-2);
    thermal.Start();
    EXPECT_EQ(thermal.Thread().ThreadsAlive(), 1);
    Frame(thermal, 33, 1);
    EXPECT_EQ(keyboard->Count(FakeOp::Apply), 1u);
    thermal.Stop();
}

// Destroying a running executer, even mid-frame, stops and joins first.
TEST_F(ThermalThreads, DestructionWaitsForTheThread) {
    auto thermal = std::make_unique<ThermalEffectExecuter>(devices.Set(), &sensor);
    thermal->Start();
    HoldNextFrameUntilStop(*thermal);
    ASSERT_TRUE(clock.Fake().AwaitWaiters(1));
    clock.Fake().Advance(33);
    ASSERT_TRUE(AwaitHeld());
    thermal.reset();
    EXPECT_EQ(keyboard->Count(FakeOp::Apply), 1u);
    EXPECT_EQ(clock.Fake().Waiters(), 0u);
}

}  // namespace
