/*
 * Checks the effect, device mode and location name tables against rows written out by hand. Effect
 * descriptors are tested through their XML: each is written into a new document, printed, parsed
 * again and read from the parsed copy, so the comparison covers what a reader of the text would
 * get. The other tables are queried directly, with known ids as well as ids that have no row.
 * Writing a descriptor can change the effect table for later lookups, so the order of steps
 * matters where an id is missing.
 */
#include "EffectTable.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "ProfileProtocol.h"

namespace {

// The flags are compared with integers read back from the XML, so true stands for a written 1 and
// false for 0.
struct Row {
    int mode;
    const wchar_t* name;
    bool color, speed, direction;
};

// The effect table as the desktop program sees it in every ecmodelist.
const Row kEffectRows[] = {
    {0, L"NULL", 0, 0, 0},
    {1, L"Static", 1, 0, 0},
    {2, L"Breathing", 1, 0, 0},
    {3, L"Strobing", 1, 0, 0},
    {4, L"Color cycle", 0, 0, 0},
    {5, L"Rainbow", 0, 1, 0},
    {6, L"Breath rainbow", 0, 1, 0},
    {7, L"Rainbow Comet", 1, 1, 1},
    {8, L"Comet", 1, 1, 1},
    {9, L"Moving-Flash", 0, 0, 0},
    {10, L"Flash and Dash", 1, 1, 1},
    {11, L"Wave", 0, 1, 0},
    {12, L"Glowing Yoyo", 0, 1, 0},
    {13, L"Starry-Night", 0, 1, 0},
    {17, L"Strobing", 1, 0, 0},
    {18, L"Temperature", 0, 0, 0},
    {19, L"Music", 0, 0, 0},
    {101, L"Off", 0, 0, 0},
};

// The wide GetText leaves its output alone on failure, so a missing text and an empty one both
// come back as an empty string. A test that must tell them apart has to call GetText itself.
std::wstring Text(XmlElem e) {
    std::wstring t;
    e.GetText(t);
    return t;
}

// GetInt leaves the value unchanged on failure, so a missing or unreadable flag shows up as -99
// and cannot pass for 0 or 1.
int Int(XmlElem e) {
    int v = -99;
    e.GetInt(v);
    return v;
}

// Writes one descriptor into a fresh ecmodelist and parses the print back.
struct WrittenMode {
    // The document written to dies with this constructor. The handle is therefore taken from the
    // parsed copy, which is a member and lives as long as the handle does.
    explicit WrittenMode(const LiroEffect& effect) {
        XmlDoc doc;
        doc.Create();
        effect.WriteModeXml(doc.GetRoot().GetOrAddChild(proto::kEcModeList));
        std::wstring text;
        doc.Print(text);
        back.Parse(text);
        mode = back.GetRoot().FindChild(proto::kEcModeList).FindChild(proto::kMode);
    }
    XmlDoc back;
    XmlElem mode;
};

TEST(EffectTable, EveryRowIsWrittenAsItsModeEntry) {
    for (const Row& row : kEffectRows) {
        WrittenMode written(LiroMbCommonEffect{row.mode});
        // Stops the test on an invalid handle, because the loop below dereferences Element(),
        // which would then be null.
        ASSERT_TRUE(written.mode.IsValid()) << row.mode;
        std::wstring key;
        written.mode.GetKey(key);
        EXPECT_EQ(key, std::to_wstring(row.mode));
        EXPECT_EQ(Text(written.mode.FindChild(proto::kName)), row.name) << row.mode;
        EXPECT_EQ(Int(written.mode.FindChild(proto::kCanSetColor)), row.color) << row.mode;
        EXPECT_EQ(Int(written.mode.FindChild(proto::kCanSetSpeed)), row.speed) << row.mode;
        EXPECT_EQ(Int(written.mode.FindChild(proto::kCanSetDirection)), row.direction) << row.mode;
        // Children in the order name, cansetcolor, cansetspeed, cansetdirection.
        std::vector<std::string> order;
        // Walks the TinyXML elements directly, since the lookups of XmlElem go by name and would
        // reveal neither the order nor an extra child.
        for (auto* c = written.mode.Element()->FirstChildElement(); c; c = c->NextSiblingElement())
            order.push_back(c->Value());
        EXPECT_EQ(order, (std::vector<std::string>{"name", "cansetcolor", "cansetspeed", "cansetdirection"}));
    }
}

TEST(EffectTable, DeviceDescriptorWritesTheSameEntry) {
    WrittenMode mb(LiroMbCommonEffect{10});
    WrittenMode dev(LiroDeviceCommonEffect{10});
    EXPECT_EQ(Text(dev.mode.FindChild(proto::kName)), L"Flash and Dash");
    EXPECT_EQ(Int(dev.mode.FindChild(proto::kCanSetColor)), Int(mb.mode.FindChild(proto::kCanSetColor)));
    EXPECT_EQ(LiroDeviceCommonEffect{10}.GetMode(), 10);
}

// The steps depend on their order. Id 14 has an empty name until its descriptor is written; that
// write still puts the empty name into the XML, and from then on the lookup gives "Unknown" with
// all three flags off.
TEST(EffectTable, MissingIdGetsEmptyNameThenAnUnknownRow) {
    EXPECT_EQ(GetEffectName(14), L"");
    EXPECT_EQ(GetEffectName(14), L"");  // asking for the name adds nothing
    WrittenMode written(LiroMbCommonEffect{14});
    std::wstring name = L"x";
    EXPECT_FALSE(written.mode.FindChild(proto::kName).GetText(name));  // empty element
    EXPECT_EQ(Int(written.mode.FindChild(proto::kCanSetColor)), 0);
    EXPECT_EQ(Int(written.mode.FindChild(proto::kCanSetSpeed)), 0);
    EXPECT_EQ(Int(written.mode.FindChild(proto::kCanSetDirection)), 0);
    EXPECT_EQ(GetEffectName(14), L"Unknown");
    const EffectInfo& info = FindEffectInfo(14);
    EXPECT_EQ(info.name, L"Unknown");
    EXPECT_FALSE(info.canSetColor || info.canSetSpeed || info.canSetDirection);
}

// The second write must reuse the entry keyed "5". NextSibling ignores keys, so the loop would
// count a duplicate and end at 2.
TEST(EffectTable, ModeIdIsWrittenOncePerList) {
    XmlDoc doc;
    doc.Create();
    XmlElem list = doc.GetRoot().GetOrAddChild(proto::kEcModeList);
    LiroMbCommonEffect{5}.WriteModeXml(list);
    LiroMbCommonEffect{5}.WriteModeXml(list);
    int n = 0;
    for (XmlElem m = list.FindChild(proto::kMode); m.IsValid(); m = m.NextSibling(proto::kMode)) ++n;
    EXPECT_EQ(n, 1);
    EXPECT_EQ(Text(list.FindChildByKey(proto::kMode, "5").FindChild(proto::kName)), L"Rainbow");
}

// These rows are separate from the effect table and differ from it: mode 7 is "Comet" here but
// "Rainbow Comet" there, and mode 10 has its colour flag off here but on there.
TEST(DeviceModeTable, RowsAndDefault) {
    struct Case {
        int mode;
        const char* name;
        int color, speed, direction;
        bool found;
    };
    const Case cases[] = {
        {2, "Breathing", 1, 0, 0, true},
        {3, "Strobing", 1, 0, 0, true},
        {4, "Color cycle", 0, 0, 0, true},
        {5, "Rainbow", 0, 1, 0, true},
        {6, "Breath rainbow", 0, 1, 0, true},
        {7, "Comet", 0, 1, 1, true},
        {8, "Comet", 0, 1, 1, true},
        {9, "Moving-Flash", 0, 1, 1, true},
        {10, "Flash and Dash", 0, 1, 1, true},
        {11, "Wave", 0, 1, 0, true},
        {12, "Glowing Yoyo", 0, 1, 0, true},
        {13, "Staring-Night", 0, 1, 0, true},
        {101, "Off", 0, 0, 0, true},
        {0, "default", 0, 0, 0, false},
        {1, "default", 0, 0, 0, false},
        {14, "default", 0, 0, 0, false},
        {17, "default", 0, 0, 0, false},
        {100, "default", 0, 0, 0, false},
        {102, "default", 0, 0, 0, false},
        {-1, "default", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        // None of these start values is an expected result, so the checks prove that all four
        // outputs are written even when the call returns false, as for mode 14, which gives
        // "default" and three zeros.
        std::string name = "unset";
        int color = 7, speed = 7, direction = 7;
        EXPECT_EQ(GetModeInfo(c.mode, &name, &color, &speed, &direction), c.found) << c.mode;
        EXPECT_EQ(name, c.name) << c.mode;
        EXPECT_EQ(color, c.color) << c.mode;
        EXPECT_EQ(speed, c.speed) << c.mode;
        EXPECT_EQ(direction, c.direction) << c.mode;
    }
}

TEST(LocationNames, TableAndLogo) {
    const char* const names[] = {"CPU",          "VRM",          "Center",      "PCH",       "Audio",  "Back IO",
                                 "LED\nstrip-1", "LED\nstrip-2", "Back\nPlate", "IO\nCover", "Memory", "PCIE",
                                 "AREA",         "PCB\nSurround", "DIMM.2",     "Light\nBar"};
    for (int code = 0; code < 16; ++code) EXPECT_EQ(GetLocationName(code), names[code]) << code;
    // 65548 is 65536 + 12, so a code cut down to 16 bits would wrongly give the name of code 12,
    // "AREA", instead of the fallback.
    for (int code : {16, -1, 65548, 1000}) EXPECT_EQ(GetLocationName(code), "Logo") << code;
}

}  // namespace
