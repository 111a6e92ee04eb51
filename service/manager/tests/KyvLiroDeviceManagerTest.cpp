// Discovery against LastProfile.xml, the dispatch by funcid, the lookup of
// controllers by key and the numbering of the effect path.
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ManagerFixture.h"
#include "TemporaryEffectExecuter.h"
#include "ThermalEffectExecuter.h"

using namespace managertest;
using namespace proto;

namespace {

// In-group bytes: kinds 0..3 in the low word, 4..7 in the high word.
constexpr uint32_t InGroupLow(std::initializer_list<int> kinds) {
    uint32_t v = 0;
    for (int k : kinds) {
        if (k < 4) v |= 1u << (8 * k);
    }
    return v;
}
constexpr uint32_t InGroupHigh(std::initializer_list<int> kinds) {
    uint32_t v = 0;
    for (int k : kinds) {
        if (k >= 4) v |= 1u << (8 * (k - 4));
    }
    return v;
}

std::vector<std::wstring> Keys(XmlElem root, const char* name) { return proto::ReadDeviceKeys(root, name); }

using Discovery = ManagerTest;

// First start: the default flags (keyboard and mouse outside the group),
// one pass, and nothing is written.
TEST_F(Discovery, WithoutAFileTakesTheDefaultFlagsInOnePass) {
    Make(Counts({{kKindMainboardMaster, 2}, {kKindKeyboard, 1}, {kKindMouse, 1}, {kKindGSkillDram, 2}}));
    EXPECT_EQ(manager->DetectionPasses(), 1);
    ASSERT_EQ(passFlags.size(), 1u);
    const std::initializer_list<int> all = {kKindMainboardMaster, kKindMainboardSlave, kKindVga,
                                            kKindGSkillDram,      kKindMicrophone,     kKindDisplay};
    EXPECT_EQ(passFlags[0], std::make_pair(InGroupLow(all), InGroupHigh(all)));
    EXPECT_FALSE(manager->ControllerSet()->IsKeyboardInGroup());
    EXPECT_TRUE(manager->ControllerSet()->IsDramInGroup());
    XmlDoc stored;
    EXPECT_FALSE(LoadStored(stored));
    // The executers of the pass all exist and point at its set.
    EXPECT_NE(manager->DeviceSync(), nullptr);
    EXPECT_NE(manager->Music(), nullptr);
    EXPECT_NE(manager->Thermal(), nullptr);
    EXPECT_NE(manager->Temporary(), nullptr);
    EXPECT_NE(manager->Generator(), nullptr);
    EXPECT_NE(manager->Analyzer(), nullptr);
    EXPECT_TRUE(log.Contains("In KyvLiroDeviceManager()"));
    EXPECT_TRUE(log.Contains("Out FindDevices."));
}

// The stored devices are the ones present: one pass, the stored in-group
// flags (here the keyboard joined), nothing rewritten.
TEST_F(Discovery, MatchingFileKeepsItsInGroupFlags) {
    const std::string xml = StoredProfile({kKindMainboardMaster, kKindKeyboard}, {kKindMainboardMaster, kKindKeyboard});
    Store(xml);
    Make(Counts({{kKindMainboardMaster, 2}, {kKindKeyboard, 1}}));
    EXPECT_EQ(manager->DetectionPasses(), 1);
    ASSERT_EQ(passFlags.size(), 1u);
    EXPECT_EQ(passFlags[0], std::make_pair(InGroupLow({kKindMainboardMaster, kKindKeyboard}), 0u));
    EXPECT_TRUE(manager->ControllerSet()->IsKeyboardInGroup());
    EXPECT_EQ(testsupport::ReadFile(ProfilePath()), xml);
}

// The file lists a mouse that is gone: the default profile of the devices
// present is stored, everything is built again with its flags, and the
// status document is stored.
TEST_F(Discovery, FileListingAGoneDeviceRebuildsOnceFromTheDefaultProfile) {
    Store(StoredProfile({kKindMainboardMaster, kKindMouse, kKindGSkillDram},
                        {kKindMainboardMaster, kKindMouse}));
    Make(Counts({{kKindMainboardMaster, 2}, {kKindGSkillDram, 2}}));
    EXPECT_EQ(manager->DetectionPasses(), 2);
    ASSERT_EQ(passFlags.size(), 2u);
    EXPECT_EQ(passFlags[0], std::make_pair(InGroupLow({kKindMainboardMaster}), InGroupHigh({kKindMouse})));
    EXPECT_EQ(passFlags[1], std::make_pair(InGroupLow({kKindMainboardMaster}), InGroupHigh({kKindGSkillDram})));
    EXPECT_TRUE(manager->ControllerSet()->IsDramInGroup());

    XmlDoc stored;
    ASSERT_TRUE(LoadStored(stored));
    EXPECT_EQ(Keys(stored.GetRoot(), kConnectedDevice),
              (std::vector<std::wstring>{kKeyMainboardMasterW, kKeyGSkillDramW}));
    EXPECT_EQ(Keys(stored.GetRoot(), kInGroupDevice),
              (std::vector<std::wstring>{kKeyMainboardMasterW, kKeyGSkillDramW}));
    // The last save is the status document of the second pass.
    EXPECT_EQ(TextOf(stored.GetRoot().FindChild(kFuncId)), L"0");
}

// A folder where LastProfile.xml cannot be replaced: the stored list stays
// wrong, and discovery still ends after one rebuild.
TEST_F(Discovery, UnwritableFolderRebuildsAtMostOnce) {
    const std::string xml = StoredProfile({kKindMainboardMaster, kKindMouse}, {kKindMainboardMaster});
    Store(xml);
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0555), 0);
    // Root writes into a read-only folder all the same; the replace fails
    // the way it would there.
    LastProfileFile::SetBeforeReplaceHookForTesting([](const std::string& temp) { ::unlink(temp.c_str()); });
    XmlDoc probe;
    probe.Create();
    EXPECT_FALSE(LastProfileFile::Instance()->Save(probe));

    Make(Counts({{kKindMainboardMaster, 2}}));
    ::chmod(folder.Path().c_str(), 0755);
    EXPECT_EQ(manager->DetectionPasses(), 2);
    EXPECT_EQ(testsupport::ReadFile(ProfilePath()), xml);
    EXPECT_TRUE(manager->ControllerSet()->HasMainboardMaster());
    EXPECT_TRUE(log.Contains("LastProfile.xml could not be written."));
}

// ---------------------------------------------------------------- lookup
TEST_F(ManagerTest, GetControllerByKeyFindsPresentKindsOnly) {
    Make(Counts({{kKindMainboardMaster, 2}, {kKindMouse, 1}, {kKindGSkillDram, 2}, {kKindDisplay, 1}}));
    struct Case {
        const wchar_t* key;
        int kind;  // -1: null
    };
    const Case cases[] = {
        {L"Mainboard_Master", kKindMainboardMaster},
        {L"Mainboard_Slave", -1},  // absent
        {L"Vga", -1},              // absent
        {L"Mouse", kKindMouse},
        {L"GSkillDram", kKindGSkillDram},
        {L"KyvDisplay", kKindDisplay},
        {L"KyvAudioDevices_Microphone", -1},
        {L"Mainboard", -1},
        {L"Group", -1},
        {L"mouse", -1},  // exact comparison
        {L"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.key)));
        LiroController* expected = c.kind < 0 ? nullptr : Of(c.kind);
        EXPECT_EQ(manager->GetControllerByKey(c.key), expected);
    }
}

// ---------------------------------------------------------- path numbers
TEST_F(ManagerTest, RenumberSyncOrderNumbersGroupDevicesWithoutAPlace) {
    struct Case {
        const char* name;
        std::vector<int> order;
        FakeCounts leds;
        std::vector<int> inGroup;  // stored in-group kinds besides the boards
        std::vector<int> expected;
    };
    const Case cases[] = {
        {"vga and mouse join after the largest",
         {-1, -1, -1, -1, -1, 0, 2},
         Counts({{kKindVga, 1}, {kKindMouse, 1}, {kKindMicrophone, 1}, {kKindDisplay, 1}}),
         {kKindVga, kKindMouse, kKindMicrophone, kKindDisplay},
         {-1, 3, -1, 4, -1, 0, 2}},
        // The places of absent devices count for the next one, but the
        // places on the path start at 0, as a restore reads them.
        {"vga and mouse join after the largest of absent devices",
         {0, -1, 2, -1, -1, -1, -1},
         Counts({{kKindVga, 1}, {kKindMouse, 1}}),
         {kKindVga, kKindMouse},
         {0, 0, 2, 1, -1, -1, -1}},
        {"master and dram from nothing",
         {-1, -1, -1, -1, -1, -1, -1},
         Counts({{kKindMainboardMaster, 2}, {kKindGSkillDram, 2}}),
         {kKindGSkillDram},
         {0, -1, -1, -1, 1, -1, -1}},
        {"present outside the group stays off the path",
         {-1, -1, -1, -1, -1, -1, -1},
         Counts({{kKindKeyboard, 1}, {kKindDisplay, 1}}),
         {kKindDisplay},
         {-1, -1, -1, -1, -1, -1, 0}},
        {"places that are set are kept, also of absent devices; the path starts at 0",
         {5, 1, -1, 7, -1, -1, -1},
         Counts({{kKindMainboardMaster, 2}, {kKindMicrophone, 1}}),
         {kKindMicrophone},
         {0, 1, -1, 7, -1, 3, -1}},
        // The path has eight ranks (0..7): beyond them, the device's own
        // place, as a restore reads it.
        {"a new place beyond the ranks is the device's own",
         {-1, -1, -1, -1, -1, 7, 0},
         Counts({{kKindVga, 1}, {kKindMicrophone, 1}, {kKindDisplay, 1}}),
         {kKindVga, kKindMicrophone, kKindDisplay},
         {-1, 1, -1, -1, -1, 7, 0}},
        {"the lowest place left the group",
         {-1, -1, 0, -1, -1, 1, -1},
         Counts({{kKindVga, 1}, {kKindKeyboard, 1}, {kKindMicrophone, 1}}),
         {kKindVga, kKindMicrophone},
         {-1, 1, 0, -1, -1, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> connected, inGroup = c.inGroup;
        for (int k = 0; k < kDeviceKindCount; ++k) {
            if (c.leds[static_cast<size_t>(k)] > 0) connected.push_back(k);
        }
        Store(StoredProfile(connected, inGroup));
        Make(c.leds);
        ASSERT_EQ(manager->DetectionPasses(), 1);
        manager->SetPathOrderForTesting(c.order);
        manager->RenumberSyncOrder();
        EXPECT_EQ(manager->PathOrder(), c.expected);
        // The status document was stored, and a restore reads it back as
        // the status gave it.
        XmlDoc stored;
        ASSERT_TRUE(LoadStored(stored));
        EXPECT_EQ(Keys(stored.GetRoot(), kConnectedDevice).size(), connected.size());
        std::wstring status, restored;
        ASSERT_TRUE(manager->QueryAllDeviceStatus(status));
        manager->RestoreAll();
        ASSERT_TRUE(manager->QueryAllDeviceStatus(restored));
        EXPECT_EQ(restored, status);
        manager.reset();
    }
}

// ----------------------------------------------------------------- dispatch
class Dispatch : public ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        Make(Counts({{kKindMainboardMaster, 2}, {kKindVga, 1}, {kKindGSkillDram, 2}}));
    }
    static std::wstring Request(const std::string& body) {
        return MultiByteToWstring("<?xml version=\"1.0\" ?><root><header>BRENLO_LIRO</header>" + body + "</root>");
    }
    size_t AllCalls() {
        size_t n = 0;
        for (FakeKindController* c : made) {
            if (c) n += c->Calls().size();
        }
        return n;
    }
};

// A blank-out halts the effects and paints every LED black once; its end
// stops the blank-out, waits 50 ms and restores.
TEST_F(Dispatch, BlankOutPaintsEveryLedBlackAndItsEndPausesBeforeTheRestore) {
    manager->Thermal()->Start();
    ASSERT_TRUE(manager->Thermal()->Thread().IsRunning());
    EXPECT_TRUE(manager->SetProfile(L"", Request("<funcid>9</funcid>")));
    EXPECT_FALSE(manager->Thermal()->Thread().IsRunning());
    for (int kind : {kKindMainboardMaster, kKindVga, kKindGSkillDram}) {
        FakeKindController* c = Of(kind);
        SCOPED_TRACE(kind);
        ASSERT_TRUE(c->WaitForCalls(FakeOp::Apply, 1));
        for (const auto& call : c->Calls()) {
            if (call.op == FakeOp::SetDirectColor) {
                EXPECT_EQ(call.rgb, 0u);
            }
        }
        EXPECT_EQ(c->Count(FakeOp::SetDirectColor), c->GetLedCount());
    }
    EXPECT_TRUE(manager->Temporary()->Thread().IsRunning());

    clock.ClearSleeps();
    EXPECT_TRUE(manager->SetProfile(L"", Request("<funcid>10</funcid>")));
    EXPECT_FALSE(manager->Temporary()->Thread().IsRunning());
    EXPECT_EQ(manager->Temporary()->Thread().ThreadsAlive(), 0);
    EXPECT_THAT(clock.Sleeps(), testing::Contains(50u));
    EXPECT_TRUE(log.Contains("Into SetProfile."));
    EXPECT_TRUE(log.Contains("Out SetProfile."));
}

// What is not a request of the table changes nothing and still answers
// true, logged in and out.
TEST_F(Dispatch, RequestsOutsideTheTableChangeNothing) {
    const std::wstring requests[] = {
        L"",
        L"not xml at all",
        L"<root><header>BRENLO_LIRO</header></root>",
        L"<root><funcid></funcid></root>",
        L"<root><funcid>x</funcid></root>",
        Request("<funcid>0</funcid>"),
        Request("<funcid>2</funcid>"),
        Request("<funcid>3</funcid>"),
        Request("<funcid>6</funcid>"),
        Request("<funcid>13</funcid>"),
        Request("<funcid>-1</funcid>"),
        Request("<funcid>0x7fffffff</funcid>"),
    };
    for (const std::wstring& r : requests) {
        SCOPED_TRACE(testing::PrintToString(r));
        log.Clear();
        clock.ClearSleeps();
        IndexConvereter* set = manager->ControllerSet();
        EXPECT_TRUE(manager->SetProfile(L"dev", r));
        EXPECT_EQ(AllCalls(), 0u);
        EXPECT_EQ(manager->ControllerSet(), set);
        EXPECT_TRUE(clock.Sleeps().empty());
        EXPECT_TRUE(log.Contains("Into SetProfile."));
        EXPECT_TRUE(log.Contains("Out SetProfile."));
    }
}

// A request that is refused before it is read says why; only one that was
// read and carries no funcid says so.
TEST_F(Dispatch, RefusedRequestIsLoggedWithItsReason) {
    std::string deep = "<root><funcid>4</funcid>";
    for (int i = 0; i < 80; ++i) deep += "<device>";
    const struct {
        std::wstring request;
        const char* logged;
    } cases[] = {
        {Request("<funcid>4</funcid><pad>" + std::string(1024 * 1024, 'x') + "</pad>"), "larger than 1 MiB"},
        {MultiByteToWstring(deep), "nest deeper than 64"},
        {L"<root><funcid>4</funcid>", "no well-formed XML"},
        {L"not xml at all", "no well-formed XML"},
        {L"<!-- a comment alone -->", "holds no element"},
        {Request("<version>1.1</version>"), "no funcid in the request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        log.Clear();
        EXPECT_TRUE(manager->SetProfile(L"", c.request));
        EXPECT_EQ(AllCalls(), 0u);
        EXPECT_TRUE(log.Contains(c.logged)) << testing::PrintToString(log.Lines());
        EXPECT_EQ(log.Contains("no funcid"), std::string(c.logged) == "no funcid in the request");
    }
}

}  // namespace
