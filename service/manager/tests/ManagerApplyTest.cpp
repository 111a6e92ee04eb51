// Profile application and restore over recording controllers: which
// executer a Group mode starts, the mainboard-only path, the LED switch,
// "Non-S0" scenes, the pauses, the restore without a file, and which
// controllers receive a device element (once each).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RequestFixture.h"
#include "log/Log.h"

using namespace managertest;
using namespace proto;
using testsupport::FakeCall;
using testsupport::FakeOp;

namespace {

class ManagerApply : public RequestTest {};

enum class Runs { Nothing, EcSync, SwSync, Thermal, Music };

const char* Name(Runs r) {
    switch (r) {
        case Runs::Nothing: return "nothing";
        case Runs::EcSync: return "EC sync";
        case Runs::SwSync: return "software sync";
        case Runs::Thermal: return "thermal";
        case Runs::Music: return "music";
    }
    return "?";
}

Runs Expected(int mode) {
    if (mode == 1 || mode == 2 || mode == 4) return Runs::EcSync;
    if ((mode >= 5 && mode <= 13) || mode == 17) return Runs::SwSync;
    if (mode == 18) return Runs::Thermal;
    if (mode == 19) return Runs::Music;
    return Runs::Nothing;
}

TEST_F(ManagerApply, GroupModeTableStartsTheRightExecuter) {
    std::vector<std::wstring> keys = {L"na", L"abc"};
    for (int m = 0; m <= 21; ++m) keys.push_back(std::to_wstring(m));
    for (const std::wstring& key : keys) {
        SCOPED_TRACE(WstringToMultiByte(key));
        const int mode = key == L"na" ? -1 : (key == L"abc" ? 0 : std::stoi(key));
        manager.reset();
        // A board and a graphics card in the group: not mainboard-only.
        MakeWith(Counts({{kKindMainboardMaster, 3}, {kKindVga, 1}}));
        Apply(Request(4, GroupScene(key)));
        EXPECT_EQ(manager->GroupMode(), mode);

        Runs seen = Runs::Nothing;
        if (manager->DeviceSync()->Thread().IsRunning()) {
            ASSERT_TRUE(recording.Fake().AwaitWaiters(1));
            seen = recording.Waits().back() == DeviceSyncExecuter::kEcPeriodMs ? Runs::EcSync : Runs::SwSync;
        }
        if (manager->Thermal()->Thread().IsRunning()) seen = Runs::Thermal;
        // Without an analyser, the music start shows as mode 19 on the
        // controllers.
        const auto modes = Of(kKindVga)->Texts({FakeOp::SetMode});
        if (!modes.empty() && modes.back() == "SetMode(19)") seen = Runs::Music;
        EXPECT_STREQ(Name(seen), Name(Expected(mode)));
    }
}

TEST_F(ManagerApply, MainboardOnlyRunsOnTheChipsWithoutThread) {
    MakeWith(Counts({{kKindMainboardMaster, 3}, {kKindMainboardSlave, 2}}));
    ASSERT_TRUE(manager->ControllerSet()->IsMainboardOnly());
    for (int mode : {1, 5, 17}) {
        SCOPED_TRACE(mode);
        ClearCalls();
        Apply(Request(4, GroupScene(std::to_wstring(mode))));
        EXPECT_FALSE(manager->DeviceSync()->Thread().IsRunning());
        EXPECT_EQ(manager->GroupMode(), mode);
        // Applied by the sync executer, then saved after its element.
        EXPECT_GE(Of(kKindMainboardMaster)->Count(FakeOp::Apply), 1u);
        EXPECT_EQ(Of(kKindMainboardSlave)->Count(FakeOp::SetDeviceProfile), 1u);
    }
    Apply(Request(4, GroupScene(L"18")));
    EXPECT_TRUE(manager->Thermal()->Thread().IsRunning());
}

TEST_F(ManagerApply, LedSwitchOffStopsAndDarkensOnRestoresTheStoredGroupEffect) {
    MakeWith(Counts({{kKindMainboardMaster, 3}, {kKindVga, 1}}));
    Apply(Request(4, GroupScene(L"5")));
    ASSERT_TRUE(manager->DeviceSync()->Thread().IsRunning());
    ASSERT_EQ(manager->IsEnabled(), 1);
    recording.Fake().ClearSleeps();

    Apply(Request(1, L"<device key=\"Group\"><isenabled>0</isenabled></device>"), kFuncLedSwitch);
    EXPECT_EQ(manager->IsEnabled(), 0);
    EXPECT_FALSE(manager->DeviceSync()->Thread().IsRunning());
    EXPECT_EQ(Sleeps(), std::vector<uint32_t>{50});

    // Switched on again, the Group of the stored profile runs.
    StoreW(Request(4, GroupScene(L"7")));
    Apply(Request(1, L"<device key=\"Group\"><isenabled>1</isenabled></device>"), kFuncLedSwitch);
    EXPECT_EQ(manager->IsEnabled(), 1);
    EXPECT_TRUE(manager->DeviceSync()->Thread().IsRunning());
    EXPECT_EQ(manager->GroupMode(), 7);
}

TEST_F(ManagerApply, SwitchedOffWithoutBoardARestoreKeepsTheLedsOff) {
    // No master: the switch cannot be read. The stored Group says off; the
    // graphics card's own element must not switch the LEDs back on.
    MakeWith(Counts({{kKindVga, 1}, {kKindKeyboard, 1}}));
    StoreW(Request(4, L"<ingroupdevice key=\"Vga\">2</ingroupdevice>" + GroupScene(L"5", L"S0", L"", L"0") +
                         L"<device key=\"Keyboard\"><scene key=\"S0\"><state>S0</state><mode key=\"1\"/></scene></device>"));
    manager->RestoreAll();
    EXPECT_EQ(manager->IsEnabled(), 0);
    EXPECT_FALSE(manager->DeviceSync()->Thread().IsRunning());
    EXPECT_EQ(Of(kKindKeyboard)->Count(FakeOp::ForceApply), 0u);
    // The keyboard outside the group got its element, not shown while off.
    EXPECT_EQ(Of(kKindKeyboard)->Count(FakeOp::SetDeviceProfile), 1u);
    EXPECT_EQ(Of(kKindKeyboard)->Count(FakeOp::Apply), 0u);
}

TEST_F(ManagerApply, NonS0OnlySceneStartsNothingButTheBoardSaves) {
    MakeWith(Counts({{kKindMainboardMaster, 3}, {kKindVga, 1}}));
    Apply(Request(4, GroupScene(L"5", L"Non-S0")));
    EXPECT_FALSE(manager->DeviceSync()->Thread().IsRunning());
    EXPECT_FALSE(manager->Thermal()->Thread().IsRunning());
    EXPECT_EQ(manager->GroupMode(), 5);
    EXPECT_EQ(Of(kKindMainboardMaster)->Texts({FakeOp::SetDeviceProfile, FakeOp::Save}),
              (std::vector<std::string>{"SetDeviceProfile(Group)", "Save()"}));
}

TEST_F(ManagerApply, PausesOnTheClock) {
    MakeWith(Counts({{kKindMainboardMaster, 3}, {kKindVga, 1}}));
    struct Case {
        const wchar_t* mode;
        const wchar_t* settings;
        std::vector<uint32_t> sleeps;
    } cases[] = {
        {L"19", L"<music_index>3</music_index>", {100, 100}},  // a new genre
        {L"19", L"<music_index>3</music_index>", {}},          // the same genre
        {L"18", L"<effect_speed>2</effect_speed>", {500}},     // a new speed
        {L"18", L"<effect_speed>2</effect_speed>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WstringToMultiByte(std::wstring(c.mode) + c.settings));
        recording.Fake().ClearSleeps();
        Apply(Request(4, GroupScene(c.mode, L"S0", c.settings)));
        EXPECT_EQ(Sleeps(), c.sleeps);
    }
    EXPECT_EQ(manager->Music()->GetMusicIndex(), 3);
    EXPECT_EQ(manager->Thermal()->GetSpeed(), 2);
}

TEST_F(ManagerApply, RestoreWithoutFileStoresAndAppliesTheDefaultProfile) {
    MakeWith(Counts({{kKindMainboardMaster, 3}, {kKindVga, 1}}));
    ASSERT_FALSE(LastProfileFile::Instance()->Load(*std::make_unique<XmlDoc>()));
    manager->RestoreAll();
    XmlDoc stored;
    ASSERT_TRUE(LastProfileFile::Instance()->Load(stored));
    EXPECT_TRUE(stored.GetRoot().FindChildByKey(kDevice, kKeyGroup).IsValid());
    EXPECT_EQ(Of(kKindMainboardMaster)->Count(FakeOp::SetToDefaultState), 1u);
    EXPECT_EQ(Of(kKindMainboardMaster)->Count(FakeOp::SetDeviceProfile), 1u);
    EXPECT_EQ(manager->IsEnabled(), 1);
}

// Each controller gets its element once, whatever the request repeats;
// the monitor outside the group is served like the other kinds, and the
// kinds outside the group show their element at once.
TEST_F(ManagerApply, ElementsReachEachControllerOnce) {
    StoreW(Request(4, L"<connecteddevice key=\"Mainboard_Master\">0</connecteddevice>"
                     L"<connecteddevice key=\"GSkillDram\">5</connecteddevice>"
                     L"<connecteddevice key=\"KyvDisplay\">8</connecteddevice>"
                     L"<ingroupdevice key=\"Mainboard_Master\">0</ingroupdevice>"));
    MakeWith(Counts({{kKindMainboardMaster, 3}, {kKindGSkillDram, 2}, {kKindDisplay, 1}}));
    ASSERT_FALSE(manager->ControllerSet()->IsDramInGroup());
    ASSERT_FALSE(manager->ControllerSet()->IsDisplayInGroup());
    const std::wstring dram = L"<device key=\"GSkillDram\"><scene key=\"S0\"><state>S0</state><mode key=\"1\"/></scene></device>";
    const std::wstring display = L"<device key=\"KyvDisplay\"><scene><state>S0</state><mode key=\"1\"/></scene></device>";
    Apply(Request(4, GroupScene(L"1") + dram + display + GroupScene(L"1") + dram + display +
                         L"<device key=\"Mainboard_Master\"/><device key=\"Mainboard\"/>"));
    for (int kind : {kKindMainboardMaster, kKindGSkillDram, kKindDisplay}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(Of(kind)->Count(FakeOp::SetDeviceProfile), 1u);
        EXPECT_EQ(Of(kind)->Count(FakeOp::Save), 1u);
    }
    const auto dramCalls = Of(kKindGSkillDram)->Texts({FakeOp::SetDeviceProfile, FakeOp::Save, FakeOp::Apply});
    EXPECT_EQ(dramCalls, (std::vector<std::string>{"SetDeviceProfile(GSkillDram)", "Save()", "Apply()"}));

    // The restore serves them the same way.
    ClearCalls();
    StoreW(Request(4, GroupScene(L"1") + dram + display + dram));
    manager->RestoreAll();
    for (int kind : {kKindMainboardMaster, kKindGSkillDram, kKindDisplay}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(Of(kind)->Count(FakeOp::SetDeviceProfile), 1u);
    }
    EXPECT_EQ(Of(kKindGSkillDram)->Count(FakeOp::Apply), 1u);
}

// Whatever a request repeats (Group elements, scenes, the led elements of
// one position), one of each is applied, the last: the work and the pauses
// are those of a request that names each once, and the outcome is the one
// the last repeat gives.
TEST_F(ManagerApply, RepeatsInARequestAreAppliedOnceTheLastWinning) {
    MakeWith(Counts({{kKindMainboardMaster, 3}, {kKindVga, 1}}));
    Apply(Request(4, GroupScene(L"5")));
    ASSERT_EQ(manager->IsEnabled(), 1);
    auto speed = [](int v) { return L"<effect_speed>" + std::to_wstring(v) + L"</effect_speed>"; };
    const int n = 40;

    // The LED switch off and on again, with a new thermal speed each time.
    std::wstring groups;
    for (int i = 0; i < n; ++i) groups += GroupScene(L"18", L"S0", speed(i % 2 + 1), i % 2 ? L"1" : L"0");
    recording.Fake().ClearSleeps();
    Apply(Request(4, groups));
    EXPECT_EQ(Sleeps(), std::vector<uint32_t>{500});
    EXPECT_EQ(manager->IsEnabled(), 1);
    EXPECT_EQ(manager->Thermal()->GetSpeed(), 2);
    EXPECT_TRUE(manager->Thermal()->Thread().IsRunning());

    // One Group element whose scenes change the thermal speed in turn.
    std::wstring scenes = L"<device key=\"Group\"><isenabled>1</isenabled>";
    for (int i = 0; i < n; ++i)
        scenes += L"<scene><state>S0</state><mode key=\"18\">" + speed(i % 2 ? 1 : 3) + L"</mode></scene>";
    recording.Fake().ClearSleeps();
    Apply(Request(4, scenes + L"</device>"));
    EXPECT_EQ(Sleeps(), std::vector<uint32_t>{500});
    EXPECT_EQ(manager->Thermal()->GetSpeed(), 1);

    // The graphics card's sync position (3, after the board's three) named
    // again and again: its mode and colour are set once, from the last.
    std::wstring leds;
    for (int i = 0; i < n; ++i)
        leds += L"<led key=\"3\"><hue>" + FloatToWstring(static_cast<float>(i) / n) +
                L"</hue><saturation>1</saturation><lightness>0.5</lightness></led>";
    ClearCalls();
    Apply(Request(4, GroupScene(L"1", L"S0", leds)));
    FakeKindController* vga = Of(kKindVga);
    EXPECT_EQ(vga->Count(FakeOp::SetMode), 1u);
    ASSERT_EQ(vga->Count(FakeOp::SetEffectColor), 1u);
    for (const FakeCall& call : vga->Calls()) {
        if (call.op == FakeOp::SetEffectColor) {
            EXPECT_FLOAT_EQ(call.hsl.hue, static_cast<float>(n - 1) / n);
        }
    }
}

TEST_F(ManagerApply, GroupSettingsAndPathOrderFromTheStoredS0Scene) {
    MakeWith(Counts({{kKindMainboardMaster, 3}, {kKindVga, 1}, {kKindKeyboard, 1}}));
    const std::wstring settings =
        L"<color_type>Cycle</color_type><start_end_color_cycle_start>0.25</start_end_color_cycle_start>"
        L"<start_to_end_or_end_to_start>0</start_to_end_or_end_to_start><effect_path_order>"
        L"<order key=\"mainboard\">2</order><order key=\"Vga\">0</order><order key=\"Keyboard\">1</order>"
        L"</effect_path_order><effect_speed>-1</effect_speed>";
    StoreW(Request(4, GroupScene(L"3", L"S0", settings)));
    manager->RestoreAll();
    // The keyboard is outside the group: off the path.
    EXPECT_EQ(manager->PathOrder(), (std::vector<int>{2, 0, -1, -1, -1, -1, -1}));
    EXPECT_EQ(manager->GroupMode(), 3);
    EXPECT_FALSE(manager->DeviceSync()->Thread().IsRunning());
}

}  // namespace
