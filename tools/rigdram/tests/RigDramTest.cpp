// The demo rig's DRAM modules after discovery and one apply, as the rig
// viewer reads them from the rig's state folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "DramSpd.h"
#include "QeIo.h"
#include "Rig.h"
#include "RigDram.h"
#include "RigView.h"
#include "ScopedObjectNamespace.h"
#include "TempDir.h"
#include "clock/Clock.h"
#include "log/Log.h"

namespace {

class DemoRigDimms : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LIRO_RIG_STATE", state.Path().c_str(), 1);
        Reset();
        sim::Rig::Install(sim::Rig::FromFile(rigFile));
    }
    void TearDown() override {
        sim::Rig::Uninstall();
        Reset();
        ::unsetenv("LIRO_RIG_STATE");
    }
    static void Reset() {
        vx::ResetQeIoForTest();
        vx::ResetCpuCachesForTest();
        vx::ResetDramSmbusForTest();
    }
    // The viewer's device of a state key (null when it shows none).
    rigview::json Viewed(const std::string& key) {
        const rigview::json d = rigview::DescribeRig(rigFile);
        for (const auto& dev : d["devices"])
            if (dev["key"] == key) return dev;
        return nullptr;
    }

    const std::string rigFile = testsupport::SourceDir() + "/sim/rigs/demo.json";
    testsupport::ScopedObjectNamespace ns;
    testsupport::TempDir state;
    plat::FakeClock clock;
    plat::ScopedClock scoped{clock};
    plat::CapturingLogSink log;
};

TEST_F(DemoRigDimms, TheViewerShowsTheAppliedColourOnBothLightingModules) {
    std::ostringstream out;
    EXPECT_EQ(rigdram::ApplyDramColour(0xFF40C0, 1, out), 10);
    EXPECT_EQ(out.str(),
              "module chip at 0xE0: 5 LEDs, mode 1, #FF40C0\n"
              "module chip at 0xE2: 5 LEDs, mode 1, #FF40C0\n");
    for (const char* key : {"ledchip-dimm0", "ledchip-dimm1"}) {
        const rigview::json chip = Viewed(key);
        ASSERT_TRUE(chip.is_object()) << key;
        const rigview::json leds = chip.value("leds", rigview::json::array());
        ASSERT_EQ(leds.size(), 5u) << key;
        for (const auto& led : leds) {
            EXPECT_EQ(led["rgb"], "#FF40C0") << led.dump();
            EXPECT_EQ(led["mode"], "static");
        }
    }
    EXPECT_EQ(Viewed("ledchip-dimm0")["leds"][0]["name"], "DIMM0 LED1");
    // The plain module has no chip to show.
    EXPECT_TRUE(Viewed("ledchip-dimm2").is_null());
    const std::string text = rigview::RenderText(rigview::DescribeRig(rigFile), false);
    EXPECT_NE(text.find("DIMM1 LED5"), std::string::npos) << text;

    // The next run (another process, the same rig state) finds the chips
    // where the first one put them.
    sim::Rig::Uninstall();
    Reset();
    sim::Rig::Install(sim::Rig::FromFile(rigFile));
    std::ostringstream again;
    EXPECT_EQ(rigdram::ApplyDramColour(0x00FF00, 2, again), 10);
    EXPECT_EQ(again.str(),
              "module chip at 0xE0: 5 LEDs, mode 2, #00FF00\n"
              "module chip at 0xE2: 5 LEDs, mode 2, #00FF00\n");
    EXPECT_TRUE(log.Contains("[ProbeSmbusAddress] Found address=226 for slot=1"));
    EXPECT_EQ(Viewed("ledchip-dimm1")["leds"][4]["mode"], "breathing");
    EXPECT_EQ(Viewed("ledchip-dimm1")["leds"][4]["rgb"], "#00FF00");
}

}  // namespace
