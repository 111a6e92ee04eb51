#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

#include "BoardRig.h"
#include "ColorConversion.h"
#include "Liro3572Controller.h"

namespace {

using namespace boardtest;

// --- reading documents back ------------------------------------------------------

// Prints the document and parses the text again, so that the checks see
// what a reader of the reply would see.
struct Reparsed {
    XmlDoc doc;
    explicit Reparsed(const XmlDoc& original) {
        std::wstring text;
        original.Print(text);
        EXPECT_TRUE(doc.Parse(text));
    }
    XmlElem Root() const { return doc.GetRoot(); }
};

XmlElem Child(XmlElem e, const char* name, const std::string& key = "") {
    return key.empty() ? e.FindChild(name) : e.FindChildByKey(name, key.c_str());
}

std::string Text(XmlElem e) {
    std::string t;
    e.GetText(t);
    return t;
}

std::vector<std::string> Keys(XmlElem parent, const char* name) {
    std::vector<std::string> out;
    for (XmlElem e = parent.FindChild(name); e.IsValid(); e = e.NextSibling(name)) {
        std::wstring k;
        e.GetKey(k);
        out.push_back(WstringToMultiByte(k));
    }
    return out;
}

std::vector<std::string> ChildNames(XmlElem e) {
    std::vector<std::string> out;
    if (!e.IsValid()) return out;
    for (TiXmlElement* c = e.Element()->FirstChildElement(); c; c = c->NextSiblingElement()) out.push_back(c->Value());
    return out;
}

struct Fragment {
    std::string color, hue, saturation, lightness, speed, direction;
    bool operator==(const Fragment&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Fragment& f) {
    return os << f.color << "/" << f.hue << "/" << f.saturation << "/" << f.lightness << "/" << f.speed << "/"
              << f.direction;
}
Fragment ReadFragment(XmlElem led) {
    EXPECT_EQ(ChildNames(led),
              (std::vector<std::string>{"color", "hue", "saturation", "lightness", "speed", "direction"}));
    return {Text(Child(led, "color")), Text(Child(led, "hue")),   Text(Child(led, "saturation")),
            Text(Child(led, "lightness")), Text(Child(led, "speed")), Text(Child(led, "direction"))};
}

// The power-off colour a chip stores for LED i (bytes R, B, G) as a record
// holds it (R | G << 8 | B << 16).
uint32_t StoredPowerOffColour(const sim::LedChip& chip, int i) {
    const uint8_t at = static_cast<uint8_t>(0xB0 + 3 * i);
    return chip.StoredReg(at) | chip.StoredReg(at + 2) << 8 | uint32_t(chip.StoredReg(at + 1)) << 16;
}

class BoardXml : public BoardRig {
protected:
    std::shared_ptr<sim::LedChip> masterChip = Add(MasterChip());
    std::shared_ptr<sim::LedChip> slaveChip = Add(SlaveChip());
    std::unique_ptr<Liro3572Controller> master = Master();
    std::unique_ptr<Liro3572Controller> slave = Slave(5);
    XmlDoc doc;
    BoardXml() { EXPECT_TRUE(doc.Create()); }
    XmlElem Root() { return doc.GetRoot(); }
};

// --- capability ---------------------------------------------------------------------

TEST_F(BoardXml, CapabilityOfAMasterWithFiveLedsAndASlave) {
    master->GetGroupCapability(Root());
    slave->GetGroupCapability(Root());
    master->GetDeviceCapability(Root());
    slave->GetDeviceCapability(Root());
    Reparsed r(doc);

    struct Led {
        const char* location;
        const char* groupName;
        const char* deviceName;
        const char* type;
    };
    const Led leds[7] = {
        {"0", "CPU", "CPU", "0"},
        {"2", "Center", "Center", "0"},
        {"5", "Back IO", "Back IO", "0"},
        {"6", "LED\nstrip-1", "LED\nstrip-1", "1"},
        {"7", "LED\nstrip-2", "LED\nstrip-2", "1"},
        // The slave's two Center LEDs: numbered among its own in the Group,
        // plain on the board's own element.
        {"2", "Center-1", "Center", "0"},
        {"2", "Center-2", "Center", "0"},
    };
    for (const char* key : {"Group", "Mainboard"}) {
        SCOPED_TRACE(key);
        const bool group = std::string(key) == "Group";
        XmlElem list = Child(Child(r.Root(), "device", key), "ledlist");
        EXPECT_EQ(Text(Child(list, "ledcount")), "7");
        EXPECT_EQ(Keys(list, "led"), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6"}));
        for (int i = 0; i < 7; ++i) {
            XmlElem led = Child(list, "led", std::to_string(i));
            EXPECT_EQ(ChildNames(led), (std::vector<std::string>{"location", "locationname", "type"}));
            EXPECT_EQ(Text(Child(led, "location")), leds[i].location) << i;
            EXPECT_EQ(Text(Child(led, "locationname")), group ? leds[i].groupName : leds[i].deviceName) << i;
            EXPECT_EQ(Text(Child(led, "type")), leds[i].type) << i;
        }
    }
    // The effects are the master's; the slave adds none.
    XmlElem groupModes = Child(Child(r.Root(), "device", "Group"), "ecmodelist");
    EXPECT_EQ(Keys(groupModes, "mode"), (std::vector<std::string>{"1", "2", "17", "4", "5", "6", "7", "8", "9", "10",
                                                                  "11", "12", "13", "18", "19"}));
    XmlElem boardModes = Child(Child(r.Root(), "device", "Mainboard"), "ecmodelist");
    EXPECT_EQ(Keys(boardModes, "mode"), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10",
                                                                  "11", "12", "13", "101"}));
    XmlElem stat = Child(groupModes, "mode", "1");
    EXPECT_EQ(Text(Child(stat, "name")), "Static");
    EXPECT_EQ(Text(Child(stat, "cansetcolor")), "1");
    EXPECT_EQ(Text(Child(stat, "cansetspeed")), "0");
    EXPECT_EQ(Keys(r.Root(), "device"), (std::vector<std::string>{"Group", "Mainboard"}));
}

// --- status ---------------------------------------------------------------------------

TEST_F(BoardXml, StatusOfAMasterAndASlaveFromTheirRecords) {
    master->SetMode(2);
    master->SetEffectRgb(0, 0x0000FF);  // red
    master->SetSpeed(0, 2);
    master->SetDirection(0, 1);
    master->SetEffectColor(4, 1.0f / 3.0f, 1.0f, 0.5f);  // green
    master->SetStripRgbOrder(4, {2, 0, 1});
    slave->SetMode(2);
    slave->SetEffectRgb(1, 0xFF0000);  // blue
    master->SetNonS0Color(1, 0x00FFFF);
    master->SetNonS0Speed(1, -1);
    slave->SetNonS0Color(0, 0x808080);
    XmlDoc request;
    ASSERT_TRUE(request.Parse(LR"(<device key="Mainboard"><scene><state>Non-S0</state><mode key="2"/></scene></device>)"));
    master->SetDeviceProfile(request.GetRoot());

    master->GetGroupProfile(Root());
    slave->GetGroupProfile(Root());
    master->GetDeviceProfile(Root());
    slave->GetDeviceProfile(Root());
    Reparsed r(doc);

    XmlElem group = Child(r.Root(), "device", "Group");
    EXPECT_EQ(Text(Child(group, "isenabled")), "1");
    EXPECT_EQ(Keys(group, "scene"), (std::vector<std::string>{"S0", "Non-S0"}));
    XmlElem s0 = Child(Child(group, "scene", "S0"), "mode");
    EXPECT_EQ(Keys(Child(group, "scene", "S0"), "mode"), std::vector<std::string>{"2"});
    EXPECT_EQ(Keys(s0, "led"), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(ReadFragment(Child(s0, "led", "0")), (Fragment{"255", "0.000000", "1.000000", "0.500000", "2", "1"}));
    // The master's one speed and direction, on each of its LEDs.
    EXPECT_EQ(ReadFragment(Child(s0, "led", "1")), (Fragment{"0", "0.000000", "0.000000", "0.000000", "2", "1"}));
    EXPECT_EQ(ReadFragment(Child(s0, "led", "4")), (Fragment{"65280", "0.333333", "1.000000", "0.500000", "2", "1"}));
    EXPECT_EQ(ReadFragment(Child(s0, "led", "6")),
              (Fragment{"16711680", "0.666667", "1.000000", "0.500000", "0", "0"}));
    // Power-off settings: below the Group and below the board's element.
    for (XmlElem scene : {Child(group, "scene", "Non-S0"), Child(Child(r.Root(), "device", "Mainboard"), "scene", "Non-S0")}) {
        EXPECT_EQ(Text(Child(scene, "state")), "Non-S0");
        XmlElem mode = Child(scene, "mode");
        EXPECT_EQ(Keys(scene, "mode"), std::vector<std::string>{"2"});
        EXPECT_EQ(Keys(mode, "led"), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6"}));
        // LED 1 was set before the request, which then set it again: black.
        EXPECT_EQ(ReadFragment(Child(mode, "led", "1")).color, "0");
        EXPECT_EQ(ReadFragment(Child(mode, "led", "5")), (Fragment{"8421504", "0.000000", "0.000000", "0.501961", "0", "0"}));
    }
    // The headers' colour order, from the master only.
    XmlElem adjust = Child(r.Root(), "strip_rgb_adjust");
    EXPECT_EQ(Keys(adjust, "srtip_led"), (std::vector<std::string>{"3", "4"}));
    XmlElem led4 = Child(adjust, "srtip_led", "4");
    EXPECT_EQ(Keys(led4, "order"), (std::vector<std::string>{"R", "B", "G"}));
    EXPECT_EQ(Text(Child(led4, "order", "R")), "2");
    EXPECT_EQ(Text(Child(led4, "order", "B")), "0");
    EXPECT_EQ(Text(Child(led4, "order", "G")), "1");
    EXPECT_EQ(Text(Child(Child(adjust, "srtip_led", "3"), "order", "B")), "1");
}

TEST_F(BoardXml, StatusBeforeAnyModeAndAfterTheLedsWereSwitchedOff) {
    master->GetGroupProfile(Root());
    master->GetDeviceProfile(Root());
    {
        Reparsed r(doc);
        XmlElem group = Child(r.Root(), "device", "Group");
        EXPECT_EQ(Keys(Child(group, "scene", "S0"), "mode"), std::vector<std::string>{"2"});
        EXPECT_EQ(Keys(Child(group, "scene", "Non-S0"), "mode"), std::vector<std::string>{"2"});
        EXPECT_EQ(Keys(Child(Child(r.Root(), "device", "Mainboard"), "scene", "Non-S0"), "mode"),
                  std::vector<std::string>{"2"});
        EXPECT_EQ(Text(Child(group, "isenabled")), "1");
    }
    master->SetLedEnabled(false);
    XmlDoc next;
    ASSERT_TRUE(next.Create());
    master->GetGroupProfile(next.GetRoot());
    EXPECT_EQ(Text(Child(Child(next.GetRoot(), "device", "Group"), "isenabled")), "0");
}

TEST_F(BoardXml, UnsetValuesInARecordAreWrittenAsWhiteAndZero) {
    master->SetEffectRgb(0, static_cast<uint32_t>(-100));
    master->SetEffectColor(1, -100.0f, 0.5f, 0.5f);
    master->SetSpeed(2, -100);
    master->GetGroupProfile(Root());
    XmlElem mode = Child(Child(Child(Root(), "device", "Group"), "scene", "S0"), "mode");
    EXPECT_EQ(ReadFragment(Child(mode, "led", "0")).color, "16777215");
    EXPECT_EQ(ReadFragment(Child(mode, "led", "1")).hue, "0");
    EXPECT_EQ(ReadFragment(Child(mode, "led", "2")).speed, "0");
}

TEST_F(BoardXml, TheSlaveWritesNothingWithoutTheMastersElements) {
    slave->GetGroupProfile(Root());
    slave->GetDeviceProfile(Root());
    slave->GetDefaultProfile(Root());
    slave->GetGroupCapability(Root());
    slave->GetDeviceCapability(Root());
    EXPECT_TRUE(ChildNames(Root()).empty());
}

// --- default profile --------------------------------------------------------------------------

// The default state leaves the chips' store as it was while the default
// profile gives every power-off record the chips' running colour; the
// headers, which no restore gives power-off settings, then kept the colour
// stored before. The next Save stores what the records hold, on each chip.
TEST_F(BoardXml, TheDefaultProfileIsWhatTheNextSaveStores) {
    for (int i = 0; i < 5; ++i) master->SetNonS0Color(i, 0xFF0018);
    for (int i = 0; i < 2; ++i) slave->SetNonS0Color(i, 0x00FF18);
    master->Save();
    slave->Save();
    // The controllers made again on the chips, as a refresh makes them.
    auto freshMaster = Master();
    auto freshSlave = Slave(5);
    freshMaster->SetToDefaultState();
    freshSlave->SetToDefaultState();
    freshMaster->AppendGroupDeviceXml(Root());
    freshMaster->GetDefaultProfile(Root());
    freshSlave->GetDefaultProfile(Root());
    freshMaster->Save();
    freshSlave->Save();
    const struct {
        const char* name;
        sim::LedChip& chip;
        Liro3572Controller& controller;
        int count;
    } boards[] = {{"master", *masterChip, *freshMaster, 5}, {"slave", *slaveChip, *freshSlave, 2}};
    for (const auto& b : boards) {
        SCOPED_TRACE(b.name);
        for (int i = 0; i < b.count; ++i)
            EXPECT_EQ(b.controller.GetNonS0Setting(i)->rgb, StoredPowerOffColour(b.chip, i)) << i;
    }
}

TEST_F(BoardXml, DefaultProfileComesFromTheChips) {
    masterChip->SetReg(0x21, 4);
    masterChip->SetReg(0x10, 0x11);  // LED 0: R 11, B 22, G 33
    masterChip->SetReg(0x11, 0x22);
    masterChip->SetReg(0x12, 0x33);
    masterChip->SetReg(0x22 + 16, 1);  // LED 1 speed
    masterChip->SetReg(0x23 + 16 * 2, 0xFF);
    slaveChip->SetReg(0x13, 0xFF);  // slave LED 1 red
    master->SetStripRgbOrder(3, {2, 1, 0});  // the default profile writes the identity all the same

    // The Group element as the default-profile builder makes it.
    XmlElem g = Root().GetOrAddChildByKey("device", "Group");
    g.GetOrAddChild("isenabled").SetText("1");
    g.GetOrAddChildByKey("scene", "S0").GetOrAddChild("state").SetText("S0");
    g.GetOrAddChildByKey("scene", "Non-S0").GetOrAddChild("state").SetText("Non-S0");
    master->GetDefaultProfile(Root());
    slave->GetDefaultProfile(Root());
    Reparsed r(doc);

    EXPECT_EQ(master->GetS0Mode(), 4);
    EXPECT_EQ(master->GetNonS0Mode(), 4);
    for (const char* scene : {"S0", "Non-S0"}) {
        SCOPED_TRACE(scene);
        XmlElem s = Child(Child(r.Root(), "device", "Group"), "scene", scene);
        EXPECT_EQ(Keys(s, "mode"), std::vector<std::string>{"4"});
        XmlElem mode = Child(s, "mode");
        EXPECT_EQ(ChildNames(mode), (std::vector<std::string>{"iscolorsynced", "led", "led", "led", "led", "led", "led", "led"}));
        EXPECT_EQ(Text(Child(mode, "iscolorsynced")), "0");
        EXPECT_EQ(ReadFragment(Child(mode, "led", "0")).color, std::to_string(0x11 | 0x33 << 8 | 0x22 << 16));
        EXPECT_EQ(ReadFragment(Child(mode, "led", "1")).speed, "1");
        EXPECT_EQ(ReadFragment(Child(mode, "led", "2")).direction, "-1");
        EXPECT_EQ(ReadFragment(Child(mode, "led", "6")), (Fragment{"255", "0.000000", "1.000000", "0.500000", "0", "0"}));
    }
    // The records follow the chip.
    EXPECT_EQ(master->GetS0Setting(0)->rgb, uint32_t(0x11 | 0x33 << 8 | 0x22 << 16));
    EXPECT_EQ(master->GetNonS0Setting(1)->speed, 1);
    EXPECT_EQ(slave->GetS0Setting(1)->rgb, 0xFFu);

    XmlElem adjust = Child(r.Root(), "strip_rgb_adjust");
    EXPECT_EQ(Keys(adjust, "srtip_led"), (std::vector<std::string>{"3", "4"}));
    for (const char* key : {"3", "4"}) {
        XmlElem s = Child(adjust, "srtip_led", key);
        EXPECT_EQ(Text(Child(s, "order", "R")), "0");
        EXPECT_EQ(Text(Child(s, "order", "B")), "1");
        EXPECT_EQ(Text(Child(s, "order", "G")), "2");
    }
}

TEST_F(BoardXml, DefaultProfileWithoutAGroupElementWritesNoScenes) {
    master->GetDefaultProfile(Root());
    EXPECT_EQ(ChildNames(Root()), std::vector<std::string>{"strip_rgb_adjust"});
    EXPECT_EQ(master->GetS0Mode(), -1);
}

// --- requests --------------------------------------------------------------------------------------

struct RequestCase {
    const char* name;
    const wchar_t* xml;
    bool slave;
    int modeRegister;  // 0x25 as Save writes it; -1: not written
    int nonS0Mode;
    // Expected power-off colour (0xRRGGBB as shown) of each LED after Save,
    // -1 where the request leaves the LED as it was.
    std::vector<int64_t> colours;
    int speedRegister;  // 0x26 after Save; -1: not written
};
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class Requests : public BoardXml, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(Requests, SetDeviceProfileReadsThePowerOffScene) {
    const RequestCase& c = GetParam();
    Liro3572Controller& ctl = c.slave ? *slave : *master;
    sim::LedChip& chip = c.slave ? *slaveChip : *masterChip;
    const uint8_t address = c.slave ? 0xCC : 0x9C;
    // A colour on every LED first, to see which ones the request changes.
    for (int i = 0; i < static_cast<int>(ctl.GetLedCount()); ++i) ctl.SetNonS0Color(i, 0x404040);
    ctl.Save();
    Clear();
    XmlDoc request;
    ASSERT_TRUE(request.Parse(c.xml));
    ctl.SetDeviceProfile(request.GetRoot());
    // The element goes to the records only: the chip is written once, by
    // Save, however many elements a request hands on.
    EXPECT_TRUE(RegWrites(address).empty());
    EXPECT_EQ(ctl.GetNonS0Mode(), c.nonS0Mode);

    Clear();
    ctl.Save();
    std::vector<Step> modeWrites;
    for (const Step& s : RegWrites(address))
        if (s.reg == 0x25) modeWrites.push_back(s);
    if (c.modeRegister < 0) {
        EXPECT_TRUE(modeWrites.empty());
    } else {
        EXPECT_EQ(modeWrites, std::vector<Step>{W(0x25, static_cast<uint8_t>(c.modeRegister))});
        // The chip keeps it: what it shows in power-off is its store.
        EXPECT_EQ(chip.StoredReg(0x25), c.modeRegister);
    }
    for (size_t i = 0; i < c.colours.size(); ++i) {
        const uint32_t shown = uint32_t(chip.StoredReg(static_cast<uint8_t>(0xB0 + 3 * i))) << 16 |
                               uint32_t(chip.StoredReg(static_cast<uint8_t>(0xB2 + 3 * i))) << 8 |
                               chip.StoredReg(static_cast<uint8_t>(0xB1 + 3 * i));
        const uint32_t expected = c.colours[i] < 0 ? 0x404040u : static_cast<uint32_t>(c.colours[i]);
        EXPECT_EQ(shown, expected) << "LED " << i;
    }
    bool speedWritten = false;
    for (const Step& s : RegWrites(address))
        if (s.reg == 0x26) {
            speedWritten = true;
            EXPECT_EQ(s.value, c.speedRegister);
        }
    EXPECT_EQ(speedWritten, c.speedRegister >= 0);
}

// Master LEDs 0..4 (3 and 4 are headers), slave LEDs keyed 5 and 6.
INSTANTIATE_TEST_SUITE_P(
    Boards, Requests,
    ::testing::Values(
        RequestCase{"OffWithColours",
                    LR"(<device key="Mainboard"><scene key="Non-S0"><state>Non-S0</state><mode key="101">
                        <led key="0"><color>255</color><hue>0</hue><saturation>1</saturation><lightness>0.5</lightness>
                          <speed>1</speed><direction>0</direction></led>
                        <led key="2"><hue>0.666667</hue><saturation>1</saturation><lightness>0.5</lightness></led>
                        <led key="3"><hue>0.333333</hue><saturation>1</saturation><lightness>0.5</lightness></led>
                        </mode></scene></device>)",
                    false, 1, 101,
                    // LED 1 has no element: black, with LED 0's speed.
                    {0xFF0000, 0x000000, 0x0000FF, -1, -1}, 1},
        RequestCase{"ColourCycleReadsNoLeds",
                    LR"(<device><scene><state>Non-S0</state><mode key="4">
                        <led key="0"><hue>0.5</hue><saturation>1</saturation><lightness>0.5</lightness></led>
                        </mode></scene></device>)",
                    false, 4, 4, {-1, -1, -1, -1, -1}, -1},
        RequestCase{"ColourCycleAfterAColourSceneKeepsItsColours",
                    LR"(<device key="Mainboard"><scene key="Non-S0"><state>Non-S0</state><mode key="1">
                        <led key="0"><hue>0.666667</hue><saturation>1</saturation><lightness>0.5</lightness>
                          <speed>2</speed></led>
                        <led key="1"><hue>0.333333</hue><saturation>1</saturation><lightness>0.5</lightness>
                          <speed>2</speed></led>
                        <led key="2"><hue>0</hue><saturation>1</saturation><lightness>0.5</lightness>
                          <speed>2</speed></led>
                        </mode></scene><scene key="Non-S0"><state>Non-S0</state><mode key="4"/></scene></device>)",
                    false, 4, 4, {0x0000FF, 0x00FF00, 0xFF0000, -1, -1}, 2},
        RequestCase{"NaModeKeySkipsTheScene",
                    LR"(<device><scene><state>Non-S0</state><mode key="na">
                        <led key="0"><hue>0.5</hue><saturation>1</saturation><lightness>0.5</lightness></led>
                        </mode></scene></device>)",
                    false, -1, -1, {-1, -1, -1, -1, -1}, -1},
        RequestCase{"OnlyAnS0Scene",
                    LR"(<device><scene><state>S0</state><mode key="1">
                        <led key="0"><hue>0.5</hue><saturation>1</saturation><lightness>0.5</lightness></led>
                        </mode></scene></device>)",
                    false, -1, -1, {-1, -1, -1, -1, -1}, -1},
        RequestCase{"SceneWithoutMode", LR"(<device><scene><state>Non-S0</state></scene></device>)", false, -1, -1,
                    {-1, -1, -1, -1, -1}, -1},
        RequestCase{"NaValuesInsideLeds",
                    LR"(<device><scene><state>Non-S0</state><mode key="1">
                        <led key="0"><hue>na</hue><saturation>1</saturation><lightness>0.5</lightness><speed>na</speed>
                          <direction>na</direction></led>
                        </mode></scene></device>)",
                    false, 1, 1, {0xFF0000, 0, 0, -1, -1}, 0xFF},
        RequestCase{"ModeKeyThatIsNoNumber",
                    LR"(<device><scene><state>Non-S0</state><mode key="x"></mode></scene></device>)", false, 0, 0,
                    {0, 0, 0, -1, -1}, 0},
        RequestCase{"SlaveReadsItsKeysAfterTheMasters",
                    LR"(<device><scene><state>Non-S0</state><mode key="2">
                        <led key="0"><hue>0.5</hue><saturation>1</saturation><lightness>0.5</lightness></led>
                        <led key="6"><hue>0.666667</hue><saturation>1</saturation><lightness>0.5</lightness>
                          <speed>2</speed></led>
                        </mode></scene></device>)",
                    true, 2, 2,
                    // Its LED 0 (key 5) is missing and stays as it was.
                    {-1, 0x0000FF}, 2},
        RequestCase{"SlaveStoresTheModeOfASceneWithoutItsLeds",
                    LR"(<device><scene><state>Non-S0</state><mode key="3">
                        <led key="0"><hue>0.5</hue><saturation>1</saturation><lightness>0.5</lightness></led>
                        </mode></scene></device>)",
                    true, 3, 3, {-1, -1}, -1},
        RequestCase{"SlaveWithoutLedsOfItsOwnSavesTheMode",
                    LR"(<device><scene><state>Non-S0</state><mode key="3"></mode></scene></device>)", true, 3, 3,
                    {-1, -1}, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The colour cycle in power-off leaves the chip's colours alone. A new
// controller (as after a restart) rebuilds its records from those bytes,
// and the restore's scene then gives a LED back the HSL stored for it,
// where that HSL gives the colour the chip holds; nothing is written.
TEST_F(BoardXml, APowerOffColourCycleKeepsTheStoredHslThatGivesTheChipsColour) {
    const struct {
        const char* name;
        bool slave;
        uint8_t address;
        int firstKey;
    } chips[] = {{"master", false, 0x9C, 0}, {"slave", true, 0xCC, 5}};
    for (const auto& c : chips) {
        SCOPED_TRACE(c.name);
        Liro3572Controller& before = c.slave ? *slave : *master;
        before.SetNonS0Hsl(0, 0.3f, 0.4f, 0.5f);
        before.SetNonS0Hsl(1, 0.3f, 0.4f, 0.5f);
        before.Save();
        auto after = c.slave ? Slave(5) : Master();
        const LedSetting read = *after->GetNonS0Setting(0);
        ASSERT_NE(read.lightness, 0.5f);  // the bytes give back another HSL
        const std::wstring first = std::to_wstring(c.firstKey), second = std::to_wstring(c.firstKey + 1);
        XmlDoc request;
        ASSERT_TRUE(request.Parse(L"<device key=\"Mainboard\"><scene key=\"Non-S0\"><state>Non-S0</state><mode key=\"4\">"
                                  L"<led key=\"" + first + L"\"><hue>0.3</hue><saturation>0.4</saturation>"
                                  L"<lightness>0.5</lightness></led><led key=\"" + second + L"\"><hue>0.3</hue>"
                                  L"<saturation>0.4</saturation><lightness>0.6</lightness></led></mode></scene></device>"));
        Clear();
        after->SetDeviceProfile(request.GetRoot());
        EXPECT_TRUE(RegWrites(c.address).empty());
        EXPECT_EQ(after->GetNonS0Setting(0)->hue, 0.3f);
        EXPECT_EQ(after->GetNonS0Setting(0)->saturation, 0.4f);
        EXPECT_EQ(after->GetNonS0Setting(0)->lightness, 0.5f);
        EXPECT_EQ(after->GetNonS0Setting(0)->rgb, read.rgb);
        // Another colour than the chip's leaves the record as the bytes gave it.
        EXPECT_EQ(after->GetNonS0Setting(1)->lightness, read.lightness);
    }
}

TEST_F(BoardXml, TheColourSyncedFlagOfTheRequestGivesEveryLedTheFirstColour) {
    XmlDoc request;
    ASSERT_TRUE(request.Parse(LR"(<device><scene><state>Non-S0</state><mode key="1"><iscolorsynced>1</iscolorsynced>
        <led key="0"><hue>0.666667</hue><saturation>1</saturation><lightness>0.5</lightness></led>
        <led key="1"><hue>0</hue><saturation>1</saturation><lightness>0.5</lightness></led>
        </mode></scene></device>)"));
    master->SetDeviceProfile(request.GetRoot());
    master->Save();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(masterChip->StoredReg(static_cast<uint8_t>(0xB0 + 3 * i)), 0) << i;
        EXPECT_EQ(masterChip->StoredReg(static_cast<uint8_t>(0xB1 + 3 * i)), 0xFF) << i;  // blue
    }
}

// The colour the chip stores for each LED of a synced scene (the first
// LED's) is the one its record, the status and the next controller made on
// the chip give, on either chip; the flag stays for a later scene without
// it.
TEST_F(BoardXml, AColourSyncedSceneLeavesTheRecordsWhatTheChipStores) {
    const wchar_t* const scenes[] = {
        LR"(<device key="Group"><scene><state>Non-S0</state><mode key="1"><iscolorsynced>1</iscolorsynced>
            <led key="0"><hue>0.666667</hue><saturation>1</saturation><lightness>0.5</lightness></led>
            <led key="1"><hue>0</hue><saturation>1</saturation><lightness>0.5</lightness></led>
            <led key="5"><hue>0.333333</hue><saturation>1</saturation><lightness>0.5</lightness></led>
            <led key="6"><hue>0</hue><saturation>1</saturation><lightness>0.5</lightness></led>
            </mode></scene></device>)",
        LR"(<device key="Group"><scene><state>Non-S0</state><mode key="2">
            <led key="0"><hue>0.5</hue><saturation>1</saturation><lightness>0.5</lightness></led>
            <led key="2"><hue>0.166667</hue><saturation>1</saturation><lightness>0.5</lightness></led>
            <led key="5"><hue>0.833333</hue><saturation>1</saturation><lightness>0.5</lightness></led>
            <led key="6"><hue>0.5</hue><saturation>1</saturation><lightness>0.5</lightness></led>
            </mode></scene></device>)",
    };
    for (const wchar_t* scene : scenes) {
        SCOPED_TRACE(WstringToMultiByte(scene));
        XmlDoc request;
        ASSERT_TRUE(request.Parse(scene));
        for (Liro3572Controller* c : {master.get(), slave.get()}) {
            c->SetDeviceProfile(request.GetRoot());
            c->Save();
        }
        XmlDoc status;
        ASSERT_TRUE(status.Create());
        master->AppendGroupDeviceXml(status.GetRoot());
        master->GetDeviceProfile(status.GetRoot());
        slave->GetDeviceProfile(status.GetRoot());
        Reparsed r(status);
        XmlElem mode = Child(Child(Child(r.Root(), "device", "Mainboard"), "scene", "Non-S0"), "mode");
        auto again = Master();
        auto slaveAgain = Slave(5);
        struct Board {
            const char* name;
            sim::LedChip& chip;
            Liro3572Controller& controller;
            Liro3572Controller& readBack;
            int first, count;
        };
        const Board boards[] = {{"master", *masterChip, *master, *again, 0, 5},
                                {"slave", *slaveChip, *slave, *slaveAgain, 5, 2}};
        for (const Board& b : boards) {
            SCOPED_TRACE(b.name);
            for (int i = 0; i < b.count; ++i) {
                const uint32_t stored = StoredPowerOffColour(b.chip, i);
                EXPECT_EQ(stored, StoredPowerOffColour(b.chip, 0)) << i;
                EXPECT_EQ(b.controller.GetNonS0Setting(i)->rgb, stored) << i;
                EXPECT_EQ(b.readBack.GetNonS0Setting(i)->rgb, stored) << i;
                EXPECT_EQ(ReadFragment(Child(mode, "led", std::to_string(b.first + i))).color, std::to_string(stored)) << i;
            }
        }
    }
}

// A synced scene that leaves the chip's colours as they are (one that names
// none of its LEDs, or in the colour cycle) stores them as they were, and
// the status says so. The restore of that status (the end of a blank-out, a
// resume) gives each LED the colour stored for it: the flag of the earlier
// scene gave them all the first LED's, which the status then reported while
// LastProfile.xml held the others'.
TEST_F(BoardXml, TheRestoreGivesEachLedItsStoredPowerOffColourAfterASyncedSceneThatLeftThem) {
    const wchar_t* const synced[] = {
        LR"(<mode key="2"><iscolorsynced>1</iscolorsynced>
            <led key="0"><hue>0.5</hue><saturation>1</saturation><lightness>0.5</lightness></led></mode>)",
        LR"(<mode key="4"><iscolorsynced>1</iscolorsynced>
            <led key="5"><hue>0.5</hue><saturation>1</saturation><lightness>0.5</lightness></led></mode>)",
    };
    auto scene = [](const std::wstring& mode) {
        return L"<device key=\"Group\"><scene><state>Non-S0</state>" + mode + L"</scene></device>";
    };
    for (const wchar_t* mode : synced) {
        SCOPED_TRACE(WstringToMultiByte(mode));
        for (const std::wstring& request :
             {scene(LR"(<mode key="1"><iscolorsynced>0</iscolorsynced>
                  <led key="5"><hue>0</hue><saturation>1</saturation><lightness>0.5</lightness></led>
                  <led key="6"><hue>0.333333</hue><saturation>1</saturation><lightness>0.5</lightness></led></mode>)"),
              scene(mode)}) {
            XmlDoc doc;
            ASSERT_TRUE(doc.Parse(request));
            slave->SetDeviceProfile(doc.GetRoot());
            slave->Save();
        }
        const uint32_t first = StoredPowerOffColour(*slaveChip, 0), second = StoredPowerOffColour(*slaveChip, 1);
        ASSERT_NE(first, second);
        XmlDoc status;
        ASSERT_TRUE(status.Create());
        master->AppendGroupDeviceXml(status.GetRoot());
        master->GetDeviceProfile(status.GetRoot());
        slave->GetDeviceProfile(status.GetRoot());
        Reparsed stored(status);
        slave->RestoreDeviceProfile(Child(stored.Root(), "device", "Group"));
        slave->Save();
        EXPECT_EQ(StoredPowerOffColour(*slaveChip, 0), first);
        EXPECT_EQ(StoredPowerOffColour(*slaveChip, 1), second);
        EXPECT_EQ(slave->GetNonS0Setting(1)->rgb, second);
    }
}

// A synced scene gives the headers the first LED's HSL, which their bytes
// do not give back: the restore of what the status says keeps it on every
// LED, the headers' too, though they take no power-off settings from it.
TEST_F(BoardXml, TheRestoreKeepsTheSyncedHslOfTheHeaders) {
    XmlDoc request;
    ASSERT_TRUE(request.Parse(LR"(<device key="Group"><scene><state>Non-S0</state><mode key="1"><iscolorsynced>1</iscolorsynced>
        <led key="0"><hue>0.3</hue><saturation>0.4</saturation><lightness>0.5</lightness></led>
        </mode></scene></device>)"));
    master->SetDeviceProfile(request.GetRoot());
    master->Save();
    master->AppendGroupDeviceXml(Root());
    master->GetDeviceProfile(Root());
    Reparsed stored(doc);
    auto after = Master();
    after->RestoreDeviceProfile(Child(stored.Root(), "device", "Group"));
    for (int i = 0; i < 5; ++i) {
        const LedSetting& was = *master->GetNonS0Setting(i);
        const LedSetting& now = *after->GetNonS0Setting(i);
        EXPECT_EQ(now.rgb, was.rgb) << i;
        EXPECT_NEAR(now.hue, 0.3f, 1e-6) << i;
        EXPECT_NEAR(now.saturation, 0.4f, 1e-6) << i;
        EXPECT_NEAR(now.lightness, 0.5f, 1e-6) << i;
    }
}

// A new controller (a restart) builds its records from the chip's bytes,
// which give back another HSL than the one stored, and a run killed in the
// middle of a request may have given the chip settings it never stored.
// The restore gives every LED what is stored, in the running state and in
// power-off, also in the colour cycle, which a request leaves alone; the
// next controller made on the chip reads the same back.
TEST_F(BoardXml, TheRestoreGivesTheRecordsAndTheChipWhatIsStored) {
    uint8_t r = 0, g = 0, b = 0;
    HslToRgb(0.3f, 0.4f, 0.5f, r, g, b);
    const uint32_t fromHsl = r | g << 8 | uint32_t(b) << 16;
    // LED 0 as a request set it; LED 1 in a colour that its HSL does not
    // give (as a record read from a chip may be stored).
    const std::wstring leds =
        L"<led key=\"0\"><color>" + std::to_wstring(fromHsl) +
        L"</color><hue>0.3</hue><saturation>0.4</saturation><lightness>0.5</lightness><speed>-1</speed>"
        L"<direction>1</direction></led><led key=\"1\"><color>66051</color><hue>0.5</hue><saturation>0.5</saturation>"
        L"<lightness>0.5</lightness><speed>-1</speed><direction>1</direction></led>";
    XmlDoc stored;
    ASSERT_TRUE(stored.Parse(L"<device key=\"Group\"><scene key=\"S0\"><state>S0</state><mode key=\"4\">" + leds +
                             L"</mode></scene><scene key=\"Non-S0\"><state>Non-S0</state><mode key=\"4\">" + leds +
                             L"</mode></scene></device>"));
    // What the killed request gave the chip.
    for (int i = 0; i < 5; ++i) {
        master->SetEffectRgb(i, 0xFF0000);
        master->SetNonS0Color(i, 0x00FF00);
    }
    master->SetSpeed(0, 2);
    master->SetDirection(0, 0);
    master->SetNonS0Speed(0, 2);
    master->SetNonS0Direction(0, 0);
    master->SetMode(4);
    master->Apply();
    master->Save();

    auto after = Master();
    after->RestoreDeviceProfile(stored.GetRoot());
    after->SetMode(4);
    after->Apply();
    after->Save();
    auto again = Master();
    for (Liro3572Controller* c : {after.get(), again.get()}) {
        SCOPED_TRACE(c == after.get() ? "restored" : "read back");
        for (const LedSetting* s : {c->GetS0Setting(0), c->GetNonS0Setting(0)}) {
            EXPECT_EQ(s->rgb, fromHsl);
            EXPECT_EQ(s->speed, -1);
            EXPECT_EQ(s->direction, 1);
        }
        for (const LedSetting* s : {c->GetS0Setting(1), c->GetNonS0Setting(1)}) {
            EXPECT_EQ(s->rgb, 66051u);
            EXPECT_EQ(s->speed, -1);
            EXPECT_EQ(s->direction, 1);
        }
    }
    // The HSL stored where it gives the colour stored.
    for (const LedSetting* s : {after->GetS0Setting(0), after->GetNonS0Setting(0)}) {
        EXPECT_EQ(s->hue, 0.3f);
        EXPECT_EQ(s->saturation, 0.4f);
        EXPECT_EQ(s->lightness, 0.5f);
    }
}

}  // namespace
