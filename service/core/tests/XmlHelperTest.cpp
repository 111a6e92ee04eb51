/*
 * Pins the behaviour of the XML layer over TinyXML: how elements are found or created by name and
 * key, how text and numbers are converted, and which documents are accepted, printed, saved or
 * refused. Literal XML goes in through ParsedDoc or XmlDoc, is read or changed through XmlElem
 * handles, and comes out as printed text, child counts or node pointers that can be compared.
 * Tests that need files work in a temporary directory of their own. The process-wide locale is the
 * one shared state that gets changed, and the helper that changes it puts it back when its scope
 * ends.
 */
#include "XmlHelper.h"

#include <clocale>
#include <cstdio>
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "TempDir.h"

namespace {

// A document parsed from text, with its root at hand.
struct ParsedDoc {
    // The result of Parse is dropped, so text that cannot be parsed still gives an object, but one
    // whose root is invalid and in which every lookup fails. Handles from Root() refer to nodes
    // inside doc and must not outlive this object.
    explicit ParsedDoc(const std::wstring& text) { doc.Parse(text); }
    XmlElem Root() const { return doc.GetRoot(); }
    std::wstring Printed() const {
        std::wstring out;
        doc.Print(out);
        return out;
    }
    XmlDoc doc;
};

// Counts keyed and key-less children alike. The name is folded by the lookups, so elements written
// with capitals are not counted, and an invalid parent gives 0.
int CountChildren(XmlElem parent, const char* name) {
    int n = 0;
    for (XmlElem e = parent.FindChild(name); e.IsValid(); e = e.NextSibling(name)) ++n;
    return n;
}

// An element without a key attribute and one with an empty key both give L"". Tests that need the
// difference ask TinyXML for the attribute itself.
std::wstring KeyOf(XmlElem e) {
    std::wstring key;
    e.GetKey(key);
    return key;
}

// A failed read leaves the fresh string empty, so a missing element and one without text both give
// L"".
std::wstring TextOf(XmlElem e) {
    std::wstring text;
    e.GetText(text);
    return text;
}

// Runs a scope under a comma-decimal locale, as the desktop program sets one.
class CommaLocale {
public:
    CommaLocale() {
        const char* prev = std::setlocale(LC_ALL, nullptr);
        // The name is copied at once because the string returned by setlocale may be overwritten
        // by the next call to it.
        m_previous = prev ? prev : "C";
        // setlocale returns null and changes nothing when the locale is not installed. Active()
        // then reports false and the test can skip itself.
        m_active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    // The locale belongs to the whole process, so it has to be restored for the tests that follow.
    // This also happens when a test skips or fails an assertion, since both leave the body by
    // returning.
    ~CommaLocale() { std::setlocale(LC_ALL, m_previous.c_str()); }
    bool Active() const { return m_active; }

private:
    std::string m_previous;
    bool m_active = false;
};

// ------------------------------------------------------------- lookups

TEST(XmlElemLookup, FindOrCreateByKeyReusesChildWhoseKeyDiffersInCase) {
    ParsedDoc d(L"<root><device key=\"group\"><x/></device></root>");
    XmlElem found = d.Root().GetOrAddChildByKey("device", "Group");
    ASSERT_TRUE(found.IsValid());
    EXPECT_EQ(CountChildren(d.Root(), "device"), 1);
    // The inner x shows that the existing device was handed back and not a new, empty one with the
    // same key.
    EXPECT_TRUE(found.FindChild("x").IsValid());
}

// Creating without a key looks for a child that has no key attribute at all, so the keyed ledlist
// is not reused and a second one appears. FindChild is looser and takes the first ledlist whatever
// its key, which is why it still returns the one with key "a".
TEST(XmlElemLookup, FindOrCreateWithoutKeySkipsKeyedChildren) {
    ParsedDoc d(L"<root><ledlist key=\"a\"/></root>");
    XmlElem added = d.Root().GetOrAddChild("ledlist");
    ASSERT_TRUE(added.IsValid());
    EXPECT_EQ(CountChildren(d.Root(), "ledlist"), 2);
    EXPECT_EQ(KeyOf(d.Root().FindChild("ledlist")), L"a");
    EXPECT_EQ(added.Element()->Attribute("key"), nullptr);
    // The second call finds the key-less one.
    EXPECT_EQ(d.Root().GetOrAddChild("ledlist").Element(), added.Element());
    EXPECT_EQ(CountChildren(d.Root(), "ledlist"), 2);
}

// Only the requested name is folded to lower case; names in the document are compared as they
// stand. An element written as Device is therefore out of reach for any spelling, and a create
// call adds a lower-case device beside it instead of reusing it.
TEST(XmlElemLookup, NamesAreLowerCasedAndCapitalisedElementsAreNeverFound) {
    ParsedDoc d(L"<root><Device key=\"Group\"/></root>");
    EXPECT_FALSE(d.Root().FindChild("Device").IsValid());
    EXPECT_FALSE(d.Root().FindChild("device").IsValid());
    EXPECT_FALSE(d.Root().FindChildByKey(L"Device", L"Group").IsValid());

    XmlElem created = d.Root().GetOrAddChildByKey(L"Device", L"Group");
    ASSERT_TRUE(created.IsValid());
    EXPECT_STREQ(created.Element()->Value(), "device");
    EXPECT_EQ(d.Root().FindChildByKey("DEVICE", "GROUP").Element(), created.Element());
}

TEST(XmlElemLookup, FindChildTakesFirstWhateverKeyAndByKeyIgnoresCase) {
    ParsedDoc d(L"<root><mode key=\"5\"/><mode/><mode key=\"Abc\"/></root>");
    EXPECT_EQ(KeyOf(d.Root().FindChild("mode")), L"5");
    EXPECT_EQ(KeyOf(d.Root().FindChildByKey("mode", "aBC")), L"Abc");
    EXPECT_FALSE(d.Root().FindChildByKey("mode", "6").IsValid());
    // NextSibling walks same-named siblings in document order.
    XmlElem second = d.Root().FindChild("mode").NextSibling("MODE");
    // The second mode has no key. NextSibling looks at the name alone, so it does not skip that
    // element.
    EXPECT_EQ(KeyOf(second), L"");
    EXPECT_EQ(KeyOf(second.NextSibling("mode")), L"Abc");
    EXPECT_FALSE(second.NextSibling("mode").NextSibling("mode").IsValid());
}

// An empty key means two different things. In FindChildByKey it drops the key condition, so the
// first led is returned even though its key is 1. In the find-or-create calls it asks for a child
// without a key, so they pass over that led and return the second.
TEST(XmlElemLookup, EmptyKeyCountsAsNoKeyInFindOperations) {
    ParsedDoc d(L"<root><led key=\"1\"/><led/></root>");
    EXPECT_EQ(d.Root().FindChildByKey("led", "").Element(), d.Root().FindChild("led").Element());
    EXPECT_EQ(d.Root().FindChildByKey(L"led", L"").Element(), d.Root().FindChild("led").Element());
    XmlElem keyless = d.Root().FindChild("led").NextSibling("led");
    EXPECT_EQ(d.Root().GetOrAddChildByKey("led", "").Element(), keyless.Element());
    EXPECT_EQ(d.Root().FindOrCreate("led", "", false).Element(), keyless.Element());
    EXPECT_EQ(CountChildren(d.Root(), "led"), 2);

    // Creating with an empty key writes no key attribute.
    ParsedDoc e(L"<root/>");
    XmlElem created = e.Root().GetOrAddChildByKey("led", "");
    EXPECT_EQ(created.Element()->Attribute("key"), nullptr);
}

// With the flag off, FindOrCreate is a pure lookup that still uses the strict rule for keys: a
// null key does not match the child with key "x", while "A" and "X" match it because both are
// folded.
TEST(XmlElemLookup, FindOrCreateWithoutCreateFlagCreatesNothing) {
    ParsedDoc d(L"<root><a key=\"x\"/></root>");
    EXPECT_FALSE(d.Root().FindOrCreate("a", "y", false).IsValid());
    EXPECT_FALSE(d.Root().FindOrCreate("a", nullptr, false).IsValid());
    EXPECT_TRUE(d.Root().FindOrCreate("A", "X", false).IsValid());
    EXPECT_EQ(CountChildren(d.Root(), "a"), 1);
}

// Here a null key and an empty key are distinct. Of the four devices, null removes the one without
// a key attribute, "" the one whose key is empty and "vga" the one with key Vga, which leaves
// Group. Each successful call removes a single child, and a call without a match returns false and
// removes nothing.
TEST(XmlElemLookup, RemoveChildByKeyMatchesAsFindOrCreateDoes) {
    ParsedDoc d(L"<root><device key=\"Group\"/><device key=\"\"/><device/><device key=\"Vga\"/></root>");
    XmlElem root = d.Root();
    // No key: only the key-less device goes.
    EXPECT_TRUE(root.RemoveChildByKey("device", nullptr));
    EXPECT_EQ(CountChildren(root, "device"), 3);
    EXPECT_FALSE(root.RemoveChildByKey("device", nullptr));
    // An empty key matches only the child whose key is empty.
    EXPECT_TRUE(root.RemoveChildByKey("device", ""));
    EXPECT_FALSE(root.RemoveChildByKey("device", ""));
    EXPECT_TRUE(root.RemoveChildByKey("DEVICE", "vga"));
    EXPECT_FALSE(root.RemoveChildByKey("device", "Mouse"));
    ASSERT_EQ(CountChildren(root, "device"), 1);
    EXPECT_EQ(KeyOf(root.FindChild("device")), L"Group");
}

// A default handle has no element behind it, and each operation on it reports failure. This is
// what allows chained lookups without a check after each step: the first one that misses makes the
// rest miss too.
TEST(XmlElemLookup, InvalidHandleIsHarmlessEverywhere) {
    XmlElem bad;
    EXPECT_FALSE(bad.IsValid());
    EXPECT_TRUE(bad == nullptr);
    EXPECT_FALSE(bad.GetOrAddChild("a").IsValid());
    EXPECT_FALSE(bad.GetOrAddChildByKey(L"a", L"k").IsValid());
    EXPECT_FALSE(bad.FindChild("a").IsValid());
    EXPECT_FALSE(bad.FindChildByKey("a", "k").IsValid());
    EXPECT_FALSE(bad.NextSibling("a").IsValid());
    EXPECT_FALSE(bad.RemoveChildByKey("a", nullptr));
    EXPECT_FALSE(bad.AppendXml(L"<a/>"));
    EXPECT_FALSE(bad.SetText("x"));
    EXPECT_FALSE(bad.SetText(L"x"));
    EXPECT_FALSE(bad.SetInt(1));
    EXPECT_FALSE(bad.SetKey("k"));

    std::string narrow = "keep";
    std::wstring wide = L"keep";
    int value = 42;
    EXPECT_FALSE(bad.GetText(narrow));
    EXPECT_FALSE(bad.GetText(wide));
    EXPECT_FALSE(bad.GetInt(value));
    EXPECT_FALSE(bad.GetKey(wide));
    // Output variables keep their values, so a caller can set a default before it reads.
    EXPECT_EQ(wide, L"keep");
    EXPECT_EQ(value, 42);

    // ReadIntElement returns nothing, so an unchanged value is the only sign that there was
    // nothing to read.
    ReadIntElement(bad, L"x", value);
    EXPECT_EQ(value, 42);
}

// Null equals only null, not the empty string. Folding must be limited to the letters A to Z: a
// comparison that merely ignored the bit 0x20 would also equate "[" with "{" and, in the last row,
// the UTF-8 bytes 0x84 and 0xA4.
TEST(EqualsNoCase, ComparesNullsAndFoldsOnlyAscii) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {nullptr, nullptr, true},
        {nullptr, "", false},
        {"", nullptr, false},
        {"", "", true},
        {"Group", "gROUP", true},
        {"S0", "s0", true},
        {"Non-S0", "NON-s0", true},
        {"ab", "abc", false},
        {"abc", "ab", false},
        {"[", "{", false},          // 0x5B and 0x7B differ by 0x20 but are no letters
        {"\xC3\x84", "\xC3\xA4", false},  // no folding beyond ASCII
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal)
            << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
    }
    EXPECT_EQ(ToLowerCopy("Mainboard_MASTER-1[Z]"), "mainboard_master-1[z]");
}

// ------------------------------------------------------------ text

TEST(XmlElemText, SetTextAddsReplacesOrRefuses) {
    // The three elements cover the shapes SetText distinguishes: no child, a text as first child,
    // and an element as first child. The last is refused even though text follows the inner
    // element.
    ParsedDoc d(L"<root><a/><b>old</b><c><x/>tail</c></root>");
    XmlElem a = d.Root().FindChild("a");
    XmlElem b = d.Root().FindChild("b");
    XmlElem c = d.Root().FindChild("c");

    EXPECT_TRUE(a.SetText("new"));
    EXPECT_EQ(TextOf(a), L"new");
    EXPECT_TRUE(b.SetText(L"replaced"));
    EXPECT_EQ(TextOf(b), L"replaced");
    // A single child node proves that the old text was replaced and not followed by a second text.
    EXPECT_EQ(b.Element()->FirstChild()->NextSibling(), nullptr);

    // The printed document serves as a snapshot, so the refusals are shown to leave the whole tree
    // alone, not just the return value.
    const std::wstring before = d.Printed();
    EXPECT_FALSE(c.SetText("lost"));
    EXPECT_FALSE(c.SetInt(3));
    EXPECT_EQ(d.Printed(), before);
}

TEST(XmlElemText, GetTextFailureRulesDifferForNarrowAndWide) {
    // On an existing element without leading text both forms return false, but the narrow one
    // clears its output while the wide one keeps it. Only the wide form therefore preserves a
    // default that was set beforehand.
    ParsedDoc d(L"<root><empty/><nested><x/></nested><t>abc</t></root>");
    for (const char* name : {"empty", "nested"}) {
        std::string narrow = "previous";
        std::wstring wide = L"previous";
        EXPECT_FALSE(d.Root().FindChild(name).GetText(narrow)) << name;
        EXPECT_EQ(narrow, "") << name;
        EXPECT_FALSE(d.Root().FindChild(name).GetText(wide)) << name;
        EXPECT_EQ(wide, L"previous") << name;
    }
    std::string narrow;
    EXPECT_TRUE(d.Root().FindChild("t").GetText(narrow));
    EXPECT_EQ(narrow, "abc");
}

TEST(XmlElemText, IntegersAndKeys) {
    ParsedDoc d(L"<root><n>0x10</n><k key=\"Mouse\"/><none/></root>");
    int v = 7;
    EXPECT_TRUE(d.Root().FindChild("n").GetInt(v));
    EXPECT_EQ(v, 16);
    v = 7;
    // An element without text is a failure that leaves the 7 in place, so it cannot be mistaken
    // for a stored 0.
    EXPECT_FALSE(d.Root().FindChild("none").GetInt(v));
    EXPECT_EQ(v, 7);

    XmlElem n = d.Root().FindChild("n");
    EXPECT_TRUE(n.SetInt(-1));
    EXPECT_EQ(TextOf(n), L"-1");
    // INT_MIN has no positive counterpart in int, so a formatter that negated the value first
    // would overflow on it.
    EXPECT_TRUE(n.SetInt(INT_MIN));
    EXPECT_EQ(TextOf(n), L"-2147483648");

    std::wstring key = L"x";
    // GetKey succeeds on any valid element. Without a key attribute it stores an empty string over
    // the old value, unlike the wide GetText, which would have kept it.
    EXPECT_TRUE(d.Root().FindChild("none").GetKey(key));
    EXPECT_EQ(key, L"");
    EXPECT_EQ(KeyOf(d.Root().FindChild("k")), L"Mouse");
    EXPECT_TRUE(d.Root().FindChild("k").SetKey("Keyboard"));
    EXPECT_EQ(KeyOf(d.Root().FindChild("k")), L"Keyboard");
    EXPECT_TRUE(d.Root().FindChild("none").SetKey(L"S0"));
    EXPECT_TRUE(d.Root().FindChildByKey("none", "s0").IsValid());
}

TEST(XmlElemText, NonAsciiTextTravelsAsUtf8) {
    XmlDoc doc;
    doc.Create();
    // The three characters take two, three and four bytes in UTF-8. The last one is a single
    // wchar_t where that type has 32 bits and a surrogate pair where it has 16, so the conversion
    // has to handle both.
    const std::wstring text = L"Gr\u00fcn \u20ac \U0001F600";
    doc.GetRoot().GetOrAddChild("name").SetText(text);
    doc.GetRoot().GetOrAddChildByKey(L"led", L"\u00c4").SetInt(1);

    // Going through print and parse tests the conversion in both directions, for element text as
    // well as for a key attribute.
    std::wstring printed;
    doc.Print(printed);
    ParsedDoc back(printed);
    EXPECT_EQ(TextOf(back.Root().FindChild("name")), text);
    EXPECT_TRUE(back.Root().FindChildByKey(L"led", L"\u00c4").IsValid());
    std::string narrow;
    back.Root().FindChild("name").GetText(narrow);
    EXPECT_EQ(narrow, "Gr\xC3\xBCn \xE2\x82\xAC \xF0\x9F\x98\x80");
}

TEST(XmlElemText, AppendXmlCopiesTopLevelNodesInOrder) {
    ParsedDoc d(L"<root><first/></root>");
    // A fragment may have several top-level nodes, which are added behind the existing children.
    // Searching on from first, and then requiring c directly after a, checks both the place and
    // the order.
    EXPECT_TRUE(d.Root().AppendXml(L"<a key=\"1\"><b>t</b></a><c/>"));
    XmlElem first = d.Root().FindChild("first");
    XmlElem a = first.NextSibling("a");
    ASSERT_TRUE(a.IsValid());
    EXPECT_EQ(TextOf(a.FindChild("b")), L"t");
    EXPECT_EQ(a.Element()->NextSiblingElement(), d.Root().FindChild("c").Element());

    const std::wstring before = d.Printed();
    // An empty fragment counts as success and adds nothing.
    EXPECT_TRUE(d.Root().AppendXml(L""));
    EXPECT_EQ(d.Printed(), before);
}

// ---------------------------------------------------------- numbers

TEST(XmlNumbers, ReadIntElementTable) {
    struct Case {
        const wchar_t* xml;
        int expected;
    };
    // No row's text converts to this number, so finding it afterwards means that nothing was
    // written.
    const int kUnchanged = 12345;
    // Only the exact text "na" stands for -1; "NA" is merely text without digits and gives 0.
    // Prefixes select the base, so 010 is 8. The eleven-digit values fit a 64-bit long, so the
    // clamping to INT_MAX and INT_MIN cannot be left to strtol on platforms with such a long. An
    // empty or missing element keeps the old value.
    const Case cases[] = {
        {L"<p><v>na</v></p>", -1},
        {L"<p><v>16777215</v></p>", 16777215},
        {L"<p><v>0x1F</v></p>", 31},
        {L"<p><v>0X1f</v></p>", 31},
        {L"<p><v>010</v></p>", 8},
        {L"<p><v>-2</v></p>", -2},
        {L"<p><v>12abc</v></p>", 12},
        {L"<p><v>abc</v></p>", 0},
        {L"<p><v>NA</v></p>", 0},
        {L"<p><v>99999999999</v></p>", INT_MAX},
        {L"<p><v>-99999999999</v></p>", INT_MIN},
        {L"<p><v key=\"3\">5</v><v>6</v></p>", 5},
        {L"<p><v/></p>", kUnchanged},
        {L"<p><w>5</w></p>", kUnchanged},
    };
    for (const Case& c : cases) {
        ParsedDoc d(c.xml);
        int value = kUnchanged;
        ReadIntElement(d.Root(), L"v", value);
        EXPECT_EQ(value, c.expected) << c.xml;
    }
}

TEST(XmlNumbers, ReadFloatElementTable) {
    struct Case {
        const wchar_t* xml;
        float expected;
    };
    const Case cases[] = {
        {L"<p><v>na</v></p>", 0.0f},
        {L"<p><w>0.5</w></p>", 0.0f},  // missing child
        {L"<p><v>abc</v></p>", 0.0f},
        {L"<p><v/></p>", 0.0f},
        {L"<p><v>0.333333</v></p>", 0.333333f},
        {L"<p><v>0.75xyz</v></p>", 0.75f},
        {L"<p><v>-1.5e-1</v></p>", -0.15f},
        {L"<p><v>1</v></p>", 1.0f},
    };
    for (const Case& c : cases) {
        ParsedDoc d(c.xml);
        // Unlike the integer reader, the float reader overwrites its output even when there is no
        // value. Starting from 9 makes that visible, since no row expects 9.
        float value = 9.0f;
        ReadFloatElement(d.Root(), L"v", value, 0);
        EXPECT_EQ(value, c.expected) << c.xml;
    }
    // The default stands in for "na" and a missing child.
    ParsedDoc d(L"<p><v>na</v></p>");
    float value = 9.0f;
    ReadFloatElement(d.Root(), L"v", value, 3);
    EXPECT_EQ(value, 3.0f);
    // The variable holds 3 from the previous read, so the 2 shows that a missing child replaces
    // the old value with the default of this very call.
    ReadFloatElement(d.Root(), L"missing", value, 2);
    EXPECT_EQ(value, 2.0f);
}

// Only a finite decimal number is a value: what strtod reads beyond that
// (infinities, NaN, hexadecimal floats, overflow) reads as absent, so no
// NaN or infinity reaches an LED entry or is written back to a profile.
TEST(XmlNumbers, ReadFloatElementTakesOnlyFiniteDecimals) {
    // The default differs from the start value 9 and from the result of every readable row. A
    // refused text can thus be told apart both from an untouched output and from a genuine 0.
    const float kDefault = 3.0f;
    struct Case {
        const wchar_t* text;
        float expected;
    };
    // The limits are those of float, not double: 1e40 would fit a double but is refused, and
    // 3.5e38 lies just above the largest float while 3.4e38 lies just below it. Too small is not
    // an error, so 1e-50 gives 0. "0xyz" has no hexadecimal digit after the x and reads as a plain
    // 0 with text behind it, while "0X10" is hexadecimal and is refused. An exponent without
    // digits is ignored, so "1e+x" gives 1.
    const Case cases[] = {
        {L"inf", kDefault},
        {L"-inf", kDefault},
        {L"INFINITY", kDefault},
        {L"nan", kDefault},
        {L" NaN(123)", kDefault},
        {L"-nan", kDefault},
        {L"0x1p3", kDefault},
        {L"0X10", kDefault},
        {L"-0x.8", kDefault},
        {L"1e40", kDefault},
        {L"-1e40", kDefault},
        {L"1e400", kDefault},
        {L"3.5e38", kDefault},
        {L"abc", kDefault},
        {L"", kDefault},
        {L".", kDefault},
        {L"-", kDefault},
        {L"e5", kDefault},
        // Finite decimals, whatever follows them.
        {L" \t0.25", 0.25f},
        {L"+0.5", 0.5f},
        {L"-.5", -0.5f},
        {L"5.", 5.0f},
        {L"2e-1", 0.2f},
        {L"1e", 1.0f},
        {L"1e+x", 1.0f},
        {L"0.5,25", 0.5f},
        {L"0xyz", 0.0f},
        {L"1e-50", 0.0f},
        {L"3.4e38", 3.4e38f},
        {L"0.75 inf", 0.75f},
    };
    for (const Case& c : cases) {
        ParsedDoc d(std::wstring(L"<p><v>") + c.text + L"</v></p>");
        float value = 9.0f;
        // The default is handed over as an int, so kDefault has to be a whole number: 2.5 would
        // arrive as 2 and the comparisons would fail.
        ReadFloatElement(d.Root(), L"v", value, static_cast<int>(kDefault));
        EXPECT_EQ(value, c.expected) << "\"" << WstringToMultiByte(c.text) << "\"";
    }
}

TEST(XmlNumbers, ReadFloatElementRejectsValuesThatAreNotFinite) {
    // A hue of "inf" once kept the effect thread wrapping it for ever.
    for (const wchar_t* xml : {L"<p><v>inf</v></p>", L"<p><v>-INF</v></p>", L"<p><v>nan</v></p>",
                               L"<p><v>1e39</v></p>", L"<p><v>-1e400</v></p>"}) {
        ParsedDoc d(xml);
        float value = 9.0f;
        ReadFloatElement(d.Root(), L"v", value, 0);
        EXPECT_EQ(value, 0.0f) << xml;
        // The second read with another default shows that the result follows the argument; the
        // first alone could not be told from a reader that always stores 0.
        ReadFloatElement(d.Root(), L"v", value, 2);
        EXPECT_EQ(value, 2.0f) << xml;
    }
    // A value close to the upper limit of float is still finite and must pass unchanged.
    ParsedDoc d(L"<p><v>3e38</v></p>");
    float value = 0.0f;
    ReadFloatElement(d.Root(), L"v", value, 0);
    EXPECT_EQ(value, 3e38f);
}

TEST(XmlNumbers, FormattingTable) {
    // Numbers are written with six decimals and without an exponent, even at 1e7. A third is cut
    // to 0.333333, so writing and reading back is exact only for values that six decimals can
    // express, such as 0.75.
    struct Case {
        float value;
        const wchar_t* text;
    };
    const Case cases[] = {
        {0.5f, L"0.500000"},
        {1.0f, L"1.000000"},
        {1.0f / 3.0f, L"0.333333"},
        {-1.0f, L"-1.000000"},
        {0.0f, L"0.000000"},
        {0.75f, L"0.750000"},
        {1e7f, L"10000000.000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(FloatToWstring(c.value), c.text) << c.value;
    EXPECT_EQ(IntToWstring(-1), L"-1");
    EXPECT_EQ(IntToWstring(16777215), L"16777215");
    EXPECT_EQ(IntToString(INT_MIN), "-2147483648");
}

TEST(XmlNumbers, CommaLocaleChangesNothing) {
    CommaLocale locale;
    if (!locale.Active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    char local[16];
    std::snprintf(local, sizeof local, "%.1f", 0.5);
    // Without this check the test could pass in a locale that uses a point and prove nothing.
    ASSERT_STREQ(local, "0,5");  // the locale is really in force

    // Both directions are at risk under such a locale: plain printf formatting would write
    // 0,500000, and plain strtod would stop at the point in 0.25 and return 0.
    EXPECT_EQ(FloatToWstring(0.5f), L"0.500000");
    EXPECT_EQ(FloatToWstring(-1.0f), L"-1.000000");
    ParsedDoc d(L"<p><v>0.25</v><n>-7</n></p>");
    float value = 0;
    ReadFloatElement(d.Root(), L"v", value);
    EXPECT_EQ(value, 0.25f);
    int n = 0;
    ReadIntElement(d.Root(), L"n", n);
    EXPECT_EQ(n, -7);
}

// ------------------------------------------------------------- XmlDoc

TEST(XmlDocument, CreateAndPrint) {
    XmlDoc doc;
    EXPECT_FALSE(doc.GetRoot().IsValid());
    ASSERT_TRUE(doc.Create());
    ASSERT_TRUE(doc.GetRoot().IsValid());
    EXPECT_STREQ(doc.GetRoot().Element()->Value(), "root");
    // The old content shows that Print replaces the string and does not append to it.
    std::wstring out = L"junk";
    doc.Print(out);
    // An element without children prints in the short form, root included.
    EXPECT_EQ(out, L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<root />\n");

    doc.GetRoot().GetOrAddChild("header").SetText("BRENLO_LIRO");
    doc.GetRoot().GetOrAddChildByKey("device", "Group").GetOrAddChild("isenabled").SetInt(1);
    doc.Print(out);
    // Each level is indented by four spaces, and an element that holds only text stays on one
    // line. Expected texts in other tests rely on this layout.
    EXPECT_EQ(out,
              L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
              L"<root>\n"
              L"    <header>BRENLO_LIRO</header>\n"
              L"    <device key=\"Group\">\n"
              L"        <isenabled>1</isenabled>\n"
              L"    </device>\n"
              L"</root>\n");
}

TEST(XmlDocument, ParseOnlyIntoHolderWithoutRoot) {
    XmlDoc doc;
    // GetRoot gives the first element, so the declaration and the comment in front of it do not
    // get in the way here. Loading from a file is stricter about such a comment.
    ASSERT_TRUE(doc.Parse(L"<?xml version=\"1.0\"?><!-- c --><root><funcid>4</funcid></root>"));
    ASSERT_TRUE(doc.GetRoot().IsValid());
    EXPECT_EQ(TextOf(doc.GetRoot().FindChild("funcid")), L"4");

    TiXmlElement* before = doc.GetRoot().Element();
    // A holder that already has a root refuses further text and keeps its tree, so handles taken
    // earlier remain usable.
    EXPECT_FALSE(doc.Parse(L"<other/>"));
    EXPECT_EQ(doc.GetRoot().Element(), before);

    // Text without elements (or broken text) gives a holder without root,
    // which a later parse may fill.
    XmlDoc broken;
    // True only means that the holder was free to take the text. Whether there is a document to
    // work with has to be asked through GetRoot.
    EXPECT_TRUE(broken.Parse(L"not xml at all"));
    EXPECT_FALSE(broken.GetRoot().IsValid());
    EXPECT_TRUE(broken.Parse(L"<root/>"));
    EXPECT_TRUE(broken.GetRoot().IsValid());
}

// A document with a parse error has no root, however much of it TinyXML
// read: a request cut short must not be carried out, nor a cut file loaded.
TEST(XmlDocument, BrokenDocumentsHaveNoRoot) {
    const char* const broken[] = {
        "<root><funcid>4</funcid>",
        "<root><funcid>4</funcid></root",
        "<root><funcid>4</funcid></rot>",
        "<root><funcid>4</funcid><device key=\"Group\"><isenabled>1",
        "<root><funcid>4</funcid><device key=\"Group></device></root>",
        "<root><funcid>4</funcid><a b=c\"d/></root>",
        "<root><funcid>4</funcid><!-- unclosed comment </root>",
        "<root><funcid>4</funcid></root><next>",
    };
    // One directory serves all the texts; the same file is written anew for each of them.
    testsupport::TempDir dir;
    for (const char* text : broken) {
        XmlDoc parsed;
        EXPECT_TRUE(parsed.Parse(MultiByteToWstring(text))) << text;
        EXPECT_FALSE(parsed.GetRoot().IsValid()) << text;
        std::wstring printed = L"junk";
        parsed.Print(printed);
        EXPECT_EQ(printed, L"") << text;  // nothing of the broken tree is kept
        // The holder takes a good document afterwards.
        EXPECT_TRUE(parsed.Parse(L"<root><funcid>1</funcid></root>"));
        EXPECT_EQ(TextOf(parsed.GetRoot().FindChild("funcid")), L"1");

        const std::string path = dir.File("broken.xml");
        // The declaration is needed because a file without one is refused for that reason alone,
        // which would hide whether the broken markup was noticed.
        const std::string content = std::string("<?xml version=\"1.0\"?>") + text;
        testsupport::WriteFile(path, content);
        XmlDoc loaded;
        // Parse and LoadFile report the same defect differently: Parse returns true and leaves no
        // root, LoadFile returns false.
        EXPECT_FALSE(loaded.LoadFile(path.c_str(), false)) << text;
        EXPECT_FALSE(loaded.HasDocument()) << text;
        // A file that cannot be loaded keeps its exact bytes, so the data in it is not lost to the
        // failed attempt.
        EXPECT_EQ(testsupport::ReadFile(path), content);
    }
}

// ------------------------------------------------ deep and huge documents

std::string Repeat(const std::string& part, size_t n) {
    std::string out;
    out.reserve(part.size() * n);
    for (size_t i = 0; i < n; ++i) out += part;
    return out;
}

// `depth` elements nested in one another, each with `inner` inside.
std::string Nested(size_t depth, const std::string& inner = "") {
    // The inner text follows every start tag, once per level: Nested(2, "<b/>") gives
    // <a><b/><a><b/></a></a>. Without inner text a level costs seven characters, which the size
    // calculations in the tests below build on.
    return Repeat("<a>" + inner, depth) + Repeat("</a>", depth);
}

// Parses the text (as UTF-8) and loads it from a file after a declaration;
// whether each gave a root. Both must agree.
class LimitsTest : public ::testing::Test {
protected:
    // Parse is expected to return true even for text that is refused, so the answer comes from the
    // root.
    bool Parses(const std::string& text) {
        XmlDoc doc;
        EXPECT_TRUE(doc.Parse(MultiByteToWstring(text)));
        return doc.GetRoot().IsValid();
    }
    // The return value, the root and HasDocument must tell the same story, otherwise a caller that
    // checks only one of them would act on a half-loaded holder.
    bool Loads(const std::string& text, const char* declaration = "<?xml version=\"1.0\"?>") {
        const std::string path = dir.File("doc.xml");
        testsupport::WriteFile(path, declaration + text);
        XmlDoc doc;
        const bool loaded = doc.LoadFile(path.c_str(), false);
        EXPECT_EQ(loaded, doc.GetRoot().IsValid());
        EXPECT_EQ(loaded, doc.HasDocument());
        return loaded;
    }
    testsupport::TempDir dir;
};

// About 150,000 levels in 1 MB overflowed the stack in TinyXML's recursive
// descent (ASan reports it); the text is refused before it is parsed.
TEST_F(LimitsTest, DocumentNestedFarTooDeepIsRefusedWithoutParsing) {
    // The sizes keep the length limit out of play: 145,000 levels of seven characters are
    // 1,015,000 bytes and 300,000 start tags are 900,000, both below 1,048,576. The refusal can
    // then only be due to the depth, and the two size assertions guard this if the numbers are
    // changed.
    const std::string closed = Nested(145000);
    ASSERT_LT(closed.size(), 1024u * 1024u);
    const std::string unclosed = Repeat("<a>", 300000);
    ASSERT_LT(unclosed.size(), 1024u * 1024u);
    // Pointers avoid copying the two large strings into the initializer list.
    for (const std::string* text : {&closed, &unclosed}) {
        EXPECT_FALSE(Parses(*text));
        EXPECT_FALSE(Loads(*text));
    }
    // A failed parse can be followed by a good one in the same holder.
    XmlDoc doc;
    doc.Parse(MultiByteToWstring(closed));
    EXPECT_TRUE(doc.Parse(L"<root/>"));
    EXPECT_TRUE(doc.GetRoot().IsValid());
}

TEST_F(LimitsTest, NestingUpToSixtyFourLevelsIsKept) {
    struct Case {
        const char* what;
        std::string text;
        bool kept;
    };
    // The scan that measures depth has to agree with TinyXML on what is a tag. An empty-element
    // tag adds no level, which is why 64 levels with <b/> in the innermost one pass. In the
    // refused rows with a quoted or commented </a>, a scan that took it for an end tag would count
    // 1, 0, 1, 0 and never notice the 100 real levels.
    const Case cases[] = {
        {"64 levels", Nested(64, "<b/>"), true},
        {"65 levels", Nested(65), false},
        {"64 levels with attributes and text",
         Repeat("<a key=\"x\" v='y'>t", 64) + Repeat("</a>", 64), true},
        {"many siblings", "<root>" + Repeat("<led key=\"1\"><color>255</color></led>", 5000) + "</root>", true},
        // Markup that TinyXML does not take as elements does not count...
        {"tags inside a comment", "<root><!-- " + Nested(100) + Repeat("<a>", 100) + " --></root>", true},
        {"tags inside CDATA", "<root><![CDATA[" + Repeat("<a>", 100) + "]]></root>", true},
        {"tags inside attribute values", "<root>" + Repeat("<a v=\"<a><a>\"/>", 100) + "</root>", true},
        {"escaped tags", "<root>" + Repeat("&lt;a&gt;", 100) + "</root>", true},
        {"end tags outside any element", "<root/>" + Repeat("</a>", 100), true},
        // ...nor does it hide the elements around it.
        {"end tags inside comments", Nested(100, "<!-- </a> -->"), false},
        {"end tags inside CDATA", Nested(100, "<![CDATA[</a>]]>"), false},
        {"empty-tag ends in attribute values", Repeat("<a v=\"/>\" w='</a>'>", 100) + Repeat("</a>", 100), false},
        {"end tags in a declaration's quoted value", Nested(100, "<?xml version='</a>'?>"), false},
        {"'>' in a declaration's quoted value", Nested(100, "<?xml version='>' encoding=\"></a>\"?>"), false},
        {"unknown markup", Nested(100, "<!DOCTYPE x><?pi ?>"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Parses(c.text), c.kept) << c.what;
        EXPECT_EQ(Loads(c.text), c.kept) << c.what;
    }
    // The markup of the last cases is good XML for TinyXML; only its depth
    // is refused.
    for (const char* inner : {"<!-- </a> -->", "<![CDATA[</a>]]>", "<?xml version='</a>'?>",
                              "<?xml version='>' encoding=\"></a>\"?>", "<!DOCTYPE x><?pi ?>"}) {
        EXPECT_TRUE(Parses(Nested(60, inner))) << inner;
        EXPECT_TRUE(Loads(Nested(60, inner))) << inner;
    }
    // Built by hand because Nested puts its inner text behind the start tag and cannot place
    // attributes within it.
    const std::string attributes = Repeat("<a v=\"/>\" w='</a>'>", 60) + Repeat("</a>", 60);
    EXPECT_TRUE(Parses(attributes));
    EXPECT_TRUE(Loads(attributes));
}

TEST_F(LimitsTest, DocumentLongerThanOneMebibyteIsRefused) {
    const std::string head = "<root><header>";
    const std::string tail = "</header></root>";
    const std::string declaration = "<?xml version=\"1.0\"?>";
    const size_t limit = 1024 * 1024;
    // The filler makes the total exact: 14 characters of head and 16 of tail leave 1,048,546 for
    // the x's, 1,048,576 in all. The limit itself is allowed and one character more is not. As the
    // text is plain ASCII, characters and bytes are the same number.
    const std::string atLimit = head + std::string(limit - head.size() - tail.size(), 'x') + tail;
    const std::string beyond = head + std::string(limit + 1 - head.size() - tail.size(), 'x') + tail;
    EXPECT_TRUE(Parses(atLimit));
    EXPECT_FALSE(Parses(beyond));
    // A file counts with its declaration.
    const std::string fileAtLimit = head + std::string(limit - declaration.size() - head.size() - tail.size(), 'x') + tail;
    EXPECT_TRUE(Loads(fileAtLimit, declaration.c_str()));
    // A single space at the end of the file is enough to pass the limit, so trailing white space
    // counts too.
    EXPECT_FALSE(Loads(fileAtLimit + " ", declaration.c_str()));
    // Deep and long: refused by its length, never parsed.
    EXPECT_FALSE(Parses(Nested(400000)));
    EXPECT_FALSE(Loads(Nested(400000)));
}

// TinyXML reads a UTF-8 character as a whole, as long as its first byte
// says, so a lead byte right before "</" would hide that end tag from it. A
// file whose lead bytes are not followed by continuation bytes is refused.
TEST_F(LimitsTest, FileWithBrokenUtf8SequencesIsRefused) {
    const char* const utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // 0xE0 announces a character of three bytes, so the two bytes "</" would be taken as the rest
    // of it. In the next two rows 0xC3 lacks its one continuation byte and 0xF0 has two of its
    // three.
    EXPECT_FALSE(Loads("<root>" + Repeat("<a>x\xE0</", 100) + "</root>", utf8));
    EXPECT_FALSE(Loads("<root>x\xC3</root>", utf8));
    EXPECT_FALSE(Loads("<root>x\xF0\x9F\x98</root>", utf8));
    // Well-formed characters are fine, in any position.
    EXPECT_TRUE(Loads("<root key=\"\xC3\xA4\">\xE2\x82\xAC \xF0\x9F\x98\x80</root>", utf8));
    EXPECT_TRUE(Parses("<root key=\"\xC3\xA4\">\xE2\x82\xAC</root>"));
    // Bytes from 0x80 up in a declaration outside quoted values are read
    // differently by encoding; such a declaration is refused.
    EXPECT_FALSE(Loads("<root/>", "<?xml \xEF\xBB\xBFversion='1.0'?>"));
    EXPECT_TRUE(Loads("<root/>", "<?xml version='1.0' encoding='UTF-8' standalone='no'?>"));
}

TEST(XmlDocument, SaveAndLoadRoundTrip) {
    testsupport::TempDir dir;
    // The name contains a space and a non-ASCII letter, so the round trip also covers the
    // conversion of the path, in saving and in loading.
    const std::wstring path = MultiByteToWstring(dir.File("profile \u00e4.xml"));
    XmlDoc doc;
    EXPECT_FALSE(doc.SaveFile(path));  // no document yet
    doc.Create();
    // 0.25 is exact both as a float and with six decimals, so the value read back can be compared
    // without a tolerance.
    doc.GetRoot().GetOrAddChildByKey("device", "Group").GetOrAddChild("hue").SetText(FloatToWstring(0.25f));
    ASSERT_TRUE(doc.SaveFile(path));

    XmlDoc back;
    ASSERT_TRUE(back.LoadFile(path, false));
    float hue = 0;
    ReadFloatElement(back.GetRoot().FindChildByKey("device", "group"), L"hue", hue);
    EXPECT_EQ(hue, 0.25f);
    EXPECT_STREQ(back.GetRoot().Element()->Value(), "root");
}

TEST(XmlDocument, LoadFileFailuresLeaveHolderEmptyAndFileUntouched) {
    testsupport::TempDir dir;
    struct Case {
        const char* name;
        const char* content;
    };
    // Each file fails for a reason of its own: no declaration, no markup, no content, no root, and
    // a comment between declaration and root. Parse accepts such a comment, so text that parses is
    // not necessarily a file that loads.
    const Case cases[] = {
        {"nodecl.xml", "<root><a/></root>"},
        {"notxml.xml", "this is not xml"},
        {"empty.xml", ""},
        {"declonly.xml", "<?xml version=\"1.0\"?>"},
        {"comment.xml", "<?xml version=\"1.0\"?><!-- x --><root/>"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File(c.name);
        testsupport::WriteFile(path, c.content);
        XmlDoc doc;
        // The holder is given a root first, to show that a failed load discards it. This differs
        // from Parse, which keeps an existing tree when it refuses new text.
        doc.Create();
        EXPECT_FALSE(doc.LoadFile(path.c_str(), false)) << c.name;
        EXPECT_FALSE(doc.HasDocument()) << c.name;
        EXPECT_FALSE(doc.GetRoot().IsValid()) << c.name;
        EXPECT_EQ(testsupport::ReadFile(path), c.content) << c.name;
    }
}

TEST(XmlDocument, LoadFileCreatesMissingFileOnlyWhenAsked) {
    testsupport::TempDir dir;
    const std::string path = dir.File("new.xml");
    XmlDoc doc;
    EXPECT_FALSE(doc.LoadFile(path.c_str(), false));
    // Nothing may be written when creation was not asked for; the helper gives an empty string
    // here.
    EXPECT_EQ(testsupport::ReadFile(path), "");

    // The same holder is used again after the failed load, which must not have left it unusable.
    ASSERT_TRUE(doc.LoadFile(MultiByteToWstring(path), true));
    ASSERT_TRUE(doc.GetRoot().IsValid());
    EXPECT_EQ(doc.GetRoot().Element()->FirstChild(), nullptr);
    // A second holder reads the file, which proves that the new document went to disk and does not
    // exist only in memory.
    XmlDoc reread;
    ASSERT_TRUE(reread.LoadFile(path.c_str(), false));
    std::wstring printed;
    reread.Print(printed);
    EXPECT_EQ(printed, L"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<root />\n");

    // A folder that does not exist cannot be created into.
    XmlDoc nowhere;
    // Creation covers the file but not the folders above it. When writing fails, the load fails as
    // a whole and the holder has no document, so a caller cannot go on with a profile that was
    // never stored.
    EXPECT_FALSE(nowhere.LoadFile(dir.File("no/such/dir.xml").c_str(), true));
    EXPECT_FALSE(nowhere.HasDocument());
}

}  // namespace
