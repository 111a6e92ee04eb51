// The demo rig's board LEDs and DRAM modules after one apply through the
// controller set, as the rig viewer reads them from the rig's state folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DramSpd.h"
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

using rigapply::Devices;

// Every test gets its own installed rig over a fresh state folder. The helpers below never look at
// the rig in memory: they save it, then read back what the viewer makes of the folder. The members
// are built before SetUp and destroyed after TearDown, so the folders and the clock outlive the
// installed rig.
class DemoRig : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("LIRO_RIG_STATE", state.Path().c_str(), 1);
        // Both folders point at temporary directories before the rig is loaded at the end of
        // SetUp, so a run starts without state from an earlier one.
        plat::SetProgramDirOverride(folder.Path());
        Reset();
        sim::Rig::Install(sim::Rig::FromFile(rigFile));
    }
    // Undoes SetUp with the rig going first, so the resets run with no rig installed, as they do
    // in SetUp and NextProcess.
    void TearDown() override {
        sim::Rig::Uninstall();
        Reset();
        plat::SetProgramDirOverride("");
        ::unsetenv("LIRO_RIG_STATE");
    }
    // Drops what the I/O layer, the CPU caches and the DRAM bus code keep between calls. Without
    // this a later run in the same test program could answer from memory instead of from the rig.
    static void Reset() {
        vx::ResetQeIoForTest();
        vx::ResetCpuCachesForTest();
        vx::ResetDramSmbusForTest();
    }
    // The next run: another process on the same rig state.
    void NextProcess() {
        // The state folder and its environment variable stay as they are. Only the rig object and
        // the process-wide caches are replaced, so what the second run finds has to come from the
        // saved state.
        sim::Rig::Uninstall();
        Reset();
        sim::Rig::Install(sim::Rig::FromFile(rigFile));
    }
    // What the viewer shows, once the rig of this process has saved what
    // it holds (the tool's own process saves it when it ends).
    rigview::json View() {
        // DescribeRig loads a rig of its own from the file and reads the folder, so it can't see
        // changes that only the installed rig holds. The flush has to come first.
        sim::Rig::Current()->FlushState();
        return rigview::DescribeRig(rigFile);
    }
    // The viewer's device of a state key (null when it shows none).
    rigview::json Viewed(const std::string& key) {
        // The description is kept in a local because the loop walks a reference into it. The
        // device found is returned as a copy.
        const rigview::json d = View();
        for (const auto& dev : d["devices"])
            if (dev["key"] == key) return dev;
        return nullptr;
    }
    // The LEDs the viewer shows for one state key.
    rigview::json ViewedLeds(const std::string& key) {
        const rigview::json dev = Viewed(key);
        // Calling value() on null throws, hence the object check. A missing device and a device
        // without LEDs both give an empty array, which the callers' size checks then report.
        return dev.is_object() ? dev.value("leds", rigview::json::array()) : rigview::json::array();
    }
    // Every LED of the keys shows the colour in the mode.
    void ExpectAllShow(std::initializer_list<const char*> keys, size_t ledsEach, const std::string& rgb,
                       const std::string& mode) {
        for (const char* key : keys) {
            const rigview::json leds = ViewedLeds(key);
            // The size check keeps an empty list from passing unnoticed. A failed ASSERT leaves
            // only this helper, so the remaining keys are skipped while the calling test goes on.
            ASSERT_EQ(leds.size(), ledsEach) << key;
            for (const auto& led : leds) {
                EXPECT_EQ(led["rgb"], rgb) << key << " " << led.dump();
                EXPECT_EQ(led["mode"], mode) << key << " " << led.dump();
            }
        }
    }

    const std::string rigFile = testsupport::SourceDir() + "/sim/rigs/demo.json";
    testsupport::ScopedObjectNamespace ns;
    // Declaration order matters from here on: scoped is initialised from clock, so clock has to
    // stand before it.
    testsupport::TempDir state, folder;
    plat::FakeClock clock;
    plat::ScopedClock scoped{clock};
    plat::CapturingLogSink log;
};

TEST_F(DemoRig, TheViewerShowsTheAppliedColourOnEveryBoardLed) {
    std::ostringstream out;
    // Seven is the master's five LEDs plus the slave's two.
    EXPECT_EQ(rigapply::ApplyColour(0x00FF80, 1, Devices::Board, out), 7);
    EXPECT_EQ(out.str(), "master at 0x9C: 5 LEDs, mode 1, #00FF80\nslave at 0xCC: 2 LEDs, mode 1, #00FF80\n");

    const rigview::json master = ViewedLeds("ledchip-mb-master");
    // An ASSERT, because the index 3 further down needs the entries to exist.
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
    const std::string text = rigview::RenderText(View(), false);
    // Without colour the text view puts the saved value in brackets. The value already carries its
    // #, so none is added.
    EXPECT_NE(text.find("[#00FF80]"), std::string::npos) << text;

    // A second run with another effect replaces it.
    std::ostringstream again;
    // This run uses the same installed rig with no NextProcess between, so it covers a change of
    // effect within one process.
    EXPECT_EQ(rigapply::ApplyColour(0xFF0000, 2, Devices::Board, again), 7);
    EXPECT_EQ(ViewedLeds("ledchip-mb-master")[0]["mode"], "breathing");
    EXPECT_EQ(ViewedLeds("ledchip-mb-master")[0]["rgb"], "#FF0000");
}

TEST_F(DemoRig, TheViewerShowsTheAppliedColourOnBothLightingModules) {
    std::ostringstream out;
    EXPECT_EQ(rigapply::ApplyColour(0xFF40C0, 1, Devices::Dram, out), 10);
    EXPECT_EQ(out.str(),
              "module chip at 0xE0: 5 LEDs, mode 1, #FF40C0\n"
              "module chip at 0xE2: 5 LEDs, mode 1, #FF40C0\n");
    ExpectAllShow({"ledchip-dimm0", "ledchip-dimm1"}, 5, "#FF40C0", "static");
    EXPECT_EQ(Viewed("ledchip-dimm0")["leds"][0]["name"], "DIMM0 LED1");
    // The plain module has no chip to show.
    EXPECT_TRUE(Viewed("ledchip-dimm2").is_null());
    const std::string text = rigview::RenderText(View(), false);
    EXPECT_NE(text.find("DIMM1 LED5"), std::string::npos) << text;

    // The next run finds the chips where the first one put them.
    NextProcess();
    std::ostringstream again;
    EXPECT_EQ(rigapply::ApplyColour(0x00FF00, 2, Devices::Dram, again), 10);
    EXPECT_EQ(again.str(),
              "module chip at 0xE0: 5 LEDs, mode 2, #00FF00\n"
              "module chip at 0xE2: 5 LEDs, mode 2, #00FF00\n");
    // 226 is 0xE2 in decimal, the address the second module's chip has in the output above.
    EXPECT_TRUE(log.Contains("[ProbeSmbusAddress] Found address=226 for slot=1"));
    EXPECT_EQ(Viewed("ledchip-dimm1")["leds"][4]["mode"], "breathing");
    EXPECT_EQ(Viewed("ledchip-dimm1")["leds"][4]["rgb"], "#00FF00");
}

TEST_F(DemoRig, OneRunLightsTheBoardAndTheModulesAndTheNextFindsThemAgain) {
    std::ostringstream out;
    // 5 + 2 on the board and 5 + 5 on the two modules make 17.
    EXPECT_EQ(rigapply::ApplyColour(0xFF6000, 1, Devices::All, out), 17);
    EXPECT_EQ(out.str(),
              "master at 0x9C: 5 LEDs, mode 1, #FF6000\n"
              "slave at 0xCC: 2 LEDs, mode 1, #FF6000\n"
              "module chip at 0xE0: 5 LEDs, mode 1, #FF6000\n"
              "module chip at 0xE2: 5 LEDs, mode 1, #FF6000\n");
    // Master and slave need separate calls because ExpectAllShow takes one LED count for all its
    // keys.
    ExpectAllShow({"ledchip-mb-master"}, 5, "#FF6000", "static");
    ExpectAllShow({"ledchip-mb-slave"}, 2, "#FF6000", "static");
    ExpectAllShow({"ledchip-dimm0", "ledchip-dimm1"}, 5, "#FF6000", "static");

    NextProcess();
    std::ostringstream again;
    EXPECT_EQ(rigapply::ApplyColour(0x0040FF, 2, Devices::All, again), 17);
    EXPECT_EQ(again.str(),
              "master at 0x9C: 5 LEDs, mode 2, #0040FF\n"
              "slave at 0xCC: 2 LEDs, mode 2, #0040FF\n"
              "module chip at 0xE0: 5 LEDs, mode 2, #0040FF\n"
              "module chip at 0xE2: 5 LEDs, mode 2, #0040FF\n");
    ExpectAllShow({"ledchip-mb-master"}, 5, "#0040FF", "breathing");
    ExpectAllShow({"ledchip-dimm0", "ledchip-dimm1"}, 5, "#0040FF", "breathing");
}

// A run for one kind neither detects nor changes the other.
TEST_F(DemoRig, TheDevicesOptionLeavesTheOtherKindAsItWas) {
    struct Case {
        Devices devices;
        std::vector<const char*> lit, untouched;
    };
    // The cases share one rig, so their order counts: by the second case the board shows #102030
    // from the first, and the DRAM run has to leave exactly that in place.
    const Case cases[] = {
        {Devices::Board, {"ledchip-mb-master", "ledchip-mb-slave"}, {"ledchip-dimm0", "ledchip-dimm1"}},
        {Devices::Dram, {"ledchip-dimm0", "ledchip-dimm1"}, {"ledchip-mb-master", "ledchip-mb-slave"}},
    };
    uint32_t rgb = 0x102030;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.devices));
        std::map<std::string, rigview::json> before;
        // Whole devices are recorded, not just their LEDs, so a change to any saved value of the
        // other kind fails the comparison.
        for (const char* key : c.untouched) before[key] = Viewed(key);
        std::ostringstream out;
        EXPECT_GT(rigapply::ApplyColour(rgb, 1, c.devices, out), 0);
        // Eight characters hold the #, six digits and the terminating zero.
        char shown[8];
        std::snprintf(shown, sizeof shown, "#%06X", rgb);
        for (const char* key : c.lit)
            for (const auto& led : ViewedLeds(key)) EXPECT_EQ(led["rgb"], shown) << key;
        for (const char* key : c.untouched) EXPECT_EQ(Viewed(key), before[key]) << key;
        // The second case applies 0x112131, so its colour can't be mistaken for the one left by
        // the first.
        rgb += 0x010101;
    }
}

// Strobing is the board's own effect: the modules keep what they show.
TEST_F(DemoRig, StrobingRunsOnTheBoardAndLeavesTheModules) {
    std::ostringstream first;
    // Gives the modules a known green, static state, so that keeping it can be told apart from
    // never having been lit.
    ASSERT_EQ(rigapply::ApplyColour(0x00FF00, 1, Devices::All, first), 17);
    std::ostringstream out;
    // Only the board's seven LEDs count. The module chips still get a line each, but add nothing
    // to the result.
    EXPECT_EQ(rigapply::ApplyColour(0xFF0000, 17, Devices::All, out), 7);
    EXPECT_EQ(out.str(),
              "master at 0x9C: 5 LEDs, mode 17, #FF0000\n"
              "slave at 0xCC: 2 LEDs, mode 17, #FF0000\n"
              "module chip at 0xE0: 5 LEDs, no strobing effect, left as it was\n"
              "module chip at 0xE2: 5 LEDs, no strobing effect, left as it was\n");
    ExpectAllShow({"ledchip-mb-master"}, 5, "#FF0000", "strobing");
    ExpectAllShow({"ledchip-dimm0", "ledchip-dimm1"}, 5, "#00FF00", "static");
}

TEST(RigApplyModes, NamesOfTheChipRunEffects) {
    EXPECT_EQ(rigapply::ModeFromName("static"), 1);
    EXPECT_EQ(rigapply::ModeFromName("breathing"), 2);
    EXPECT_EQ(rigapply::ModeFromName("color-cycle"), 4);
    EXPECT_EQ(rigapply::ModeFromName("strobing"), 17);
    EXPECT_EQ(rigapply::ModeFromName("rainbow"), -1);
}

TEST(RigApplyOptions, CommandLines) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        uint32_t rgb;
        int mode;
        Devices devices;
        // Rows with ok false hold the expected error text here, and their other values are never
        // compared.
        std::string file;  // or the error
    };
    // The rows "-12345" and " 12345" have six characters, and strtoul alone would take both since
    // it accepts a sign and leading blanks. They pin down that each character must be a hex digit.
    // "#12345" is one digit short.
    const Case cases[] = {
        {{}, true, 0x00A0FF, 1, Devices::All, ""},
        {{"--rgb", "#ff6000", "--mode", "breathing", "rig.json"}, true, 0xFF6000, 2, Devices::All, "rig.json"},
        {{"--devices", "dram", "--rgb", "0040FF", "--mode", "color-cycle"}, true, 0x0040FF, 4, Devices::Dram, ""},
        {{"--devices", "board", "--mode", "strobing"}, true, 0x00A0FF, 17, Devices::Board, ""},
        {{"--mode", "strobing"}, true, 0x00A0FF, 17, Devices::All, ""},
        {{"--devices", "dram", "--mode", "strobing"}, false, 0, 0, {}, "the DRAM modules have no strobing effect"},
        {{"--devices", "gpu"}, false, 0, 0, {}, "--devices takes board, dram or all"},
        {{"--rgb", "#12345"}, false, 0, 0, {}, "--rgb takes #RRGGBB"},
        {{"--rgb", "-12345"}, false, 0, 0, {}, "--rgb takes #RRGGBB"},
        {{"--rgb", " 12345"}, false, 0, 0, {}, "--rgb takes #RRGGBB"},
        {{"--mode", "rainbow"}, false, 0, 0, {}, "--mode takes static, breathing, color-cycle or strobing"},
        {{"--rgb"}, false, 0, 0, {}, "--rgb takes a value"},
        {{"--speed", "2"}, false, 0, 0, {}, "unknown option --speed"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        // Fresh options for each row, so a row that leaves an option out checks its default, such
        // as 0x00A0FF for the colour.
        rigapply::Options o;
        std::string error;
        ASSERT_EQ(rigapply::ParseOptions(c.args, &o, &error), c.ok) << error;
        if (!c.ok) {
            EXPECT_EQ(error, c.file);
            // A rejected command line is judged by its error alone, and nothing is asked about
            // what the options hold afterwards.
            continue;
        }
        EXPECT_EQ(o.rgb, c.rgb);
        EXPECT_EQ(o.mode, c.mode);
        EXPECT_EQ(o.devices, c.devices);
        EXPECT_EQ(o.rigFile, c.file);
        EXPECT_FALSE(o.help);
    }
}

}  // namespace
