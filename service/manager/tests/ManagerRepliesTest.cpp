// The capability and status replies for small sets of devices, parsed back
// and compared by element, and the status query that finds no
// LastProfile.xml.
#include <cstdio>

#include <gtest/gtest.h>

#include "ManagerFixture.h"

using namespace managertest;
using namespace proto;

namespace {

class Replies : public ManagerTest {
protected:
    // Each XML slot of the kind's controller leaves a marker element
    // <slotN>kind</slotN> under the device element it would write.
    void Mark(int kind) {
        FakeKindController* c = Of(kind);
        ASSERT_NE(c, nullptr);
        const char* key = kDeviceKinds[kind].key;
        auto marker = [key](const char* device, const char* slot) {
            return [key, device, slot](XmlElem root) {
                root.GetOrAddChildByKey(kDevice, device ? device : key).GetOrAddChild(slot).SetText(key);
            };
        };
        c->SetXmlAction(FakeOp::GetGroupCapability, marker("Group", "slot15"));
        c->SetXmlAction(FakeOp::GetDeviceCapability, marker(nullptr, "slot16"));
        c->SetXmlAction(FakeOp::GetGroupProfile, marker(nullptr, "slot17"));
        c->SetXmlAction(FakeOp::GetDeviceProfile, marker(nullptr, "slot18"));
        c->SetXmlAction(FakeOp::GetDefaultProfile, marker(nullptr, "slot14"));
    }
    static XmlElem Device(XmlElem root, const char* key) { return root.FindChildByKey(kDevice, key); }
    static std::wstring Order(XmlElem root, const wchar_t* key) {
        return TextOf(Device(root, "Group")
                          .FindChildByKey(kScene, kStateS0)
                          .FindChild(kMode)
                          .FindChild(kEffectPathOrder)
                          .FindChildByKey(kOrderW, key));
    }
    std::wstring Cap() {
        std::wstring reply;
        EXPECT_TRUE(manager->QueryAllDeviceCap(reply));
        return reply;
    }
    std::wstring Status() {
        std::wstring reply;
        EXPECT_TRUE(manager->QueryAllDeviceStatus(reply));
        return reply;
    }
};

// Only a master board: the board writes the Group element itself, and no
// default Group capability is added.
TEST_F(Replies, MasterOnlyCapabilityComesFromTheBoard) {
    Make(Counts({{kKindMainboardMaster, 3}}));
    Mark(kKindMainboardMaster);
    XmlDoc doc;
    XmlElem root = Parsed(doc, Cap());
    EXPECT_EQ(TextOf(root.FindChild(kHeader)), L"BRENLO_LIRO");
    EXPECT_EQ(TextOf(root.FindChild(kFuncId)), L"2");
    EXPECT_FALSE(root.FindChild(kVersion).IsValid());
    XmlElem group = Device(root, "Group");
    EXPECT_EQ(TextOf(group.FindChild("slot15")), L"Mainboard_Master");
    EXPECT_FALSE(group.FindChild(kEcModeList).IsValid());
    EXPECT_FALSE(group.FindChild(kLedList).IsValid());
    EXPECT_EQ(TextOf(Device(root, "Mainboard_Master").FindChild("slot16")), L"Mainboard_Master");
}

// No board, a keyboard in the group: the default Group capability, and a
// Group status element filled with the group effect settings.
TEST_F(Replies, NoBoardWithAGroupedKeyboard) {
    Store(StoredProfile({kKindKeyboard}, {kKindKeyboard}));
    Make(Counts({{kKindKeyboard, 4}}));
    Mark(kKindKeyboard);

    XmlDoc cap;
    XmlElem croot = Parsed(cap, Cap());
    EXPECT_EQ(TextOf(croot.FindChild(kFuncId)), L"2");
    XmlElem group = Device(croot, "Group");
    EXPECT_EQ(TextOf(group.FindChild(kLedList).FindChild(kLedCount)), L"0");
    std::vector<std::wstring> modes = ReadDeviceKeys(group.FindChild(kEcModeList), kMode);
    EXPECT_EQ(modes, (std::vector<std::wstring>{L"1", L"2", L"4", L"5", L"8", L"10", L"11", L"12", L"13", L"17",
                                                L"18", L"19"}));
    EXPECT_EQ(TextOf(group.FindChild("slot15")), L"Keyboard");
    EXPECT_FALSE(Device(croot, "Keyboard").FindChild("slot16").IsValid());

    XmlDoc status;
    XmlElem root = Parsed(status, Status());
    EXPECT_EQ(TextOf(root.FindChild(kHeader)), L"BRENLO_LIRO");
    EXPECT_EQ(TextOf(root.FindChild(kFuncId)), L"0");
    EXPECT_EQ(TextOf(root.FindChildByKey(kConnectedDevice, "Keyboard")), L"3");
    EXPECT_EQ(TextOf(root.FindChildByKey(kInGroupDevice, "Keyboard")), L"3");
    XmlElem g = Device(root, "Group");
    EXPECT_EQ(TextOf(g.FindChild(kIsEnabled)), L"1");
    XmlElem s0 = g.FindChildByKey(kScene, kStateS0);
    EXPECT_EQ(TextOf(s0.FindChild(kState)), L"S0");
    XmlElem mode = s0.FindChild(kMode);
    std::wstring modeKey;
    mode.GetKey(modeKey);
    EXPECT_EQ(modeKey, L"5");
    EXPECT_EQ(TextOf(mode.FindChild(kColorType)), L"Plain");
    EXPECT_EQ(TextOf(mode.FindChild(kCycleStart)), L"0.000000");
    EXPECT_EQ(TextOf(mode.FindChild(kCycleRange)), L"0.750000");
    EXPECT_EQ(TextOf(mode.FindChild(kCycleEnd)), L"0.750000");
    EXPECT_EQ(TextOf(mode.FindChild(kStartToEnd)), L"1");
    EXPECT_EQ(TextOf(mode.FindChild(kEffectSpeed)), L"0");
    EXPECT_EQ(TextOf(mode.FindChild(kMusicIndex)), L"1");
    const std::vector<std::wstring> expectedOrder{L"-1", L"-1", L"2", L"-1", L"-1", L"-1", L"-1"};
    for (int i = 0; i < kPathDeviceCount; ++i) {
        EXPECT_EQ(Order(root, kPathDeviceKeys[i]), expectedOrder[static_cast<size_t>(i)]) << i;
    }
    EXPECT_EQ(TextOf(g.FindChildByKey(kScene, kStateNonS0).FindChild(kState)), L"Non-S0");
    EXPECT_EQ(TextOf(Device(root, "Keyboard").FindChild("slot17")), L"Keyboard");
    EXPECT_EQ(Of(kKindKeyboard)->Count(FakeOp::GetDeviceProfile), 0u);
}

// A mouse outside the group: connected, not in the group, off the path;
// the status has no place for it, but the stored profile holds its own
// element (slot 18), so that a start gives it what the last request gave;
// its capability is its own element.
TEST_F(Replies, UngroupedMouseIsStoredOutsideTheStatusAndHasNoPlace) {
    Store(StoredProfile({kKindMainboardMaster, kKindMouse}, {kKindMainboardMaster}));
    Make(Counts({{kKindMainboardMaster, 2}, {kKindMouse, 1}}));
    Mark(kKindMainboardMaster);
    Mark(kKindMouse);
    // The board's group part is where the group effect goes.
    Of(kKindMainboardMaster)->SetXmlAction(FakeOp::GetGroupProfile, [](XmlElem root) {
        root.GetOrAddChildByKey(kDevice, kKeyGroup).GetOrAddChildByKey(kScene, kStateS0).GetOrAddChildByKey(kMode, "1");
    });

    XmlDoc status;
    XmlElem root = Parsed(status, Status());
    EXPECT_EQ(TextOf(root.FindChildByKey(kConnectedDevice, "Mouse")), L"4");
    EXPECT_FALSE(root.FindChildByKey(kInGroupDevice, "Mouse").IsValid());
    EXPECT_EQ(TextOf(root.FindChildByKey(kInGroupDevice, "Mainboard_Master")), L"0");
    EXPECT_FALSE(Device(root, "Mouse").IsValid());
    EXPECT_EQ(Order(root, kKeyMouseW), L"-1");
    EXPECT_EQ(Order(root, kKeyMainboardW), L"0");
    // The board's own parts, and no isenabled of the manager's.
    EXPECT_EQ(TextOf(Device(root, "Mainboard_Master").FindChild("slot18")), L"Mainboard_Master");
    EXPECT_FALSE(Device(root, "Group").FindChild(kIsEnabled).IsValid());
    EXPECT_EQ(Of(kKindMouse)->Count(FakeOp::GetGroupProfile) + Of(kKindMouse)->Count(FakeOp::GetDeviceProfile), 0u);

    // A request stores the status and the mouse's own element beside it.
    manager->SetProfile(L"", L"<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>4</funcid></root>");
    XmlDoc stored;
    ASSERT_TRUE(LoadStored(stored));
    XmlElem sroot = stored.GetRoot();
    EXPECT_EQ(TextOf(Device(sroot, "Mouse").FindChild("slot18")), L"Mouse");
    EXPECT_FALSE(Device(sroot, "Mouse").FindChild("slot17").IsValid());
    EXPECT_FALSE(sroot.FindChildByKey(kInGroupDevice, "Mouse").IsValid());
    XmlDoc after;
    EXPECT_FALSE(Device(Parsed(after, Status()), "Mouse").IsValid()) << "the status after the request";
    EXPECT_EQ(Of(kKindMouse)->Count(FakeOp::GetGroupProfile), 0u);

    XmlDoc cap;
    XmlElem croot = Parsed(cap, Cap());
    EXPECT_EQ(TextOf(Device(croot, "Mouse").FindChild("slot16")), L"Mouse");
    EXPECT_EQ(Of(kKindMouse)->Count(FakeOp::GetGroupCapability), 0u);
}

// A DRAM kit outside the group writes its own element (slot 18).
TEST_F(Replies, UngroupedDramWritesItsDeviceProfile) {
    Store(StoredProfile({kKindGSkillDram}, {}));
    Make(Counts({{kKindGSkillDram, 4}}));
    Mark(kKindGSkillDram);
    XmlDoc status;
    XmlElem root = Parsed(status, Status());
    XmlElem dram = Device(root, "GSkillDram");
    EXPECT_EQ(TextOf(dram.FindChild("slot18")), L"GSkillDram");
    EXPECT_FALSE(dram.FindChild("slot17").IsValid());
    EXPECT_EQ(Order(root, kKeyGSkillDramW), L"-1");
}

// The file deleted, then a status query: every device back to its
// default, the default profile stored, and the reply built afresh.
TEST_F(Replies, StatusQueryWithoutTheFileResetsAndStoresTheDefault) {
    Store(StoredProfile({kKindMainboardMaster, kKindVga, kKindGSkillDram},
                        {kKindMainboardMaster, kKindVga, kKindGSkillDram}));
    Make(Counts({{kKindMainboardMaster, 2}, {kKindVga, 1}, {kKindGSkillDram, 2}}));
    for (int kind : {kKindMainboardMaster, kKindVga, kKindGSkillDram}) Mark(kind);
    std::wstring first = Status();
    for (int kind : {kKindMainboardMaster, kKindVga, kKindGSkillDram}) {
        EXPECT_EQ(Of(kind)->Count(FakeOp::SetToDefaultState), 0u);
    }

    ASSERT_EQ(std::remove(ProfilePath().c_str()), 0);
    XmlDoc status;
    XmlElem root = Parsed(status, Status());
    for (int kind : {kKindMainboardMaster, kKindVga, kKindGSkillDram}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(Of(kind)->Count(FakeOp::SetToDefaultState), 1u);
        EXPECT_EQ(Of(kind)->Count(FakeOp::GetDefaultProfile), 1u);
    }
    XmlDoc stored;
    ASSERT_TRUE(LoadStored(stored));
    XmlElem s = stored.GetRoot();
    EXPECT_EQ(TextOf(s.FindChild(kFuncId)), L"0");
    // Default in-group entries carry their place among those present.
    EXPECT_EQ(TextOf(s.FindChildByKey(kInGroupDevice, "Mainboard_Master")), L"1");
    EXPECT_EQ(TextOf(s.FindChildByKey(kInGroupDevice, "Vga")), L"2");
    EXPECT_EQ(TextOf(s.FindChildByKey(kInGroupDevice, "GSkillDram")), L"3");
    EXPECT_EQ(TextOf(Device(s, "GSkillDram").FindChild("slot14")), L"GSkillDram");
    // With a master the default Group has no mode of the manager's.
    EXPECT_EQ(TextOf(Device(s, "Group").FindChild(kIsEnabled)), L"1");
    EXPECT_FALSE(Device(s, "Group").FindChildByKey(kScene, kStateS0).FindChild(kMode).IsValid());

    EXPECT_EQ(ReadDeviceKeys(root, kConnectedDevice),
              (std::vector<std::wstring>{kKeyMainboardMasterW, kKeyVgaW, kKeyGSkillDramW}));
    EXPECT_EQ(TextOf(Device(root, "Vga").FindChild("slot17")), L"Vga");
    EXPECT_EQ(TextOf(Device(root, "GSkillDram").FindChild("slot17")), L"GSkillDram");
    XmlDoc before;
    EXPECT_EQ(ReadDeviceKeys(Parsed(before, first), kConnectedDevice), ReadDeviceKeys(root, kConnectedDevice));
}

// No device at all: the capability reply is an empty root; the status
// text is never empty.
TEST_F(Replies, NoDevices) {
    Make(Counts({}));
    XmlDoc cap;
    XmlElem root = Parsed(cap, Cap());
    ASSERT_TRUE(root.IsValid());
    EXPECT_FALSE(root.FindChild(kHeader).IsValid());
    EXPECT_FALSE(root.FindChild(kDevice).IsValid());
    std::wstring text;
    EXPECT_TRUE(manager->GetProfileText(text));
    XmlDoc doc;
    EXPECT_EQ(TextOf(Parsed(doc, text).FindChild(kHeader)), L"BRENLO_LIRO");
}

}  // namespace
