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

enum class Runs { Nothing, EcSync, SwSync, Thermal, Music };

class ManagerApply : public RequestTest {
protected:
    // The executer that runs the group effect now; the graphics card tells
    // the music start, which has no analyser to run.
    Runs Running() {
        Runs seen = Runs::Nothing;
        if (manager->DeviceSync()->Thread().IsRunning()) {
            EXPECT_TRUE(recording.Fake().AwaitWaiters(1));
            seen = recording.Waits().back() == DeviceSyncExecuter::kEcPeriodMs ? Runs::EcSync : Runs::SwSync;
        }
        if (manager->Thermal()->Thread().IsRunning()) seen = Runs::Thermal;
        const auto modes = Of(kKindVga)->Texts({FakeOp::SetMode});
        if (!modes.empty() && modes.back() == "SetMode(19)") seen = Runs::Music;
        return seen;
    }
    // The text of a child of the status's Group S0 mode.
    std::wstring StatusGroupEffect(const char* name) {
        std::wstring reply;
        manager->QueryAllDeviceStatus(reply);
        XmlDoc doc;
        EXPECT_TRUE(doc.Parse(reply));
        std::wstring text;
        doc.GetRoot().FindChildByKey(kDevice, kKeyGroup).FindChildByKey(kScene, kStateS0).FindChild(kMode)
            .FindChild(name).GetText(text);
        return text;
    }
};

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
        EXPECT_STREQ(Name(Running()), Name(Expected(mode)));
    }
}

// Scenes one after another: a scene whose mode starts no effect (0, 3,
// 14, "na", an id without an effect) leaves the synchronised effect of the
// scene before it running, with the mode every device took from it, and
// ends a synchronised effect that ran before the request only through that
// scene's own. The Group keeps the last scene's mode.
TEST_F(ManagerApply, ASceneThatStartsNoEffectLeavesTheEffectOfTheSceneBeforeRunning) {
    struct Case {
        const wchar_t* before;  // the Group mode of a request before, "" none
        std::vector<std::wstring> modes;
        Runs runs;
        const char* told;  // the last mode the graphics card is told, "" none
    };
    const Case cases[] = {
        {L"", {L"5", L"3"}, Runs::SwSync, "SetMode(5)"},
        {L"", {L"17", L"0"}, Runs::SwSync, "SetMode(17)"},
        {L"", {L"9", L"na"}, Runs::SwSync, "SetMode(9)"},
        {L"", {L"13", L"14"}, Runs::SwSync, "SetMode(13)"},
        {L"", {L"11", L"101"}, Runs::SwSync, "SetMode(11)"},
        {L"", {L"4", L"3"}, Runs::EcSync, "SetMode(4)"},
        // A software effect ran before: the chips' own effects end it.
        {L"7", {L"4", L"3"}, Runs::EcSync, "SetMode(4)"},
        {L"7", {L"1", L"0"}, Runs::EcSync, "SetMode(1)"},
        {L"7", {L"2", L"101"}, Runs::EcSync, "SetMode(2)"},
        // The thermal scene between is ended by the scene after it.
        {L"", {L"5", L"18", L"3"}, Runs::SwSync, "SetMode(5)"},
        {L"", {L"18", L"5", L"3"}, Runs::SwSync, "SetMode(5)"},
        {L"", {L"18", L"3"}, Runs::Nothing, ""},
        {L"", {L"3", L"5"}, Runs::SwSync, "SetMode(5)"},
    };
    for (const Case& c : cases) {
        std::wstring body;
        for (const std::wstring& m : c.modes) body += GroupScene(m);
        SCOPED_TRACE(WstringToMultiByte(std::wstring(c.before) + L" | " + body));
        MakeWith(Counts({{kKindMainboardMaster, 3}, {kKindVga, 1}}));
        if (*c.before) Apply(Request(4, GroupScene(c.before)));
        ClearCalls();
        Apply(Request(4, body));
        EXPECT_EQ(manager->GroupMode(), c.modes.back() == L"na" ? -1 : std::stoi(c.modes.back()));
        EXPECT_STREQ(Name(Running()), Name(c.runs));
        const auto told = Of(kKindVga)->Texts({FakeOp::SetMode});
        EXPECT_EQ(told.empty() ? "" : told.back(), c.told);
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

// Each controller reads every element of the request in turn and writes
// its device once; the monitor outside the group is served like the other
// kinds, and the kinds outside the group show their elements at once.
TEST_F(ManagerApply, ElementsReachTheirControllersInTurnWhichWriteOnce) {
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
        EXPECT_EQ(Of(kind)->Count(FakeOp::SetDeviceProfile), 2u);
        EXPECT_EQ(Of(kind)->Count(FakeOp::Save), 1u);
    }
    const auto dramCalls = Of(kKindGSkillDram)->Texts({FakeOp::SetDeviceProfile, FakeOp::Save, FakeOp::Apply});
    EXPECT_EQ(dramCalls, (std::vector<std::string>{"SetDeviceProfile(GSkillDram)", "SetDeviceProfile(GSkillDram)",
                                                   "Save()", "Apply()"}));

    // The restore serves them the same way.
    ClearCalls();
    StoreW(Request(4, GroupScene(L"1") + dram + display + dram));
    manager->RestoreAll();
    for (int kind : {kKindMainboardMaster, kKindGSkillDram, kKindDisplay}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(Of(kind)->Count(FakeOp::SetDeviceProfile), kind == kKindGSkillDram ? 2u : 1u);
        EXPECT_EQ(Of(kind)->Count(FakeOp::Save), 1u);
    }
    EXPECT_EQ(Of(kKindGSkillDram)->Count(FakeOp::Apply), 1u);
}

// A request means what applying its elements and scenes one after
// another means: settings add up over scenes, and the LED switch walks the
// stored Group when it goes on.
TEST_F(ManagerApply, ElementsAndScenesAreWalkedInDocumentOrder) {
    // Without a board the manager writes the Group's status itself.
    MakeWith(Counts({{kKindVga, 1}, {kKindGSkillDram, 1}}));
    auto statusColorType = [this] { return StatusGroupEffect(kColorType); };

    // Two scenes, only the first with the colour type.
    Apply(Request(4, GroupScene(L"5", L"S0", L"<color_type>Plain</color_type>")));
    ASSERT_EQ(statusColorType(), L"Plain");
    Apply(Request(4, L"<device key=\"Group\"><isenabled>1</isenabled>"
                     L"<scene><state>S0</state><mode key=\"5\"><color_type>Gradient</color_type>"
                     L"<start_end_color_cycle_start>0.1</start_end_color_cycle_start>"
                     L"<start_end_color_cycle_range>0.5</start_end_color_cycle_range>"
                     L"<start_end_color_cycle_end>0.6</start_end_color_cycle_end></mode></scene>"
                     L"<scene><state>S0</state><mode key=\"5\"><effect_speed>1</effect_speed></mode></scene></device>"));
    EXPECT_EQ(statusColorType(), L"Gradient");
    EXPECT_EQ(manager->DeviceSync()->Settings().colorType, kColorGradient);

    MakeWith(Counts({{kKindMainboardMaster, 3}, {kKindVga, 1}}));

    // A stored static profile; switched off, then on with a thermal scene:
    // switching on walks the stored Group.
    // (The fake board writes no Group element of its own into the status.)
    const std::wstring storedStatic = Request(4, GroupScene(L"1"));
    Apply(storedStatic);
    StoreW(storedStatic);
    recording.Fake().ClearSleeps();
    Apply(Request(4, GroupScene(L"", L"S0", L"", L"0") + GroupScene(L"18", L"S0", L"<effect_speed>2</effect_speed>")));
    EXPECT_EQ(manager->IsEnabled(), 1);
    EXPECT_EQ(manager->GroupMode(), 1);
    EXPECT_FALSE(manager->Thermal()->Thread().IsRunning());
    EXPECT_EQ(Sleeps(), std::vector<uint32_t>{});

    // The same forty times over, the thermal speed changing each time.
    auto speed = [](int v) { return L"<effect_speed>" + std::to_wstring(v) + L"</effect_speed>"; };
    std::wstring groups;
    for (int i = 0; i < 40; ++i) groups += GroupScene(L"18", L"S0", speed(i % 2 + 1), i % 2 ? L"1" : L"0");
    StoreW(storedStatic);
    Apply(Request(4, groups));
    EXPECT_EQ(manager->IsEnabled(), 1);
    EXPECT_EQ(manager->GroupMode(), 1);
    EXPECT_FALSE(manager->Thermal()->Thread().IsRunning());
    EXPECT_EQ(Sleeps(), std::vector<uint32_t>{});

    // Ending switched off: the pause before the LEDs go dark, once.
    Apply(Request(4, groups + GroupScene(L"", L"S0", L"", L"0")));
    EXPECT_EQ(manager->IsEnabled(), 0);
    EXPECT_EQ(Sleeps(), std::vector<uint32_t>{50});
}

// Every switch-on walks the stored Group on top of what the elements
// before it left, however often it was walked before in the same request.
TEST_F(ManagerApply, EverySwitchOnWalksTheStoredGroupOnTopOfWhatCameBefore) {
    MakeWith(Counts({{kKindMainboardMaster, 3}, {kKindVga, 1}}));
    // The graphics card's sync position comes after the board's three.
    auto vgaHue = [](const wchar_t* hue) {
        return std::wstring(L"<led key=\"3\"><hue>") + hue + L"</hue><saturation>1</saturation><lightness>0.5</lightness></led>";
    };
    const std::wstring stored = Request(4, GroupScene(L"1", L"S0", vgaHue(L"0.25")));
    const std::wstring offOn = GroupScene(L"", L"S0", L"", L"0") + GroupScene(L"", L"S0", L"", L"1");
    const std::wstring other = GroupScene(L"1", L"S0", vgaHue(L"0.75"));
    // The thermal and music scenes give the records their colours too;
    // the switch alone, in elements without scenes.
    const std::wstring thermal = GroupScene(L"18", L"S0", vgaHue(L"0.75"));
    const std::wstring music = GroupScene(L"19", L"S0", vgaHue(L"0.75"));
    const std::wstring switchOffOn =
        L"<device key=\"Group\"><isenabled>0</isenabled></device><device key=\"Group\"><isenabled>1</isenabled></device>";
    struct Case {
        const char* what;
        std::wstring body;
        float hue;
    };
    const Case cases[] = {
        {"on, another scene", offOn + other, 0.75f},
        {"on, another scene, on again", offOn + other + offOn, 0.25f},
        {"on, on again, another scene", offOn + offOn + other, 0.75f},
        {"on three times with other scenes between", offOn + other + offOn + other + offOn, 0.25f},
        {"a thermal scene, on", thermal + switchOffOn, 0.25f},
        {"on, a thermal scene, on again", switchOffOn + thermal + switchOffOn, 0.25f},
        {"on, a music scene, on again", switchOffOn + music + switchOffOn, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Apply(stored);
        Apply(Request(4, other));
        ASSERT_FLOAT_EQ(Of(kKindVga)->GetLedEntry(0)->hue, 0.75f);
        // Each request stores its status; the stored profile is put back.
        StoreW(stored);
        Apply(Request(4, c.body));
        EXPECT_EQ(manager->IsEnabled(), 1);
        EXPECT_FLOAT_EQ(Of(kKindVga)->GetLedEntry(0)->hue, c.hue);
    }
}

// However long a request is, each device is written once and each pause
// is paid once: the scenes and the led elements of one position go to the
// records in turn, the effect of the last scene starts at the end.
TEST_F(ManagerApply, ARequestWritesEachDeviceOnceAndPaysEachPauseOnce) {
    MakeWith(Counts({{kKindMainboardMaster, 3}, {kKindVga, 1}}));
    Apply(Request(4, GroupScene(L"5")));
    auto speed = [](int v) { return L"<effect_speed>" + std::to_wstring(v) + L"</effect_speed>"; };
    const int n = 40;

    // One Group element whose scenes change the thermal speed in turn.
    std::wstring scenes = L"<device key=\"Group\"><isenabled>1</isenabled>";
    for (int i = 0; i < n; ++i)
        scenes += L"<scene><state>S0</state><mode key=\"18\">" + speed(i % 2 ? 1 : 3) + L"</mode></scene>";
    recording.Fake().ClearSleeps();
    Apply(Request(4, scenes + L"</device>"));
    EXPECT_EQ(Sleeps(), std::vector<uint32_t>{500});
    EXPECT_EQ(manager->Thermal()->GetSpeed(), 1);
    EXPECT_TRUE(manager->Thermal()->Thread().IsRunning());

    // The graphics card's sync position (3, after the board's three) named
    // again and again: its mode is set once, its colour is the last one.
    std::wstring leds;
    for (int i = 0; i < n; ++i)
        leds += L"<led key=\"3\"><hue>" + FloatToWstring(static_cast<float>(i) / n) +
                L"</hue><saturation>1</saturation><lightness>0.5</lightness></led>";
    ClearCalls();
    Apply(Request(4, GroupScene(L"1", L"S0", leds) + GroupScene(L"2", L"S0", leds)));
    FakeKindController* vga = Of(kKindVga);
    EXPECT_EQ(vga->Texts({FakeOp::SetMode}), std::vector<std::string>{"SetMode(2)"});
    EXPECT_EQ(vga->Count(FakeOp::Apply), 1u);
    EXPECT_FLOAT_EQ(vga->GetLedEntry(0)->hue, static_cast<float>(n - 1) / n);
}

// Path positions are fitted into the path's ranks where the request is
// read: the shift first, then the key's own place for what stays outside.
// Nothing computed from a stored position overflows.
TEST_F(ManagerApply, PathOrdersAreFittedWhereTheRequestIsRead) {
    MakeWith(Counts({{kKindMainboardMaster, 3}, {kKindVga, 1}}));
    struct Case {
        const wchar_t* mainboard;
        const wchar_t* vga;
        std::vector<int> order;
    };
    const Case cases[] = {
        {L"12", L"10", {2, 0, -1, -1, -1, -1, -1}},
        {L"2147483647", L"0", {0, 0, -1, -1, -1, -1, -1}},
        {L"2147483647", L"2147483646", {1, 0, -1, -1, -1, -1, -1}},
        {L"-2147483648", L"3", {0, 3, -1, -1, -1, -1, -1}},
        {L"2147483647", L"-1", {0, -1, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WstringToMultiByte(c.mainboard) + " " + WstringToMultiByte(c.vga));
        Apply(Request(4, GroupScene(L"5", L"S0",
                                    std::wstring(L"<effect_path_order><order key=\"Mainboard\">") + c.mainboard +
                                        L"</order><order key=\"Vga\">" + c.vga +
                                        L"</order></effect_path_order>")));
        EXPECT_EQ(manager->PathOrder(), c.order);
        // The card takes the place the board's chips take in the manager.
        const std::vector<int32_t>& table = manager->DeviceSync()->Table().pathOrder;
        EXPECT_EQ(table[kKindMainboardMaster], c.order[0]);
        EXPECT_EQ(table[kKindVga], c.order[1]);
        manager->RenumberSyncOrder();
        for (int v : manager->PathOrder()) EXPECT_LT(v, 15);
    }
    // A position stored beyond the path (as an older profile may hold it)
    // leaves no room after it: the card takes its own place, and the path
    // is fitted as a restore reads it.
    manager->SetPathOrderForTesting({2147483647, -1, -1, -1, -1, -1, -1});
    manager->RenumberSyncOrder();
    EXPECT_EQ(manager->PathOrder(), (std::vector<int>{0, 0, -1, -1, -1, -1, -1}));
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
    // The strobe stored, which the board and the card run together as 17,
    // in software.
    EXPECT_EQ(manager->GroupMode(), 17);
    EXPECT_TRUE(manager->DeviceSync()->Thread().IsRunning());
}

// The software sync runs at its scene's effect speed, 0 when the scene
// names none: the status reports that speed, not one an earlier scene
// named, so that a restart, which restores the speed stored, runs the
// effect at the same.
TEST_F(ManagerApply, TheStatusReportsTheSpeedTheSoftwareEffectRuns) {
    // Without a board the manager writes the Group's status itself.
    MakeWith(Counts({{kKindVga, 1}, {kKindGSkillDram, 1}}));
    auto reported = [this] { return StatusGroupEffect(kEffectSpeed); };
    struct Case {
        const wchar_t* before;    // the Group mode of the request before, at speed -2
        const wchar_t* mode;      // the software effect's
        const wchar_t* settings;  // its speed, if any
        int speed;
    };
    for (const Case& c : {Case{L"1", L"5", L"", 0}, Case{L"18", L"9", L"", 0}, Case{L"5", L"13", L"", 0},
                          Case{L"5", L"5", L"<effect_speed>1</effect_speed>", 1}}) {
        SCOPED_TRACE(WstringToMultiByte(std::wstring(c.before) + L" then " + c.mode));
        Apply(Request(4, GroupScene(c.before, L"S0", L"<effect_speed>-2</effect_speed>")));
        ASSERT_EQ(reported(), L"-2");
        Apply(Request(4, GroupScene(c.mode, L"S0", c.settings)));
        EXPECT_EQ(manager->DeviceSync()->Settings().speed, c.speed);
        EXPECT_EQ(reported(), std::to_wstring(c.speed));
    }
    // A later scene that starts no effect, in the same request or in the
    // next, leaves the software effect running at its own speed, whatever
    // speed that scene names.
    struct Later {
        const wchar_t* mode;
        bool sameRequest;
    };
    for (const Later& l : {Later{L"0", true}, Later{L"101", true}, Later{L"0", false}, Later{L"3", false},
                           Later{L"na", false}}) {
        SCOPED_TRACE(WstringToMultiByte(std::wstring(L"5 at 1, then ") + l.mode + L" at -2") +
                     (l.sameRequest ? "" : " in the next request"));
        const std::wstring first = GroupScene(L"5", L"S0", L"<effect_speed>1</effect_speed>");
        const std::wstring later = GroupScene(l.mode, L"S0", L"<effect_speed>-2</effect_speed>");
        if (l.sameRequest) {
            Apply(Request(4, first + later));
        } else {
            Apply(Request(4, first));
            Apply(Request(4, later));
        }
        EXPECT_EQ(manager->DeviceSync()->Settings().speed, 1);
        EXPECT_EQ(reported(), L"1");
    }
}

}  // namespace
