// The controller set over the service's own factories on the rig: an Intel
// board whose LED controller chip has five LEDs on the Super-I/O host, and
// two lighting DRAM modules on the chipset host, from discovery to the
// global LED list and back to the chips.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DefaultFactories.h"
#include "DemoRig.h"
#include "GSkillDramController.h"
#include "IndexConvereter.h"
#include "Liro3572Controller.h"
#include "TempDir.h"
#include "VgaController.h"
#include "models/GraphicsCards.h"
#include "models/LedChip.h"
#include "progdir/ProgramDir.h"

namespace {

using sim::json;

// In-group bytes: kind 5 (DRAM) in the second byte of the high word.
constexpr uint32_t kDramInGroup = 0x00000100u;
// Kind 2 (graphics cards) in the third byte of the low word.
constexpr uint32_t kVgaInGroup = 0x00010000u;

class ControllerSetOnRig : public testsupport::DemoRigTest {
protected:
    void TearDown() override {
        set.reset();
        DemoRigTest::TearDown();
    }

    std::unique_ptr<IndexConvereter> set;
};

TEST_F(ControllerSetOnRig, FactoriesToTheGlobalLedList) {
    ASSERT_NE(board, nullptr);
    set = std::make_unique<IndexConvereter>(0, kDramInGroup, DefaultControllerFactories());

    ASSERT_TRUE(set->HasMainboardMaster());
    EXPECT_FALSE(set->HasMainboardSlave());
    ASSERT_TRUE(set->HasDram());
    EXPECT_TRUE(set->IsDramInGroup());
    EXPECT_FALSE(set->HasVga());
    EXPECT_FALSE(set->HasKeyboard());
    EXPECT_FALSE(set->HasMouse());
    EXPECT_FALSE(set->HasAudio());
    EXPECT_FALSE(set->HasDisplay());
    EXPECT_EQ(set->GetMasterLedCount(), 5);
    EXPECT_EQ(set->GetDramLedCount(), 10);
    EXPECT_FALSE(set->IsMainboardOnly());
    EXPECT_TRUE(set->GetMainboardControllers().empty());

    auto* master = dynamic_cast<Liro3572Controller*>(set->GetMainboardMaster());
    ASSERT_NE(master, nullptr);
    EXPECT_TRUE(master->IsMaster());
    EXPECT_EQ(set->GetAllControllers(), (std::vector<LiroController*>{master, set->GetDram()}));

    // The board's LEDs, then module 0's and module 1's.
    const std::vector<LedEntry*> leds = set->GetLedEntries();
    ASSERT_EQ(leds.size(), 15u);
    for (int g = 0; g < 15; ++g) {
        const LedEntry* e = leds[static_cast<size_t>(g)];
        EXPECT_EQ(e->globalIndex, g);
        EXPECT_EQ(e->syncIndex, g);
        EXPECT_EQ(e->owner, g < 5 ? static_cast<LiroController*>(master) : set->GetDram()) << g;
        EXPECT_EQ(e->localIndex, g < 5 ? g : g - 5);
        EXPECT_EQ(e->key, g < 5 ? L"Mainboard_Master" : L"GSkillDram") << g;
    }
    int offsets[proto::kDeviceKindCount];
    set->GetSyncOffsets(offsets);
    EXPECT_EQ(std::vector<int>(offsets, offsets + 8), (std::vector<int>{0, -1, -1, -1, -1, 5, -1, -1}));

    // Board columns 0 to 4; each module's five LEDs share a column.
    std::vector<float> x, y;
    set->GetLedMaps(&x, &y, nullptr);
    EXPECT_EQ(x, (std::vector<float>{0, 1, 2, 3, 4, 36, 36, 36, 36, 36, 37, 37, 37, 37, 37}));
    EXPECT_EQ(y, (std::vector<float>{9, 3, 0, 7, 0, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4}));

    // Colours set through the global list reach the chips.
    for (LiroController* c : set->GetAllControllers()) c->SetMode(1);
    for (LedEntry* e : leds) e->SetColor(static_cast<float>(e->globalIndex) / 15.0f, 1.0f, 0.5f);
    for (LiroController* c : set->GetAllControllers()) c->Apply();
    auto shown = [](const sim::LedChip* chip, int i) { return chip->Show(i); };
    for (int g = 0; g < 15; ++g) {
        const LedEntry* e = leds[static_cast<size_t>(g)];
        const sim::LedChip::Shown s = g < 5 ? shown(board, g) : shown(Module(g < 10 ? 0 : 1), (g - 5) % 5);
        EXPECT_EQ(s.mode, "static") << g;
        const uint32_t rgb = (e->rgb & 0xFF) << 16 | (e->rgb & 0xFF00) | e->rgb >> 16;
        EXPECT_EQ(s.rgb, rgb) << g;
    }
}

TEST_F(ControllerSetOnRig, LedSwitchTurnsEveryChipOffAndOn) {
    set = std::make_unique<IndexConvereter>(0, kDramInGroup, DefaultControllerFactories());
    ASSERT_TRUE(set->HasDram());
    uint8_t enabled = 0;
    ASSERT_TRUE(set->GetBiosLedEnabled(&enabled));
    EXPECT_EQ(enabled, 1);

    EXPECT_TRUE(set->TurnOffAllLeds());
    // Each chip got its own switch, besides the board's BIOS switch.
    for (const sim::LedChip* chip : {board, Module(0), Module(1)}) EXPECT_EQ(chip->Reg(0x24), 1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(board->Show(i).mode, "off") << i;
        EXPECT_EQ(Module(0)->Show(i).mode, "off") << i;
        EXPECT_EQ(Module(1)->Show(i).mode, "off") << i;
    }
    ASSERT_TRUE(set->GetBiosLedEnabled(&enabled));
    EXPECT_EQ(enabled, 0);

    EXPECT_TRUE(set->TurnOnBoardLeds());
    for (const sim::LedChip* chip : {board, Module(0), Module(1)}) EXPECT_EQ(chip->Reg(0x24), 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(board->Show(i).mode, "off") << i;
        EXPECT_NE(Module(1)->Show(i).mode, "off") << i;
    }
    ASSERT_TRUE(set->GetBiosLedEnabled(&enabled));
    EXPECT_EQ(enabled, 1);
}

TEST_F(ControllerSetOnRig, ModulesLeaveAndRejoinTheGroupAndSurviveARedetection) {
    set = std::make_unique<IndexConvereter>(0, kDramInGroup, DefaultControllerFactories());
    LiroController* dram = set->GetDram();
    ASSERT_NE(dram, nullptr);
    const int defaultsBefore = Module(0)->Defaults();

    ASSERT_TRUE(set->RemoveFromSyncGroup(5));
    EXPECT_EQ(Module(0)->Defaults(), defaultsBefore + 1);
    EXPECT_EQ(set->GetLedEntries().size(), 5u);
    EXPECT_EQ(set->GetAllControllers(), (std::vector<LiroController*>{set->GetMainboardMaster()}));
    EXPECT_TRUE(set->IsMainboardOnly());
    EXPECT_EQ(set->GetUngroupedControllers(), (std::vector<LiroController*>{set->GetMainboardMaster(), dram}));

    ASSERT_TRUE(set->AddToSyncGroup(5));
    EXPECT_EQ(set->GetLedEntries().size(), 15u);
    EXPECT_EQ(set->GetLedEntries()[14]->owner, dram);

    // The modules' chips were moved at the first discovery; a second one
    // finds them again, so nothing changed.
    EXPECT_TRUE(set->RedetectDevices());
    EXPECT_EQ(set->GetDram(), dram);
    EXPECT_EQ(set->GetDramLedCount(), 10);
}

// A graphics card on the board's rig, reached through the stand-in library
// in this process: the factory's controller joins the group after the
// board, and shows in the Group's capability and status elements.
TEST_F(ControllerSetOnRig, GraphicsCardInTheGroupFromTheFactoryToTheDocuments) {
    json d = testsupport::FiveLedBoardRig();
    d["graphicsCards"] = json::parse(R"({ "cards": [ { "name": "Graphics card" } ] })");
    LoadDemoRig(d);
    set = std::make_unique<IndexConvereter>(kVgaInGroup, kDramInGroup, DefaultControllerFactories());

    ASSERT_TRUE(set->HasVga());
    EXPECT_TRUE(set->IsVgaInGroup());
    auto* vga = dynamic_cast<LiroNVIDIAVgaController*>(set->GetVga());
    ASSERT_NE(vga, nullptr);
    EXPECT_TRUE(vga->GetGpuExisted());
    const std::vector<LedEntry*> leds = set->GetLedEntries();
    ASSERT_EQ(leds.size(), 16u);
    EXPECT_EQ(leds[5]->owner, vga);
    EXPECT_EQ(leds[5]->key, L"Vga");

    // A colour given through the global list reaches the card.
    leds[5]->SetDirectRgb(0x00FF00);
    vga->Apply();
    auto* cards = sim::GraphicsCards::Find(*rig);
    EXPECT_EQ(cards->Card(0).rgb, 0x00FF00u);

    // Capability: the Group lists the board's five LEDs, then the card.
    XmlDoc cap;
    cap.Create();
    for (LiroController* c : set->GetAllControllers()) c->GetGroupCapability(cap.GetRoot());
    XmlElem ledlist = cap.GetRoot().FindChildByKey("device", "Group").FindChild("ledlist");
    std::string text;
    ledlist.FindChild("ledcount").GetText(text);
    EXPECT_EQ(text, "16");
    XmlElem led = ledlist.FindChildByKey("led", "5");
    led.FindChild("location").GetText(text);
    EXPECT_EQ(text, "1001");
    led.FindChild("locationname").GetText(text);
    EXPECT_EQ(text, "Vga");

    // Status: the card's LED follows the board's under the Group's S0 mode.
    XmlDoc status;
    status.Create();
    leds[5]->SetColor(0.0f, 1.0f, 0.5f);
    for (LiroController* c : set->GetAllControllers()) c->GetGroupProfile(status.GetRoot());
    XmlElem mode = status.GetRoot().FindChildByKey("device", "Group").FindChildByKey("scene", "S0").FindChild("mode");
    ASSERT_TRUE(mode.IsValid());
    mode.FindChildByKey("led", "5").FindChild("color").GetText(text);
    EXPECT_EQ(text, "255");
}

}  // namespace
