// The recording controller that the controller set, the effect engine and
// the device manager test against.
#include "FakeController.h"

#include <thread>

#include <gtest/gtest.h>

using testsupport::FakeController;
using testsupport::FakeOp;

namespace {

TEST(FakeController, EntriesGetTheConfiguredKeysAndCodes) {
    FakeController::Options o;
    o.ledCount = 3;
    o.keys = {L"Keyboard", L"Mouse"};  // the third LED falls back to `key`
    o.key = L"KyvDisplay";
    o.locationIds = {4, 4, 9};
    o.groupEffects = {1, 2};
    auto c = FakeController::Make(o);
    ASSERT_EQ(c->GetLedCount(), 3u);
    EXPECT_TRUE(c->GetLedEntry(0)->IsOfDevice(L"Keyboard"));
    EXPECT_TRUE(c->GetLedEntry(1)->IsOfDevice(L"Mouse"));
    EXPECT_TRUE(c->GetLedEntry(2)->IsOfDevice(L"KyvDisplay"));
    EXPECT_EQ(c->GetLedEntry(2)->localIndex, 2);
    // The location ids come back one per LED in the configured order, with the repeated 4 kept.
    LedCapability cap = c->GetCapability();
    EXPECT_EQ(cap.locationIds, (std::vector<int>{4, 4, 9}));
    EXPECT_EQ(cap.ledCount, 3);
    ASSERT_EQ(cap.groupEffects.size(), 2u);

    // Zero LEDs is an accepted count, and building a controller leaves no call in its log.
    auto absent = FakeController::Make(0);
    EXPECT_EQ(absent->GetLedCount(), 0u);
    EXPECT_TRUE(absent->Calls().empty());
}

TEST(FakeController, LogsEntryOperationsInOrder) {
    auto c = FakeController::Make(2);
    // The hook turns whatever it is given into green. SetDirectColor below passes red, so the log
    // shows red arriving at AdjustColor and then 65280 (0x00FF00, green) going out. SetColor does
    // not pass through the hook, and its red is logged unchanged.
    c->SetAdjustColor([](float, float, float) { return HslColor(0.333333f, 1.0f, 0.5f); });
    LedEntry* led = c->GetLedEntry(1);
    led->SetMode(8);
    led->SetColor(0.0f, 1.0f, 0.5f);
    led->SetSpeed(2);
    led->SetSpeed(5);  // out of range, not forwarded
    led->SetDirection(1);
    led->SetDirectColor(0.0f, 1.0f, 0.5f);
    led->Apply();
    // Leaves no log line of its own, but changes what the next Apply records: ApplySingleColor()
    // instead of Apply().
    led->SetColorSynced(true);
    led->Apply();
    c->SetEnabled(false);
    c->SetSyncFrame(42);
    c->SetStripRgbOrder(4, {0, 2, 1});
    // The whole log is compared, so an extra or missing call fails too. Colour, speed and
    // direction carry the LED index 1, while the mode and apply lines have none.
    EXPECT_EQ(c->Texts(), (std::vector<std::string>{
                              "SetMode(8)",
                              "SetEffectColor(1, 0.000000, 1.000000, 0.500000)",
                              "SetSpeed(1, 2)",
                              "SetDirection(1, 1)",
                              "AdjustColor(0.000000, 1.000000, 0.500000)",
                              "SetDirectColor(1, 65280)",
                              "Apply()",
                              "ApplySingleColor()",
                              "SetEnabled(0)",
                              "SetSyncFrame(42)",
                              "SetStripRgbOrder(4, 0 2 1)",
                          }));
    // Filtering by operation keeps the order of the log.
    EXPECT_EQ(c->Texts({FakeOp::Apply, FakeOp::ApplySingleColor}),
              (std::vector<std::string>{"Apply()", "ApplySingleColor()"}));
    EXPECT_EQ(c->Count(FakeOp::SetSpeed), 1u);
    c->ClearCalls();
    EXPECT_TRUE(c->Calls().empty());
}

TEST(FakeController, ScriptedAnswers) {
    auto c = FakeController::Make(1);
    EXPECT_EQ(c->GetSyncFrame(), 0);
    // Scripted frames are handed out one per call, and the last one repeats once the list is used
    // up: 5, 9, 9. Without a script the answer is 0.
    c->SetSyncFrames({5, 9});
    EXPECT_EQ(c->GetSyncFrame(), 5);
    EXPECT_EQ(c->GetSyncFrame(), 9);
    EXPECT_EQ(c->GetSyncFrame(), 9);
    c->SetEffectCycleFrames(188);
    EXPECT_EQ(c->GetEffectCycleFrames(), 188);

    // Starting at 7 shows that the unscripted colour is really written as zeros and not just left
    // untouched.
    uint32_t r = 7, g = 7, b = 7;
    c->GetLedEntry(0)->GetCurrentColor(&r, &g, &b);
    EXPECT_EQ(r + g + b, 0u);
    c->SetCurrentColor(1, 2, 3);
    c->GetCurrentColor(&r, &g, &b);
    EXPECT_EQ(r, 1u);
    EXPECT_EQ(g, 2u);
    EXPECT_EQ(b, 3u);

    // XML slots log the element's key and run the scripted writer.
    XmlDoc doc;
    doc.Create();
    c->SetXmlAction(FakeOp::GetDeviceProfile,
                    [](XmlElem root) { root.GetOrAddChildByKey("device", "Mouse").GetOrAddChild("x").SetInt(1); });
    // Has to run before SetDeviceProfile, because the scripted writer creates the "Mouse" element
    // that the next line looks up. The root has no key, hence the empty brackets in the log.
    c->GetDeviceProfile(doc.GetRoot());
    c->SetDeviceProfile(doc.GetRoot().FindChildByKey("device", "Mouse"));
    EXPECT_TRUE(doc.GetRoot().FindChildByKey("device", "Mouse").FindChild("x").IsValid());
    EXPECT_EQ(c->Texts({FakeOp::GetDeviceProfile, FakeOp::SetDeviceProfile}),
              (std::vector<std::string>{"GetDeviceProfile()", "SetDeviceProfile(Mouse)"}));
}

TEST(FakeController, WaitsForCallsFromAnotherThread) {
    auto c = FakeController::Make(1);
    std::thread t([&] {
        for (int i = 0; i < 3; ++i) c->SetSyncFrame(i);
    });
    // A failed wait must not leave the test here: destroying a thread that is still joinable ends
    // the process, so this is an EXPECT and join is reached either way.
    EXPECT_TRUE(c->WaitForCalls(FakeOp::SetSyncFrame, 3));
    t.join();
    // Read after the join, when the log can no longer grow. One thread made all three calls, so
    // their order is fixed.
    EXPECT_EQ(c->Texts({FakeOp::SetSyncFrame}),
              (std::vector<std::string>{"SetSyncFrame(0)", "SetSyncFrame(1)", "SetSyncFrame(2)"}));
}

}  // namespace
