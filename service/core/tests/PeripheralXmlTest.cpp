/*
 * Runs the peripheral XML writers and the profile reader on fake controllers, one table row per
 * device family, and checks the resulting documents and LED entries. Capabilities and profiles
 * each have a Group writer, which adds to a list that must already exist, and a device writer,
 * which makes the family's own element and numbers its LEDs from 0. The reader goes the other way:
 * it picks one scene of a device element, sets the mode and then the entries. The round-trip test
 * joins the two by writing a profile, reading it into a fresh controller and writing it again.
 */
#include "PeripheralXml.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FakeController.h"
#include "LiroController.h"

namespace {

using testsupport::FakeController;

// The string starts out empty, so an element without text gives "". A test that must tell an empty
// element from a missing one has to check IsValid as well.
std::string Text(XmlElem e) {
    std::string t;
    e.GetText(t);
    return t;
}

// Keys come back in document order and with repeats, so comparing the list also shows where a
// writer appended and whether it doubled an element.
std::vector<std::string> Keys(XmlElem parent, const char* name) {
    std::vector<std::string> keys;
    for (XmlElem e = parent.FindChild(name); e.IsValid(); e = e.NextSibling(name)) {
        std::wstring key;
        e.GetKey(key);
        keys.push_back(WstringToMultiByte(key));
    }
    return keys;
}

// A capability document whose Group already lists a board's LEDs 0..n-1.
struct CapDoc {
    XmlDoc doc;
    // A handle into doc, not a copy: what a writer adds to the Group can be read through it at
    // once.
    XmlElem ledlist;
    // The count is the number of keys, not the highest key plus one: {0, 1, 3} gives a ledcount of
    // 3.
    explicit CapDoc(std::vector<int> keys) {
        doc.Create();
        ledlist = doc.GetRoot().GetOrAddChildByKey("device", "Group").GetOrAddChild("ledlist");
        ledlist.GetOrAddChild("ledcount").SetInt(static_cast<int>(keys.size()));
        for (int k : keys) ledlist.GetOrAddChildByKey("led", std::to_string(k).c_str());
    }
    XmlElem Root() const { return doc.GetRoot(); }
};

// Effects are numbered from 1, so 3 gives {1, 2, 3} and 0 an empty list. The list is cleared first
// so that only these effects count, whatever the options start with.
std::unique_ptr<FakeController> Controller(int leds, int effects) {
    FakeController::Options o;
    o.ledCount = leds;
    o.groupEffects.clear();
    for (int i = 1; i <= effects; ++i) o.groupEffects.push_back(i);
    return FakeController::Make(o);
}

// One family's expected output. The Group and the device's own element are listed apart because
// they can differ both in the LED name and in how many LEDs they show.
struct CapabilityCase {
    const PeripheralXmlRow* row;
    int effects;  // what the family's record offers
    const char* key;
    int location;
    const char* groupName;
    const char* ownName;
    int groupLeds;  // led elements under the Group for three LEDs
    int ownLeds;
    // Keys of the mode elements in the device's own ecmodelist, in document order.
    std::vector<std::string> modes;
};

class PeripheralCapability : public ::testing::TestWithParam<CapabilityCase> {};

// The Group starts with keys 0 to 6 and a count of 7. Three more LEDs make the count 10 for each
// family, but a one-dot family adds a single led element, key 7, where kVga adds 7, 8 and 9.
TEST_P(PeripheralCapability, GroupAndOwnElementOfAFamilyWithThreeLeds) {
    const CapabilityCase& c = GetParam();
    auto controller = Controller(3, c.effects);
    CapDoc doc({0, 1, 2, 3, 4, 5, 6});

    WritePeripheralGroupCapability(*c.row, *controller, doc.Root());
    // The whole LED count goes into the Group's count, one-dot or not.
    EXPECT_EQ(Text(doc.ledlist.FindChild("ledcount")), "10");
    std::vector<std::string> expectedGroup{"0", "1", "2", "3", "4", "5", "6"};
    for (int j = 0; j < c.groupLeds; ++j) expectedGroup.push_back(std::to_string(7 + j));
    EXPECT_EQ(Keys(doc.ledlist, "led"), expectedGroup);
    // Key 7 is the first free one, so it is the family's first LED in the Group.
    XmlElem g7 = doc.ledlist.FindChildByKey("led", "7");
    EXPECT_EQ(Text(g7.FindChild("location")), std::to_string(c.location));
    EXPECT_EQ(Text(g7.FindChild("locationname")), c.groupName);
    EXPECT_EQ(Text(g7.FindChild("type")), "-1");

    WritePeripheralDeviceCapability(*c.row, *controller, doc.Root());
    WritePeripheralDeviceCapability(*c.row, *controller, doc.Root());  // reused, not doubled
    EXPECT_EQ(Keys(doc.Root(), "device"), (std::vector<std::string>{"Group", c.key}));
    XmlElem own = doc.Root().FindChildByKey("device", c.key);
    XmlElem list = own.FindChild("ledlist");
    EXPECT_EQ(Text(list.FindChild("ledcount")), "3");
    std::vector<std::string> expectedOwn;
    for (int i = 0; i < c.ownLeds; ++i) expectedOwn.push_back(std::to_string(i));
    EXPECT_EQ(Keys(list, "led"), expectedOwn);
    // The location matches the one in the Group, but the name may not: kHeadset is
    // KyvAudioDevices_Headset there and KyvAudioHeadset here.
    for (XmlElem led = list.FindChild("led"); led.IsValid(); led = led.NextSibling("led")) {
        EXPECT_EQ(Text(led.FindChild("location")), std::to_string(c.location));
        EXPECT_EQ(Text(led.FindChild("locationname")), c.ownName);
        EXPECT_EQ(Text(led.FindChild("type")), "-1");
    }
    XmlElem modes = own.FindChild("ecmodelist");
    EXPECT_EQ(Keys(modes, "mode"), c.modes);
    XmlElem m1 = modes.FindChildByKey("mode", "1");
    EXPECT_EQ(Text(m1.FindChild("name")), "Static");
    EXPECT_EQ(Text(m1.FindChild("cansetcolor")), "1");
    // Guarded because a family that offers a single effect has no mode 4. Where it exists, the
    // colour cycle must say that no colour can be set.
    if (XmlElem m4 = modes.FindChildByKey("mode", "4"); m4.IsValid()) {
        EXPECT_EQ(Text(m4.FindChild("name")), "Color cycle");
        EXPECT_EQ(Text(m4.FindChild("cansetcolor")), "0");
    }
}

using namespace peripheral_xml;
// kDisplay is the mixed row: three LEDs in the Group but one in its own element. kVga is given
// four effects, so its list shows mode 3, which the other families leave out.
INSTANTIATE_TEST_SUITE_P(
    EveryFamily, PeripheralCapability,
    ::testing::Values(
        CapabilityCase{&kMouse, 3, "Mouse", 1003, "Mouse", "Mouse", 1, 1, {"1", "2", "4"}},
        CapabilityCase{&kKeyboard, 3, "Keyboard", 1002, "Keyboard", "Keyboard", 1, 1, {"1", "2", "4"}},
        CapabilityCase{&kHeadset, 1, "KyvAudioDevices_Headset", 1005, "KyvAudioDevices_Headset", "KyvAudioHeadset", 1,
                       1, {"1"}},
        CapabilityCase{&kMicrophone, 1, "KyvAudioDevices_Microphone", 1006, "KyvAudioDevices_Microphone",
                       "KyvAudioMic", 1, 1, {"1"}},
        CapabilityCase{&kDisplay, 3, "KyvDisplay", 1007, "KyvDisplay", "KyvDisplay", 3, 1, {"1", "2", "4"}},
        CapabilityCase{&kVga, 4, "Vga", 1001, "Vga", "Vga", 3, 3, {"1", "2", "3", "4"}}));

// Mode 1 is written even with no effects at all. kVga then lists 1 up to the number of effects.
// The skipping families leave out 3: mode 4 appears from three effects on, a fourth effect adds
// nothing, and mode 5 needs five.
TEST(PeripheralCapabilityModes, FollowTheNumberOfEffectsAlone) {
    struct Case {
        int effects;
        std::vector<std::string> skipping, vga;
    };
    const std::vector<Case> cases{
        {0, {"1"}, {"1"}},
        {1, {"1"}, {"1"}},
        {2, {"1", "2"}, {"1", "2"}},
        {3, {"1", "2", "4"}, {"1", "2", "3"}},
        {4, {"1", "2", "4"}, {"1", "2", "3", "4"}},
        {5, {"1", "2", "4", "5"}, {"1", "2", "3", "4", "5"}},
    };
    for (const Case& c : cases) {
        auto controller = Controller(1, c.effects);
        XmlDoc doc;
        doc.Create();
        // Both families write from the same controller into the same document, so a difference
        // between the two lists can only come from the row.
        WritePeripheralDeviceCapability(kMouse, *controller, doc.GetRoot());
        WritePeripheralDeviceCapability(kVga, *controller, doc.GetRoot());
        EXPECT_EQ(Keys(doc.GetRoot().FindChildByKey("device", "Mouse").FindChild("ecmodelist"), "mode"), c.skipping)
            << c.effects;
        EXPECT_EQ(Keys(doc.GetRoot().FindChildByKey("device", "Vga").FindChild("ecmodelist"), "mode"), c.vga)
            << c.effects;
    }
}

// The first free key is looked for once and the LEDs are numbered on from there: 2, then 3. The
// second LED thus lands in the led element 3 that is already present, which is why no key 4
// appears. The count still grows by both LEDs, from 3 to 5.
TEST(PeripheralGroupCapability, FillsTheFirstGapInTheGroupKeys) {
    auto vga = Controller(2, 4);
    CapDoc doc({0, 1, 3});
    WritePeripheralGroupCapability(kVga, *vga, doc.Root());
    // The new element is appended, so 2 stands after 3 in document order.
    EXPECT_EQ(Keys(doc.ledlist, "led"), (std::vector<std::string>{"0", "1", "3", "2"}));
    EXPECT_EQ(Text(doc.ledlist.FindChildByKey("led", "3").FindChild("locationname")), "Vga");
    EXPECT_EQ(Text(doc.ledlist.FindChildByKey("led", "2").FindChild("location")), "1001");
    EXPECT_EQ(Text(doc.ledlist.FindChild("ledcount")), "5");
}

// A controller without LEDs leaves the Group untouched, yet its own device element is still
// written, with a ledcount of 0, no led and mode 1.
TEST(PeripheralGroupCapability, NoLedsOrNoGroupListWritesNothing) {
    auto none = Controller(0, 3);
    CapDoc doc({0, 1});
    WritePeripheralGroupCapability(kMouse, *none, doc.Root());
    EXPECT_EQ(Text(doc.ledlist.FindChild("ledcount")), "2");
    EXPECT_EQ(Keys(doc.ledlist, "led"), (std::vector<std::string>{"0", "1"}));
    WritePeripheralDeviceCapability(kMouse, *none, doc.Root());
    XmlElem own = doc.Root().FindChildByKey("device", "Mouse");
    EXPECT_EQ(Text(own.FindChild("ledlist").FindChild("ledcount")), "0");
    EXPECT_FALSE(own.FindChild("ledlist").FindChild("led").IsValid());
    EXPECT_TRUE(own.FindChild("ecmodelist").FindChildByKey("mode", "1").IsValid());

    // Without the Group element (or its count) the writer must not fail.
    auto mouse = Controller(3, 3);
    XmlDoc empty;
    empty.Create();
    WritePeripheralGroupCapability(kMouse, *mouse, empty.GetRoot());
    // The Group writer only adds to an existing Group; it must not create the device element
    // itself.
    EXPECT_FALSE(empty.GetRoot().FindChild("device").IsValid());
    // A count that is no number counts as 0.
    CapDoc odd({});
    // The old count is taken as 0, so the new one is 0 + 3 = 3.
    odd.ledlist.FindChild("ledcount").SetText("many");
    WritePeripheralGroupCapability(kMouse, *mouse, odd.Root());
    EXPECT_EQ(Text(odd.ledlist.FindChild("ledcount")), "3");
}

// With the last argument false, location and locationname are empty, but the location element must
// still be there and the type is written as usual. The Group list starts empty, so the LED gets
// key 0.
TEST(PeripheralGroupCapability, UnlocatedAudioLeavesLocationEmpty) {
    auto mic = Controller(1, 1);
    CapDoc doc({});
    WritePeripheralGroupCapability(kMicrophone, *mic, doc.Root(), false);
    XmlElem led = doc.ledlist.FindChildByKey("led", "0");
    ASSERT_TRUE(led.FindChild("location").IsValid());
    EXPECT_EQ(Text(led.FindChild("location")), "");
    EXPECT_EQ(Text(led.FindChild("locationname")), "");
    EXPECT_EQ(Text(led.FindChild("type")), "-1");
}

// ----------------------------------------------------------------- profiles

// A status document whose Group S0 mode already holds `present` LEDs.
struct StatusDoc {
    XmlDoc doc;
    // Handle to the mode element that the Group writers append to.
    XmlElem groupMode;
    // Builds the path device Group, scene S0, mode 1, with LED keys from 0 to present - 1. The
    // Group writers need this mode element to exist.
    explicit StatusDoc(int present) {
        doc.Create();
        XmlElem scene = doc.GetRoot().GetOrAddChildByKey("device", "Group").GetOrAddChildByKey("scene", "S0");
        scene.GetOrAddChild("state").SetText("S0");
        groupMode = scene.GetOrAddChildByKey("mode", "1");
        for (int k = 0; k < present; ++k) groupMode.GetOrAddChildByKey("led", std::to_string(k).c_str());
    }
    XmlElem Root() const { return doc.GetRoot(); }
};

// Gives each LED known settings: packed colour 255, lightness 0.5, speed 1 and its index as
// direction. The reader tests take an unchanged 0.5 as proof that an LED was not touched.
std::unique_ptr<FakeController> Lit(int leds) {
    auto c = Controller(leds, 3);
    for (int i = 0; i < leds; ++i) {
        LedEntry* e = c->GetLedEntry(i);
        e->SetColor(0.0f, 1.0f, 0.5f);  // red
        e->SetSpeed(1);
        e->SetDirection(i);
    }
    return c;
}

// One family's expected profiles. The mode for the default profile has its own field, as it need
// not be the mode passed to the writer.
struct ProfileCase {
    const PeripheralXmlRow* row;
    const char* key;
    int listedLeds;       // of three, in the device and Group profiles
    bool defaultToGroup;  // default profile appended to the Group
    // Read only when defaultToGroup is false.
    const char* defaultMode;
};

class PeripheralProfile : public ::testing::TestWithParam<ProfileCase> {};

// Runs the three profile writers on one lit controller. The default profile comes last because for
// kVga it also resets the entries, which would spoil the colours expected from the other two.
TEST_P(PeripheralProfile, DeviceGroupAndDefaultProfiles) {
    const ProfileCase& c = GetParam();
    auto controller = Lit(3);
    StatusDoc doc(7);

    WritePeripheralGroupProfile(*c.row, *controller, doc.Root());
    std::vector<std::string> group{"0", "1", "2", "3", "4", "5", "6"};
    for (int j = 0; j < c.listedLeds; ++j) group.push_back(std::to_string(7 + j));
    EXPECT_EQ(Keys(doc.groupMode, "led"), group);
    XmlElem g7 = doc.groupMode.FindChildByKey("led", "7");
    EXPECT_EQ(Text(g7.FindChild("color")), "255");
    EXPECT_EQ(Text(g7.FindChild("lightness")), "0.500000");

    // The mode argument becomes the key of the mode element, here "2".
    WritePeripheralDeviceProfile(*c.row, *controller, 2, doc.Root());
    XmlElem scene = doc.Root().FindChildByKey("device", c.key).FindChildByKey("scene", "S0");
    EXPECT_EQ(Text(scene.FindChild("state")), "S0");
    XmlElem mode = scene.FindChildByKey("mode", "2");
    ASSERT_TRUE(mode.IsValid());
    EXPECT_EQ(Text(mode.FindChild("iscolorsynced")), "0");
    std::vector<std::string> own;
    for (int i = 0; i < c.listedLeds; ++i) own.push_back(std::to_string(i));
    EXPECT_EQ(Keys(mode, "led"), own);
    XmlElem led0 = mode.FindChildByKey("led", "0");
    EXPECT_EQ(Text(led0.FindChild("color")), "255");
    EXPECT_EQ(Text(led0.FindChild("hue")), "0.000000");
    EXPECT_EQ(Text(led0.FindChild("saturation")), "1.000000");
    EXPECT_EQ(Text(led0.FindChild("speed")), "1");
    EXPECT_EQ(Text(led0.FindChild("direction")), "0");

    StatusDoc defaults(5);
    WritePeripheralDefaultProfile(*c.row, *controller, 2, defaults.Root());
    // The Group held keys 0 to 4, so the three LEDs take 5, 6 and 7 and no device element is made.
    // The values are the plain texts "0" and "1", not the six-decimal form used in the device
    // profiles.
    if (c.defaultToGroup) {
        EXPECT_FALSE(defaults.Root().FindChildByKey("device", c.key).IsValid());
        EXPECT_EQ(Keys(defaults.groupMode, "led"), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7"}));
        XmlElem d = defaults.groupMode.FindChildByKey("led", "5");
        EXPECT_EQ(Text(d.FindChild("color")), "0");
        EXPECT_EQ(Text(d.FindChild("hue")), "0");
        EXPECT_EQ(Text(d.FindChild("saturation")), "1");
        EXPECT_EQ(Text(d.FindChild("lightness")), "0");
        // The entries take the reset colour too.
        float h, s, l;
        // The last LED is checked, so a reset that stopped at the first one would show.
        controller->GetLedEntry(2)->GetColor(&h, &s, &l);
        EXPECT_EQ(l, 0.0f);
    } else {
        XmlElem dmode = defaults.Root()
                            .FindChildByKey("device", c.key)
                            .FindChildByKey("scene", "S0")
                            .FindChildByKey("mode", c.defaultMode);
        ASSERT_TRUE(dmode.IsValid()) << c.key;
        // The default lists as many LEDs as the normal device profile, but with colour 0 in the
        // document only.
        EXPECT_EQ(Keys(dmode, "led"), own);
        EXPECT_EQ(Text(dmode.FindChild("led").FindChild("hue")), "0.000000");
        EXPECT_EQ(Text(dmode.FindChild("led").FindChild("color")), "0");
        EXPECT_EQ(Keys(defaults.groupMode, "led").size(), 5u);
        // The entries keep their values.
        float h, s, l;
        EXPECT_EQ(controller->GetLedEntry(0)->GetColor(&h, &s, &l), 255u);
    }
}

// kKeyboard stores its default under mode 999 although the test passes 2. kDisplay lists three
// LEDs in its profiles, unlike in its own capability element.
INSTANTIATE_TEST_SUITE_P(EveryFamily, PeripheralProfile,
                         ::testing::Values(ProfileCase{&kMouse, "Mouse", 1, false, "2"},
                                           ProfileCase{&kKeyboard, "Keyboard", 1, false, "999"},
                                           ProfileCase{&kHeadset, "KyvAudioDevices_Headset", 1, false, "2"},
                                           ProfileCase{&kMicrophone, "KyvAudioDevices_Microphone", 1, false, "2"},
                                           ProfileCase{&kDisplay, "KyvDisplay", 3, false, "2"},
                                           ProfileCase{&kVga, "Vga", 3, true, ""}));

// The scene exists but has no mode, and neither writer may add one. kVga is used because its
// default profile goes to the Group too, so both calls meet the gap.
TEST(PeripheralGroupProfile, WithoutTheGroupsS0ModeNothingIsWritten) {
    auto vga = Lit(2);
    XmlDoc doc;
    doc.Create();
    doc.GetRoot().GetOrAddChildByKey("device", "Group").GetOrAddChildByKey("scene", "S0");
    WritePeripheralGroupProfile(kVga, *vga, doc.GetRoot());
    WritePeripheralDefaultProfile(kVga, *vga, 1, doc.GetRoot());
    EXPECT_FALSE(doc.GetRoot().FindChildByKey("device", "Group").FindChild("scene").FindChild("mode").IsValid());
}

// A request element with the given scenes: {state, mode key, led keys}.
struct Scene {
    // Null leaves out the state element; a null mode likewise leaves out the mode and with it the
    // LEDs.
    const char* state;
    const char* mode;
    std::vector<int> leds;
    // The defaults for lightness and speed differ from Lit's 0.5 and 1, so an LED that was read
    // can be told from one that was left alone.
    float lightness = 0.25f;
    const char* speed = "2";
};

// Fills doc and returns a handle into it, so doc must outlive the result. The device key is Vga
// for each family under test: the reader works on the element it is given, whatever its key.
XmlElem Request(XmlDoc& doc, const std::vector<Scene>& scenes) {
    doc.Create();
    XmlElem device = doc.GetRoot().GetOrAddChildByKey("device", "Vga");
    for (const Scene& s : scenes) {
        // Appended as raw XML because a get-or-add call would find the first scene again, and a
        // request could then never hold two. The walk below moves on to the scene just added, the
        // last one.
        device.AppendXml(L"<scene/>");
        XmlElem scene = device.FindChild("scene");
        while (scene.NextSibling("scene").IsValid()) scene = scene.NextSibling("scene");
        if (s.state) scene.GetOrAddChild("state").SetText(s.state);
        if (!s.mode) continue;
        XmlElem mode = scene.GetOrAddChildByKey("mode", s.mode);
        for (int k : s.leds) {
            // No color child is written, so the reader has to take the colour from hue, saturation
            // and lightness.
            XmlElem led = mode.GetOrAddChildByKey("led", std::to_string(k).c_str());
            led.GetOrAddChild("hue").SetText("0.500000");
            led.GetOrAddChild("saturation").SetText("1.000000");
            led.GetOrAddChild("lightness").SetText(FloatToWstring(s.lightness));
            led.GetOrAddChild("speed").SetText(s.speed);
            // Reads as -1, which differs from the directions set by Lit.
            led.GetOrAddChild("direction").SetText("na");
        }
    }
    return device;
}

// Shows what happened to an LED in one number: 0.5 is untouched, the request's value means it was
// read, and 0 means the colour cycle reset it.
float Lightness(FakeController& c, int i) {
    float h, s, l;
    c.GetLedEntry(i)->GetColor(&h, &s, &l);
    return l;
}

// All three LEDs are in the request. kDisplay counts as one-dot here, although it lists three LEDs
// in its profiles.
TEST(PeripheralProfileReader, OneDotFamiliesTakeLedZeroAndVgaEveryLed) {
    for (const PeripheralXmlRow* row : {&kMouse, &kKeyboard, &kHeadset, &kMicrophone, &kDisplay, &kVga}) {
        auto c = Lit(3);
        XmlDoc doc;
        ReadPeripheralDeviceProfile(*row, *c, Request(doc, {{"S0", "2", {0, 1, 2}}}));
        // One mode change for the whole device, not one per LED.
        EXPECT_EQ(c->Texts({testsupport::FakeOp::SetMode}), (std::vector<std::string>{"SetMode(2)"})) << row->deviceKey;
        EXPECT_FLOAT_EQ(Lightness(*c, 0), 0.25f);
        EXPECT_EQ(c->GetLedEntry(0)->GetSpeed(), 2);
        EXPECT_EQ(c->GetLedEntry(0)->GetDirection(), -1);
        // LED 2 is the one that tells the families apart: 0.25 where all LEDs are read, otherwise
        // still Lit's 0.5.
        EXPECT_FLOAT_EQ(Lightness(*c, 2), row->allLedsRead ? 0.25f : 0.5f) << row->deviceKey;
    }
}

// The state must be exactly S0. The mode key is read as a leading decimal number: blanks, a plus
// sign and trailing letters are tolerated, and 0x10 stops at the x and gives 0. A key of na, -1 or
// 99 makes the scene count for nothing, so a usable scene before it still applies.
TEST(PeripheralProfileReader, SceneAndModeKeyRules) {
    struct Case {
        const char* name;
        std::vector<Scene> scenes;
        std::vector<std::string> modes;  // SetMode calls
        // Still 0.5 where the scene was passed over or held no led element; 0 after the colour
        // cycle, which ignores the requested lightness.
        float lightness0;                // LED 0 afterwards
    };
    const std::vector<Case> cases{
        {"na key", {{"S0", "na", {0}}}, {}, 0.5f},
        {"-1 key", {{"S0", "-1", {0}}}, {}, 0.5f},
        // 99 is the boards' header test mode: shown, never kept, and so
        // never the mode of a device's records.
        {"header test key", {{"S0", "99", {0}}}, {}, 0.5f},
        {"header test after static", {{"S0", "2", {0}}, {"S0", "99", {0}, 0.75f}}, {"SetMode(2)"}, 0.25f},
        {"Non-S0 only", {{"Non-S0", "2", {0}}}, {}, 0.5f},
        {"lower-case s0", {{"s0", "2", {0}}}, {}, 0.5f},
        {"no state", {{nullptr, "2", {0}}}, {}, 0.5f},
        {"no mode", {{"S0", nullptr, {}}}, {}, 0.5f},
        {"blank before", {{"S0", " 2", {0}}}, {"SetMode(2)"}, 0.25f},
        {"plus sign", {{"S0", "+2", {0}}}, {"SetMode(2)"}, 0.25f},
        {"trailing letter", {{"S0", "2x", {0}}}, {"SetMode(2)"}, 0.25f},
        {"hex is decimal", {{"S0", "0x10", {0}}}, {"SetMode(0)"}, 0.25f},
        // Only the last scene is applied: one mode change however many scenes.
        {"two scenes, last wins", {{"S0", "2", {0}}, {"S0", "3", {0}, 0.75f}}, {"SetMode(3)"}, 0.75f},
        {"colour cycle resets", {{"S0", "4", {0}}}, {"SetMode(4)"}, 0.0f},
        {"no led element keeps it", {{"S0", "2", {}}}, {"SetMode(2)"}, 0.5f},
    };
    for (const Case& k : cases) {
        auto c = Lit(1);
        // Drops whatever Lit's setters left in the record, so only the reader's own calls are
        // compared.
        c->ClearCalls();
        XmlDoc doc;
        ReadPeripheralDeviceProfile(kMouse, *c, Request(doc, k.scenes));
        EXPECT_EQ(c->Texts({testsupport::FakeOp::SetMode}), k.modes) << k.name;
        EXPECT_FLOAT_EQ(Lightness(*c, 0), k.lightness0) << k.name;
    }
}

// The settings of every led of a device profile's mode, "key: color hue
// saturation lightness speed direction".
std::vector<std::string> LedSettings(XmlElem mode) {
    // One line of text per LED, so two profiles can be compared as lists and a failure shows the
    // LED and its values.
    std::vector<std::string> out;
    for (XmlElem led = mode.FindChild("led"); led.IsValid(); led = led.NextSibling("led")) {
        std::wstring key;
        led.GetKey(key);
        std::string line = WstringToMultiByte(key) + ":";
        for (const char* name : {"color", "hue", "saturation", "lightness", "speed", "direction"})
            line += " " + Text(led.FindChild(name));
        out.push_back(line);
    }
    return out;
}

// A stored device profile is the status of the family's controller, and
// the next start reads it into fresh records: they give the same profile
// again, whatever the mode. The LEDs that a request does not set keep
// their settings in the status, the colour cycle's included.
TEST(PeripheralProfileReader, AStoredDeviceProfileReadsBackAsItWasWritten) {
    for (const PeripheralXmlRow* row : {&kMouse, &kKeyboard, &kHeadset, &kMicrophone, &kDisplay, &kVga}) {
        // Mode 2 takes its settings from the request, while mode 4 resets the LEDs the request
        // sets. Both have to survive being stored.
        for (const char* mode : {"2", "4"}) {
            SCOPED_TRACE(std::string(row->deviceKey) + " mode " + mode);
            // The running controller: settings of its own on every LED,
            // then a request.
            auto running = Lit(3);
            // Each LED gets settings that differ from Lit's: hues 0.2, 0.45 and 0.7, speeds -2, -1
            // and 0, directions 2, 1 and 0. A value that is not read back would otherwise go
            // unnoticed.
            for (int i = 0; i < 3; ++i) {
                LedEntry* e = running->GetLedEntry(i);
                e->SetColor(0.2f + 0.25f * static_cast<float>(i), 0.75f, 0.375f);
                e->SetSpeed(i - 2);
                e->SetDirection(2 - i);
            }
            XmlDoc request;
            // Changes only the LEDs that the family reads from a request; the others keep the
            // settings from the loop above.
            ReadPeripheralDeviceProfile(*row, *running, Request(request, {{"S0", mode, {0, 1, 2}, 0.125f, "-1"}}));
            XmlDoc status;
            status.Create();
            // Written under the same mode that the request set, so the reader finds that mode in
            // the stored profile.
            WritePeripheralDeviceProfile(*row, *running, std::atoi(mode), status.GetRoot());
            XmlElem device = status.GetRoot().FindChildByKey("device", row->deviceKey);
            XmlElem written = device.FindChildByKey("scene", "S0").FindChildByKey("mode", mode);
            ASSERT_TRUE(written.IsValid());

            // Starts from Lit's red again, so any match with the written profile must come from
            // reading it.
            auto next = Lit(3);
            // Stored differs from reading a request in two ways that matter here: mode 4 must not
            // reset the colours, and the listed LEDs must all be read. For kDisplay a request sets
            // LED 0 alone, but the stored profile holds three LEDs, and the last two would
            // otherwise stay red.
            ReadPeripheralDeviceProfile(*row, *next, device, PeripheralProfileSource::Stored);
            EXPECT_EQ(next->Texts({testsupport::FakeOp::SetMode}),
                      (std::vector<std::string>{"SetMode(" + std::string(mode) + ")"}));
            XmlDoc again;
            again.Create();
            WritePeripheralDeviceProfile(*row, *next, std::atoi(mode), again.GetRoot());
            // Compared as text, so the number formatting has to agree as well as the values.
            EXPECT_EQ(LedSettings(again.GetRoot()
                                      .FindChildByKey("device", row->deviceKey)
                                      .FindChildByKey("scene", "S0")
                                      .FindChildByKey("mode", mode)),
                      LedSettings(written));
            // The LEDs that the profile leaves out keep theirs.
            if (!row->allLedsInProfiles) EXPECT_FLOAT_EQ(Lightness(*next, 2), 0.5f);
        }
    }
}

// In mode 4 the request's hue of 0.5 and speed of 2 are dropped, and both LEDs end at hue 0,
// saturation 1, lightness 0. LED 1 is the telling one for direction, since Lit had set it to 1.
TEST(PeripheralProfileReader, ColourCycleZeroesSpeedAndDirectionAndOutOfRangeSpeedIsIgnored) {
    auto c = Lit(2);
    XmlDoc doc;
    ReadPeripheralDeviceProfile(kVga, *c, Request(doc, {{"S0", "4", {0, 1}}}));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(c->GetLedEntry(i)->GetSpeed(), 0);
        EXPECT_EQ(c->GetLedEntry(i)->GetDirection(), 0);
        float h, s, l;
        c->GetLedEntry(i)->GetColor(&h, &s, &l);
        EXPECT_EQ(h, 0.0f);
        EXPECT_EQ(s, 1.0f);
        EXPECT_EQ(l, 0.0f);
    }
    auto d = Lit(1);
    XmlDoc doc2;
    Scene fast{"S0", "2", {0}};
    // Outside the entry's range of -2 to 2, so the speed of 1 set by Lit has to remain.
    fast.speed = "7";
    ReadPeripheralDeviceProfile(kMouse, *d, Request(doc2, {fast}));
    EXPECT_EQ(d->GetLedEntry(0)->GetSpeed(), 1);
}

}  // namespace
