// The top-level operations from several threads at once, as bus requests,
// the start-up restore and the resume would run them: each runs alone, so
// no reply walks a controller that a re-detection is replacing and no two
// threads start or stop the same executer. Run under ThreadSanitizer too.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Eventually.h"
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

// The link to the graphics cards as a test moves it; its subscribers are
// told on the test's thread when it comes up.
class TestCardLink final : public DeviceLink {
public:
    bool IsUp() const override { return m_up.load(); }
    int SubscribeUp(std::function<void()> up) override {
        std::lock_guard<std::mutex> l(m_mutex);
        m_subscribers[m_next] = std::move(up);
        return m_next++;
    }
    void Unsubscribe(int id) override {
        std::lock_guard<std::mutex> l(m_mutex);
        m_subscribers.erase(id);
    }
    void Set(bool up) {
        m_up.store(up);
        std::lock_guard<std::mutex> l(m_mutex);
        if (up)
            for (auto& [id, changed] : m_subscribers) changed();
    }
    size_t Subscribers() {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_subscribers.size();
    }

private:
    std::atomic<bool> m_up{true};
    std::mutex m_mutex;
    std::map<int, std::function<void()>> m_subscribers;
    int m_next = 0;
};

// A board, and a graphics card behind the test's link: found only while
// the link is up, and not at all when there is no card.
class CardBehindALinkThreads : public ManagerTest {
protected:
    KyvLiroDeviceManager& MakeWithCard() {
        ManagerParts parts = Parts(Counts({{kKindMainboardMaster, 3}}));
        parts.makeControllerSet = [this](uint32_t low, uint32_t high) {
            ControllerFactories f = testsupport::FakeKindFactories(Counts({{kKindMainboardMaster, 3}}));
            f.createVga = [this] {
                auto c = std::make_unique<FakeKindController>(kKindVga, card && link.IsUp() ? 1 : 0);
                c->Create();
                return MadeVga(std::move(c));
            };
            f.vgaLink = &link;
            return std::make_unique<IndexConvereter>(low, high, std::move(f));
        };
        manager = std::make_unique<KyvLiroDeviceManager>(std::move(parts));
        return *manager;
    }
    static bool ListsCard(XmlDoc& doc) {
        const std::vector<std::wstring> keys = ReadDeviceKeys(doc.GetRoot(), kConnectedDevice);
        return std::find(keys.begin(), keys.end(), std::wstring(kKeyVgaW)) != keys.end();
    }
    // The committed status and the stored profile list the card.
    bool CardListed() {
        std::wstring status;
        XmlDoc reply, stored;
        return manager->CommittedStatus(status) && reply.Parse(status) && ListsCard(reply) && LoadStored(stored) &&
               ListsCard(stored);
    }

    TestCardLink link;
    bool card = true;
};

// A detection that finds no card while the link is down (the first, a
// refresh, a resume's) runs again once the link is up, and the card is in
// the status and the stored profile again. One that found no card with the
// link up has seen that there is none: no detection follows the link.
TEST_F(CardBehindALinkThreads, ADetectionThatMissedTheCardRunsAgainWhenTheLinkIsUp) {
    const std::wstring refresh = L"<root><funcid>8</funcid></root>";
    auto resume = [&] {
        manager->StopAllAndRedetect();
        manager->RestoreAll();
    };
    struct Case {
        const char* what;
        bool card;
        bool upAtStart;
        std::function<void()> search;  // with the link down, after the start
    } cases[] = {
        {"the first detection", true, false, nullptr},
        {"a refresh", true, true, [&] { manager->SetProfile(L"", refresh); }},
        {"a resume", true, true, resume},
        {"a first detection without a card", false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        card = c.card;
        link.Set(c.upAtStart);
        MakeWithCard();
        EXPECT_EQ(CardListed(), c.card && c.upAtStart);
        if (c.search) {
            link.Set(false);
            c.search();
        }
        ASSERT_FALSE(CardListed());
        const int passes = manager->DetectionPasses();
        link.Set(false);
        link.Set(true);
        if (c.card) {
            EXPECT_TRUE(testsupport::Eventually([&] { return CardListed(); })) << "the card was not looked for again";
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(manager->DetectionPasses(), passes);
        }
        manager.reset();
        EXPECT_EQ(link.Subscribers(), 0u);
    }
}

}  // namespace
