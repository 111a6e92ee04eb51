/*
 * Checks DeviceAggregator against capability and status documents composed as text, with no
 * service or bus involved. Small builders nest LEDs, modes and scenes into a document, a test puts
 * it into DocumentClient, and the model fetches it through the client interface. The capability
 * has to be loaded before the status, because the status only fills settings into devices and LEDs
 * that the capability created. Two signal spies count the reloads that were taken over, which
 * tells an accepted document from an ignored one.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <clocale>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DeviceAggregator.h"
#include "ModelText.h"
#include "ServiceMediatorClient.h"
#include "TempDir.h"
#include "log/Log.h"
#include "progdir/ProgramDir.h"

namespace {

using liro_model::WidenBytes;

// The seam: answers the queries with the documents a test sets and keeps
// the requests sent.
class DocumentClient : public ServiceMediatorClient {
public:
    // Only records the request. The documents stay as they are, so a test that expects a changed
    // model after a request has to set new ones itself.
    void SetProfile(const std::wstring& deviceId, const std::wstring& xml) override {
        sent.push_back({deviceId, xml});
    }
    void QueryAllDeviceCap(std::wstring& out) override {
        // When unreachable, the out string stays untouched, which is how the real client behaves
        // when a call does not arrive.
        if (reachable) out = WidenBytes(capability);
    }
    void QueryAllDeviceStatus(std::wstring& out) override {
        if (reachable) out = WidenBytes(status);
    }
    void GetProfile(const std::wstring&, std::wstring&) override {}

    bool reachable = true;
    std::string capability, status;
    std::vector<std::pair<std::wstring, std::wstring>> sent;
};

// The key is what a status document later uses to name this LED. Names go in without XML escaping,
// so they must hold no markup characters.
std::string Led(int key, int location, const std::string& name, int type) {
    return "<led key=\"" + std::to_string(key) + "\"><location>" + std::to_string(location) +
           "</location><locationname>" + name + "</locationname><type>" + std::to_string(type) + "</type></led>";
}

// The capability flags are the same for each mode; only key and name vary. {11, "Wave"} becomes a
// mode element with key 11 and the name Wave.
std::string Modes(const std::vector<std::pair<int, std::string>>& modes) {
    std::string out = "<ecmodelist>";
    for (const auto& [key, name] : modes) {
        out += "<mode key=\"" + std::to_string(key) + "\"><name>" + name +
               "</name><cansetcolor>1</cansetcolor><cansetspeed>0</cansetspeed><cansetdirection>0</cansetdirection></mode>";
    }
    return out + "</ecmodelist>";
}

// The ledcount stays 0 however many LEDs follow. The golden test still expects seven LEDs in the
// group, so the model has to go by the led elements and not by this count.
std::string Device(const std::string& key, const std::string& leds, const std::string& modes) {
    return "<device key=\"" + key + "\"><ledlist><ledcount>0</ledcount>" + leds + "</ledlist>" + modes + "</device>";
}

std::string Cap(const std::string& devices) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<root>\n    <header>BRENLO_LIRO</header>\n"
           "    <funcid>2</funcid>\n" + devices + "</root>\n";
}

// A capability reply of a board with four zones, two of them RGB headers,
// a graphics card and a DRAM kit in the group, and a keyboard outside.
std::string GoldenCapability() {
    // The keyboard is outside the group because it has an element of its own but no LED in the
    // Group element. The graphics card and the DRAM kit are the reverse: group LEDs without an
    // element of their own.
    return Cap(Device("Group",
                      Led(0, 0, "AURA", 0) + Led(1, 3, "PCH", 0) + Led(2, 6, "RGB_HEADER", 1) +
                          Led(3, 7, "ADD_HEADER", 1) + Led(4, 1001, "Vga", -1) + Led(5, 1001, "Vga", -1) +
                          Led(6, 1004, "GSkillDram", -1),
                      Modes({{1, "Static"}, {2, "Breathing"}, {11, "Wave"}, {101, "Off"}})) +
               Device("Mainboard",
                      Led(0, 0, "AURA", 0) + Led(1, 3, "PCH", 0) + Led(2, 6, "RGB_HEADER", 1) +
                          Led(3, 7, "ADD_HEADER", 1),
                      Modes({{1, "Static"}, {2, "Breathing"}})) +
               Device("Keyboard", Led(0, 1002, "Keyboard", -1), Modes({{1, "Static"}})));
}

// The values are texts and not numbers so that a test can also pass "na", "NA" or malformed input.
std::string StatusLed(int key, const std::string& color, const std::string& hue, const std::string& sat,
                      const std::string& light, const std::string& speed, const std::string& dir) {
    return "<led key=\"" + std::to_string(key) + "\"><color>" + color + "</color><hue>" + hue + "</hue><saturation>" +
           sat + "</saturation><lightness>" + light + "</lightness><speed>" + speed + "</speed><direction>" + dir +
           "</direction></led>";
}

// The group's own values and its LEDs share one mode element, so the mode key applies to both.
// Either part may be empty.
std::string GroupS0(const std::string& modeKey, const std::string& groupValues, const std::string& leds) {
    return "<scene key=\"S0\"><state>S0</state><mode key=\"" + modeKey + "\">" + groupValues + leds +
           "</mode></scene>";
}

// The connected and in-group entries are fixed; the tests vary only the device elements that
// follow them.
std::string Status(const std::string& devices) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<root>\n    <header>BRENLO_LIRO</header>\n"
           "    <version></version>\n    <funcid>0</funcid>\n"
           "    <connecteddevice key=\"Mainboard_Master\">0</connecteddevice>\n"
           "    <ingroupdevice key=\"Mainboard_Master\">0</ingroupdevice>\n" +
           devices + "</root>\n";
}

// The path order mixes plain positions with "-1" and "NA", the two ways to say that a device is
// not on the path. The three cycle values differ from each other, so a mix-up between the fields
// would show.
const std::string kGroupValues =
    "<color_type>Gradient</color_type><start_end_color_cycle_start>0.250000</start_end_color_cycle_start>"
    "<start_end_color_cycle_range>0.500000</start_end_color_cycle_range>"
    "<start_end_color_cycle_end>0.750000</start_end_color_cycle_end>"
    "<start_to_end_or_end_to_start>0</start_to_end_or_end_to_start>"
    "<effect_path_order><order key=\"Mainboard\">0</order><order key=\"Vga\">1</order>"
    "<order key=\"Keyboard\">-1</order><order key=\"Mouse\">NA</order><order key=\"GSkillDram\">2</order>"
    "</effect_path_order><effect_speed>-1</effect_speed><music_index>3</music_index>";

// LEDs 2, 3, 5 and 6 are left out on purpose, to show what an unnamed LED gets. The Non-S0 scene
// appears twice, under Group for LED 0 and under Mainboard for LED 1, so a test can tell which of
// the two was used.
std::string GoldenStatus() {
    return Status("<device key=\"Group\"><isenabled>1</isenabled>" +
                  GroupS0("11", kGroupValues,
                          StatusLed(0, "255", "0.000000", "1.000000", "0.500000", "0", "0") +
                              StatusLed(1, "65280", "0.333333", "1.000000", "0.500000", "na", "na") +
                              StatusLed(4, "16711680", "NA", "1.000000", "0.500000", "2", "1")) +
                  "<scene key=\"Non-S0\"><state>Non-S0</state><mode key=\"2\">" +
                  StatusLed(0, "16777215", "0.100000", "0.200000", "0.300000", "-2", "0") + "</mode></scene></device>" +
                  "<device key=\"Mainboard\"><scene key=\"Non-S0\"><state>Non-S0</state><mode key=\"1\">" +
                  StatusLed(1, "1", "0.9", "0.9", "0.9", "1", "1") + "</mode></scene></device>");
}

class AggregatorOnDocuments : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A process can hold only one QCoreApplication, so one that exists already is used as it
        // is.
        if (!QCoreApplication::instance()) {
            // Qt keeps references to argc and argv for the application's whole life, which is why
            // these are static and not plain locals.
            static int argc = 1;
            static char name[] = "gui_model_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }

    void LoadBoth() {
        // This order is needed: a status loaded first would find no devices or LEDs to fill.
        model.LoadCapability();
        model.LoadStatus();
    }

    // Reduces each child to its key and the pair (in group, locked), so that a whole tab can be
    // compared in one expectation, order included.
    std::vector<std::pair<std::string, std::pair<int, int>>> GroupChildren() const {
        std::vector<std::pair<std::string, std::pair<int, int>>> out;
        for (const DeviceMaster* c : model.GetGroupDevice()->GetChildren()) {
            out.push_back({c->GetKey(), {c->GetInGroup(), c->IsGroupLocked()}});
        }
        return out;
    }

    // The declaration order counts: the model takes the client's address and the spies take the
    // model's, and destruction runs the other way round.
    DocumentClient client;
    DeviceAggregator model{&client};
    QSignalSpy capabilitySignal{&model, &DeviceAggregator::CapabilityModelChanged};
    QSignalSpy statusSignal{&model, &DeviceAggregator::StatusModelChanged};
};

using Children = std::vector<std::pair<std::string, std::pair<int, int>>>;

TEST_F(AggregatorOnDocuments, EmptyModelBeforeTheFirstReload) {
    // With no group yet, the questions about it must still have an answer: null, false or 0, and
    // no crash.
    EXPECT_EQ(model.GetGroupDevice(), nullptr);
    EXPECT_TRUE(model.GetDevices().empty());
    EXPECT_FALSE(model.IsGroupEnabled());
    EXPECT_EQ(model.CountDevicesInGroup(), 0);
    EXPECT_FALSE(model.IsMainboardHeaderOnly());
}

TEST_F(AggregatorOnDocuments, GoldenCapabilityGivesTheGroupItsChildrenAndTheTopLevelDevices) {
    client.capability = GoldenCapability();
    model.LoadCapability();
    EXPECT_EQ(capabilitySignal.count(), 1);
    DeviceMaster* group = model.GetGroupDevice();
    ASSERT_NE(group, nullptr);
    // The group carries -1 for both flags, which sets it apart from its children with their 0 or
    // 1.
    EXPECT_EQ(group->GetInGroup(), -1);
    EXPECT_EQ(group->IsGroupLocked(), -1);
    // One Mainboard child for the zones, one Vga for two Vga LEDs, the DRAM
    // kit, and the keyboard outside the group.
    EXPECT_EQ(GroupChildren(), (Children{{"Mainboard", {1, 1}}, {"Vga", {1, 0}}, {"GSkillDram", {1, 0}},
                                         {"Keyboard", {0, 0}}}));
    // Of the four children, the keyboard has the in-group flag 0 and is not counted.
    EXPECT_EQ(model.CountDevicesInGroup(), 3);
    // The LED list is not folded as the children are: both Vga LEDs are still in it.
    ASSERT_EQ(group->GetLeds().size(), 7u);
    // The document says "GSkillDram"; the model turns it into a display name on two lines.
    EXPECT_EQ(group->GetLeds()[6]->GetName(), "GSkill\nDram");
    // Location and type are kept as the document's text, not as numbers.
    EXPECT_EQ(group->GetLeds()[2]->GetLocation(), "6");
    EXPECT_EQ(group->GetLeds()[2]->GetType(), "1");
    ASSERT_NE(group->GetModeList(), nullptr);
    EXPECT_EQ(group->GetModeList()->FindByKey("11")->GetName(), "Wave");
    // The keyboard is only a member of the tab: no top-level device.
    std::vector<std::string> top;
    for (const DeviceMaster* d : model.GetDevices()) top.push_back(d->GetKey());
    EXPECT_EQ(top, (std::vector<std::string>{"Mainboard"}));
    DeviceMaster* board = model.GetDeviceMap().at("Mainboard");
    EXPECT_EQ(board->GetInGroup(), 1);
    EXPECT_EQ(board->IsGroupLocked(), 1);
    EXPECT_EQ(board->GetLeds().size(), 4u);
    // The board has headers as well as other zones, so it has header LEDs without being
    // header-only.
    EXPECT_EQ(board->HasHeaderLeds(), 1);
    EXPECT_FALSE(model.IsMainboardHeaderOnly());
    EXPECT_EQ(model.GetDeviceMap().count("Keyboard"), 0u);
}

TEST_F(AggregatorOnDocuments, CapabilityEdgeCases) {
    // The two keyboard LEDs have different locations and give two children, while the two Vga LEDs
    // share location 1001 and give one. A key that the model does not know gives both a child
    // outside the group and a top-level device.
    struct Case {
        const char* what;
        std::string document;
        Children children;
        std::vector<std::string> topLevel;
    } cases[] = {
        {"two zones and two keyboard LEDs",
         Cap(Device("Group", Led(0, 0, "AURA", 0) + Led(1, 3, "PCH", 0) + Led(2, 1001, "Keyboard", -1) +
                                 Led(3, 1002, "Keyboard", -1), "")),
         {{"Mainboard", {1, 1}}, {"Keyboard", {1, 0}}, {"Keyboard", {1, 0}}},
         {}},
        {"two Vga LEDs", Cap(Device("Group", Led(0, 1001, "Vga", -1) + Led(1, 1001, "Vga", -1), "")),
         {{"Vga", {1, 0}}}, {}},
        {"a device of no known key",
         Cap(Device("Group", "", "") + Device("Gizmo", Led(0, 1009, "Gizmo", 0), Modes({{1, "Static"}}))),
         {{"Gizmo", {0, 0}}},
         {"Gizmo"}},
        {"a device without LEDs of no known key",
         Cap(Device("Group", Led(0, 0, "AURA", 0), "") +
             "<device key=\"Group2\"></device>"),
         {{"Mainboard", {1, 1}}, {"Group2", {0, 0}}},
         {"Group2"}},
    };
    // One model takes all the documents in turn, so each round also shows that nothing of the
    // previous tree is left behind.
    for (const Case& c : cases) {
        client.capability = c.document;
        model.LoadCapability();
        // Has to stop the test on failure, since GroupChildren follows this pointer without a
        // check.
        ASSERT_NE(model.GetGroupDevice(), nullptr) << c.what;
        EXPECT_EQ(GroupChildren(), c.children) << c.what;
        std::vector<std::string> top;
        for (const DeviceMaster* d : model.GetDevices()) top.push_back(d->GetKey());
        EXPECT_EQ(top, c.topLevel) << c.what;
    }
    // The top-level unknown device holds the element's own lists.
    client.capability = cases[2].document;
    model.LoadCapability();
    DeviceMaster* gizmo = model.GetDeviceMap().at("Gizmo");
    EXPECT_EQ(gizmo->GetLeds().size(), 1u);
    EXPECT_NE(gizmo->GetModeList()->FindByKey("1"), nullptr);
    // The group's child for the same key is a separate record without LEDs, so only the top-level
    // device can be asked for them.
    EXPECT_TRUE(model.GetGroupDevice()->GetChildren()[0]->GetLeds().empty());

    // A group LED whose location is no number is kept, but names nothing
    // on the tab.
    client.capability = Cap(Device("Group",
                                   "<led key=\"0\"><location>x</location><locationname>Odd</locationname>"
                                   "<type>0</type></led>",
                                   ""));
    model.LoadCapability();
    EXPECT_TRUE(model.GetGroupDevice()->GetChildren().empty());
    EXPECT_EQ(model.GetGroupDevice()->GetLeds().size(), 1u);
}

TEST_F(AggregatorOnDocuments, KnownKeysWithoutAGroupCreateNothing) {
    // Runs under AddressSanitizer's leak check: no orphan record.
    client.capability = Cap(Device("Vga", Led(0, 1001, "Vga", -1), "") + Device("Keyboard", "", "") +
                            Device("Mainboard", Led(0, 6, "RGB_HEADER", 1), ""));
    model.LoadCapability();
    EXPECT_EQ(model.GetGroupDevice(), nullptr);
    // Vga and Keyboard exist only as children of a group, so without one they leave no trace. The
    // board is a top-level device in its own right and stays.
    ASSERT_EQ(model.GetDevices().size(), 1u);
    EXPECT_EQ(model.GetDevices()[0]->GetKey(), "Mainboard");
    // Its one LED is an RGB header, the opposite of the golden board with its mixed zones.
    EXPECT_TRUE(model.IsMainboardHeaderOnly());
    EXPECT_EQ(model.CountDevicesInGroup(), 0);
}

TEST_F(AggregatorOnDocuments, AnswersThatAreEmptyOrDoNotParseLeaveTheModelAndEmitNothing) {
    client.capability = GoldenCapability();
    client.status = GoldenStatus();
    LoadBoth();
    // Kept to compare addresses later: an ignored answer must leave the same object in place, not
    // an equal one built again.
    DeviceMaster* group = model.GetGroupDevice();
    ASSERT_EQ(capabilitySignal.count(), 1);
    ASSERT_EQ(statusSignal.count(), 1);
    // An empty text, an element left open, plain words, blanks only, and an end tag that does not
    // match.
    const std::string bad[] = {"", "<root><device key=\"Group\">", "not xml at all <", "   ", "<root></wrong>"};
    for (const std::string& text : bad) {
        // A new sink for each text, so that a message from an earlier round cannot satisfy this
        // one.
        plat::CapturingLogSink log;
        client.capability = text;
        client.status = text;
        LoadBoth();
        EXPECT_EQ(model.GetGroupDevice(), group) << text;
        // The old settings must survive too, so a status may be cleared only after the new text
        // has parsed.
        ASSERT_NE(group->GetLeds()[0]->GetSetting(0), nullptr) << text;
        EXPECT_EQ(capabilitySignal.count(), 1) << text;
        EXPECT_EQ(statusSignal.count(), 1) << text;
        // The empty text is left out of the log check; the blanks are not, and have to be reported
        // as text that does not parse.
        if (!text.empty()) {
            EXPECT_TRUE(log.Contains("does not parse")) << text;
        }
    }
    // Now the client writes nothing at all into the out strings, and the model has to treat that
    // like an empty answer.
    client.reachable = false;
    LoadBoth();
    EXPECT_EQ(model.GetGroupDevice(), group);
    EXPECT_EQ(capabilitySignal.count(), 1);
}

TEST_F(AggregatorOnDocuments, AnEmptyRootEmptiesTheModel) {
    client.capability = GoldenCapability();
    model.LoadCapability();
    // A root without devices parses, so unlike the broken texts above it is a valid answer: the
    // model is emptied and the signal is sent.
    client.capability = "<?xml version=\"1.0\" ?>\n<root/>\n";
    model.LoadCapability();
    EXPECT_EQ(capabilitySignal.count(), 2);
    EXPECT_EQ(model.GetGroupDevice(), nullptr);
    EXPECT_TRUE(model.GetDevices().empty());
    EXPECT_TRUE(model.GetDeviceMap().empty());
}

TEST_F(AggregatorOnDocuments, GoldenStatusFillsTheGroupAndTheBoardsPowerOffLighting) {
    client.capability = GoldenCapability();
    client.status = GoldenStatus();
    LoadBoth();
    DeviceMaster* group = model.GetGroupDevice();
    EXPECT_TRUE(model.IsGroupEnabled());
    ModeSetting* groupSetting = group->GetSetting();
    ASSERT_NE(groupSetting, nullptr);
    ASSERT_NE(groupSetting->mode, nullptr);
    // The scene's mode key 11 is looked up in the group's mode list from the capability, which is
    // where the name comes from.
    EXPECT_EQ(groupSetting->mode->GetName(), "Wave");
    // The text "Gradient" is stored as the number 1.
    EXPECT_EQ(groupSetting->colorType, 1);
    EXPECT_FLOAT_EQ(groupSetting->cycleStart, 0.25f);
    EXPECT_FLOAT_EQ(groupSetting->cycleRange, 0.5f);
    EXPECT_FLOAT_EQ(groupSetting->cycleEnd, 0.75f);
    // The document's value is 0, so 0 stands for the reversed direction here and not for "off".
    EXPECT_TRUE(groupSetting->reversed);
    EXPECT_EQ(groupSetting->effectSpeed, -1);
    EXPECT_EQ(groupSetting->musicIndex, 3);
    // "-1" and "NA" are not on the path.
    EXPECT_EQ(groupSetting->pathOrder,
              (std::map<std::string, int32_t>{{"Mainboard", 0}, {"Vga", 1}, {"GSkillDram", 2}}));
    ASSERT_NE(group->GetLoadedSetting(), nullptr);
    // The loaded setting is a second object with equal content, so editing the current one leaves
    // the loaded values alone.
    EXPECT_NE(group->GetLoadedSetting(), groupSetting);
    EXPECT_EQ(group->GetLoadedSetting()->pathOrder, groupSetting->pathOrder);

    // The golden LEDs have the keys 0 to 6 in document order, so an index into this list is also
    // the LED's key.
    const std::vector<DeviceLed*> leds = group->GetLeds();
    // The argument is the index of the power state: 0 for scene S0, 1 for Non-S0.
    ModeSetting* zone1 = leds[1]->GetSetting(0);
    ASSERT_NE(zone1, nullptr);
    // 65280 is 0x00FF00, green, which agrees with the hue of one third.
    EXPECT_EQ(zone1->color, 65280u);
    EXPECT_FLOAT_EQ(zone1->hue, 0.333333f);
    EXPECT_EQ(zone1->speed, 0);      // "na"
    EXPECT_EQ(zone1->direction, 0);  // "na"
    // Compares pointers: the LED refers to the group's own mode object, not to a copy.
    EXPECT_EQ(zone1->mode, groupSetting->mode);
    ModeSetting* vga = leds[4]->GetSetting(0);
    ASSERT_NE(vga, nullptr);
    EXPECT_FLOAT_EQ(vga->hue, 0.0f);  // "NA"
    EXPECT_EQ(vga->speed, 2);
    EXPECT_EQ(leds[2]->GetSetting(0), nullptr);  // not named by the status
    // The Group's Non-S0 scene is the board's power-off lighting.
    EXPECT_EQ(leds[0]->GetSetting(1), nullptr);
    DeviceMaster* board = model.GetDeviceMap().at("Mainboard");
    ModeSetting* off = board->GetLeds()[0]->GetSetting(1);
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->stateIndex, 1);
    EXPECT_EQ(off->color, 16777215u);
    EXPECT_FLOAT_EQ(off->lightness, 0.3f);
    // Negative speeds are kept as they are, in contrast to "na", which gives 0.
    EXPECT_EQ(off->speed, -2);
    ASSERT_NE(off->mode, nullptr);
    EXPECT_EQ(off->mode->GetName(), "Breathing");
    ASSERT_NE(board->GetLeds()[0]->GetLoadedSetting(1), nullptr);
    // The Mainboard element itself is skipped.
    EXPECT_EQ(board->GetLeds()[1]->GetSetting(1), nullptr);
}

TEST_F(AggregatorOnDocuments, IsEnabledTable) {
    // The flag reads like a leading integer that must be above zero: " 1" and "1abc" give 1 and
    // enable the group, "-1" does not, and "yes" has no digits and counts as 0.
    struct Case {
        const char* text;
        bool enabled;
    } cases[] = {
        {"1", true}, {"0", false}, {"na", false}, {"NA", false}, {"2", true}, {" 1", true},
        {"-1", false}, {"1abc", true}, {"yes", false}, {"", false},
    };
    client.capability = GoldenCapability();
    model.LoadCapability();
    for (const Case& c : cases) {
        // Starting from the opposite value proves that the load wrote the flag, even where the
        // expected result is false.
        model.GetGroupDevice()->SetEnabled(!c.enabled);
        client.status = Status(std::string("<device key=\"Group\"><isenabled>") + c.text + "</isenabled></device>");
        model.LoadStatus();
        EXPECT_EQ(model.IsGroupEnabled(), c.enabled) << c.text;
    }
}

TEST_F(AggregatorOnDocuments, StatusReloadReplacesTheGroupsSettingsAndKeepsOthers) {
    client.capability = GoldenCapability();
    client.status = GoldenStatus();
    LoadBoth();
    DeviceMaster* board = model.GetDeviceMap().at("Mainboard");
    // Stands for a change by the user that was not sent; the reload must discard it.
    model.GetGroupDevice()->GetLeds()[0]->GetSetting(0)->hue = 0.9f;  // an edit
    client.status = Status("<device key=\"Group\"><isenabled>0</isenabled></device>");
    model.LoadStatus();
    EXPECT_EQ(statusSignal.count(), 2);
    // The new status has no scene for the group, so the old setting is removed and not carried
    // over.
    EXPECT_EQ(model.GetGroupDevice()->GetSetting(), nullptr);
    EXPECT_EQ(model.GetGroupDevice()->GetLeds()[0]->GetSetting(0), nullptr);
    EXPECT_NE(board->GetLeds()[0]->GetSetting(1), nullptr);  // not the group's: kept
    // Without a Mainboard device a Non-S0 scene fills nothing.
    client.capability = Cap(Device("Group", Led(0, 0, "AURA", 0), Modes({{1, "Static"}})));
    client.status = GoldenStatus();
    LoadBoth();
    EXPECT_TRUE(model.GetDevices().empty());
    // Shows that the status itself was read, so the empty slot checked next comes from the missing
    // board and not from a failed load.
    EXPECT_NE(model.GetGroupDevice()->GetLeds()[0]->GetSetting(0), nullptr);
    EXPECT_EQ(model.GetGroupDevice()->GetLeds()[0]->GetSetting(1), nullptr);
}

TEST_F(AggregatorOnDocuments, FloatTextsThatAreNoDecimalFractionReadAsZero) {
    client.capability = GoldenCapability();
    model.LoadCapability();
    // Reading stops at the first character that does not belong to a plain decimal fraction: "1e5"
    // gives 1, "0x10" gives 0, and "nan" or "inf" give 0 because no digit comes first.
    struct Case {
        const char* text;
        float value;
    } cases[] = {{"nan", 0.0f}, {"inf", 0.0f}, {"-INF", 0.0f}, {"0x10", 0.0f}, {"1e5", 1.0f}, {"0.5", 0.5f}};
    for (const Case& c : cases) {
        // The same text goes into the group's cycle start and into three fields of LED 0, so one
        // load covers both places where fractions are read.
        client.status = Status("<device key=\"Group\"><isenabled>1</isenabled>" +
                               GroupS0("1", std::string("<start_end_color_cycle_start>") + c.text +
                                                "</start_end_color_cycle_start>",
                                       StatusLed(0, "0", c.text, c.text, c.text, "0", "0")) +
                               "</device>");
        model.LoadStatus();
        ModeSetting* s = model.GetGroupDevice()->GetLeds()[0]->GetSetting(0);
        ASSERT_NE(s, nullptr) << c.text;
        // Exact comparison is fine here, as 0, 0.5 and 1 have exact float values. A NaN that
        // slipped through would fail it, since NaN equals nothing.
        EXPECT_EQ(s->hue, c.value) << c.text;
        EXPECT_EQ(s->saturation, c.value) << c.text;
        EXPECT_EQ(s->lightness, c.value) << c.text;
        EXPECT_EQ(model.GetGroupDevice()->GetSetting()->cycleStart, c.value) << c.text;
    }
}

TEST_F(AggregatorOnDocuments, NumbersReadInTheCLocaleUnderACommaLocale) {
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // German uses a decimal comma, so a parser that follows the locale would stop at the point and
    // read "0.500000" as 0.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is not generated";
    client.capability = GoldenCapability();
    client.status = GoldenStatus();
    LoadBoth();
    const ModeSetting* s = model.GetGroupDevice()->GetLeds()[0]->GetSetting(0);
    // The values are taken out first and checked only after the locale is back, so a failed check
    // cannot leave the comma locale to later tests. Without a setting, -1 makes the check fail and
    // avoids a null access.
    const float lightness = s ? s->lightness : -1.0f;
    const float cycle = model.GetGroupDevice()->GetSetting()->cycleRange;
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_FLOAT_EQ(lightness, 0.5f);
    EXPECT_FLOAT_EQ(cycle, 0.5f);
}

TEST_F(AggregatorOnDocuments, UnknownKeysInTheStatus) {
    client.capability = Cap(Device("Group", Led(0, 0, "AURA", 0), Modes({{1, "Static"}})) +
                            Device("Gizmo", Led(0, 1009, "Gizmo", 0), Modes({{1, "Static"}})));
    // Mode 9 and LED 7 are unknown to the group, and "Nobody" and "Keyboard" name no device of
    // this capability. Gizmo sits between them to show that the reload goes on after an unknown
    // key.
    client.status = Status(
        "<device key=\"Group\"><isenabled>1</isenabled>" + GroupS0("9", "", StatusLed(7, "1", "0", "0", "0", "0", "0")) +
        "</device><device key=\"Gizmo\">" + GroupS0("1", "", StatusLed(0, "42", "0.5", "0.5", "0.5", "1", "0")) +
        "</device><device key=\"Nobody\">" + GroupS0("1", "", StatusLed(0, "1", "0", "0", "0", "0", "0")) +
        "</device><device key=\"Keyboard\">" + GroupS0("1", "", StatusLed(0, "1", "0", "0", "0", "0", "0")) +
        "</device>");
    LoadBoth();
    // An effect the group does not offer gives no mode; an LED key it does
    // not have is skipped.
    ASSERT_NE(model.GetGroupDevice()->GetSetting(), nullptr);
    // The setting itself exists, so code that uses it has to be ready for a null mode.
    EXPECT_EQ(model.GetGroupDevice()->GetSetting()->mode, nullptr);
    EXPECT_EQ(model.GetGroupDevice()->GetLeds()[0]->GetSetting(0), nullptr);
    // A top-level device other than the board takes its S0 scene from its own element.
    ModeSetting* gizmo = model.GetDeviceMap().at("Gizmo")->GetLeds()[0]->GetSetting(0);
    ASSERT_NE(gizmo, nullptr);
    EXPECT_EQ(gizmo->color, 42u);
    EXPECT_EQ(gizmo->mode->GetName(), "Static");
}

TEST_F(AggregatorOnDocuments, FailedDumpsLeaveALogLineAndTheReloadGoesOn) {
    testsupport::TempDir dir;
    // The dumps go to the program folder, so it is pointed at a temporary one for this test.
    plat::SetProgramDirOverride(dir.Path());
    DeviceAggregator::SetDumpCapabilityXml(true);
    DeviceAggregator::SetDumpStatusXml(true);
    client.capability = GoldenCapability();
    client.status = GoldenStatus();
    LoadBoth();
    // Looks for a detail that only the capability document has; the next check does the same for
    // the status, so swapped files would be noticed.
    EXPECT_NE(testsupport::ReadFile(dir.File("CapabilityModel.xml")).find("<locationname>GSkillDram</locationname>"),
              std::string::npos);
    EXPECT_NE(testsupport::ReadFile(dir.File("Status.xml")).find("<music_index>3</music_index>"), std::string::npos);
    {
        // The folder does not exist, so both writes fail.
        plat::SetProgramDirOverride(dir.File("no-such-folder"));
        plat::CapturingLogSink log;
        LoadBoth();
        EXPECT_TRUE(log.Contains("could not save the capability document to " + dir.File("no-such-folder")));
        EXPECT_TRUE(log.Contains("could not save the status document"));
    }
    // One signal for each of the two reloads: the failed dumps did not hold back the second.
    EXPECT_EQ(capabilitySignal.count(), 2);
    EXPECT_EQ(statusSignal.count(), 2);
    // The switches are static and outlive this model, so later tests would go on writing files if
    // they stayed on.
    DeviceAggregator::SetDumpCapabilityXml(false);
    DeviceAggregator::SetDumpStatusXml(false);
    plat::SetProgramDirOverride("");
}

TEST(AlignmentRequest, CompactDocumentInAscendingKeyOrder) {
    EXPECT_EQ(DeviceAggregator::BuildAlignmentChangeXml({{"Mainboard", 1}, {"Vga", 0}}),
              "<root><header>BRENLO_LIRO</header><version>2.0</version><funcid>7</funcid><devicelist>"
              "<device key=\"Mainboard\"><ingroup>1</ingroup></device><device key=\"Vga\"><ingroup>0</ingroup>"
              "</device></devicelist></root>");
    // The keys are given out of order here, and the document must still list them in ascending
    // order.
    const std::string three = DeviceAggregator::BuildAlignmentChangeXml({{"Mainboard", 1}, {"Keyboard", 0}, {"GSkillDram", 1}});
    EXPECT_LT(three.find("GSkillDram"), three.find("Keyboard"));
    EXPECT_LT(three.find("Keyboard"), three.find("Mainboard"));
    // An empty change gives an open and a close tag, not the short form with one tag.
    EXPECT_NE(DeviceAggregator::BuildAlignmentChangeXml({}).find("<devicelist></devicelist>"), std::string::npos);
}

TEST_F(AggregatorOnDocuments, AlignmentChangeSendsTheRequestAndReloadsBoth) {
    testsupport::TempDir dir;
    plat::SetProgramDirOverride(dir.File("read-only-program-folder"));  // nothing is written there
    client.capability = GoldenCapability();
    client.status = GoldenStatus();
    // An empty change must neither send a request nor reload.
    model.OnDeviceAlignmentChanged({});
    EXPECT_TRUE(client.sent.empty());
    EXPECT_EQ(capabilitySignal.count(), 0);
    model.OnDeviceAlignmentChanged({{"Mainboard", 1}, {"Vga", 0}});
    ASSERT_EQ(client.sent.size(), 1u);
    // The request is addressed to the group, whichever devices it names.
    EXPECT_EQ(client.sent[0].first, L"Group");
    // Both devices travel in one request, not in one request each.
    EXPECT_EQ(client.sent[0].second, WidenBytes(DeviceAggregator::BuildAlignmentChangeXml({{"Mainboard", 1}, {"Vga", 0}})));
    // The client ignores the request, so what is proven here is that both documents were fetched
    // again after sending, not that the membership changed.
    EXPECT_EQ(capabilitySignal.count(), 1);
    EXPECT_EQ(statusSignal.count(), 1);
    plat::SetProgramDirOverride("");
}

}  // namespace
