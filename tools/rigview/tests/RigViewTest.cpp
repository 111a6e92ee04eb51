/*
 * Checks the rig description from three sides: DescribeRig's JSON, the text RenderText makes of
 * it, and the built rigview binary run as a child process. The fixture writes a small rig file and
 * its state folder into a temporary directory, and the tests load that file afresh. LIRO_RIG_STATE
 * is shared by the whole process and overrides the folder named in the rig file, so the fixture
 * clears it before and after its tests.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "Rig.h"
#include "RigView.h"
#include "TempDir.h"
#include "models/GraphicsCards.h"

namespace {

using rigview::json;

// A rig file with a state folder beside it holding the state of one device
// with LEDs, one without, and a damaged file.
class RigViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A value inherited from the shell would replace "saved" and hide the files written below.
        unsetenv("LIRO_RIG_STATE");
        testsupport::WriteFile(dir.File("rig.json"), R"({
            "name": "bench",
            "state": "saved",
            "cpu": {"vendor": "AuthenticAMD", "leaf1": "0x00800F82", "ext1": "0x00800F82"},
            "pci": {"mmcfg": {"base": "0xE0000000", "buses": [0, 63]},
                    "functions": [{"at": "00:14.0", "name": "SMBus", "vendor": "0x1022", "device": "0x790B"}]},
            "firmware": {}
        })");
        Save("saved", "board", R"({"leds": [{"name": "Header 1", "rgb": "#FF8000", "mode": "static"},
                                           {"name": "Logo", "rgb": "#0000ff", "mode": "breathing", "speed": 2}],
                                   "switch": true})");
        Save("saved", "fan", R"({"rpm": 1200})");
        Save("saved", "broken", "{not json");
    }
    // Runs even when an assertion ended the test early, so the folder set by
    // StateFolderFromTheEnvironmentWins cannot leak into later tests.
    void TearDown() override { unsetenv("LIRO_RIG_STATE"); }
    // The key becomes the file name without ".json", and DescribeRig reports it back as the
    // device's "key". mkdir -p accepts an existing folder, so repeated saves into one folder work.
    void Save(const std::string& folder, const std::string& key, const std::string& text) {
        const std::string d = dir.File(folder);
        std::system(("mkdir -p '" + d + "'").c_str());
        testsupport::WriteFile(d + "/" + key + ".json", text);
    }

    testsupport::TempDir dir;
};

TEST_F(RigViewTest, DescriptionHoldsTheRigAndItsSavedLeds) {
    const json d = rigview::DescribeRig(dir.File("rig.json"));
    EXPECT_EQ(d["rig"], "bench");
    EXPECT_EQ(d["stateDir"], dir.File("saved"));
    EXPECT_EQ(d["cpu"]["vendor"], "AuthenticAMD");
    // In leaf1 0x00800F82 the base family is 0xF and the extended family 0x08; the two add up to
    // 0x17.
    EXPECT_EQ(d["cpu"]["family"], 0x17);
    ASSERT_EQ(d["pci"]["functions"].size(), 1u);
    EXPECT_EQ(d["pci"]["functions"][0]["name"], "SMBus");
    EXPECT_EQ(d["pci"]["mmcfg"]["base"], "0xE0000000");
    // The rig file's "firmware" object is empty, yet an MCFG table is expected.
    EXPECT_EQ(d["firmware"]["tables"][0]["signature"], "MCFG");

    const json& devices = d["devices"];
    // Stops the test before the indexing below can run past the array. The order is board, broken,
    // fan, and the damaged file keeps its place with an error instead of failing the whole load.
    ASSERT_EQ(devices.size(), 3u);  // in name order
    EXPECT_EQ(devices[0]["key"], "board");
    EXPECT_EQ(devices[0]["leds"][1]["rgb"], "#0000ff");
    EXPECT_EQ(devices[1]["key"], "broken");
    EXPECT_EQ(devices[1]["error"], "unreadable");
    EXPECT_FALSE(devices[2].contains("leds"));
}

TEST_F(RigViewTest, TextShowsEachLedAsABlockOfItsColour) {
    const json d = rigview::DescribeRig(dir.File("rig.json"));
    const std::string coloured = rigview::RenderText(d, true);
    // FF, 80 and 00 are 255, 128 and 0 in decimal; "48;2" selects a 24-bit background colour.
    EXPECT_NE(coloured.find("\x1b[48;2;255;128;0m"), std::string::npos);
    EXPECT_NE(coloured.find("\x1b[48;2;0;0;255m"), std::string::npos);
    EXPECT_NE(coloured.find("Header 1"), std::string::npos);
    // "speed" is an extra field of the Logo LED, shown as name=value.
    EXPECT_NE(coloured.find("speed=2"), std::string::npos);
    EXPECT_NE(coloured.find("broken: unreadable"), std::string::npos);
    const std::string plain = rigview::RenderText(d, false);
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
    EXPECT_NE(plain.find("[#FF8000]"), std::string::npos);
}

TEST_F(RigViewTest, StateFolderFromTheEnvironmentWins) {
    Save("other", "dimm", R"({"leds": [{"name": "DIMM 1", "rgb": "#00FF00"}]})");
    setenv("LIRO_RIG_STATE", dir.File("other").c_str(), 1);
    const json d = rigview::DescribeRig(dir.File("rig.json"));
    // One device, not four: the override replaces the "saved" folder and is not merged with it.
    ASSERT_EQ(d["devices"].size(), 1u);
    EXPECT_EQ(d["devices"][0]["key"], "dimm");
}

TEST_F(RigViewTest, BadRigFilesAreNamed) {
    testsupport::WriteFile(dir.File("bad.json"), R"({"pci": {"functions": [{"at": "zz"}]}})");
    EXPECT_THROW(rigview::DescribeRig(dir.File("bad.json")), std::runtime_error);
    EXPECT_THROW(rigview::DescribeRig(dir.File("missing.json")), std::runtime_error);
}

// The graphics cards as the rig file names them, and their LEDs as the
// cards' saved state shows them.
TEST(RigViewGraphicsCards, ShowsTheCardsAndTheirLeds) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.File("rig.json"), R"({ "name": "gpu", "state": "saved",
        "graphicsCards": { "cards": [ { "name": "GPU 1", "vendor": "0x1002", "device": "0x73BF", "temperature": 61 } ] } })");
    {
        // The inner scope drops this rig before DescribeRig loads the file again, so the LEDs
        // checked later must come from the state folder.
        auto rig = sim::Rig::FromFile(dir.File("rig.json"));
        auto* cards = sim::GraphicsCards::Find(*rig);
        // Effect 1 is the one expected back as mode "static".
        ASSERT_TRUE(cards->SetEffect(0, 1));
        ASSERT_TRUE(cards->SetColor(0, 0x12, 0x34, 0x56));
    }
    const json d = rigview::DescribeRig(dir.File("rig.json"));
    ASSERT_TRUE(d["graphicsCards"].is_object());
    EXPECT_EQ(d["graphicsCards"]["cards"][0]["device"], "0x73BF");
    bool found = false;
    // Looks the device up by key, so other saved devices may sit beside it.
    for (const json& dev : d["devices"])
        if (dev["key"] == "graphics_cards") {
            found = true;
            EXPECT_EQ(dev["leds"][0]["rgb"], "#123456");
            EXPECT_EQ(dev["leds"][0]["mode"], "static");
        }
    EXPECT_TRUE(found);
    const std::string text = rigview::RenderText(d, false);
    // The text drops the "0x" prefixes: vendor 0x1002 and device 0x73BF become 1002:73BF.
    EXPECT_NE(text.find("GPU 1  1002:73BF  61 C"), std::string::npos) << text;
    EXPECT_NE(text.find("[#123456] GPU 1"), std::string::npos) << text;
}

TEST(RigViewRgb, ParsesOnlySixHexDigits) {
    unsigned rgb = 0;
    EXPECT_TRUE(rigview::ParseRgb("#A0b1C2", rgb));
    EXPECT_EQ(rgb, 0xA0B1C2u);
    EXPECT_TRUE(rigview::ParseRgb("010203", rgb));
    EXPECT_EQ(rgb, 0x010203u);
    // Covers no digits, one too few, one too many, and a sixth character just past F.
    for (const char* bad : {"", "#", "#12345", "#1234567", "#12345G", "red"}) EXPECT_FALSE(rigview::ParseRgb(bad, rgb)) << bad;
}

// The program itself on the demo rig file of the repository.
TEST(RigViewProgram, ShowsTheDemoRig) {
    testsupport::TempDir state;
    // The empty temporary folder stands in for the demo rig's own state folder. Only stdout is
    // captured, so it must be pure JSON for the parse below.
    const std::string cmd = "LIRO_RIG_STATE='" + state.Path() + "' '" + testsupport::BuildDir() + "/bin/rigview' --json '" +
                            testsupport::SourceDir() + "/sim/rigs/demo.json'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int status = pclose(p);
    // An exit code exists only if the child ended normally, so this comes before WEXITSTATUS.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << out;
    const json d = json::parse(out);
    EXPECT_EQ(d["rig"], "demo");
    EXPECT_EQ(d["stateDir"], state.Path());
    EXPECT_EQ(d["cpu"]["vendor"], "GenuineIntel");
    bool smbus = false;
    // value() supplies "" for functions without a name, where a plain lookup would fail.
    for (const json& f : d["pci"]["functions"]) smbus = smbus || f.value("name", "") == "SMBus";
    EXPECT_TRUE(smbus);

    // Without a rig file it says what is missing.
    const std::string none = "env -u LIRO_RIG '" + testsupport::BuildDir() + "/bin/rigview' >/dev/null 2>&1";
    // env -u removes LIRO_RIG for the child alone. system() returns a wait status, from which
    // WEXITSTATUS extracts main's 2.
    const int rc = std::system(none.c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 2);
}

}  // namespace
