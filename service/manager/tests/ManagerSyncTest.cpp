// The sync group, reset, refresh and the strip requests over recording
// controllers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RequestFixture.h"
#include "log/Log.h"

using namespace managertest;
using namespace proto;
using testsupport::FakeCall;
using testsupport::FakeOp;

namespace {

class ManagerSync : public RequestTest {
protected:
    // The executers copy the set's LED list when they are made: after a
    // change of the group they must hold the new list.
    void ExpectExecutersOnTheCurrentList() {
        const size_t total = static_cast<size_t>(manager->ControllerSet()->GetTotalLedCount());
        EXPECT_EQ(manager->Temporary()->Entries().size(), total);
        EXPECT_EQ(manager->Thermal()->Entries().size(), total);
        EXPECT_EQ(manager->Music()->Entries().size(), total);
    }
    void Alignment(const std::wstring& entries) {
        XmlDoc doc;
        ASSERT_TRUE(doc.Parse(Request(7, L"<devicelist>" + entries + L"</devicelist>")));
        manager->SetDeviceAlignment(doc.GetRoot());
    }
};

std::wstring InGroup(const wchar_t* key, int in) {
    return std::wstring(L"<device key=\"") + key + L"\"><ingroup>" + std::to_wstring(in) + L"</ingroup></device>";
}

TEST_F(ManagerSync, AlignmentJoinsAndDropsAndRebuildsTheExecuters) {
    // Without a board the status carries the group effect id itself.
    MakeWith(Counts({{kKindVga, 2}, {kKindKeyboard, 4}, {kKindMouse, 1}}));
    ASSERT_TRUE(manager->ControllerSet()->IsVgaInGroup());
    ASSERT_FALSE(manager->ControllerSet()->IsKeyboardInGroup());
    Apply(Request(4, GroupScene(L"5")));
    ASSERT_TRUE(manager->DeviceSync()->Thread().IsRunning());
    recording.Fake().ClearSleeps();

    Alignment(InGroup(L"Keyboard", 1) + InGroup(L"Vga", 0));
    EXPECT_TRUE(manager->ControllerSet()->IsKeyboardInGroup());
    EXPECT_FALSE(manager->ControllerSet()->IsVgaInGroup());
    // The executers are new ones (the allocator may hand the old address
    // out again, so their lists and the rebuild's pause show it).
    EXPECT_EQ(manager->ControllerSet()->GetTotalLedCount(), 4);
    ExpectExecutersOnTheCurrentList();
    ASSERT_FALSE(Sleeps().empty());
    EXPECT_EQ(Sleeps().front(), 1000u);
    // The stored group effect runs again, now on the keyboard.
    EXPECT_TRUE(manager->DeviceSync()->Thread().IsRunning());
    EXPECT_TRUE(manager->DeviceSync()->Table().inSync[kKindKeyboard]);
    XmlDoc stored;
    ASSERT_TRUE(LastProfileFile::Instance()->Load(stored));
    EXPECT_TRUE(stored.GetRoot().FindChildByKey(kInGroupDevice, kKeyKeyboard).IsValid());

    // Without a devicelist only the status is stored.
    recording.Fake().ClearSleeps();
    const DeviceSyncExecuter* before = manager->DeviceSync();
    XmlDoc doc;
    ASSERT_TRUE(doc.Parse(Request(7, L"")));
    manager->SetDeviceAlignment(doc.GetRoot());
    EXPECT_EQ(manager->DeviceSync(), before);
    EXPECT_TRUE(Sleeps().empty());
}

TEST_F(ManagerSync, ResetPutsTheGraphicsCardInAndTheKeyboardOut) {
    StoreW(Request(4, L"<connecteddevice key=\"Mainboard_Master\">0</connecteddevice>"
                     L"<connecteddevice key=\"Vga\">2</connecteddevice>"
                     L"<connecteddevice key=\"Keyboard\">3</connecteddevice>"
                     L"<ingroupdevice key=\"Mainboard_Master\">0</ingroupdevice>"
                     L"<ingroupdevice key=\"Keyboard\">3</ingroupdevice>"));
    MakeWith(Counts({{kKindMainboardMaster, 3}, {kKindVga, 2}, {kKindKeyboard, 4}}));
    ASSERT_FALSE(manager->ControllerSet()->IsVgaInGroup());
    ASSERT_TRUE(manager->ControllerSet()->IsKeyboardInGroup());

    manager->ResetAll();
    EXPECT_TRUE(manager->ControllerSet()->IsVgaInGroup());
    EXPECT_FALSE(manager->ControllerSet()->IsKeyboardInGroup());
    // Two changes, two rebuilds.
    std::vector<uint32_t> sleeps = Sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 1000u), 2);
    ExpectExecutersOnTheCurrentList();
    EXPECT_GE(Of(kKindKeyboard)->Count(FakeOp::SetToDefaultState), 1u);
    XmlDoc stored;
    ASSERT_TRUE(LastProfileFile::Instance()->Load(stored));

    // Nothing more to change: no rebuild.
    recording.Fake().ClearSleeps();
    manager->ResetAll();
    sleeps = Sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 1000u), 0);
}

// The default profile that a reset stores lists the modules, the
// microphone and the monitor in the group: those outside it join it again,
// in one rebuild, and the default profile is restored onto them once.
TEST_F(ManagerSync, ResetPutsTheModulesTheMicrophoneAndTheMonitorBackInTheGroup) {
    StoreW(Request(4, L"<connecteddevice key=\"Mainboard_Master\">0</connecteddevice>"
                     L"<connecteddevice key=\"GSkillDram\">5</connecteddevice>"
                     L"<connecteddevice key=\"KyvAudioDevices_Microphone\">7</connecteddevice>"
                     L"<connecteddevice key=\"KyvDisplay\">8</connecteddevice>"
                     L"<ingroupdevice key=\"Mainboard_Master\">0</ingroupdevice>"));
    MakeWith(Counts({{kKindMainboardMaster, 3}, {kKindGSkillDram, 4}, {kKindMicrophone, 1}, {kKindDisplay, 2}}));
    ASSERT_FALSE(manager->ControllerSet()->IsDramInGroup());
    recording.Fake().ClearSleeps();
    plat::CapturingLogSink log;

    manager->ResetAll();
    EXPECT_TRUE(manager->ControllerSet()->IsDramInGroup());
    EXPECT_TRUE(manager->ControllerSet()->IsAudioInGroup());
    EXPECT_TRUE(manager->ControllerSet()->IsDisplayInGroup());
    const std::vector<uint32_t> sleeps = Sleeps();
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 1000u), 1);
    EXPECT_EQ(manager->ControllerSet()->GetTotalLedCount(), 10);
    ExpectExecutersOnTheCurrentList();
    const std::vector<std::string> messages = log.Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Into RestoreAll.\n"), 1);
    // The status now says what the stored default profile says.
    std::wstring reply;
    ASSERT_TRUE(manager->QueryAllDeviceStatus(reply));
    XmlDoc status;
    ASSERT_TRUE(status.Parse(reply));
    for (const char* key : {kKeyGSkillDram, kKeyMicrophone, kKeyDisplay}) {
        EXPECT_TRUE(status.GetRoot().FindChildByKey(kInGroupDevice, key).IsValid()) << key;
        EXPECT_FALSE(status.GetRoot().FindChildByKey(kDevice, key).IsValid()) << key;
    }
}

// The path order of the Group's S0 mode, key by key ("Vga 0, Keyboard -1").
std::string PathOrderOf(XmlElem root) {
    XmlElem path = root.FindChildByKey(kDevice, kKeyGroup)
                       .FindChildByKey(kScene, kStateS0)
                       .FindChild(kMode)
                       .FindChild(kEffectPathOrder);
    if (!path.IsValid()) return "none";
    std::string out;
    for (XmlElem o = path.FindChild(kOrder); o.IsValid(); o = o.NextSibling(kOrder)) {
        std::wstring key;
        std::string text;
        o.GetKey(key);
        o.GetText(text);
        out += (out.empty() ? "" : ", ") + WstringToMultiByte(key) + " " + text;
    }
    return out;
}

// The default profile that a reset stores is written while the keyboard
// is still in the group, at the lowest place of the path; it then leaves,
// and the restore reads the card at the lowest place. LastProfile.xml
// holds that path, as the status does and as the next start reads it.
TEST_F(ManagerSync, ResetStoresThePathOfTheGroupItLeaves) {
    StoreW(Request(4, L"<connecteddevice key=\"Vga\">2</connecteddevice>"
                     L"<connecteddevice key=\"Keyboard\">3</connecteddevice>"
                     L"<ingroupdevice key=\"Vga\">2</ingroupdevice>"
                     L"<ingroupdevice key=\"Keyboard\">3</ingroupdevice>"));
    MakeWith(Counts({{kKindVga, 2}, {kKindKeyboard, 4}}));
    ASSERT_TRUE(manager->ControllerSet()->IsKeyboardInGroup());
    Apply(Request(4, GroupScene(L"5", L"S0",
                                L"<effect_path_order><order key=\"Vga\">3</order><order key=\"Keyboard\">2</order>"
                                L"</effect_path_order>")));
    ASSERT_EQ(manager->PathOrder(), (std::vector<int>{-1, 1, 0, -1, -1, -1, -1}));

    manager->ResetAll();
    ASSERT_FALSE(manager->ControllerSet()->IsKeyboardInGroup());
    std::wstring reply;
    ASSERT_TRUE(manager->QueryAllDeviceStatus(reply));
    XmlDoc status, stored;
    ASSERT_TRUE(status.Parse(reply));
    ASSERT_TRUE(LoadStored(stored));
    const std::string path = "Mainboard -1, Vga 0, Keyboard -1, Mouse -1, GSkillDram -1, "
                             "KyvAudioDevices_Microphone -1, KyvDisplay -1";
    EXPECT_EQ(PathOrderOf(status.GetRoot()), path);
    EXPECT_EQ(PathOrderOf(stored.GetRoot()), path);

    // The next start reads it back as it is and stores nothing new.
    std::string before;
    stored.Print(before);
    MakeWith(counts);
    manager->RestoreAll();
    ASSERT_TRUE(manager->QueryAllDeviceStatus(reply));
    XmlDoc restarted, storedAfter;
    ASSERT_TRUE(restarted.Parse(reply));
    EXPECT_EQ(PathOrderOf(restarted.GetRoot()), path);
    std::string after;
    ASSERT_TRUE(LoadStored(storedAfter));
    storedAfter.Print(after);
    EXPECT_EQ(after, before);
}

TEST_F(ManagerSync, RefreshAfterTheGraphicsCardIsGone) {
    MakeWith(Counts({{kKindMainboardMaster, 3}, {kKindVga, 2}}));
    ASSERT_TRUE(manager->ControllerSet()->HasVga());
    counts[kKindVga] = 0;
    manager->RefreshDevices();
    EXPECT_FALSE(manager->ControllerSet()->HasVga());
    ExpectExecutersOnTheCurrentList();
    EXPECT_EQ(manager->ControllerSet()->GetTotalLedCount(), 3);
    XmlDoc stored;
    ASSERT_TRUE(LastProfileFile::Instance()->Load(stored));
    EXPECT_TRUE(stored.GetRoot().FindChildByKey(kConnectedDevice, kKeyMainboardMaster).IsValid());
    EXPECT_FALSE(stored.GetRoot().FindChildByKey(kConnectedDevice, kKeyVga).IsValid());
    std::wstring reply;
    ASSERT_TRUE(manager->QueryAllDeviceStatus(reply));
    EXPECT_EQ(reply.find(L"\"Vga\""), std::wstring::npos);
    // The devices stay in their default state; no effect started.
    EXPECT_FALSE(manager->DeviceSync()->Thread().IsRunning());
}

// A card whose server comes up while a refresh looks for the devices: the
// refresh's first pass misses it and the next one finds it. It joins the
// group as the default profile that the refresh stores gives it, so that the
// status and the stored profile agree and a start finds what the status
// showed. A card that comes and goes at every pass ends the detection all
// the same.
TEST_F(ManagerSync, ACardFoundByALaterPassOfARefreshJoinsTheGroupAsItsStoredProfileSays) {
    MakeWith(Counts({{kKindMainboardMaster, 3}, {kKindVga, 2}}));
    manager->RefreshDevices();  // the stored profile lists the card
    ASSERT_TRUE(manager->ControllerSet()->IsVgaInGroup());
    int passes = 0;
    counts[kKindVga] = 0;
    beforeEachPass = [&] {
        if (++passes == 2) counts[kKindVga] = 2;
    };
    manager->RefreshDevices();
    ASSERT_TRUE(manager->ControllerSet()->HasVga());
    EXPECT_TRUE(manager->ControllerSet()->IsVgaInGroup());
    XmlDoc stored;
    ASSERT_TRUE(LastProfileFile::Instance()->Load(stored));
    EXPECT_TRUE(stored.GetRoot().FindChildByKey(kInGroupDevice, kKeyVga).IsValid());
    std::wstring reply;
    ASSERT_TRUE(manager->QueryAllDeviceStatus(reply));
    EXPECT_NE(reply.find(L"<ingroupdevice key=\"Vga\">"), std::wstring::npos);

    const int before = manager->DetectionPasses();
    beforeEachPass = [&] { counts[kKindVga] = counts[kKindVga] ? 0 : 2; };
    manager->RefreshDevices();
    EXPECT_LE(manager->DetectionPasses() - before, 4);
    beforeEachPass = {};
}

// A board whose master has eight LEDs (location codes 0..7: LEDs 6 and 7
// are the strip headers) and a slave of two.
class StripRequests : public ManagerSync {
protected:
    void SetUp() override {
        ManagerSync::SetUp();
        MakeWith(Counts({{kKindMainboardMaster, 8}, {kKindMainboardSlave, 2}, {kKindVga, 1}}));
    }
    void Send(int funcId, const std::wstring& body) {
        XmlDoc doc;
        ASSERT_TRUE(doc.Parse(Request(funcId, body)));
        if (funcId == kFuncStripHue)
            manager->SetSingleLedColor(doc.GetRoot());
        else
            manager->SetStripRgbOrder(doc.GetRoot());
    }
};

TEST_F(StripRequests, OrderTakesOnlyAPermutationOnAMasterStripLed) {
    struct Case {
        const wchar_t* body;
        std::vector<int> order;  // empty: rejected
    } cases[] = {
        {L"<device key=\"Mainboard\"><led key=\"6\">210</led></device>", {2, 1, 0}},
        {L"<device key=\"Mainboard\"><led key=\"7\">21</led></device>", {0, 2, 1}},
        {L"<device key=\"Mainboard\"><led key=\"6\">999</led></device>", {}},
        {L"<device key=\"Mainboard\"><led key=\"6\">112</led></device>", {}},
        {L"<device key=\"Mainboard\"><led key=\"6\">-210</led></device>", {}},
        {L"<device key=\"Mainboard\"><led key=\"6\">1020</led></device>", {}},
        {L"<device key=\"Mainboard\"><led key=\"6\">21x</led></device>", {}},
        {L"<device key=\"Mainboard\"><led key=\"6\"></led></device>", {}},
        {L"<device key=\"Mainboard\"><led key=\"2\">210</led></device>", {}},    // not a strip LED
        {L"<device key=\"Mainboard\"><led key=\"9\">210</led></device>", {}},    // the slave's
        {L"<device key=\"Mainboard\"><led key=\"99\">210</led></device>", {}},   // no such LED
        {L"<device key=\"Mainboard\"><led key=\"-1\">210</led></device>", {}},
        {L"<device key=\"Mainboard\"><led key=\"0x6\">210</led></device>", {}},
        {L"<device key=\"Vga\"><led key=\"6\">210</led></device>", {}},
        {L"<device key=\"Mainboard\"/>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WstringToMultiByte(c.body));
        ClearCalls();
        plat::CapturingLogSink log;
        Send(kFuncStripRgbOrder, c.body);
        std::vector<FakeCall> orders;
        for (auto* f : Present())
            for (const FakeCall& call : f->Calls())
                if (call.op == FakeOp::SetStripRgbOrder) orders.push_back(call);
        if (c.order.empty()) {
            EXPECT_TRUE(orders.empty());
        } else {
            ASSERT_EQ(orders.size(), 1u);
            EXPECT_EQ(orders[0].order, c.order);
            EXPECT_EQ(Of(kKindMainboardMaster)->Count(FakeOp::SetStripRgbOrder), 1u);
        }
        // The last profile comes back in every case.
        EXPECT_TRUE(log.Contains("Into RestoreAll.\n"));
    }
}

TEST_F(StripRequests, HueLightsTheStripsFromTheBoardLedOnAfterCheckingTheRequest) {
    const std::wstring hue = L"<hue>0.333333</hue>";
    auto body = [&](const wchar_t* key, const wchar_t* led) {
        return std::wstring(L"<device key=\"") + key + L"\"><mode key=\"1\"><led key=\"" + led + L"\">" + hue +
               L"</led></mode></device>";
    };
    // LED 10 is the graphics card's: outside the board.
    const std::wstring rejected[] = {
        body(L"Vga", L"6"),       body(L"Mainboard", L"10"), body(L"Mainboard", L"99"), body(L"Mainboard", L"-1"),
        body(L"Mainboard", L"x"), L"<device key=\"Mainboard\"><led key=\"6\">" + hue + L"</led></device>",
        L"",
    };
    for (const std::wstring& b : rejected) {
        SCOPED_TRACE(WstringToMultiByte(b));
        ClearCalls();
        Send(kFuncStripHue, b);
        for (auto* f : Present()) EXPECT_TRUE(f->Calls().empty()) << f->kind;
    }

    // From the given LED to the last of its board: the strips (LEDs 6 and
    // 7 of the master) green, the others dark; the LEDs before it and the
    // other board untouched.
    const uint32_t g = testsupport::PackedHsl(0.333333f, 1.0f, 0.5f);
    const struct {
        const wchar_t* led;
        int kind;
        std::vector<uint32_t> colours;
    } lit[] = {
        {L"6", kKindMainboardMaster, {g, g}},
        {L"0", kKindMainboardMaster, {0, 0, 0, 0, 0, 0, g, g}},
        {L"4", kKindMainboardMaster, {0, 0, g, g}},
        {L"9", kKindMainboardSlave, {0}},
    };
    for (const auto& c : lit) {
        SCOPED_TRACE(WstringToMultiByte(c.led));
        ClearCalls();
        Send(kFuncStripHue, body(L"Mainboard", c.led));
        EXPECT_EQ(Of(kKindMainboardMaster)->Count(FakeOp::ResetStripRgbOrder), 1u);
        auto* board = Of(c.kind);
        EXPECT_EQ(board->Texts({FakeOp::EnterDirectMode, FakeOp::SetMode, FakeOp::Apply}),
                  (std::vector<std::string>{"EnterDirectMode()", "SetMode(99)", "Apply()"}));
        EXPECT_EQ(testsupport::DirectColors(board), c.colours);
        auto* other = Of(c.kind == kKindMainboardMaster ? kKindMainboardSlave : kKindMainboardMaster);
        EXPECT_TRUE(testsupport::DirectColors(other).empty());
    }
}

}  // namespace
