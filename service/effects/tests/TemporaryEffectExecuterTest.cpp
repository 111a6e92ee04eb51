// The blank-out: every LED black through its controller's AdjustColor, one
// apply per controller, and a thread that ends by itself.
#include "TemporaryEffectExecuter.h"

#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FakeControllerSet.h"
#include "WaitRecordingClock.h"

using testsupport::FakeControllerSet;
using testsupport::FakeKindController;
using testsupport::FakeOp;
using namespace proto;

namespace {

FakeControllerSet::Counts SomeDevices() {
    FakeControllerSet::Counts c{};
    c[kKindMainboardMaster] = 2;
    c[kKindVga] = 1;
    c[kKindKeyboard] = 3;
    c[kKindGSkillDram] = 2;
    return c;
}

class Temporary : public ::testing::Test {
protected:
    FakeControllerSet devices{SomeDevices()};
    TemporaryEffectExecuter blank{devices.Set()};
};

// The list follows the global numbering, and each entry learns its index.
TEST_F(Temporary, TakesEveryLedInGlobalOrder) {
    const auto& entries = blank.Entries();
    ASSERT_EQ(entries.size(), 8u);
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i]->globalIndex, static_cast<int>(i));
        EXPECT_EQ(entries[i], devices.Set()->GetLedEntries()[i]);
    }
}

// Black goes through AdjustColor (a controller may lift it), and each
// controller is applied once after all its LEDs were painted.
TEST_F(Temporary, PaintsBlackThroughAdjustColorAndAppliesEachControllerOnce) {
    devices.Of(kKindGSkillDram)->SetAdjustColor([](float h, float s, float) { return HslColor(h, s, 0.02f); });
    EXPECT_EQ(blank.RunFrame({0, 0}), kEndThread);
    for (FakeKindController* c : devices.Present()) {
        SCOPED_TRACE(c->kind);
        std::vector<std::string> expected;
        const uint32_t rgb = c->kind == kKindGSkillDram ? 0x050505 : 0;
        for (unsigned i = 0; i < c->GetLedCount(); ++i) {
            expected.push_back("AdjustColor(0.000000, 0.000000, 0.000000)");
            expected.push_back("SetDirectColor(" + std::to_string(i) + ", " + std::to_string(rgb) + ")");
        }
        expected.push_back("Apply()");
        EXPECT_EQ(c->Texts(), expected);
    }
}

// A Stop before the thread's first instruction: nothing is painted.
TEST_F(Temporary, AStopBeforeTheThreadRunsPaintsNothing) {
    blank.Stop();
    blank.Run();
    for (FakeKindController* c : devices.Present()) EXPECT_TRUE(c->Calls().empty()) << c->kind;
    blank.Run();
    EXPECT_EQ(devices.Of(kKindKeyboard)->Count(FakeOp::Apply), 1u);
}

class TemporaryThreads : public Temporary {
protected:
    testsupport::WaitRecordingClock clock;
    plat::ScopedClock scoped{clock};
};

// Start puts every LED in direct mode, the thread paints once and ends; the
// executer stays running, so a second Start paints nothing until a Stop.
TEST_F(TemporaryThreads, PaintsOnceAndTheThreadEnds) {
    blank.Start();
    ASSERT_TRUE(blank.Thread().AwaitNoThread());
    FakeKindController* keyboard = devices.Of(kKindKeyboard);
    EXPECT_EQ(keyboard->Count(FakeOp::EnterDirectMode), 3u);
    EXPECT_EQ(keyboard->Count(FakeOp::SetDirectColor), 3u);
    EXPECT_EQ(keyboard->Count(FakeOp::Apply), 1u);
    EXPECT_TRUE(blank.Thread().IsRunning());
    EXPECT_EQ(clock.Fake().Waiters(), 0u);

    blank.Start();
    ASSERT_TRUE(blank.Thread().AwaitNoThread());
    EXPECT_EQ(keyboard->Count(FakeOp::Apply), 1u);
    EXPECT_EQ(keyboard->Count(FakeOp::EnterDirectMode), 3u);

    // The blank-out request: Stop, then Start paints again.
    blank.Stop();
    blank.Start();
    ASSERT_TRUE(blank.Thread().AwaitNoThread());
    EXPECT_EQ(keyboard->Count(FakeOp::Apply), 2u);
    blank.Stop();
    EXPECT_FALSE(blank.Thread().IsRunning());
}

// The devices outside the group that keep settings of their own (the
// modules, the microphone, the monitor), which the end of the blank-out
// gives back, go dark as well; the graphics card and the keyboard outside
// it keep none there and are left alone.
class TemporaryOutsideTheGroupThreads : public ::testing::Test {
protected:
    static FakeControllerSet::Counts Devices() {
        FakeControllerSet::Counts c = SomeDevices();
        c[kKindMicrophone] = 1;
        c[kKindDisplay] = 2;
        return c;
    }
    testsupport::WaitRecordingClock clock;
    plat::ScopedClock scoped{clock};
    // Only the boards in the group.
    FakeControllerSet devices{Devices(), 1u << kKindMainboardMaster | 1u << kKindMainboardSlave};
    TemporaryEffectExecuter blank{devices.Set()};
};

TEST_F(TemporaryOutsideTheGroupThreads, PaintsTheDevicesWithSettingsOfTheirOwnToo) {
    ASSERT_EQ(blank.Entries().size(), 2u);
    blank.Start();
    ASSERT_TRUE(blank.Thread().AwaitNoThread());
    for (int kind : {kKindMainboardMaster, kKindGSkillDram, kKindMicrophone, kKindDisplay}) {
        SCOPED_TRACE(kind);
        FakeKindController* c = devices.Of(kind);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->Count(FakeOp::EnterDirectMode), c->GetLedCount());
        EXPECT_EQ(testsupport::DirectColors(c), std::vector<uint32_t>(c->GetLedCount(), 0u));
        EXPECT_EQ(c->Count(FakeOp::Apply), 1u);
    }
    for (int kind : {kKindVga, kKindKeyboard}) EXPECT_TRUE(devices.Of(kind)->Calls().empty()) << kind;
    blank.Stop();
}

}  // namespace
