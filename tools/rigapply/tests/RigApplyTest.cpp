// The demo rig's board LEDs after one apply, as the rig viewer reads them
// from the rig's state folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "QeIo.h"
#include "Rig.h"
#include "RigApply.h"
#include "RigView.h"
#include "ScopedObjectNamespace.h"
#include "TempDir.h"
#include "clock/Clock.h"
#include "log/Log.h"
#include "progdir/ProgramDir.h"

namespace {

class DemoRig : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LIRO_RIG_STATE", state.Path().c_str(), 1);
        plat::SetProgramDirOverride(folder.Path());
        vx::ResetQeIoForTest();
        vx::ResetCpuCachesForTest();
        sim::Rig::Install(sim::Rig::FromFile(rigFile));
    }
    void TearDown() override {
        sim::Rig::Uninstall();
        vx::ResetQeIoForTest();
        vx::ResetCpuCachesForTest();
        plat::SetProgramDirOverride("");
        ::unsetenv("LIRO_RIG_STATE");
    }
    // The LEDs the viewer shows for one state key.
    rigview::json ViewedLeds(const std::string& key) {
        const rigview::json d = rigview::DescribeRig(rigFile);
        for (const auto& dev : d["devices"])
            if (dev["key"] == key) return dev.value("leds", rigview::json::array());
        return rigview::json::array();
    }

    const std::string rigFile = testsupport::SourceDir() + "/sim/rigs/demo.json";
    testsupport::ScopedObjectNamespace ns;
    testsupport::TempDir state, folder;
    plat::FakeClock clock;
    plat::ScopedClock scoped{clock};
    plat::CapturingLogSink log;
};

TEST_F(DemoRig, TheViewerShowsTheAppliedColourOnEveryBoardLed) {
    std::ostringstream out;
    EXPECT_EQ(rigapply::ApplyBoardColour(0x00FF80, 1, out), 7);
    EXPECT_EQ(out.str(), "master at 0x9C: 5 LEDs, mode 1, #00FF80\nslave at 0xCC: 2 LEDs, mode 1, #00FF80\n");

    const rigview::json master = ViewedLeds("ledchip-mb-master");
    ASSERT_EQ(master.size(), 5u);
    for (const auto& led : master) {
        EXPECT_EQ(led["rgb"], "#00FF80") << led.dump();
        EXPECT_EQ(led["mode"], "static");
    }
    EXPECT_EQ(master[3]["name"], "RGB header 1");
    const rigview::json slave = ViewedLeds("ledchip-mb-slave");
    ASSERT_EQ(slave.size(), 2u);
    EXPECT_EQ(slave[1]["rgb"], "#00FF80");

    // The text view carries the same.
    const std::string text = rigview::RenderText(rigview::DescribeRig(rigFile), false);
    EXPECT_NE(text.find("[#00FF80]"), std::string::npos) << text;

    // A second run with another effect replaces it.
    std::ostringstream again;
    EXPECT_EQ(rigapply::ApplyBoardColour(0xFF0000, 2, again), 7);
    EXPECT_EQ(ViewedLeds("ledchip-mb-master")[0]["mode"], "breathing");
    EXPECT_EQ(ViewedLeds("ledchip-mb-master")[0]["rgb"], "#FF0000");
}

TEST(RigApplyModes, NamesOfTheChipRunEffects) {
    EXPECT_EQ(rigapply::ModeFromName("static"), 1);
    EXPECT_EQ(rigapply::ModeFromName("breathing"), 2);
    EXPECT_EQ(rigapply::ModeFromName("color-cycle"), 4);
    EXPECT_EQ(rigapply::ModeFromName("strobing"), 17);
    EXPECT_EQ(rigapply::ModeFromName("rainbow"), -1);
}

}  // namespace
