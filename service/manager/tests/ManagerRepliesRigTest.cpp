// The replies on the demo-like rig: a board whose LED controller
// chip has five LEDs and two lighting DRAM modules, through the service's
// own factories and controllers, from discovery to the status document.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DefaultFactories.h"
#include "DemoRig.h"
#include "FakeCaptureBackend.h"
#include "GSkillDramController.h"
#include "KyvLiroDeviceManager.h"
#include "LastProfileFile.h"
#include "Liro3572Controller.h"
#include "MusicAnalyzer.h"
#include "TempDir.h"
#include "TemporaryEffectExecuter.h"
#include "models/LedChip.h"
#include "progdir/ProgramDir.h"

using namespace proto;

namespace {

std::wstring TextOf(XmlElem e) {
    std::wstring t;
    e.GetText(t);
    return t;
}

class ManagerRepliesOnRig : public testsupport::DemoRigTest {
protected:
    void SetUp() override {
        DemoRigTest::SetUp();
        ManagerParts parts;
        parts.makeControllerSet = [](uint32_t low, uint32_t high) {
            return std::make_unique<IndexConvereter>(low, high, DefaultControllerFactories());
        };
        parts.makeAnalyzer = [] { return std::make_unique<MusicAnalyzer>(std::make_unique<FakeCaptureBackend>()); };
        manager = std::make_unique<KyvLiroDeviceManager>(std::move(parts));
    }
    void TearDown() override {
        manager.reset();
        DemoRigTest::TearDown();
    }

    std::unique_ptr<KyvLiroDeviceManager> manager;
};

TEST_F(ManagerRepliesOnRig, FactoriesToTheStatusDocument) {
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(manager->DetectionPasses(), 1);
    IndexConvereter* set = manager->ControllerSet();
    ASSERT_TRUE(set->HasMainboardMaster());
    ASSERT_TRUE(set->HasDram());
    EXPECT_TRUE(set->IsDramInGroup());
    EXPECT_NE(dynamic_cast<Liro3572Controller*>(manager->GetControllerByKey(kKeyMainboardMasterW)), nullptr);
    EXPECT_NE(dynamic_cast<GSkillDramController*>(manager->GetControllerByKey(kKeyGSkillDramW)), nullptr);
    EXPECT_EQ(manager->GetControllerByKey(kKeyVgaW), nullptr);

    // Capability: the board's Group with every LED of the group, and the
    // board's own element.
    std::wstring capText;
    ASSERT_TRUE(manager->QueryAllDeviceCap(capText));
    XmlDoc cap;
    ASSERT_TRUE(cap.Parse(capText));
    XmlElem croot = cap.GetRoot();
    EXPECT_EQ(TextOf(croot.FindChild(kFuncId)), L"2");
    XmlElem group = croot.FindChildByKey(kDevice, kKeyGroup);
    ASSERT_TRUE(group.IsValid());
    EXPECT_TRUE(group.FindChild(kEcModeList).FindChild(kMode).IsValid());
    EXPECT_TRUE(croot.FindChildByKey(kDevice, kKeyMainboard).IsValid());

    // No LastProfile.xml: the status query puts every chip into its default
    // state and stores the default profile.
    std::wstring statusText;
    ASSERT_TRUE(manager->QueryAllDeviceStatus(statusText));
    XmlDoc stored;
    ASSERT_TRUE(LastProfileFile::Instance()->Load(stored));
    EXPECT_EQ(ReadDeviceKeys(stored.GetRoot(), kConnectedDevice),
              (std::vector<std::wstring>{kKeyMainboardMasterW, kKeyGSkillDramW}));
    XmlDoc status;
    ASSERT_TRUE(status.Parse(statusText));
    XmlElem root = status.GetRoot();
    EXPECT_EQ(TextOf(root.FindChildByKey(kConnectedDevice, kKeyMainboardMaster)), L"0");
    EXPECT_EQ(TextOf(root.FindChildByKey(kConnectedDevice, kKeyGSkillDram)), L"5");
    EXPECT_EQ(TextOf(root.FindChildByKey(kInGroupDevice, kKeyGSkillDram)), L"5");
    XmlElem mode = root.FindChildByKey(kDevice, kKeyGroup).FindChildByKey(kScene, kStateS0).FindChild(kMode);
    ASSERT_TRUE(mode.IsValid());
    XmlElem path = mode.FindChild(kEffectPathOrder);
    EXPECT_EQ(TextOf(path.FindChildByKey(kOrderW, kKeyMainboardW)), L"0");
    EXPECT_EQ(TextOf(path.FindChildByKey(kOrderW, kKeyGSkillDramW)), L"4");
    EXPECT_EQ(TextOf(path.FindChildByKey(kOrderW, kKeyVgaW)), L"-1");

    // The blank-out reaches every chip; its end stops it.
    ASSERT_TRUE(manager->SetProfile(L"", L"<root><funcid>9</funcid></root>"));
    ASSERT_TRUE(manager->Temporary()->Thread().AwaitNoThread());
    for (const sim::LedChip* chip : {board, Module(0), Module(1)}) {
        for (int i = 0; i < 5; ++i) EXPECT_EQ(chip->Show(i).rgb, 0u) << i;
    }
    ASSERT_TRUE(manager->SetProfile(L"", L"<root><funcid>10</funcid></root>"));

    // The resume step keeps the board and the modules.
    manager->StopAllAndRedetect();
    EXPECT_TRUE(manager->ControllerSet()->HasMainboardMaster());
    EXPECT_TRUE(manager->ControllerSet()->HasDram());
}

}  // namespace
