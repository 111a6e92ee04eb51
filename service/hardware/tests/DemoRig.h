// The demo-like rig of the controller-set and device-manager tests: the
// board of FiveLedBoardRig with lighting DRAM modules, driven through the
// service's own controllers. The program folder is a temporary folder, and
// the board and DRAM controllers read the fixture's BIOS items.
#pragma once
#include <gtest/gtest.h>

#include "BiosItem.h"
#include "DramRig.h"
#include "GSkillDramController.h"
#include "Liro3572Controller.h"
#include "TempDir.h"
#include "models/LedChip.h"
#include "progdir/ProgramDir.h"

namespace testsupport {

// Two lighting DDR4 modules in slots 0 and 1 on segment "sb"; with
// `plainThirdSlot`, a module without LEDs in slot 2.
inline sim::json DemoDimms(bool plainThirdSlot = true) {
    sim::json slots = sim::json::parse(R"([ { "slot": 0, "type": "DDR4", "led": true },
                                            { "slot": 1, "type": "DDR4", "led": true } ])");
    if (plainThirdSlot) slots.push_back(sim::json{{"slot", 2}, {"type", "DDR4"}});
    return sim::json{{"segment", "sb"}, {"slots", slots}};
}

// A test drops the controllers it made before calling TearDown.
class DemoRigTest : public DramRigTest {
protected:
    void SetUp() override {
        DramRigTest::SetUp();
        GSkillDramController::Allocator() = DramAddressAllocator{};
        plat::SetProgramDirOverride(folder.Path());
        SetBoardBiosItems(&bios);
        GSkillDramController::SetBiosItems(&bios);
        LoadDemoRig();
    }
    void TearDown() override {
        GSkillDramController::SetBiosItems(nullptr);
        SetBoardBiosItems(nullptr);
        plat::SetProgramDirOverride("");
        DramRigTest::TearDown();
    }

    // The DIMM slots of every rig the fixture loads.
    virtual sim::json Dimms() const { return DemoDimms(); }

    // Installs a fresh rig of that description with Dimms(); `board` is its
    // board chip.
    void LoadDemoRig(sim::json description = FiveLedBoardRig()) {
        Load(std::move(description), Dimms());
        auto* chips = rig->Find<sim::LedChips>();
        board = chips ? chips->Get("mb-master").get() : nullptr;
    }
    sim::LedChip* Module(unsigned slot) { return Bank().FindSlot(slot)->Chip().get(); }

    TempDir folder;
    BiosItemDatabase bios;
    sim::LedChip* board = nullptr;
};

}  // namespace testsupport
