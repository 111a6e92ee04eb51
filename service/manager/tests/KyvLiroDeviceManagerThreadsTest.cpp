// The top-level operations from several threads at once, as bus requests,
// the start-up restore and the resume would run them: each runs alone, so
// no reply walks a controller that a re-detection is replacing and no two
// threads start or stop the same executer. Run under ThreadSanitizer too.
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ManagerFixture.h"
#include "TemporaryEffectExecuter.h"

using namespace managertest;
using namespace proto;

namespace {

using KyvLiroDeviceManagerThreads = ManagerTest;

TEST_F(KyvLiroDeviceManagerThreads, TopLevelOperationsNeverOverlap) {
    // Keyboard, mouse, graphics card and monitor are re-created by every
    // re-detection while the replies walk them.
    Store(StoredProfile({kKindMainboardMaster, kKindVga, kKindKeyboard, kKindMouse, kKindGSkillDram, kKindDisplay},
                        {kKindMainboardMaster, kKindVga, kKindKeyboard, kKindGSkillDram, kKindDisplay}));
    Make(Counts({{kKindMainboardMaster, 3},
                 {kKindVga, 1},
                 {kKindKeyboard, 2},
                 {kKindMouse, 1},
                 {kKindGSkillDram, 2},
                 {kKindDisplay, 1}}));
    ASSERT_EQ(manager->DetectionPasses(), 1);

    constexpr int kRounds = 15;
    std::atomic<int> emptyReplies{0};
    const std::wstring blankOut = L"<root><funcid>9</funcid></root>";
    const std::wstring endBlankOut = L"<root><funcid>10</funcid></root>";
    std::vector<std::function<void()>> work = {
        [&] {
            manager->SetProfile(L"", blankOut);
            manager->SetProfile(L"", endBlankOut);
        },
        [&] {
            std::wstring reply;
            manager->QueryAllDeviceCap(reply);
            if (reply.empty()) ++emptyReplies;
        },
        [&] {
            std::wstring reply;
            manager->QueryAllDeviceStatus(reply);
            if (reply.empty()) ++emptyReplies;
        },
        [&] { manager->RestoreAll(); },
        [&] { manager->StopAllAndRedetect(); },
        [&] {
            std::wstring reply;
            if (!manager->GetProfileText(reply)) ++emptyReplies;
        },
    };
    std::vector<std::thread> threads;
    for (auto& w : work) {
        threads.emplace_back([&w] {
            for (int i = 0; i < kRounds; ++i) w();
        });
    }
    for (auto& t : threads) t.join();

    EXPECT_EQ(emptyReplies.load(), 0);
    // Whatever ran last, the set and its executers are those of one pass,
    // and no blank-out thread is left behind.
    manager->SetProfile(L"", endBlankOut);
    EXPECT_EQ(manager->Temporary()->Thread().ThreadsAlive(), 0);
    std::wstring reply;
    ASSERT_TRUE(manager->QueryAllDeviceStatus(reply));
    XmlDoc doc;
    EXPECT_EQ(ReadDeviceKeys(Parsed(doc, reply), kConnectedDevice).size(), 6u);
}

}  // namespace
