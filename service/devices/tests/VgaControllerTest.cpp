#include "VgaController.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChildProcess.h"
#include "Eventually.h"
#include "GPUSurrogate.h"
#include "GpuLink.h"
#include "IndexConvereter.h"
#include "ProfileProtocol.h"
#include "Rig.h"
#include "ScopedObjectNamespace.h"
#include "TempDir.h"
#include "clock/Clock.h"
#include "log/Log.h"
#include "models/GraphicsCards.h"

namespace {

using json = nlohmann::json;

std::string Cards(int n, int lastError = 0) {
    json cards = json::array();
    for (int i = 0; i < n; ++i) cards.push_back({{"name", "GPU " + std::to_string(i)}});
    return json{{"lastError", lastError}, {"cards", cards}}.dump();
}

// The stand-in library in this process, over an installed rig.
class NvidiaOnRig : public ::testing::Test {
protected:
    void TearDown() override { sim::Rig::Uninstall(); }
    void Use(int cards, int lastError = 0) {
        sim::Rig::Install(sim::Rig::FromJson(json::parse(R"({ "graphicsCards": )" + Cards(cards, lastError) + "}")));
    }
    sim::GraphicsCards& Rig() { return *sim::GraphicsCards::Find(*sim::Rig::Current()); }
    std::unique_ptr<LiroNVIDIAVgaController> Make() {
        auto c = std::make_unique<LiroNVIDIAVgaController>(binding);
        c->LiroController::Create();
        return c;
    }
    VgaLedBinding binding;
};

TEST_F(NvidiaOnRig, TwoCardsEachGetTheirOwnLedsColour) {
    Use(2);
    auto c = Make();
    ASSERT_EQ(c->GetLedCount(), 2u);
    EXPECT_TRUE(c->GetGpuExisted());
    for (int i = 0; i < 2; ++i) EXPECT_EQ(c->GetLedEntry(i)->key, L"Vga");
    const LedCapability cap = c->GetCapability();
    EXPECT_EQ(cap.ledCount, 2);
    EXPECT_EQ(cap.locationIds, (std::vector<int>{65548}));
    EXPECT_EQ(cap.stateIds, (std::vector<int>{0, 1}));
    ASSERT_EQ(cap.groupEffects.size(), 4u);

    c->SetDirectColor(0, 0x0000FF);  // red
    c->SetDirectColor(1, 0xFF0000);  // blue
    c->SetDirectColor(2, 0x00FF00);  // no such LED
    c->Apply();
    EXPECT_EQ(Rig().Card(0).rgb, 0xFF0000u);
    EXPECT_EQ(Rig().Card(1).rgb, 0x0000FFu);
    EXPECT_EQ(Rig().Calls("fnSetLEDColor"), 2);

    c->GetLedEntry(0)->SetColor(1.0f / 3.0f, 1.0f, 0.5f);  // green as effect colour
    c->Save();
    EXPECT_EQ(Rig().Card(0).rgb, 0x00FF00u);
}

// The S0 scenes of an element are read in turn: an LED that the last
// scene leaves out keeps what the scene before gave it.
TEST_F(NvidiaOnRig, ScenesOfAnElementAreReadInTurn) {
    Use(2);
    auto c = Make();
    ASSERT_EQ(c->GetLedCount(), 2u);
    XmlDoc request;
    ASSERT_TRUE(request.Parse(LR"(<device key="Vga">
        <scene><state>S0</state><mode key="1">
          <led key="0"><hue>0.333333</hue><saturation>1</saturation><lightness>0.5</lightness></led>
          <led key="1"><hue>0.666667</hue><saturation>1</saturation><lightness>0.5</lightness></led></mode></scene>
        <scene><state>S0</state><mode key="1">
          <led key="1"><hue>0</hue><saturation>1</saturation><lightness>0.5</lightness></led></mode></scene>
        </device>)"));
    c->SetDeviceProfile(request.GetRoot());
    c->Save();
    EXPECT_EQ(Rig().Card(0).rgb, 0x00FF00u);
    EXPECT_EQ(Rig().Card(1).rgb, 0xFF0000u);
}

TEST_F(NvidiaOnRig, ModesAboveFourAreStoredButSentOnlyByForceApply) {
    Use(2);
    auto c = Make();
    c->SetMode(2);
    c->Apply();
    EXPECT_EQ(Rig().Card(0).mode, 2u);
    EXPECT_EQ(Rig().Card(1).mode, 2u);
    const int before = Rig().Calls("fnSetLEDEFFECT");
    c->SetMode(7);
    c->Apply();
    EXPECT_EQ(Rig().Calls("fnSetLEDEFFECT"), before);
    // The library is handed 7 for each card (the cards refuse it).
    c->ForceApply();
    EXPECT_EQ(Rig().Calls("fnSetLEDEFFECT"), before + 2);
    EXPECT_EQ(c->GetMode(), 7);

    // The static effect is shown while the stored mode stays.
    c->SetMode(2);
    c->Apply();
    c->ApplyStatic();
    EXPECT_EQ(Rig().Card(0).mode, 1u);
    EXPECT_EQ(c->GetMode(), 2);
}

TEST_F(NvidiaOnRig, FramesTemperatureAndDefaults) {
    Use(2);
    auto c = Make();
    c->SetFrameToAll(42);
    EXPECT_EQ(Rig().Card(1).frame, 42u);
    EXPECT_EQ(c->GetSyncFrame(), 42);
    Rig().SetTemperature(1, 90);
    uint32_t r = 0, g = 0, b = 0;
    c->GetCurrentColor(&r, &g, &b);
    EXPECT_EQ(r << 16 | g << 8 | b, sim::GraphicsCards::TemperatureRgb(90));
    EXPECT_EQ(Rig().Card(0).mode, 1u);
    c->SetToDefaultState();
    EXPECT_EQ(Rig().Calls("fnLoadDefaultSetting"), 2);
}

TEST_F(NvidiaOnRig, AnEmptyListGivesNoLedsAndNoFrameCall) {
    Use(0);
    auto c = Make();
    EXPECT_EQ(c->GetLedCount(), 0u);
    EXPECT_FALSE(c->GetGpuExisted());
    EXPECT_EQ(c->GetSyncFrame(), 0);
    EXPECT_EQ(Rig().Calls("fnGetLEDFrame"), 0);
}

TEST_F(NvidiaOnRig, NineCardsAreUsedAsEight) {
    Use(9);
    auto c = Make();
    EXPECT_EQ(c->GetLedCount(), 8u);
    EXPECT_EQ(c->DoGetLedCount(), 8);
    EXPECT_EQ(c->CardCount(), 8);
    for (int i = 0; i < 9; ++i) c->SetDirectColor(i, 0x0000FF);
    c->Apply();
    EXPECT_EQ(Rig().Calls("fnSetLEDColor"), 8);
    EXPECT_EQ(Rig().Card(8).rgb, Rig().Config().cards[8].defaultRgb);
}

// Present but not ready: the list holds two cards while the controller has
// no LEDs and empty buffers; no writer reads past them.
TEST_F(NvidiaOnRig, NotReadyLibraryGivesNoLedsAndNoColourWrites) {
    Use(2, 1);
    plat::CapturingLogSink log;
    auto c = Make();
    EXPECT_TRUE(log.Contains("Load LED_DLL_forMB.dll fail"));
    EXPECT_EQ(c->GetLedCount(), 0u);
    EXPECT_FALSE(c->GetGpuExisted());
    c->ForceApply();
    c->Save();
    c->SetEnabled(false);
    EXPECT_EQ(Rig().Calls("fnSetLEDColor"), 0);
}

TEST_F(NvidiaOnRig, PresenceFollowsTheLastReadinessAnswer) {
    Use(2);
    auto c = Make();
    EXPECT_TRUE(c->GetGpuExisted());
    Use(2, 1);
    EXPECT_EQ(c->DoGetLedCount(), 0);
    EXPECT_FALSE(c->GetGpuExisted());
    Use(2);
    EXPECT_EQ(c->DoGetLedCount(), 2);
    EXPECT_TRUE(c->GetGpuExisted());
}

TEST_F(NvidiaOnRig, MissingLibraryGivesNoLeds) {
    Use(2);
    testsupport::TempDir empty;
    const std::string saved = std::getenv("LIRO_SYSTEM_DIR") ? std::getenv("LIRO_SYSTEM_DIR") : "";
    ::setenv("LIRO_SYSTEM_DIR", empty.Path().c_str(), 1);
    plat::CapturingLogSink log;
    auto c = Make();
    ::setenv("LIRO_SYSTEM_DIR", saved.c_str(), 1);
    EXPECT_TRUE(log.Contains("Load LED_DLL_forMB.dll fail"));
    EXPECT_EQ(c->GetLedCount(), 0u);
    EXPECT_FALSE(c->GetGpuExisted());
    c->ForceApply();
    EXPECT_EQ(c->GetSyncFrame(), 0);
    uint32_t r = 1, g = 2, b = 3;
    c->GetCurrentColor(&r, &g, &b);
    EXPECT_EQ(r + g + b, 6u);
}

// The table is bound at the first load and never rewritten: threads that
// call through it while others load see the same entries throughout.
TEST_F(NvidiaOnRig, TheExportTableIsBoundOnce) {
    Use(2);
    plat::CapturingLogSink log;
    const VgaLedLibrary* first = binding.Bind();
    ASSERT_NE(first, nullptr);
    const auto setColor = first->fnSetLEDColor;
    auto c = Make();
    std::thread loader([&] {
        for (int i = 0; i < 50; ++i) binding.Load();
    });
    for (int i = 0; i < 50; ++i) {
        c->SetDirectColor(0, static_cast<uint32_t>(i));
        c->Apply();
    }
    loader.join();
    EXPECT_EQ(binding.Bind(), first);
    EXPECT_EQ(first->fnSetLEDColor, setColor);
    int loads = 0;
    for (const std::string& line : log.Lines()) loads += line.find("Loading LED_DLL_forMB.dll") != std::string::npos;
    EXPECT_EQ(loads, 1);
}

TEST_F(NvidiaOnRig, SwitchingOffPaintsBlackAfterTheStaticEffect) {
    Use(2);
    auto c = Make();
    c->SetDirectColor(0, 0xFFFFFF);
    c->SetDirectColor(1, 0xFFFFFF);
    c->Apply();
    c->SetMode(3);
    c->SetEnabled(false);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Rig().Card(i).mode, 1u);
        EXPECT_EQ(Rig().Card(i).rgb, 0u);
    }
    EXPECT_EQ(c->GetMode(), 3);
}

// ------------------------------------------------ an effect and a request

// A clock whose sleeps wait for the test's word: a library call that the
// rig makes take a while holds its caller there until the test lets it go.
class GateClock final : public plat::Clock {
public:
    uint32_t TickMs() override { return m_system.TickMs(); }
    void SleepMs(uint32_t) override {
        std::unique_lock<std::mutex> l(m_mutex);
        ++m_sleepers;
        m_changed.notify_all();
        m_changed.wait(l, [this] { return m_open; });
    }
    int64_t WallSeconds() override { return m_system.WallSeconds(); }
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv, uint32_t timeoutMs,
                 const std::function<bool()>& ready) override {
        return m_system.WaitFor(lock, cv, timeoutMs, ready);
    }
    void AwaitSleeper() {
        std::unique_lock<std::mutex> l(m_mutex);
        m_changed.wait(l, [this] { return m_sleepers > 0; });
    }
    void Open() {
        std::lock_guard<std::mutex> l(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    plat::SystemClock m_system;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_sleepers = 0;
    bool m_open = false;
};

class VgaControllerThreads : public NvidiaOnRig {};

// An effect's Apply is sending the colours when a request changes one: the
// change is not cleared with the ones that were sent, and the next Apply
// sends it.
TEST_F(VgaControllerThreads, AChangeMadeDuringAnApplyIsSentByTheNextOne) {
    sim::Rig::Install(sim::Rig::FromJson(
        json::parse(R"({ "graphicsCards": { "stallMs": { "fnSetLEDColor": 1 }, "cards": [ { "name": "A" } ] } })")));
    auto c = Make();
    ASSERT_EQ(c->GetLedCount(), 1u);
    c->SetDirectColor(0, 0x0000FF);  // red
    GateClock gate;
    plat::ScopedClock useGate(gate);
    std::thread effect([&] { c->Apply(); });
    gate.AwaitSleeper();  // inside the library, sending red

    std::atomic<bool> changed{false};
    std::thread request([&] {
        c->SetDirectColor(0, 0x00FF00);  // green
        changed.store(true);
    });
    // Without the lock the change is made now, under the running Apply;
    // with it, the request waits for the Apply to end.
    for (int i = 0; i < 20 && !changed.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    gate.Open();
    effect.join();
    request.join();
    EXPECT_EQ(Rig().Card(0).rgb, 0xFF0000u);
    c->Apply();
    EXPECT_EQ(Rig().Card(0).rgb, 0x00FF00u) << "the request's change was lost";
}

// ------------------------------------------------------ the real GPU server

class AmdThroughServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* prev = std::getenv("LIRO_RIG")) m_previousRig = prev, m_hadRig = true;
    }
    void TearDown() override {
        m_server.reset();
        sim::Rig::Uninstall();
        if (m_hadRig)
            ::setenv("LIRO_RIG", m_previousRig.c_str(), 1);
        else
            ::unsetenv("LIRO_RIG");
    }
    void StartServer(int cards) {
        json rig = json::parse(R"({ "name": "gpu", "state": "state" })");
        rig["graphicsCards"] = json::parse(Cards(cards));
        testsupport::WriteFile(m_dir.File("rig.json"), rig.dump());
        ::setenv("LIRO_RIG", m_dir.File("rig.json").c_str(), 1);
        const std::string log = m_dir.File("server.log");
        m_server = std::make_unique<testsupport::ChildProcess>([log] {
            int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) ::dup2(fd, 2);
            std::string program = testsupport::BuildDir() + "/bin/LiroGpuDllServer";
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            return 127;
        });
        m_link = std::make_unique<GPUSurrogate>(GPUSurrogate::Timing{200, 1000});
        ASSERT_TRUE(m_link->IsValid());
        // While no server runs a query costs nothing: ask for a while.
        ASSERT_TRUE(testsupport::Eventually([&] { return m_link->QueryFunction(QueryGpuExisted) == 1; },
                                            std::chrono::seconds(10), std::chrono::milliseconds(10)))
            << testsupport::ReadFile(log);
    }
    json Card(int i) {
        const std::string text = testsupport::ReadFile(m_dir.File("state/graphics_cards.json"));
        if (text.empty()) return nullptr;
        json state = json::parse(text);
        return state["cards"][i];
    }
    // The server's rig saves the cards within its writer's period: true
    // once card i's saved `key` is `value`.
    bool CardShows(int i, const char* key, const json& value) {
        return testsupport::Eventually([&] {
            const json card = Card(i);
            return card.is_object() && card[key] == value;
        });
    }
    // This process's own library sees a rig without cards.
    void NoCardsHere() { sim::Rig::Install(sim::Rig::FromJson(json::parse(R"({ "graphicsCards": { "cards": [] } })"))); }

    testsupport::ScopedObjectNamespace m_scope;
    testsupport::TempDir m_dir;
    std::unique_ptr<testsupport::ChildProcess> m_server;
    std::unique_ptr<GPUSurrogate> m_link;
    bool m_hadRig = false;
    std::string m_previousRig;
};

TEST_F(AmdThroughServer, TwoCardsEndWithTheLastLedsColour) {
    StartServer(2);
    LiroAMDVgaController c(m_link.get());
    c.LiroController::Create();
    ASSERT_EQ(c.GetLedCount(), 2u);
    EXPECT_TRUE(c.GetGpuExisted());
    EXPECT_EQ(c.GetCapability().ledCount, 2);

    c.SetDirectColor(0, 0x0000FF);
    c.SetDirectColor(1, 0xFF0000);
    c.Apply();
    EXPECT_TRUE(CardShows(0, "rgb", "#0000FF")) << Card(0);
    EXPECT_TRUE(CardShows(1, "rgb", "#0000FF")) << Card(1);

    c.SetMode(2);
    c.Apply();
    EXPECT_TRUE(CardShows(1, "mode", 2)) << Card(1);
    // A mode above 4 goes out as 1.
    c.SetMode(7);
    c.ForceApply();
    EXPECT_TRUE(CardShows(0, "mode", 1)) << Card(0);

    EXPECT_EQ(c.GetSyncFrame(), 0);
    c.SetFrameToAll(2);
    EXPECT_TRUE(CardShows(1, "frame", 2)) << Card(1);

    // The link brings no colour back: the values stay as given.
    uint32_t r = 300, g = 20, b = 5;
    c.GetCurrentColor(&r, &g, &b);
    EXPECT_EQ(r, 300u);
    EXPECT_EQ(g, 20u);
    EXPECT_EQ(b, 5u);
}

TEST_F(AmdThroughServer, TheFactoryTakesTheLinkWhenTheLibraryHereHasNoCard) {
    StartServer(2);
    NoCardsHere();
    VgaLedBinding binding;
    auto c = CreateVgaController(binding, m_link.get());
    ASSERT_NE(dynamic_cast<LiroAMDVgaController*>(c.get()), nullptr);
    EXPECT_EQ(c->GetLedCount(), 2u);
    EXPECT_TRUE(c->GetGpuExisted());
}

TEST_F(AmdThroughServer, TheFactoryPrefersTheLibraryHere) {
    StartServer(2);
    sim::Rig::Install(sim::Rig::FromJson(json::parse(R"({ "graphicsCards": )" + Cards(3) + "}")));
    VgaLedBinding binding;
    auto c = CreateVgaController(binding, m_link.get());
    ASSERT_NE(dynamic_cast<LiroNVIDIAVgaController*>(c.get()), nullptr);
    EXPECT_EQ(c->GetLedCount(), 3u);
}

// The graphics card as the controller set counts it when its server stops
// answering right after the card's detection (one stuck under load, or
// one that is being replaced): the set counts the LED that the detection
// found, as it is made, when the card joins the group later and when it
// stays outside. A query that no server answered is no count of cards: a
// set that took it for one listed the card as found and in the group but
// gave it no LED, so that its colours never reached it and the group's
// LEDs after it were numbered one too early.
TEST_F(AmdThroughServer, TheSetCountsTheCardsLedWhenItsServerStopsAfterTheDetection) {
    constexpr uint32_t kVgaInGroup = 0x00010000u;  // kind 2: the third byte of the low word
    enum class Stop { AsTheFactoryReturns, OnceTheSetIsMade };
    struct Case {
        const char* what;
        uint32_t groupFlags;
        Stop stop;
        bool joins;  // funcid 7 puts the card in the group after the stop
    } cases[] = {
        {"in the group, made as the server stops", kVgaInGroup, Stop::AsTheFactoryReturns, false},
        {"joining the group after the stop", 0, Stop::OnceTheSetIsMade, true},
        {"outside the group after the stop", 0, Stop::OnceTheSetIsMade, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One server at a time: the next takes the instance lock.
        m_link.reset();
        m_server.reset();
        StartServer(1);
        NoCardsHere();
        const pid_t server = m_server->Pid();
        VgaLedBinding binding;
        GpuCardLink cardLink(m_link.get());
        ControllerFactories f = ControllerFactories::NonePresent();
        f.createVga = [&] {
            MadeController made = MadeVga(CreateVgaController(binding, m_link.get()));
            if (c.stop == Stop::AsTheFactoryReturns) {
                EXPECT_TRUE(testsupport::StopProcess(server));
            }
            return made;
        };
        f.vgaLink = &cardLink;
        IndexConvereter set(c.groupFlags, 0, f);
        if (c.stop == Stop::OnceTheSetIsMade) {
            ASSERT_TRUE(testsupport::StopProcess(server));
        }
        if (c.joins) {
            ASSERT_TRUE(set.AddToSyncGroup(proto::DeviceCodeOfKind(proto::kKindVga)));
        }

        EXPECT_TRUE(set.HasVga());
        EXPECT_FALSE(set.VgaMissedForLink());
        if (!set.HasVga()) continue;
        LiroController* card = set.GetVga();
        const bool inGroup = c.groupFlags != 0 || c.joins;
        EXPECT_EQ(set.IsVgaInGroup(), inGroup);
        if (inGroup) {
            EXPECT_EQ(set.GetLedCountOfKind(proto::kKindVga), 1);
            const std::vector<LedEntry*> leds = set.GetLedEntries();
            EXPECT_EQ(leds.size(), 1u);
            if (!leds.empty()) {
                EXPECT_EQ(leds[0]->owner, card);
            }
        } else {
            EXPECT_EQ(set.GetUngroupedControllers(), std::vector<LiroController*>{card});
        }
    }
}

TEST(VgaFactory, WithoutCardsAnywhereItIsAnNvidiaControllerWithoutLeds) {
    testsupport::ScopedObjectNamespace scope;
    sim::Rig::Install(sim::Rig::FromJson(json::parse(R"({ "graphicsCards": { "cards": [] } })")));
    GPUSurrogate link(GPUSurrogate::Timing{20, 20});  // no server
    VgaLedBinding binding;
    auto c = CreateVgaController(binding, &link);
    sim::Rig::Uninstall();
    ASSERT_NE(dynamic_cast<LiroNVIDIAVgaController*>(c.get()), nullptr);
    EXPECT_EQ(c->GetLedCount(), 0u);
    EXPECT_FALSE(c->GetGpuExisted());
}

}  // namespace
