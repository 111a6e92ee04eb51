/*
 * Exercises WriteLedEntriesGroupProfile, which adds one led element for each LED entry of a
 * controller to the first mode of the Group device's S0 scene. Each test takes a fake controller
 * and an XML document, calls the function with the document's root and reads the tree back.
 * GroupDoc builds the usual document and keeps a handle to its mode, so what the call wrote shows
 * without another search. The last tests cover missing parents and a controller without LEDs,
 * where the document must stay as it was.
 */
#include "GroupProfile.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

#include "FakeController.h"
#include "LiroController.h"

namespace {

// A document with the Group's S0 scene and a mode holding `present` LEDs
// (with keys that need not follow each other).
struct GroupDoc {
    XmlDoc doc;
    XmlElem mode;

    // Without a mode the handle stays default-constructed, so that test compares printed documents
    // instead of using LedKeys or Text.
    explicit GroupDoc(std::vector<int> presentKeys = {}, bool withMode = true) {
        doc.Create();
        XmlElem scene = doc.GetRoot().GetOrAddChildByKey("device", "Group").GetOrAddChildByKey("scene", "S0");
        scene.GetOrAddChild("state").SetText("S0");
        if (withMode) {
            mode = scene.GetOrAddChildByKey("mode", "2");
            for (int k : presentKeys) mode.GetOrAddChildByKey("led", std::to_string(k).c_str());
        }
    }

    std::vector<std::string> LedKeys() const {
        std::vector<std::string> keys;
        // Keys come back in document order, so comparing the list also checks that new elements
        // went to the end.
        for (XmlElem led = mode.FindChild("led"); led.IsValid(); led = led.NextSibling("led")) {
            std::wstring key;
            led.GetKey(key);
            keys.push_back(WstringToMultiByte(key));
        }
        return keys;
    }
    std::string Text(const char* ledKey, const char* child) const {
        std::string text;
        mode.FindChildByKey("led", ledKey).FindChild(child).GetText(text);
        return text;
    }
};

TEST(GroupProfile, AppendsEveryLedAfterTheLedsAlreadyThereWithItsEntryValues) {
    auto c = testsupport::FakeController::Make(2, L"Vga");
    // The three numbers are hue, saturation and lightness as fractions of one, so blue at 240 of
    // 360 degrees is 2/3.
    c->GetLedEntry(0)->SetColor(0.0f, 1.0f, 0.5f);  // red
    c->GetLedEntry(0)->SetSpeed(2);
    c->GetLedEntry(0)->SetDirection(1);
    c->GetLedEntry(1)->SetColor(2.0f / 3.0f, 1.0f, 0.5f);  // blue
    c->GetLedEntry(1)->SetSpeed(-1);

    // Seven LEDs present, keyed with a gap: the count decides, not the keys.
    GroupDoc g({0, 1, 2, 3, 4, 5, 9});
    WriteLedEntriesGroupProfile(*c, g.doc.GetRoot());
    // With seven elements present, entry 0 gets key 7 and entry 1 gets key 8, although 9 is
    // already taken.
    EXPECT_EQ(g.LedKeys(), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "9", "7", "8"}));
    // The colour is a decimal number with red in the low byte: red is 0x0000FF = 255, and the blue
    // below is 0xFF0000 = 16711680.
    EXPECT_EQ(g.Text("7", "color"), "255");
    EXPECT_EQ(g.Text("7", "hue"), "0.000000");
    EXPECT_EQ(g.Text("7", "saturation"), "1.000000");
    EXPECT_EQ(g.Text("7", "lightness"), "0.500000");
    EXPECT_EQ(g.Text("7", "speed"), "2");
    EXPECT_EQ(g.Text("7", "direction"), "1");
    EXPECT_EQ(g.Text("8", "color"), "16711680");
    EXPECT_EQ(g.Text("8", "hue"), "0.666667");
    EXPECT_EQ(g.Text("8", "speed"), "-1");
    EXPECT_EQ(g.Text("8", "direction"), "0");
    // Children in their fixed order, and nothing else.
    std::vector<std::string> names;
    XmlElem led = g.mode.FindChildByKey("led", "7");
    // Walks the raw TinyXML children, because a lookup by name would not show an extra or
    // misplaced element.
    for (TiXmlElement* e = led.Element()->FirstChildElement(); e; e = e->NextSiblingElement()) names.push_back(e->Value());
    EXPECT_EQ(names, (std::vector<std::string>{"color", "hue", "saturation", "lightness", "speed", "direction"}));
}

TEST(GroupProfile, SecondCallAppendsAgainUnderNewKeys) {
    auto c = testsupport::FakeController::Make(2, L"Vga");
    GroupDoc g({0, 1, 2});
    WriteLedEntriesGroupProfile(*c, g.doc.GetRoot());
    // The first call leaves five elements, so this one continues with 5 and 6 and does not replace
    // 3 and 4.
    WriteLedEntriesGroupProfile(*c, g.doc.GetRoot());
    EXPECT_EQ(g.LedKeys(), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6"}));
}

TEST(GroupProfile, WritesIntoTheFirstModeOnly) {
    auto c = testsupport::FakeController::Make(1, L"Vga");
    GroupDoc g;
    XmlElem scene = g.doc.GetRoot().FindChildByKey("device", "Group").FindChildByKey("scene", "S0");
    XmlElem second = scene.GetOrAddChildByKey("mode", "5");
    WriteLedEntriesGroupProfile(*c, g.doc.GetRoot());
    EXPECT_EQ(g.LedKeys(), std::vector<std::string>{"0"});
    EXPECT_FALSE(second.FindChild("led").IsValid());
}

TEST(GroupProfile, WritesNothingWithoutGroupSceneOrMode) {
    auto c = testsupport::FakeController::Make(2, L"Vga");
    // Comparing the whole printed text also catches a parent element that the call created on its
    // way.
    auto printed = [](const XmlDoc& d) {
        std::wstring out;
        d.Print(out);
        return out;
    };
    {
        XmlDoc doc;
        doc.Create();
        doc.GetRoot().GetOrAddChildByKey("device", "Mainboard").GetOrAddChildByKey("scene", "S0").GetOrAddChild("mode");
        const std::wstring before = printed(doc);
        WriteLedEntriesGroupProfile(*c, doc.GetRoot());
        EXPECT_EQ(printed(doc), before);
    }
    {
        XmlDoc doc;
        doc.Create();
        doc.GetRoot().GetOrAddChildByKey("device", "Group").GetOrAddChildByKey("scene", "Non-S0").GetOrAddChild("mode");
        const std::wstring before = printed(doc);
        WriteLedEntriesGroupProfile(*c, doc.GetRoot());
        EXPECT_EQ(printed(doc), before);
    }
    {
        GroupDoc g({}, /*withMode=*/false);
        const std::wstring before = printed(g.doc);
        WriteLedEntriesGroupProfile(*c, g.doc.GetRoot());
        EXPECT_EQ(printed(g.doc), before);
    }
}

TEST(GroupProfile, ControllerWithoutLedsWritesNothing) {
    auto c = testsupport::FakeController::Make(0, L"Vga");
    GroupDoc g({0});
    WriteLedEntriesGroupProfile(*c, g.doc.GetRoot());
    EXPECT_EQ(g.LedKeys(), std::vector<std::string>{"0"});
}

}  // namespace
