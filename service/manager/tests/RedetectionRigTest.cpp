// Effects after a resume that re-detected a device: the demo board with the
// demo keyboard in the sync group, through the service's own factories.
// The keyboard is unplugged at one resume and back at the next, so the set
// holds a new keyboard controller and keeps the one it replaced. Every
// effect then paints the keyboard that is there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DefaultFactories.h"
#include "DemoRig.h"
#include "EffectGenerator.h"
#include "PcmFrames.h"
#include "RequestFixture.h"
#include "models/HidDevices.h"

using namespace proto;

namespace {

// The board of the demo-like rig with the demo PC's keyboard.
sim::json BoardWithKeyboard() {
    sim::json d = testsupport::FiveLedBoardRig();
    std::ifstream in(testsupport::SourceDir() + "/sim/rigs/demo.json");
    const sim::json demo = sim::json::parse(in);
    sim::json keyboard;
    for (const sim::json& device : demo.at("hidDevices").at("devices")) {
        if (device.value("name", "") == "keyboard") keyboard = device;
    }
    d["hidDevices"] = sim::json{{"devices", sim::json::array({keyboard})}};
    return d;
}

// A Group profile request with the effect mode and its settings, for the
// board's five LEDs and the keyboard.
std::wstring GroupEffect(int mode, const std::wstring& settings) {
    std::wstring leds;
    for (int i = 0; i < 6; ++i) {
        leds += L"<led key=\"" + std::to_wstring(i) +
                L"\"><hue>0.0</hue><saturation>1.0</saturation><lightness>0.5</lightness><speed>0</speed>"
                L"<direction>0</direction></led>";
    }
    return L"<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>4</funcid><device key=\"Group\">"
           L"<isenabled>1</isenabled><scene key=\"S0\"><state>S0</state><mode key=\"" +
           std::to_wstring(mode) + L"\">" + settings + leds + L"</mode></scene></device></root>";
}

// Real time: the effects run on their own threads against the rig.
class RedetectedKeyboardThreads : public testsupport::DemoRigTest {
protected:
    void SetUp() override {
        DemoRigTest::SetUp();
        // The keyboard's protocol library is loaded from the working folder.
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        m_oldCwd = cwd;
        ASSERT_EQ(::chdir((testsupport::BuildDir() + "/rigsys").c_str()), 0);
        LoadDemoRig(BoardWithKeyboard());
        // In place of the rig fixture's fake clock.
        plat::SetClock(nullptr);
        testsupport::WriteFile(folder.File("LastProfile.xml"),
                               managertest::StoredProfile({kKindMainboardMaster, kKindKeyboard},
                                                          {kKindMainboardMaster, kKindKeyboard}));
        ManagerParts parts;
        parts.makeControllerSet = [](uint32_t low, uint32_t high) {
            return std::make_unique<IndexConvereter>(low, high, DefaultControllerFactories());
        };
        parts.makeAnalyzer = [this] {
            auto backend = std::make_unique<FakeCaptureBackend>();
            sound = backend.get();
            return std::make_unique<MusicAnalyzer>(std::move(backend));
        };
        parts.temperature = &temperature;
        manager = std::make_unique<KyvLiroDeviceManager>(std::move(parts));
    }
    void TearDown() override {
        manager.reset();
        DemoRigTest::TearDown();
        if (!m_oldCwd.empty()) (void)::chdir(m_oldCwd.c_str());
    }

    // No DIMMs: each re-detection looks for modules afresh.
    sim::json Dimms() const override { return sim::json{{"segment", "sb"}, {"slots", sim::json::array()}}; }

    sim::HidDevice& Keyboard() { return *sim::HidDevices::Find(*rig)->Device("keyboard"); }
    // Key colour reports that reached the keyboard since the last clear.
    size_t ColourReports() {
        size_t n = 0;
        for (const sim::HidDevice::Written& w : Keyboard().Writes()) {
            if (w.report.size() > 1 && w.report[1] == 0xC0) ++n;
        }
        return n;
    }
    bool AwaitColourReports(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (ColourReports() == 0) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // The resume action.
    void Resume() {
        manager->StopAllAndRedetect();
        manager->RestoreAll();
    }

    managertest::SteadyTemperature temperature;
    FakeCaptureBackend* sound = nullptr;
    std::unique_ptr<KyvLiroDeviceManager> manager;

private:
    std::string m_oldCwd;
};

TEST_F(RedetectedKeyboardThreads, EveryEffectPaintsTheKeyboardThatIsThere) {
    IndexConvereter* set = manager->ControllerSet();
    ASSERT_TRUE(set->IsKeyboardInGroup());
    const LiroController* first = set->GetKeyboard();

    Keyboard().SetPresent(false);
    Resume();
    ASSERT_FALSE(set->HasKeyboard());
    Keyboard().SetPresent(true);
    Resume();
    ASSERT_TRUE(set->IsKeyboardInGroup());
    ASSERT_NE(set->GetKeyboard(), first) << "the keyboard was not made anew";

    // Each effect is started as a request would start it. The writes are
    // counted from where the effect's own painting begins: the frames that
    // follow the start, the one painting of the blank-out, and the black
    // that the synchronised effect's stop paints. The keyboard's library
    // keeps one connection for every controller, so the device alone does
    // not tell which controller wrote; the LEDs that the executer paints
    // do: none belongs to the controller that the set replaced.
    // Writes of what ran before may still be on their way: the count
    // starts once the keyboard has heard nothing for a while.
    auto clear = [&] {
        for (size_t seen = SIZE_MAX, rounds = 0; seen != Keyboard().Writes().size() && rounds < 25; ++rounds) {
            seen = Keyboard().Writes().size();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        Keyboard().ClearWrites();
    };
    struct Case {
        const char* what;
        std::function<void()> run;
        // The LEDs that the effect paints, where the executer shows them.
        std::function<std::vector<LedEntry*>()> leds;
    };
    auto syncLeds = [&] {
        std::vector<LedEntry*> out;
        for (const auto& item : manager->DeviceSync()->DeviceScripts())
            out.insert(out.end(), item->Leds().begin(), item->Leds().end());
        return out;
    };
    const Case cases[] = {
        {"temperature",
         [&] {
             manager->SetProfile(L"", GroupEffect(18, L"<effect_speed>0</effect_speed>"));
             clear();
         },
         [&] { return manager->Thermal()->Entries(); }},
        {"music",
         [&] {
             manager->SetProfile(L"", GroupEffect(19, L"<music_index>0</music_index>"));
             sound->Feed(pcm::Square(2400));
             clear();
         },
         [&] { return manager->Music()->Entries(); }},
        {"the synchronised effect's stop",
         [&] {
             manager->SetProfile(L"", GroupEffect(5, L"<effect_speed>2</effect_speed>"));
             manager->DeviceSync()->Halt();
             clear();
             manager->DeviceSync()->Stop();
         },
         syncLeds},
        {"blank-out",
         [&] {
             clear();
             manager->SetProfile(L"", L"<root><funcid>9</funcid></root>");
         },
         [&] { return manager->Temporary()->Entries(); }},
        {"generator",
         [&] {
             manager->Generator()->Start();
             clear();
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.run();
        EXPECT_TRUE(AwaitColourReports()) << "nothing reached the keyboard";
        if (c.leds) {
            const std::vector<LiroController*> present = set->GetAllControllers();
            const std::vector<LedEntry*> leds = c.leds();
            EXPECT_FALSE(leds.empty());
            EXPECT_EQ(std::count_if(leds.begin(), leds.end(),
                                    [&](const LedEntry* e) {
                                        return std::find(present.begin(), present.end(), e->owner) == present.end();
                                    }),
                      0)
                << "LEDs of a controller that the set no longer holds";
        }
        // Every thread ends, as at the next resume (which finds the same
        // devices).
        manager->StopAllAndRedetect();
    }
}

}  // namespace
