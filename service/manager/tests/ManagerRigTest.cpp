// The device manager on the demo rig: an Intel board whose chip has five
// LEDs (two on strip headers, global indices 3 and 4) and two lighting DRAM
// modules, through the service's own factories. Each request goes in as
// XML; the chips, the status reply and LastProfile.xml are read together.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "DefaultFactories.h"
#include "DemoRig.h"
#include "DeviceSyncExecuter.h"
#include "DisplayController.h"
#include "GSkillDramController.h"
#include "KyvLiroDeviceManager.h"
#include "LastProfileFile.h"
#include "Liro3572Controller.h"
#include "MusicAnalyzer.h"
#include "TempDir.h"
#include "TemporaryEffectExecuter.h"
#include "ThermalEffectExecuter.h"
#include "models/HidDevices.h"
#include "models/LedChip.h"
#include "models/Monitor.h"
#include "progdir/ProgramDir.h"

using namespace proto;

namespace {

class SteadyTemperature final : public CpuTemperatureSource {
public:
    bool Read(uint32_t* tenths) override {
        *tenths = 400;
        return true;
    }
};

std::wstring Leds(int count, const std::wstring& hue) {
    std::wstring x;
    for (int i = 0; i < count; ++i)
        x += L"<led key=\"" + std::to_wstring(i) + L"\"><hue>" + hue +
             L"</hue><saturation>1.0</saturation><lightness>0.5</lightness><speed>0</speed><direction>0</direction></led>";
    return x;
}

std::wstring Request(int funcId, const std::wstring& body) {
    return L"<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>" + std::to_wstring(funcId) +
           L"</funcid>" + body + L"</root>";
}

// Static colour on the group (the board) and, for the DRAM outside it, on
// its own element.
std::wstring StaticProfile(const std::wstring& boardHue, const std::wstring& dramHue, int groupLeds = 5) {
    return Request(4, L"<device key=\"Group\"><isenabled>1</isenabled><scene key=\"S0\"><state>S0</state>"
                      L"<mode key=\"1\"><iscolorsynced>0</iscolorsynced>" + Leds(groupLeds, boardHue) +
                          L"</mode></scene></device>"
                          L"<device key=\"GSkillDram\"><scene key=\"S0\"><state>S0</state><mode key=\"1\">" +
                          Leds(10, dramHue) + L"</mode></scene></device>");
}

class ManagerOnRig : public testsupport::DemoRigTest {
protected:
    void TearDown() override {
        manager.reset();
        DemoRigTest::TearDown();
    }
    // The two lighting modules alone.
    sim::json Dimms() const override { return testsupport::DemoDimms(false); }
    void Make() {
        manager.reset();
        ManagerParts parts;
        parts.makeControllerSet = [](uint32_t low, uint32_t high) {
            return std::make_unique<IndexConvereter>(low, high, DefaultControllerFactories());
        };
        parts.makeAnalyzer = [] { return std::unique_ptr<MusicAnalyzer>(); };
        parts.temperature = &temperature;
        manager = std::make_unique<KyvLiroDeviceManager>(std::move(parts));
    }
    // DRAM outside the group from the start.
    void StoreDramOutside() {
        XmlDoc doc;
        ASSERT_TRUE(doc.Parse(L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>" +
                              Request(0, L"<connecteddevice key=\"Mainboard_Master\">0</connecteddevice>"
                                         L"<connecteddevice key=\"GSkillDram\">5</connecteddevice>"
                                         L"<ingroupdevice key=\"Mainboard_Master\">0</ingroupdevice>")));
        ASSERT_TRUE(LastProfileFile::Instance()->Save(doc));
    }
    void Send(const std::wstring& xml) { ASSERT_TRUE(manager->SetProfile(L"", xml)); }

    // A text below root > device key > scene S0 > mode > led key > name.
    static std::string LedText(XmlElem root, const char* device, const char* led, const char* name) {
        std::string text;
        root.FindChildByKey(kDevice, device)
            .FindChildByKey(kScene, kStateS0)
            .FindChild(kMode)
            .FindChildByKey(kLed, led)
            .FindChild(name)
            .GetText(text);
        return text;
    }
    std::string StoredOrder(const char* led) {
        XmlDoc doc;
        if (!LastProfileFile::Instance()->Load(doc)) return "unloadable";
        XmlElem s = doc.GetRoot().FindChild(kStripRgbAdjust).FindChildByKey(kStripLed, led);
        std::string out;
        for (const char* ch : {kChannelR, kChannelB, kChannelG}) {
            std::string t;
            s.FindChildByKey(kOrder, ch).GetText(t);
            out += t;
        }
        return out;
    }

    // A new start over the chips as the last run left them: the board's
    // chip keeps its state, the modules come up in their own; the restore
    // runs as at the start of the service.
    void Restart() {
        const sim::json saved = board->SaveState();
        manager.reset();
        LoadDemoRig();
        board->LoadState(saved);
        Make();
        manager->RestoreAll();
    }
    // A fresh rig, and a manager that restored its start on it.
    void FreshStart() {
        manager.reset();
        LoadDemoRig();
        Make();
        manager->RestoreAll();
    }
    // The fifteen group LEDs of the rig, each with these settings.
    static std::wstring EveryGroupLed(const std::wstring& settings) {
        std::wstring leds;
        for (int i = 0; i < 15; ++i) leds += L"<led key=\"" + std::to_wstring(i) + L"\">" + settings + L"</led>";
        return leds;
    }
    // A request of one Group scene, the LEDs switched on.
    static std::wstring GroupRequest(const std::wstring& mode, const std::wstring& body) {
        return Request(4, L"<device key=\"Group\"><isenabled>1</isenabled><scene key=\"S0\"><state>S0</state>"
                          L"<mode key=\"" + mode + L"\">" + body + L"</mode></scene></device>");
    }
    void ReadStatus(XmlDoc& status) {
        std::wstring reply;
        EXPECT_TRUE(manager->QueryAllDeviceStatus(reply));
        EXPECT_TRUE(status.Parse(reply));
    }

    SteadyTemperature temperature;
    std::unique_ptr<KyvLiroDeviceManager> manager;
};

// 0xRRGGBB of the rig from the packed colour text of a profile.
uint32_t Shown(const std::string& packed) {
    const uint32_t v = static_cast<uint32_t>(std::stoul(packed));
    return (v & 0xFF) << 16 | (v & 0xFF00) | v >> 16;
}

TEST_F(ManagerOnRig, DramOutsideTheGroupShowsItsProfileAfterTheRequestAndTheRestore) {
    StoreDramOutside();
    Make();
    ASSERT_TRUE(manager->ControllerSet()->HasDram());
    ASSERT_FALSE(manager->ControllerSet()->IsDramInGroup());

    Send(StaticProfile(L"0.333333", L"0.0"));
    std::wstring reply;
    ASSERT_TRUE(manager->QueryAllDeviceStatus(reply));
    XmlDoc status;
    ASSERT_TRUE(status.Parse(reply));
    XmlDoc stored;
    ASSERT_TRUE(LastProfileFile::Instance()->Load(stored));
    for (XmlElem root : {status.GetRoot(), stored.GetRoot()}) {
        EXPECT_EQ(LedText(root, kKeyGSkillDram, "0", kColor), "255");
        EXPECT_EQ(LedText(root, kKeyGroup, "0", kColor), "65280");
    }
    for (unsigned slot : {0u, 1u}) {
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(Module(slot)->Show(i).mode, "static") << slot << ":" << i;
            EXPECT_EQ(Module(slot)->Show(i).rgb, 0xFF0000u) << slot << ":" << i;
        }
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(board->Show(i).rgb, Shown("65280")) << i;

    // A new start: the modules come up in their own state, and the restore
    // shows the stored colour again.
    LoadDemoRig();
    Make();
    ASSERT_NE(Module(0)->Show(0).rgb, 0xFF0000u);
    manager->RestoreAll();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Module(0)->Show(i).rgb, 0xFF0000u) << i;
        EXPECT_EQ(board->Show(i).rgb, Shown("65280")) << i;
    }
}

TEST_F(ManagerOnRig, EveryRequestKindOnce) {
    Make();
    manager->RestoreAll();
    ASSERT_TRUE(manager->ControllerSet()->IsDramInGroup());

    // 4: the group (board and modules) static blue.
    Send(StaticProfile(L"0.666667", L"0.0", 15));
    EXPECT_EQ(board->Show(0).mode, "static");
    EXPECT_EQ(board->Show(0).rgb, 0x0000FFu);
    EXPECT_EQ(Module(1)->Show(4).rgb, 0x0000FFu);
    XmlDoc stored;
    ASSERT_TRUE(LastProfileFile::Instance()->Load(stored));
    EXPECT_EQ(LedText(stored.GetRoot(), kKeyGroup, "0", kColor), "16711680");

    // 1: off, then on again with the stored profile.
    Send(Request(1, L"<device key=\"Group\"><isenabled>0</isenabled></device>"));
    EXPECT_EQ(board->Show(0).mode, "off");
    EXPECT_EQ(Module(0)->Show(0).mode, "off");
    EXPECT_EQ(manager->IsEnabled(), 0);
    Send(Request(1, L"<device key=\"Group\"><isenabled>1</isenabled></device>"));
    EXPECT_EQ(manager->IsEnabled(), 1);
    EXPECT_EQ(board->Show(0).rgb, 0x0000FFu);

    // 9 and 10: blank-out and back.
    Send(Request(9, L""));
    // The painting thread ends by itself.
    EXPECT_TRUE(manager->Temporary()->Thread().AwaitNoThread());
    EXPECT_EQ(board->Show(0).rgb, 0u);
    Send(Request(10, L""));
    EXPECT_EQ(board->Show(0).rgb, 0x0000FFu);

    // 12: the order of header 1 (global LED 3); a bad order keeps it.
    Send(Request(12, L"<device key=\"Mainboard\"><led key=\"3\">210</led></device>"));
    EXPECT_EQ(StoredOrder("3"), "210");
    Send(Request(12, L"<device key=\"Mainboard\"><led key=\"3\">999</led></device>"));
    EXPECT_EQ(StoredOrder("3"), "210");
    auto* master = dynamic_cast<Liro3572Controller*>(manager->ControllerSet()->GetMainboardMaster());
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(std::vector<int>(master->GetStripOrder().begin() + 9, master->GetStripOrder().begin() + 12),
              (std::vector<int>{2, 1, 0}));

    // 11 on an LED outside the board (the first module's, global 5):
    // nothing changes, the stored order stays.
    auto hue = [](const wchar_t* led) {
        return Request(11, std::wstring(L"<device key=\"Mainboard\"><mode key=\"1\"><led key=\"") + led +
                               L"\"><hue>0.333333</hue></led></mode></device>");
    };
    const auto before = board->Show(0);
    Send(hue(L"5"));
    EXPECT_EQ(StoredOrder("3"), "210");
    EXPECT_EQ(board->Show(0).rgb, before.rgb);
    // On header 1: the strips light green in the channels as wired, the
    // rest from there on goes dark; the stored order stays.
    Send(hue(L"3"));
    EXPECT_EQ(StoredOrder("3"), "210");
    EXPECT_EQ(board->Show(3).rgb, 0x00FF00u);
    EXPECT_EQ(board->Show(4).rgb, 0x00FF00u);
    EXPECT_TRUE(board->Show(3).direct);
    // On the board's first LED: every strip LED green, every other LED of
    // the board dark.
    Send(Request(12, L"<device key=\"Mainboard\"><led key=\"3\">210</led></device>"));
    Send(hue(L"0"));
    EXPECT_EQ(StoredOrder("3"), "210");
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(board->Show(i).direct) << i;
        EXPECT_EQ(board->Show(i).rgb, i >= 3 ? 0x00FF00u : 0u) << i;
    }

    // 7: the modules leave the group.
    Send(Request(7, L"<devicelist><device key=\"GSkillDram\"><ingroup>0</ingroup></device></devicelist>"));
    EXPECT_FALSE(manager->ControllerSet()->IsDramInGroup());
    ASSERT_TRUE(LastProfileFile::Instance()->Load(stored));
    EXPECT_FALSE(stored.GetRoot().FindChildByKey(kInGroupDevice, kKeyGSkillDram).IsValid());
    EXPECT_TRUE(stored.GetRoot().FindChildByKey(kConnectedDevice, kKeyGSkillDram).IsValid());

    // 5: reset; the modules stay outside (only graphics cards join).
    const int defaults = board->Defaults();
    Send(Request(5, L"<device key=\"Mainboard\"><resetall/></device>"));
    EXPECT_GT(board->Defaults(), defaults);
    ASSERT_TRUE(LastProfileFile::Instance()->Load(stored));
    EXPECT_TRUE(stored.GetRoot().FindChildByKey(kDevice, kKeyGroup).IsValid());

    // 8: detected again from the stored flags.
    Send(Request(8, L""));
    EXPECT_TRUE(manager->ControllerSet()->HasMainboardMaster());
    EXPECT_TRUE(manager->ControllerSet()->HasDram());
    std::wstring reply;
    ASSERT_TRUE(manager->QueryAllDeviceStatus(reply));
    XmlDoc status;
    ASSERT_TRUE(status.Parse(reply));
    EXPECT_TRUE(status.GetRoot().FindChildByKey(kConnectedDevice, kKeyGSkillDram).IsValid());
    ASSERT_TRUE(LastProfileFile::Instance()->Load(stored));
}

// After a reset or a refresh the devices show the default profile that the
// status reports: the board's chip runs colour cycle from the factory, so
// the group does, and the modules follow it at once.
TEST_F(ManagerOnRig, ResetAndRefreshShowWhatTheStatusSays) {
    sim::json rig = testsupport::FiveLedBoardRig();
    rig["ledChips"][0]["defaultMode"] = 4;
    for (int funcId : {kFuncResetAll, kFuncRedetect}) {
        SCOPED_TRACE(funcId);
        manager.reset();
        LoadDemoRig(rig);
        Make();
        manager->RestoreAll();
        Send(StaticProfile(L"0.666667", L"0.0", 15));
        ASSERT_EQ(Module(0)->Show(0).rgb, 0x0000FFu);

        Send(Request(funcId, L"<device key=\"Mainboard\"><resetall/></device>"));
        std::wstring reply;
        ASSERT_TRUE(manager->QueryAllDeviceStatus(reply));
        XmlDoc status;
        ASSERT_TRUE(status.Parse(reply));
        XmlElem mode = status.GetRoot().FindChildByKey(kDevice, kKeyGroup).FindChildByKey(kScene, kStateS0).FindChild(kMode);
        std::wstring key;
        ASSERT_TRUE(mode.GetKey(key));
        ASSERT_EQ(key, L"4");
        for (unsigned slot : {0u, 1u}) {
            for (int i = 0; i < 5; ++i) EXPECT_EQ(Module(slot)->Show(i).mode, "color-cycle") << slot << ":" << i;
        }
        EXPECT_EQ(board->Show(0).mode, "color-cycle");
    }
}

// A reset stores the default profile, whose strip headers have the
// identity colour order: the board takes it too, so that the status, the
// colours the chip is given and the next start agree on it.
TEST_F(ManagerOnRig, AResetGivesTheStripsTheColourOrderItStores) {
    Make();
    manager->RestoreAll();
    Send(Request(12, L"<device key=\"Mainboard\"><led key=\"3\">120</led></device>"));
    ASSERT_EQ(StoredOrder("3"), "120");

    Send(Request(5, L"<device key=\"Mainboard\"><resetall/></device>"));
    EXPECT_EQ(StoredOrder("3"), "012");
    auto* master = dynamic_cast<Liro3572Controller*>(manager->ControllerSet()->GetMainboardMaster());
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(std::vector<int>(master->GetStripOrder().begin() + 9, master->GetStripOrder().begin() + 12),
              (std::vector<int>{0, 1, 2}));
    std::wstring reply;
    ASSERT_TRUE(manager->QueryAllDeviceStatus(reply));
    XmlDoc status;
    ASSERT_TRUE(status.Parse(reply));
    XmlElem header = status.GetRoot().FindChild(kStripRgbAdjust).FindChildByKey(kStripLed, "3");
    std::string order;
    for (const char* ch : {kChannelR, kChannelB, kChannelG}) {
        std::string t;
        header.FindChildByKey(kOrder, ch).GetText(t);
        order += t;
    }
    EXPECT_EQ(order, "012");

    // A static colour goes to the header's chip bytes as the next start
    // places it.
    Send(StaticProfile(L"0.0", L"0.0", 15));
    const auto shown = board->Show(3);
    manager.reset();
    LoadDemoRig();
    Make();
    manager->RestoreAll();
    EXPECT_EQ(shown.rgb, 0xFF0000u);
    EXPECT_EQ(board->Show(3).rgb, shown.rgb);
}

// With the LEDs off, a request that switches them on and brings an element
// of its own for the modules outside the group shows that element, not the
// stored one, wherever it stands in the request.
TEST_F(ManagerOnRig, SwitchingOnWithItsOwnElementShowsTheRequestsElement) {
    StoreDramOutside();
    Make();
    const std::wstring on = L"<device key=\"Group\"><isenabled>1</isenabled></device>";
    const std::wstring green =
        L"<device key=\"GSkillDram\"><scene key=\"S0\"><state>S0</state><mode key=\"1\">" + Leds(10, L"0.333333") +
        L"</mode></scene></device>";
    for (const std::wstring& body : {on + green, green + on}) {
        Send(StaticProfile(L"0.666667", L"0.0"));
        ASSERT_EQ(Module(0)->Show(0).rgb, 0xFF0000u);
        Send(Request(1, L"<device key=\"Group\"><isenabled>0</isenabled></device>"));
        ASSERT_EQ(Module(0)->Show(0).mode, "off");

        Send(Request(4, body));
        EXPECT_EQ(manager->IsEnabled(), 1);
        for (unsigned slot : {0u, 1u}) {
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(Module(slot)->Show(i).mode, "static") << slot << ":" << i;
                EXPECT_EQ(Module(slot)->Show(i).rgb, 0x00FF00u) << slot << ":" << i;
            }
        }
        XmlDoc stored;
        ASSERT_TRUE(LastProfileFile::Instance()->Load(stored));
        EXPECT_EQ(LedText(stored.GetRoot(), kKeyGSkillDram, "9", kColor), "65280");
        // The board shows the stored group effect again.
        EXPECT_EQ(board->Show(0).rgb, 0x0000FFu);
    }
}

// The modules run one speed. A request that sets it on one of their sync
// positions only makes every module LED report it, so the restore after a
// restart gives the chips the same speed again.
TEST_F(ManagerOnRig, TheModulesRunTheSpeedTheStatusReportsAlsoAfterARestart) {
    Make();
    manager->RestoreAll();
    ASSERT_TRUE(manager->ControllerSet()->IsDramInGroup());
    std::wstring leds;
    for (int i = 0; i < 6; ++i)
        leds += L"<led key=\"" + std::to_wstring(i) + L"\"><hue>0.666667</hue><saturation>1.0</saturation>"
                L"<lightness>0.5</lightness><speed>" + (i == 5 ? L"2" : L"0") + L"</speed><direction>" +
                (i == 5 ? L"1" : L"0") + L"</direction></led>";
    Send(Request(4, L"<device key=\"Group\"><isenabled>1</isenabled><scene key=\"S0\"><state>S0</state>"
                    L"<mode key=\"2\">" + leds + L"</mode></scene></device>"));
    ASSERT_EQ(Module(0)->Show(0).mode, "breathing");
    EXPECT_EQ(Module(1)->Show(4).speed, 2);
    XmlDoc stored;
    ASSERT_TRUE(LastProfileFile::Instance()->Load(stored));
    for (int g = 5; g < 15; ++g) {
        EXPECT_EQ(LedText(stored.GetRoot(), kKeyGroup, std::to_string(g).c_str(), kSpeed), "2") << g;
        EXPECT_EQ(LedText(stored.GetRoot(), kKeyGroup, std::to_string(g).c_str(), kDirection), "1") << g;
    }

    // A new start: the restore walks every stored LED.
    manager.reset();
    LoadDemoRig();
    Make();
    manager->RestoreAll();
    for (unsigned slot : {0u, 1u}) {
        EXPECT_EQ(Module(slot)->Show(0).mode, "breathing") << slot;
        EXPECT_EQ(Module(slot)->Show(0).speed, 2) << slot;
        EXPECT_EQ(Module(slot)->Show(0).direction, 1) << slot;
    }
}

// The LED switch takes 1 and 0. A request with another number leaves the
// switch as it is and applies its scenes as any request does: with the
// LEDs on, the group's strobe (17) runs; with them off, the chips stay off
// until the switch goes on and shows it.
TEST_F(ManagerOnRig, ASwitchValueOtherThanOneOrZeroLeavesTheSwitchAsItIs) {
    // The board off the path: the synchronised effect paints its LEDs black
    // as it starts, the modules are the script's.
    const auto strobe = [](const wchar_t* enabled) {
        return Request(4, std::wstring(L"<device key=\"Group\"><isenabled>") + enabled +
                              L"</isenabled><scene key=\"S0\"><state>S0</state><mode key=\"17\">"
                              L"<iscolorsynced>0</iscolorsynced><effect_path_order><order key=\"Mainboard\">-1</order>"
                              L"<order key=\"GSkillDram\">3</order></effect_path_order>" +
                              Leds(15, L"0.333333") + L"</mode></scene></device>");
    };
    // The status's LED switch and the group's mode.
    const auto reported = [this] {
        std::wstring reply;
        EXPECT_TRUE(manager->QueryAllDeviceStatus(reply));
        XmlDoc status;
        EXPECT_TRUE(status.Parse(reply));
        XmlElem group = status.GetRoot().FindChildByKey(kDevice, kKeyGroup);
        std::string enabled;
        std::wstring mode;
        group.FindChild(kIsEnabled).GetText(enabled);
        group.FindChildByKey(kScene, kStateS0).FindChild(kMode).GetKey(mode);
        return enabled + " " + WstringToMultiByte(mode);
    };
    for (const wchar_t* value : {L"2", L"-2", L"255"}) {
        SCOPED_TRACE(WstringToMultiByte(value));
        manager.reset();
        LoadDemoRig();
        Make();
        manager->RestoreAll();
        ASSERT_TRUE(manager->ControllerSet()->IsDramInGroup());

        // On.
        Send(StaticProfile(L"0.666667", L"0.0", 15));
        ASSERT_EQ(board->Show(0).mode, "static");
        Send(strobe(value));
        EXPECT_EQ(manager->IsEnabled(), 1);
        EXPECT_EQ(reported(), "1 17");
        EXPECT_TRUE(manager->DeviceSync()->Thread().IsRunning());
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(board->Show(i).mode, "direct") << i;
            EXPECT_EQ(board->Show(i).rgb, 0u) << i;
        }

        // Off.
        Send(StaticProfile(L"0.666667", L"0.0", 15));
        Send(Request(1, L"<device key=\"Group\"><isenabled>0</isenabled></device>"));
        ASSERT_EQ(board->Show(0).mode, "off");
        Send(strobe(value));
        EXPECT_EQ(manager->IsEnabled(), 0);
        EXPECT_EQ(reported(), "0 17");
        EXPECT_FALSE(manager->DeviceSync()->Thread().IsRunning());
        EXPECT_EQ(board->Show(0).mode, "off");
        EXPECT_EQ(Module(0)->Show(0).mode, "off");
        // Switched on, the LEDs show what that request stored.
        Send(Request(1, L"<device key=\"Group\"><isenabled>1</isenabled></device>"));
        EXPECT_EQ(manager->IsEnabled(), 1);
        EXPECT_EQ(reported(), "1 17");
        EXPECT_TRUE(manager->DeviceSync()->Thread().IsRunning());
        for (int i = 0; i < 5; ++i) EXPECT_EQ(board->Show(i).mode, "direct") << i;
    }
}

// A Group id beyond the music effect's starts nothing: the modules keep
// running the breathing of the scene before, and the status and the stored
// profile keep its colours for them, whatever colours the later scene names;
// so the restore after a restart shows them again.
TEST_F(ManagerOnRig, AnIdThatStartsNothingLeavesTheModulesAndTheirRecordsAsTheyWere) {
    const auto group = [](int mode, const std::wstring& hue) {
        return Request(4, L"<device key=\"Group\"><isenabled>1</isenabled><scene key=\"S0\"><state>S0</state>"
                          L"<mode key=\"" + std::to_wstring(mode) + L"\">" + Leds(15, hue) + L"</mode></scene></device>");
    };
    const auto breathingGreen = [&] {
        for (unsigned slot : {0u, 1u}) {
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(Module(slot)->Show(i).mode, "breathing") << slot << ":" << i;
                EXPECT_EQ(Module(slot)->Show(i).rgb, 0x00FF00u) << slot << ":" << i;
            }
        }
    };
    for (int id : {20, 99, 101}) {
        SCOPED_TRACE(id);
        manager.reset();
        LoadDemoRig();
        Make();
        manager->RestoreAll();
        ASSERT_TRUE(manager->ControllerSet()->IsDramInGroup());
        Send(group(2, L"0.333333"));
        ASSERT_EQ(Module(0)->Show(0).mode, "breathing");
        ASSERT_EQ(Module(0)->Show(0).rgb, 0x00FF00u);

        Send(group(id, L"0.666667"));
        breathingGreen();
        std::wstring reply;
        ASSERT_TRUE(manager->QueryAllDeviceStatus(reply));
        XmlDoc status, stored;
        ASSERT_TRUE(status.Parse(reply));
        ASSERT_TRUE(LastProfileFile::Instance()->Load(stored));
        for (XmlElem root : {status.GetRoot(), stored.GetRoot()}) {
            for (int g = 5; g < 15; ++g) EXPECT_EQ(LedText(root, kKeyGroup, std::to_string(g).c_str(), kColor), "65280") << g;
        }

        // A new start: the modules come up in their own state.
        manager.reset();
        LoadDemoRig();
        Make();
        manager->RestoreAll();
        breathingGreen();
    }
}

// The board alone runs the strobe (3) on its chip; once the modules join
// the group again, every device of it runs the strobe that they all can
// run, in software (17), and the status, LastProfile.xml and a restart
// say and keep the same.
TEST_F(ManagerOnRig, TheStrobeOfTheBoardAloneRunsOnEveryDeviceOnceTheModulesRejoin) {
    Make();
    manager->RestoreAll();
    const std::wstring orange = L"<hue>0.083333</hue><saturation>1.0</saturation><lightness>0.5</lightness>";
    Send(GroupRequest(L"1", EveryGroupLed(orange)));
    Send(Request(7, L"<devicelist><device key=\"GSkillDram\"><ingroup>0</ingroup></device></devicelist>"));
    Send(GroupRequest(L"3", Leds(5, L"0.666667")));
    ASSERT_EQ(board->Show(0).mode, "strobing");
    Send(Request(7, L"<devicelist><device key=\"GSkillDram\"><ingroup>1</ingroup></device></devicelist>"));

    auto groupMode = [](XmlElem root) {
        std::wstring key;
        root.FindChildByKey(kDevice, kKeyGroup).FindChildByKey(kScene, kStateS0).FindChild(kMode).GetKey(key);
        return key;
    };
    auto expectOneStrobe = [&](const char* when) {
        SCOPED_TRACE(when);
        // A few frames of the software sync.
        for (int frame = 0; frame < 3; ++frame) {
            ASSERT_TRUE(clock.AwaitWaiters(1));
            clock.Advance(DeviceSyncExecuter::kSwPeriodMs);
        }
        ASSERT_TRUE(clock.AwaitWaiters(1));
        XmlDoc status, stored;
        ReadStatus(status);
        ASSERT_TRUE(LastProfileFile::Instance()->Load(stored));
        EXPECT_EQ(groupMode(status.GetRoot()), L"17");
        EXPECT_EQ(groupMode(stored.GetRoot()), L"17");
        for (int i = 0; i < 5; ++i) EXPECT_EQ(board->Show(i).mode, "direct") << i;
        for (unsigned slot : {0u, 1u})
            for (int i = 0; i < 5; ++i) EXPECT_EQ(Module(slot)->Show(i).mode, "direct") << slot << ":" << i;
    };
    expectOneStrobe("the modules rejoined");
    Restart();
    expectOneStrobe("a restart");

    // The LEDs switched off over a profile that stored the strobe as 3 with
    // the modules in the group: switched on, every device runs it as 17.
    Send(Request(1, L"<device key=\"Group\"><isenabled>0</isenabled></device>"));
    XmlDoc older;
    ASSERT_TRUE(LastProfileFile::Instance()->Load(older));
    std::wstring text;
    older.Print(text);
    const std::wstring strobe = L"<mode key=\"17\">";
    const size_t s0 = text.find(strobe);
    ASSERT_NE(s0, std::wstring::npos);
    text.replace(s0, strobe.size(), L"<mode key=\"3\">");
    XmlDoc changed;
    ASSERT_TRUE(changed.Parse(text)) << changed.ParseError();
    ASSERT_TRUE(LastProfileFile::Instance()->Save(changed));
    Send(Request(1, L"<device key=\"Group\"><isenabled>1</isenabled></device>"));
    expectOneStrobe("switched on");
}

// The demo board with the monitor beside it.
sim::json BoardWithMonitor() {
    sim::json rig = testsupport::FiveLedBoardRig();
    rig["hidDevices"]["devices"] = sim::json::array({sim::json::parse(
        R"({ "name": "monitor", "vid": "0x0B05", "pid": "0x1863", "version": "0x0001", "behaviour": "kyv-monitor",
             "collections": [ { "usagePage": "0xFF31", "usage": 1, "input": 64, "output": 64 } ] })")});
    return rig;
}

class ManagerOnRigWithMonitor : public ManagerOnRig {
protected:
    void SetUp() override {
        ManagerOnRig::SetUp();
        LoadDemoRig(BoardWithMonitor());
        monitorDevice = sim::HidDevices::Find(*rig)->Device("monitor");
        ASSERT_NE(monitorDevice, nullptr);
        monitor = dynamic_cast<sim::MonitorModel*>(&monitorDevice->Behaviour());
    }
    // The process's connection to the monitor closes while the rig is there.
    void TearDown() override {
        manager.reset();
        if (monitorDevice) monitorDevice->SetPresent(false);
        MonitorConnection::Instance().Open();
        ManagerOnRig::TearDown();
    }

    sim::HidDevice* monitorDevice = nullptr;
    sim::MonitorModel* monitor = nullptr;
};

// The monitor has no LED switch of its own: switched off, it shows black
// direct colours, and it stays so while the LEDs are off, whatever the
// restore of a new start or of a resume, or a request, gives it.
TEST_F(ManagerOnRigWithMonitor, TheMonitorStaysDarkWhileTheLedsAreOff) {
    const std::wstring cycle = Request(4, L"<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"4\">" +
                                              Leds(20, L"0.333333") + L"</mode></scene></device>");
    const struct {
        const char* what;
        std::function<void()> then;
    } cases[] = {
        {"a new start", [&] {
             Make();
             manager->RestoreAll();
         }},
        {"a resume", [&] {
             manager->StopAllAndRedetect();
             manager->RestoreAll();
         }},
        {"a request", [&] { Send(cycle); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Make();
        manager->RestoreAll();
        ASSERT_TRUE(manager->ControllerSet()->IsDisplayInGroup());
        Send(Request(1, L"<device key=\"Group\"><isenabled>1</isenabled></device>"));
        Send(cycle);
        ASSERT_EQ(monitor->Effect(), 4);
        ASSERT_FALSE(monitor->Direct());
        Send(Request(1, L"<device key=\"Group\"><isenabled>0</isenabled></device>"));
        ASSERT_EQ(board->Show(0).mode, "off");
        ASSERT_TRUE(monitor->Direct());

        c.then();
        EXPECT_EQ(manager->IsEnabled(), 0);
        EXPECT_EQ(board->Show(0).mode, "off");
        EXPECT_TRUE(monitor->Direct());
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(monitor->Led(i), 0u) << i;
    }
}

// A reset lists the monitor in the group, whose default holds none of its
// LEDs: the monitor's records go back to what they hold on a new start, so
// that the status reports after the reset what it reports after a restart,
// whether the monitor was in the group or outside it with colours of its
// own before.
TEST_F(ManagerOnRigWithMonitor, AResetGivesTheMonitorTheRecordsOfANewStart) {
    const std::wstring settings =
        L"<hue>0.333333</hue><saturation>0.5</saturation><lightness>0.25</lightness><speed>1</speed>"
        L"<direction>1</direction>";
    std::wstring monitorLeds;
    for (int i = 0; i < 4; ++i) monitorLeds += L"<led key=\"" + std::to_wstring(i) + L"\">" + settings + L"</led>";
    const struct {
        const char* what;
        std::vector<std::wstring> requests;
        bool inGroup;
    } cases[] = {
        {"in the group", {GroupRequest(L"1", EveryGroupLed(settings) + L"<led key=\"15\">" + settings + L"</led>"
                                                 L"<led key=\"16\">" + settings + L"</led><led key=\"17\">" +
                                                 settings + L"</led><led key=\"18\">" + settings + L"</led>")},
         true},
        {"outside it",
         {Request(7, L"<devicelist><device key=\"KyvDisplay\"><ingroup>0</ingroup></device></devicelist>"),
          Request(4, L"<device key=\"KyvDisplay\"><scene key=\"S0\"><state>S0</state><mode key=\"1\">" + monitorLeds +
                         L"</mode></scene></device>")},
         false},
    };
    const char* names[] = {kColor, kHue, kSaturation, kLightness, kSpeed, kDirection};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Make();
        manager->RestoreAll();
        for (const std::wstring& r : c.requests) Send(r);
        ASSERT_EQ(manager->ControllerSet()->IsDisplayInGroup(), c.inGroup);

        Send(Request(5, L"<device key=\"Mainboard\"><resetall/></device>"));
        ASSERT_TRUE(manager->ControllerSet()->IsDisplayInGroup());
        XmlDoc reset;
        ReadStatus(reset);
        Make();
        manager->RestoreAll();
        XmlDoc restarted;
        ReadStatus(restarted);
        for (int g = 15; g < 19; ++g) {
            const std::string led = std::to_string(g);
            ASSERT_FALSE(LedText(restarted.GetRoot(), kKeyGroup, led.c_str(), kColor).empty()) << g;
            for (const char* name : names)
                EXPECT_EQ(LedText(reset.GetRoot(), kKeyGroup, led.c_str(), name),
                          LedText(restarted.GetRoot(), kKeyGroup, led.c_str(), name))
                    << g << " " << name;
        }
    }
}

}  // namespace

namespace {

// The modules leave the group with the speed and direction the group gave
// them, and the LEDs go off: their chips keep that speed and direction, and
// so does a restart, whose restore reads them from the modules' own element.
TEST_F(ManagerOnRig, ModulesOutsideTheGroupKeepTheirSpeedOverARestartWhileTheLedsAreOff) {
    Make();
    manager->RestoreAll();
    ASSERT_TRUE(manager->ControllerSet()->IsDramInGroup());
    Send(GroupRequest(L"2", EveryGroupLed(L"<hue>0.666667</hue><saturation>1.0</saturation><lightness>0.5</lightness>"
                                          L"<speed>-2</speed><direction>2</direction>")));
    Send(Request(7, L"<devicelist><device key=\"GSkillDram\"><ingroup>0</ingroup></device></devicelist>"));
    ASSERT_FALSE(manager->ControllerSet()->IsDramInGroup());
    Send(Request(1, L"<device key=\"Group\"><isenabled>0</isenabled></device>"));
    ASSERT_EQ(Module(0)->Show(0).mode, "off");
    ASSERT_EQ(Module(0)->Show(0).speed, -2);
    ASSERT_EQ(Module(0)->Show(0).direction, 2);

    // A new start on the chips as they are.
    manager.reset();
    Make();
    manager->RestoreAll();
    for (unsigned slot : {0u, 1u}) {
        EXPECT_EQ(Module(slot)->Show(0).mode, "off") << slot;
        EXPECT_EQ(Module(slot)->Show(0).speed, -2) << slot;
        EXPECT_EQ(Module(slot)->Show(0).direction, 2) << slot;
    }
}

// A switch reaches the chips before the BIOS item that keeps it, so a run
// killed in between leaves the board's and the modules' chips in the
// other state than the one the next start reads, reports and stores. That
// start gives the chips its state.
TEST_F(ManagerOnRig, ANewStartGivesTheChipsTheSwitchStateThatAKillCutShort) {
    const std::wstring leds = EveryGroupLed(L"<hue>0</hue><saturation>0</saturation><lightness>1</lightness>");
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "the LEDs on, cut short on the way off" : "the LEDs off, cut short on the way on");
        manager.reset();
        LoadDemoRig();
        Make();
        manager->RestoreAll();
        Send(GroupRequest(L"1", leds));
        if (!on) Send(Request(1, L"<device key=\"Group\"><isenabled>0</isenabled></device>"));
        const std::vector<sim::LedChip*> chips{board, Module(0), Module(1)};
        for (sim::LedChip* chip : chips) {
            // The switch and the apply command, as the controllers send
            // them, and nothing after.
            ASSERT_EQ(chip->WriteWord(0x00, 0x80, 0x24), sim::SmbusStatus::Ok);
            ASSERT_EQ(chip->WriteByte(0x01, on ? 1 : 0), sim::SmbusStatus::Ok);
            ASSERT_EQ(chip->WriteWord(0x00, 0x80, 0xA0), sim::SmbusStatus::Ok);
            ASSERT_EQ(chip->WriteByte(0x01, 1), sim::SmbusStatus::Ok);
        }
        // On the way on the BIOS item, still off, keeps them dark.
        if (on) ASSERT_EQ(board->Show(0).mode, "off");

        // A new start on the chips as they are.
        manager.reset();
        Make();
        manager->RestoreAll();
        XmlDoc status;
        ReadStatus(status);
        int reported = -1;
        status.GetRoot().FindChildByKey(kDevice, kKeyGroup).FindChild(kIsEnabled).GetInt(reported);
        EXPECT_EQ(reported, on ? 1 : 0);
        for (size_t i = 0; i < chips.size(); ++i) {
            EXPECT_EQ(chips[i]->Reg(0x24), on ? 0 : 1) << "chip " << i;
            EXPECT_EQ(chips[i]->Show(0).mode == "off", !on) << "chip " << i;
        }
        if (on) EXPECT_EQ(board->Show(0).rgb, 0xFFFFFFu);
    }
}

// A Group scene that starts no synchronised effect (the thermal and music
// effects, 0, the strobe beside other devices, an id without an effect),
// and the colour cycle, leave the board's records the colours its chip
// holds. A new start builds them again from the chip's bytes, which give
// back another HSL than the one an earlier scene gave, and after a run
// killed in the middle of a request the chip may hold what that request
// gave it. The restore gives the board what is stored, so that the status
// reports it, as it did before, and the chip runs it.
TEST_F(ManagerOnRig, TheRestoreGivesTheBoardTheStoredColoursSpeedAndDirection) {
    const std::wstring leds = EveryGroupLed(
        L"<hue>0.3</hue><saturation>0.4</saturation><lightness>0.5</lightness><speed>-1</speed><direction>1</direction>");
    const auto group = GroupRequest;
    for (bool killed : {false, true}) {
        for (const wchar_t* mode : {L"18", L"19", L"0", L"3", L"101", L"4"}) {
            SCOPED_TRACE(WstringToMultiByte(mode) + (killed ? " after a kill" : ""));
            manager.reset();
            LoadDemoRig();
            Make();
            manager->RestoreAll();
            Send(group(L"1", leds));
            Send(group(mode, L""));
            XmlDoc stored;
            ASSERT_TRUE(LastProfileFile::Instance()->Load(stored));
            ASSERT_EQ(LedText(stored.GetRoot(), kKeyGroup, "0", kLightness), "0.500000");
            if (killed) {
                // A request that did not get as far as storing gave the
                // chip other colours, speed and direction.
                for (uint8_t r = 0x10; r < 0x1F; ++r) board->SetReg(r, r % 3 == 1 ? 0xFF : 0);
                board->SetReg(0x22, 2);
                board->SetReg(0x23, 0);
            }

            Restart();
            XmlDoc status;
            ReadStatus(status);
            for (int i = 0; i < 5; ++i) {
                const std::string led = std::to_string(i);
                for (const char* name : {kColor, kHue, kSaturation, kLightness, kSpeed, kDirection})
                    EXPECT_EQ(LedText(status.GetRoot(), kKeyGroup, led.c_str(), name),
                              LedText(stored.GetRoot(), kKeyGroup, led.c_str(), name))
                        << "LED " << i << " " << name;
            }
            // An id that starts nothing applies nothing: the chip keeps
            // what it runs.
            if (std::wstring(mode) == L"101") continue;
            EXPECT_EQ(static_cast<int8_t>(board->Reg(0x22)), -1);
            EXPECT_EQ(board->Reg(0x23), 1);
            EXPECT_EQ(Shown(LedText(stored.GetRoot(), kKeyGroup, "0", kColor)),
                      uint32_t(board->Reg(0x10)) << 16 | uint32_t(board->Reg(0x12)) << 8 | board->Reg(0x11));
        }
    }
}

// The thermal and music effects paint the modules themselves: the restore
// of their stored scene gives the modules the stored speed and direction
// with the colours, which chips that come up in their own state (or took
// their default command in a reset killed before it stored) do not run.
TEST_F(ManagerOnRig, ARestoredThermalOrMusicSceneGivesTheModulesTheStoredSpeedAndDirection) {
    const std::wstring leds = EveryGroupLed(
        L"<hue>0.3</hue><saturation>1.0</saturation><lightness>0.5</lightness><speed>-2</speed><direction>-1</direction>");
    const auto group = GroupRequest;
    for (const wchar_t* mode : {L"18", L"19"}) {
        SCOPED_TRACE(WstringToMultiByte(mode));
        manager.reset();
        LoadDemoRig();
        Make();
        manager->RestoreAll();
        Send(group(L"2", leds));
        Send(group(mode, L""));
        XmlDoc stored;
        ASSERT_TRUE(LastProfileFile::Instance()->Load(stored));
        ASSERT_EQ(LedText(stored.GetRoot(), kKeyGroup, "5", kSpeed), "-2");

        Restart();
        XmlDoc status;
        ReadStatus(status);
        for (int g = 5; g < 15; ++g) {
            const std::string led = std::to_string(g);
            for (const char* name : {kSpeed, kDirection})
                EXPECT_EQ(LedText(status.GetRoot(), kKeyGroup, led.c_str(), name),
                          LedText(stored.GetRoot(), kKeyGroup, led.c_str(), name))
                    << "LED " << g << " " << name;
        }
    }
}

// The modules keep the speed and direction the status reports for them
// over a scene whose mode gives them none of their own: the colour cycle,
// which leaves every device's as they are, and a software effect whose
// first LED names a speed beyond -2..2. The restore after a restart, which
// walks the stored scene, gives them the same, and the chips run it.
TEST_F(ManagerOnRig, TheModulesKeepTheirSpeedOverAModeThatGivesNoneAndARestart) {
    // The board at speed 0, the modules (sync positions 5 to 14) at -1.
    std::wstring leds;
    for (int i = 0; i < 15; ++i)
        leds += L"<led key=\"" + std::to_wstring(i) + L"\"><hue>0.3</hue><saturation>1.0</saturation>"
                L"<lightness>0.5</lightness><speed>" + (i < 5 ? L"0" : L"-1") + L"</speed><direction>" +
                (i < 5 ? L"0" : L"1") + L"</direction></led>";
    const std::wstring breathing = L"<device key=\"Group\"><isenabled>1</isenabled><scene key=\"S0\"><state>S0"
                                   L"</state><mode key=\"2\">" + leds + L"</mode></scene></device>";
    auto scene = [](const wchar_t* mode, const std::wstring& body) {
        return std::wstring(L"<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"") + mode +
               L"\">" + body + L"</mode></scene></device>";
    };
    struct Case {
        const char* what;
        std::wstring later;  // the Group element after the breathing, in the same request
    };
    const Case cases[] = {
        {"colour cycle with speed and direction na",
         scene(L"4", EveryGroupLed(L"<hue>0.3</hue><saturation>1.0</saturation><lightness>0.5</lightness>"
                                   L"<speed>na</speed><direction>na</direction>"))},
        {"software effect whose first LED is at speed 3",
         scene(L"13", L"<led key=\"0\"><speed>3</speed><direction>1</direction></led><led key=\"1\"><speed>na"
                      L"</speed></led>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshStart();
        Send(Request(4, breathing + c.later));
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round ? "after a restart" : "after the request");
            if (round) Restart();
            XmlDoc status, stored;
            ReadStatus(status);
            ASSERT_TRUE(LastProfileFile::Instance()->Load(stored));
            for (XmlElem root : {status.GetRoot(), stored.GetRoot()}) {
                for (int g = 5; g < 15; ++g) {
                    EXPECT_EQ(LedText(root, kKeyGroup, std::to_string(g).c_str(), kSpeed), "-1") << g;
                    EXPECT_EQ(LedText(root, kKeyGroup, std::to_string(g).c_str(), kDirection), "1") << g;
                }
            }
            for (unsigned slot : {0u, 1u}) {
                EXPECT_EQ(static_cast<int8_t>(Module(slot)->Reg(0x22)), -1) << slot;
                EXPECT_EQ(Module(slot)->Reg(0x23), 1) << slot;
            }
        }
    }
}

// The thermal and music pages give every LED value as "na": the modules
// keep the colours, speed and direction of their records, as the board
// does, so that the static page after them shows what the status says.
TEST_F(ManagerOnRig, AThermalOrMusicSceneOfNaValuesLeavesTheModulesRecords) {
    const std::wstring green = EveryGroupLed(
        L"<hue>0.333333</hue><saturation>1.0</saturation><lightness>0.5</lightness><speed>-1</speed><direction>1</direction>");
    const std::wstring na = EveryGroupLed(
        L"<color>na</color><hue>na</hue><saturation>na</saturation><lightness>na</lightness><speed>na</speed>"
        L"<direction>na</direction>");
    for (const wchar_t* mode : {L"18", L"19"}) {
        SCOPED_TRACE(WstringToMultiByte(mode));
        FreshStart();
        Send(GroupRequest(L"2", green));
        Send(GroupRequest(mode, na));
        XmlDoc status;
        ReadStatus(status);
        for (int g = 0; g < 15; ++g) {
            const std::string led = std::to_string(g);
            EXPECT_EQ(LedText(status.GetRoot(), kKeyGroup, led.c_str(), kColor), "65280") << g;
            EXPECT_EQ(LedText(status.GetRoot(), kKeyGroup, led.c_str(), kHue), "0.333333") << g;
            if (g < 5) continue;
            EXPECT_EQ(LedText(status.GetRoot(), kKeyGroup, led.c_str(), kSpeed), "-1") << g;
            EXPECT_EQ(LedText(status.GetRoot(), kKeyGroup, led.c_str(), kDirection), "1") << g;
        }
        // The static scene without colours of its own shows the records.
        Send(GroupRequest(L"1", L""));
        for (unsigned slot : {0u, 1u}) {
            EXPECT_EQ(Module(slot)->Show(0).mode, "static") << slot;
            EXPECT_EQ(Module(slot)->Show(0).rgb, 0x00FF00u) << slot;
        }
    }
}

}  // namespace

namespace {

// The demo board with its second chip (two LEDs, global 5 and 6).
sim::json BoardWithSlave() {
    sim::json rig = testsupport::FiveLedBoardRig();
    rig["ledChips"][0]["slave"] = "0xCC";
    rig["ledChips"].push_back(sim::json::parse(
        R"({ "name": "mb-slave", "segment": "sio", "address": "0xCC", "version": 2, "effectMask": "0x0005",
             "leds": [ { "name": "PCH", "location": 3 }, { "name": "Audio", "location": 4 } ] })"));
    return rig;
}

// The header test colours last until another request or a restore: a test
// on one board chip ends that of the other, which shows the profile again,
// as the status reports it; nothing is stored.
TEST_F(ManagerOnRig, AHeaderTestOnOneBoardChipEndsTheOnesOnTheOther) {
    LoadDemoRig(BoardWithSlave());
    Make();
    manager->RestoreAll();
    sim::LedChip* slave = rig->Find<sim::LedChips>()->Get("mb-slave").get();
    ASSERT_TRUE(manager->ControllerSet()->HasMainboardSlave());
    Send(GroupRequest(L"1", EveryGroupLed(L"<hue>0.666667</hue><saturation>1.0</saturation><lightness>0.5</lightness>")));
    ASSERT_EQ(slave->Show(0).mode, "static");
    auto hue = [](const wchar_t* led) {
        return Request(11, std::wstring(L"<device key=\"Mainboard\"><mode key=\"1\"><led key=\"") + led +
                               L"\"><hue>0.333333</hue></led></mode></device>");
    };
    const struct {
        const char* what;
        const wchar_t* first;   // lights the test on this chip
        const wchar_t* second;  // then on the other one
        sim::LedChip* ended;
    } cases[] = {
        {"the slave, then the master", L"6", L"0", slave},
        {"the master, then the slave", L"3", L"5", board},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring stored;
        XmlDoc doc;
        ASSERT_TRUE(LastProfileFile::Instance()->Load(doc));
        doc.Print(stored);
        Send(hue(c.first));
        ASSERT_TRUE(c.ended->Show(c.ended == board ? 3 : 1).direct);
        Send(hue(c.second));
        sim::LedChip* lit = c.ended == board ? slave : board;
        EXPECT_TRUE(lit->Show(lit->LedCount() - 1).direct);
        for (int i = 0; i < c.ended->LedCount(); ++i) {
            EXPECT_EQ(c.ended->Show(i).mode, "static") << i;
            EXPECT_EQ(c.ended->Show(i).rgb, 0x0000FFu) << i;
        }
        std::wstring after;
        ASSERT_TRUE(LastProfileFile::Instance()->Load(doc));
        doc.Print(after);
        EXPECT_EQ(after, stored);
        Send(Request(12, L"<device key=\"Mainboard\"><led key=\"3\">012</led></device>"));
    }
}

}  // namespace
