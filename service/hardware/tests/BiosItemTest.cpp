/*
 * Checks how BIOS setup items are found, parsed, converted to numbers and text, read and written.
 * The fixture tests go through BiosItemDatabase or BiosItemGroupReader, with the rig's item model
 * answering and logging the ACPI calls; the BiosDescriptor tests need no board and hand built
 * bytes straight to an item class. A database keeps what its first lookup in a group found, so
 * adding or removing items has to come before that lookup or be followed by a new database.
 * Looking at the call log empties it, so a check on it covers the calls since the previous look.
 */
#include "BiosItem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BiosRig.h"
#include "log/Log.h"

namespace {

using biostest::BiosRig;
using biostest::ResultBuffer;
using NumberItem = BasicBiosNumberItem<wchar_t>;
using StringItem = BasicBiosStringItem<wchar_t>;
using BooleanItem = BasicBiosBooleanItem<wchar_t>;
using CompositedItem = BasicBiosCompositedItem<wchar_t>;

enum class Kind { Number, String, Boolean, Composited };

// The first cast that succeeds decides, so the order matters for an item that would answer to more
// than one of these classes. An item of none of them, or a null pointer, fails the expectation and
// is still reported as Boolean.
Kind KindOf(BiosItem* item) {
    if (dynamic_cast<CompositedItem*>(item)) return Kind::Composited;
    if (dynamic_cast<NumberItem*>(item)) return Kind::Number;
    if (dynamic_cast<StringItem*>(item)) return Kind::String;
    EXPECT_NE(dynamic_cast<BooleanItem*>(item), nullptr);
    return Kind::Boolean;
}

TEST_F(BiosRig, ItemKindsFollowTheTypeBits) {
    struct Case {
        uint32_t id;
        Kind kind;
        uint32_t indexCount;
        uint32_t descriptorValue;
    };
    // The kind follows bits 16 to 19 of the id: 0x20070001 >> 16 & 0xF is 7, a boolean, while 8 is
    // a string and 0xD a composited item. Types 6 and 3 both make number items.
    const Case cases[] = {
        {0x20070001, Kind::Boolean, 0, 1},     // the default, not the current 0
        {0x20080002, Kind::String, 3, 1},      // three options
        {0x200D0003, Kind::Composited, 4, 0},
        {0x20060004, Kind::Number, 21, 0},
        {0x20060005, Kind::Number, 11, 0},     // ten numbers and one text
        {biostest::kCpuTemperature, Kind::Number, 1500, 452},
    };
    BiosItemDatabase db;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        BiosItem* item = db.GetItem(c.id);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->Id(), c.id);
        EXPECT_EQ(KindOf(item), c.kind);
        EXPECT_EQ(item->GetIndexCount(), c.indexCount);
        EXPECT_EQ(item->GetDescriptorValue(), c.descriptorValue);
        EXPECT_FALSE(item->IsFlagged());
    }
    // Options count from 0, so in UEFI, Legacy, Dual index 1 is the second one and 3 is the first
    // index past the end.
    EXPECT_EQ(db.GetItem(0x20080002)->IndexToString(1), L"Legacy");
    EXPECT_EQ(db.GetItem(0x20080002)->IndexToString(3), L"");  // beyond the options
}

TEST_F(BiosRig, ACompositedItemRefusesValuesWithoutACall) {
    BiosItemDatabase db;
    BiosItem* item = db.GetItem(0x200D0003);
    ASSERT_NE(item, nullptr);
    // Drops the calls that fetching the item made, so that the log check at the end sees just the
    // three refused operations.
    items->TakeLog();
    // A marker value: a refused GetValue must leave the caller's variable as it was.
    uint32_t value = 0xAB;
    EXPECT_EQ(item->SetValueEx(1, 1), -1);
    EXPECT_FALSE(item->SetValue(1));
    EXPECT_FALSE(item->GetValue(&value));
    EXPECT_EQ(value, 0xABu);
    EXPECT_TRUE(Methods().empty());
}

TEST_F(BiosRig, TheLedSwitchIsReadAndWrittenWithFlagsOne) {
    BiosItemDatabase db;
    BiosItem* item = FindLedSwitchItem(db);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Id(), 0x13060040u);
    uint32_t value = 0;
    ASSERT_TRUE(item->GetValue(&value));
    EXPECT_EQ(value, 1u);
    // The arguments are the value and then the flags: this switches the LEDs off with flags 1, and
    // a result of 1 means success.
    EXPECT_EQ(item->SetValueEx(0, 1), 1);
    EXPECT_EQ(items->Value(0x13060040), 0u);
    EXPECT_EQ(items->Get(0x13060040)->lastFlags, 1u);
    EXPECT_FALSE(sim::BiosItems::LedSwitchOn(*rig));
    // SetValue takes no flags argument, yet the flags word recorded for the item must still be 1
    // afterwards.
    EXPECT_TRUE(item->SetValue(1));
    EXPECT_EQ(items->Get(0x13060040)->lastFlags, 1u);
    EXPECT_TRUE(sim::BiosItems::LedSwitchOn(*rig));
    // The value persists in the rig state, as the BIOS keeps it.
    rig->FlushState();
    // The match is on the file's raw text, so it also depends on the blank that is written after
    // the colon.
    EXPECT_NE(testsupport::ReadFile(state.File("bios_items.json")).find("\"flags\": 1"), std::string::npos);
}

TEST_F(BiosRig, TheSecondLedSwitchItemStandsInWhenTheFirstIsAbsent) {
    // Removed before the first lookup, because a group that has been read would still hold the
    // item.
    items->Remove(0x13060040);
    BiosItemDatabase db;
    BiosItem* item = FindLedSwitchItem(db);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Id(), 0x13060042u);
    EXPECT_EQ(item->SetValueEx(0, 1), 1);
    EXPECT_EQ(items->Value(0x13060042), 0u);
    EXPECT_FALSE(sim::BiosItems::LedSwitchOn(*rig));

    items->Remove(0x13060042);
    // The first database has already read group 0x13 and still holds 0x13060042, so the absence
    // shows only in a new one.
    BiosItemDatabase other;
    EXPECT_EQ(FindLedSwitchItem(other), nullptr);
}

TEST_F(BiosRig, AGroupIsReadOnceAndLookupsIgnoreBits16To23) {
    BiosItemDatabase db;
    EXPECT_TRUE(db.HasItem(0x13060040));
    // One call lists the group, two fetch the descriptors of its two items, and the fourth repeats
    // the last. Methods() also empties the log here, which lets the final check prove that the
    // later lookups made no call.
    EXPECT_EQ(Methods(), (std::vector<std::string>{"iAcpiGGrp", "iAcpiCallMethod", "iAcpiCallMethod",
                                                   "iAcpiCallMethod"}));  // the last descriptor again at the end
    EXPECT_TRUE(db.HasItem(0x13060042));
    EXPECT_EQ(db.GetItem(0x13FF0040), db.GetItem(0x13060040));
    EXPECT_FALSE(db.HasItem(0x13060041));
    EXPECT_TRUE(Methods().empty());  // nothing read again
}

TEST_F(BiosRig, AGroupThatCannotBeReadStaysEmpty) {
    BiosItemDatabase db;
    // Hiding the method after the database was built still takes effect, because a group is read
    // at its first lookup and not on construction.
    items->HideMethod("iAcpiGGrp");
    EXPECT_FALSE(db.HasItem(0x13060040));
    EXPECT_EQ(FindLedSwitchItem(db), nullptr);
    items->HideMethod("iAcpiGGrp", false);
    EXPECT_FALSE(db.HasItem(0x13060042));  // the group is not read again
    EXPECT_TRUE(db.HasItem(0x20060004));   // other groups still are

    sim::Rig::Uninstall();  // the server gone altogether
    // The old database would answer for group 0x13 from its stored empty result; a new one has to
    // try the call with no rig installed.
    BiosItemDatabase none;
    EXPECT_FALSE(none.HasItem(0x13060040));
}

// The thermal effect's search: the first type-3 item of group 6 whose name
// holds "CPU" in any case.
std::unique_ptr<BiosItem> FindCpuItem(std::vector<uint32_t>& visited) {
    BiosItemGroupReader reader;
    if (!reader.Open(6)) return nullptr;
    while (!reader.IsEnd()) {
        // Recorded before the type test, so skipped items appear in the list too. Ids are appended
        // and the list is not cleared, so a caller that passes it twice keeps the earlier ones.
        visited.push_back(reader.CurrentItemId());
        // The shift binds tighter than the mask: 0x06010001 gives 0x0601 and then 1, which is
        // skipped, while 0x06030002 gives 3.
        if ((reader.CurrentItemId() >> 16 & 0xF) == 3) {
            std::unique_ptr<BiosItem> item = reader.CreateItem();
            std::wstring name = reader.GetName();
            // Folds ASCII letters only, which is enough to turn "Cpu Temperature" into a name that
            // holds "CPU".
            for (auto& ch : name)
                if (ch >= L'a' && ch <= L'z') ch = static_cast<wchar_t>(ch - L'a' + L'A');
            if (item && name.find(L"CPU") != std::wstring::npos) return item;
        }
        reader.Next();
    }
    return nullptr;
}

TEST_F(BiosRig, TheGroupSixWalkFindsTheCpuTemperature) {
    std::vector<uint32_t> visited;
    std::unique_ptr<BiosItem> cpu = FindCpuItem(visited);
    ASSERT_NE(cpu, nullptr);
    EXPECT_EQ(cpu->Id(), biostest::kCpuTemperature);
    // Past the system temperature (no "CPU") and the fan (type 1).
    EXPECT_EQ(visited, (std::vector<uint32_t>{0x06030000, 0x06010001, 0x06030002}));
    uint32_t tenths = 0;
    // The item is used after the reader that made it is gone, and a later change on the board
    // shows in the next GetValue, so the value is fetched on demand and not kept from the
    // descriptor.
    ASSERT_TRUE(cpu->GetValue(&tenths));
    EXPECT_EQ(tenths, 452u);
    EXPECT_EQ(cpu->IndexToString(tenths), L"45.2");
    items->SetValue(biostest::kCpuTemperature, 731);
    ASSERT_TRUE(cpu->GetValue(&tenths));
    EXPECT_EQ(tenths, 731u);
}

TEST_F(BiosRig, AGroupWithoutACpuItemFindsNone) {
    // Both type-3 items with "CPU" in their names must go. The fan's name holds it as well, but
    // its type 1 rules it out, so the walk passes the two remaining items and ends.
    items->Remove(biostest::kCpuTemperature);
    items->Remove(0x06030003);
    std::vector<uint32_t> visited;
    EXPECT_EQ(FindCpuItem(visited), nullptr);
    EXPECT_EQ(visited.size(), 2u);
    items->HideMethod("iAcpiGGrp");
    EXPECT_EQ(FindCpuItem(visited), nullptr);
}

// A descriptor that cannot be fetched leaves no current item; before, the
// reader kept the previous descriptor and would make that item again.
TEST_F(BiosRig, ADescriptorThatDoesNotArriveMakesNoItem) {
    items->Add(biostest::Item(0x22030001, "CPU Socket", 400));
    items->Add(biostest::Item(0x22030002, std::string(5000, 'X'), 1));  // too long for 4096 bytes
    items->Add(biostest::Item(0x22030003, "CPU Core", 380));
    BiosItemGroupReader reader;
    ASSERT_TRUE(reader.Open(0x22));
    EXPECT_EQ(reader.CurrentItemId(), 0x22030001u);
    // A failed fetch is not the end of the group: the reader stands on an empty place with id 0,
    // no item and no name, and the next step reaches the third item.
    reader.Next();
    EXPECT_EQ(reader.CurrentItemId(), 0u);
    EXPECT_EQ(reader.CreateItem(), nullptr);
    EXPECT_EQ(reader.GetName(), L"");
    reader.Next();
    EXPECT_EQ(reader.CurrentItemId(), 0x22030003u);
    EXPECT_EQ(reader.GetName(), L"CPU Core");
    reader.Next();
    EXPECT_TRUE(reader.IsEnd());

    // The database walks past the gap in the same way and lacks just the item whose descriptor did
    // not arrive.
    BiosItemDatabase db;
    EXPECT_TRUE(db.HasItem(0x22030001));
    EXPECT_FALSE(db.HasItem(0x22030002));
    EXPECT_TRUE(db.HasItem(0x22030003));
}

// --- numeric conversion -------------------------------------------------------

TEST_F(BiosRig, NumericItemsConvertIndexesToValuesRationalsAndTexts) {
    // Base and step words carry a signed power of ten in the top byte and a mantissa in the low 24
    // bits. The value is base plus index times step, where the step's exponent is added to the
    // base's. Types 3, 1 and 2 in the id scale further, to tenths, hundredths and thousandths.
    struct Case {
        const char* what;
        uint32_t id;
        uint32_t base, step;
        uint32_t index;
        double value;
        const wchar_t* text;
        // The numerator is unsigned, so a negative value arrives as its two's complement and has
        // to be cast back.
        uint32_t numerator, denominator;
    };
    // In the second row the base 0xFE000064 is 100 with exponent -2, or 1.00; the step is 1 with
    // exponent -1 on top of that, or 0.001; index 5 gives 1.005. A mantissa counts as negative
    // down to -10000, which is 0xFFD8F0; one lower, 0xFFD8EF, is taken as 16767215. Type 6 text
    // drops trailing zeros, so 2.10 becomes 2.1, while type 1 keeps both decimals, as in 1.50.
    const Case cases[] = {
        {"plain steps", 0x30060001, 0x00000000, 0x00000005, 4, 20.0, L"20", 20, 1},
        {"relative step exponent", 0x30060002, 0xFE000064, 0xFF000001, 5, 1.005, L"1.005", 1005, 1000},
        {"type 3 in tenths", 0x30030003, 0, 1, 452, 45.2, L"45.2", 452, 10},
        {"type 1 in hundredths", 0x30010004, 0, 1, 150, 1.5, L"1.50", 150, 100},
        {"type 2 in thousandths", 0x30020005, 0, 5, 3, 0.015, L"0.015", 15, 1000},
        {"positive step exponent", 0x30060006, 0, 0x01000002, 3, 60.0, L"60", 60, 1},
        {"positive base exponent", 0x30060007, 0x02000003, 1, 0, 300.0, L"300", 300, 1},
        {"negative base", 0x30060008, 0x00FFFFF6, 1, 3, -7.0, L"-7", static_cast<uint32_t>(-7), 1},
        {"mantissa -10000 stays signed", 0x30060009, 0x00FFD8F0, 1, 0, -10000.0, L"-10000",
         static_cast<uint32_t>(-10000), 1},
        {"below -10000 reads unsigned", 0x3006000A, 0x00FFD8EF, 1, 0, 16767215.0, L"16767215", 16767215, 1},
        {"trailing zeros trim decimals", 0x3006000B, 0xFE0000C8, 0x0000000A, 1, 2.1, L"2.1", 210, 100},
    };
    for (const Case& c : cases)
        items->Add(biostest::Item(c.id, c.what, 0, c.base, c.step, 1000));
    BiosItemDatabase db;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BiosItem* item = db.GetItem(c.id);
        ASSERT_NE(item, nullptr);
        EXPECT_DOUBLE_EQ(item->IndexToValue(c.index), c.value);
        EXPECT_EQ(item->IndexToString(c.index), c.text);
        uint32_t num = 0, den = 0;
        item->IndexToRational(c.index, &num, &den);
        EXPECT_EQ(num, c.numerator);
        EXPECT_EQ(den, c.denominator);
    }
}

TEST_F(BiosRig, ExtraStringsComeFirstAndDoNotConvert) {
    BiosItemDatabase db;
    BiosItem* ratio = db.GetItem(0x20060005);
    ASSERT_NE(ratio, nullptr);
    EXPECT_EQ(ratio->IndexToString(0), L"Auto");
    EXPECT_EQ(ratio->IndexToString(6), L"1.005");  // number index 5
    plat::CapturingLogSink log;
    // Index 0 names the text; it is reported and converted as number -1.
    EXPECT_DOUBLE_EQ(ratio->IndexToValue(0), 0.999);
    EXPECT_TRUE(log.Contains("IndexToValue Fail: Can not convert extra string to value"));
    uint32_t num = 0, den = 0;
    ratio->IndexToRational(0, &num, &den);
    EXPECT_TRUE(log.Contains("IndexToRational Fail: Can not convert extra string to value"));
    // Number -1 lies one step below the base: 1000 thousandths less 1.
    EXPECT_EQ(num, 999u);
}

TEST_F(BiosRig, KindsWithoutNumbersReportTheOperation) {
    BiosItemDatabase db;
    BiosItem* mode = db.GetItem(0x20080002);
    BiosItem* fast = db.GetItem(0x20070001);
    ASSERT_NE(mode, nullptr);
    ASSERT_NE(fast, nullptr);
    plat::CapturingLogSink log;
    EXPECT_EQ(mode->IndexToValue(1), 0.0);
    EXPECT_TRUE(log.Contains("BiosItem: Item[20080002] does not supports IndexToValue"));
    // Values unlike any result, to show that an unsupported conversion leaves both outputs alone.
    uint32_t num = 5, den = 6;
    fast->IndexToRational(0, &num, &den);
    EXPECT_EQ(num, 5u);
    EXPECT_EQ(den, 6u);
    EXPECT_TRUE(log.Contains("BiosItem: Item[20070001] does not supports IndexToRational"));
    EXPECT_EQ(fast->IndexToString(0), L"");
    EXPECT_TRUE(log.Contains("BiosItem: Item[20070001] does not supports IndexToString"));
}

// --- descriptors built here ---------------------------------------------------

template <class Item>
std::unique_ptr<Item> Parse(const std::vector<uint8_t>& bytes, bool& parsed) {
    auto item = std::make_unique<Item>(bytes.data(), static_cast<uint32_t>(bytes.size()));
    const auto& e = item->Elements();
    // The first element is the id, so parsing starts at the second. The test for an empty list
    // comes first because size minus one would otherwise wrap to a huge count.
    parsed = !e.empty() && item->ParseDescriptor(e.data() + 1, static_cast<uint32_t>(e.size() - 1));
    return item;
}

// The elements common to the descriptors: id, name, a zero word and 9, which is read back as the
// descriptor value. The chained calls return a reference to the temporary, so the move takes its
// bytes out before it is destroyed.
ResultBuffer Head(uint32_t id) { return std::move(ResultBuffer().U32(id).Text("Item").U32(0).U32(9)); }

TEST(BiosDescriptor, AStringItemAnnouncingMoreOptionsThanFollowHasNone) {
    bool parsed = true;
    auto item = Parse<StringItem>(Head(0x40080001).U32(5).Text("A").Text("B").Finish(), parsed);
    EXPECT_FALSE(parsed);
    // The announced count survives the failed parse although no option was kept, so it is no bound
    // for the options; OptionCount is.
    EXPECT_EQ(item->GetIndexCount(), 5u);
    EXPECT_EQ(item->OptionCount(), 0u);
    EXPECT_EQ(item->IndexToString(0), L"");

    item = Parse<StringItem>(Head(0x40080001).U32(2).Text("A").Text("B").Finish(), parsed);
    EXPECT_TRUE(parsed);
    EXPECT_EQ(item->IndexToString(1), L"B");
    EXPECT_EQ(item->GetDescriptorValue(), 9u);
}

TEST(BiosDescriptor, ExtraStringCountsMustFitAndBeNonZero) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool parsed;
        uint32_t indexCount;
        size_t extras;
    };
    // After base, step and count, here 0, 1 and 7, a count of extra strings may follow. Leaving it
    // out is valid, but a zero or a count larger than the strings present fails the parse. The 7
    // indexes then remain without extras, whereas two good extras make 7 + 2 = 9.
    const Case cases[] = {
        {"no extras", Head(0x40060001).U32(0).U32(1).U32(7).Finish(), true, 7, 0},
        {"two extras", Head(0x40060001).U32(0).U32(1).U32(7).U32(2).Text("Auto").Text("Off").Finish(), true, 9, 2},
        {"zero extras announced", Head(0x40060001).U32(0).U32(1).U32(7).U32(0).Text("Auto").Finish(), false, 7, 0},
        {"more extras than follow", Head(0x40060001).U32(0).U32(1).U32(7).U32(3).Text("Auto").Finish(), false, 7, 0},
        {"a count without strings", Head(0x40060001).U32(0).U32(1).U32(7).U32(1).Finish(), false, 7, 0},
        {"too few number words", Head(0x40060001).U32(0).U32(1).Finish(), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as the opposite of the expected result, so a flag that was left unset would fail
        // the check.
        bool parsed = !c.parsed;
        auto item = Parse<NumberItem>(c.bytes, parsed);
        EXPECT_EQ(parsed, c.parsed);
        EXPECT_EQ(item->GetIndexCount(), c.indexCount);
        EXPECT_EQ(item->ExtraCount(), c.extras);
    }
}

TEST(BiosDescriptor, ATruncatedDescriptorKeepsWhatFits) {
    // The copy ends inside the step word: the fields stay 0 and nothing is
    // read beyond the copy.
    std::vector<uint8_t> bytes = Head(0x40060001).U32(0x00000010).U32(2).U32(7).Finish();
    // A number element takes 12 bytes, a 4-byte header and 8 of data. Cutting 20 removes the count
    // word and the step's data but leaves the step's header, while the buffer still announces
    // seven elements. The base word is whole, yet it stays 0 because the three number words are
    // taken together.
    bytes.resize(bytes.size() - 20);
    bool parsed = true;
    auto item = Parse<NumberItem>(bytes, parsed);
    EXPECT_FALSE(parsed);
    EXPECT_EQ(item->Id(), 0x40060001u);
    EXPECT_EQ(item->GetDescriptorValue(), 9u);
    EXPECT_EQ(item->GetIndexCount(), 0u);
    EXPECT_EQ(item->BaseWord(), 0u);

    bool booleanParsed = true;
    // Built without Head, which would add the fourth element that a boolean item needs.
    Parse<BooleanItem>(ResultBuffer().U32(0x40070001).Text("B").U32(0).Finish(), booleanParsed);
    EXPECT_FALSE(booleanParsed);  // nothing after element 2
}

}  // namespace
