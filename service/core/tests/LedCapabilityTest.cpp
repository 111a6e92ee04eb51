/*
 * Checks what LED records write into the XML capability document: location names, LED counts and
 * effect modes for a group and for a mainboard. A test hands a writer callback to CapabilityDoc,
 * which runs it on an empty document, prints the result and parses that text again, so
 * expectations see what survives printing. Two shared constant records stand for a master and a
 * slave board. The slave writers extend elements that a master writer has already created, so the
 * order of calls inside a callback matters. The default group tests also cover how long effect
 * objects live when a record is rebuilt or copied.
 */
#include "LedCapability.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EffectTable.h"
#include "ProfileProtocol.h"

namespace {

// One LED element as read back from the document. Holding all four values together lets a test
// compare a whole list at once, order included.
struct LedRow {
    int key;
    int location;
    std::wstring name;
    int type;
    bool operator==(const LedRow&) const = default;
};

// GoogleTest finds this by argument lookup and uses it to print rows when a comparison fails, so
// it has to stay in the same namespace as LedRow.
std::ostream& operator<<(std::ostream& os, const LedRow& r) {
    return os << "{" << r.key << ", " << r.location << ", \"" << WstringToMultiByte(r.name) << "\", " << r.type
              << "}";
}

// Returns -99 when GetInt leaves v untouched. The value differs from -1, which is a legitimate
// location in these tests.
int Int(XmlElem e) {
    int v = -99;
    e.GetInt(v);
    return v;
}

// Runs writers on a fresh document and reads the result back from its
// printed text, as the desktop program would.
class CapabilityDoc {
public:
    // The callback runs to completion before the constructor returns, so tests may capture locals
    // by reference. The written document ends with the constructor; lookups work on m_back, parsed
    // from the text.
    explicit CapabilityDoc(const std::function<void(XmlElem root)>& write) {
        XmlDoc doc;
        doc.Create();
        write(doc.GetRoot());
        doc.Print(m_text);
        m_back.Parse(m_text);
    }

    XmlElem Device(const char* key) const { return m_back.GetRoot().FindChildByKey(proto::kDevice, key); }
    int DeviceCount() const {
        int n = 0;
        for (XmlElem d = m_back.GetRoot().FindChild(proto::kDevice); d.IsValid(); d = d.NextSibling(proto::kDevice)) ++n;
        return n;
    }

    // Reads the count that was written, not the number of LED elements, so tests check it
    // separately from Leds().
    static int LedCount(XmlElem device) { return Int(device.FindChild(proto::kLedList).FindChild(proto::kLedCount)); }

    // Rows come in document order, not sorted by key. A key that is not a number makes std::stoi
    // throw, which fails the test.
    static std::vector<LedRow> Leds(XmlElem device) {
        std::vector<LedRow> rows;
        XmlElem list = device.FindChild(proto::kLedList);
        for (XmlElem led = list.FindChild(proto::kLed); led.IsValid(); led = led.NextSibling(proto::kLed)) {
            std::wstring key, name;
            led.GetKey(key);
            led.FindChild(proto::kLocationName).GetText(name);
            rows.push_back({std::stoi(key), Int(led.FindChild(proto::kLocation)), name, Int(led.FindChild(proto::kType))});
        }
        return rows;
    }

    static std::vector<int> ModeKeys(XmlElem device) {
        std::vector<int> keys;
        XmlElem list = device.FindChild(proto::kEcModeList);
        for (XmlElem m = list.FindChild(proto::kMode); m.IsValid(); m = m.NextSibling(proto::kMode)) {
            std::wstring key;
            m.GetKey(key);
            keys.push_back(std::stoi(key));
        }
        return keys;
    }

    const std::wstring& Text() const { return m_text; }

private:
    std::wstring m_text;
    XmlDoc m_back;
};

LedCapability BoardRecord(std::vector<int> codes, std::vector<int> groupModes, std::vector<int> deviceModes) {
    LedCapability r;
    r.locationIds = std::move(codes);
    // Must read the size from the record, since codes has been moved from by now.
    r.ledCount = static_cast<int>(r.locationIds.size());
    for (int m : groupModes) r.groupEffects.push_back(std::make_shared<LiroMbCommonEffect>(m));
    for (int m : deviceModes) r.deviceEffects.push_back(std::make_shared<LiroMbCommonEffect>(m));
    r.stateIds = {0, 1};
    r.flag1 = r.flag2 = true;
    return r;
}

// Location 2 appears twice to exercise the numbering of repeated names. Six codes give keys 0 to
// 5, so the first appended slave LED gets key 6. The group and device modes differ so that a
// writer using the wrong list is noticed.
const LedCapability kMaster = BoardRecord({0, 2, 2, 5, 6, 7}, {1, 2, 4, 17}, {1, 3, 101});
const LedCapability kSlave = BoardRecord({2, 2}, {1, 2}, {1});

// ------------------------------------------------------- default Group

TEST(DefaultGroup, ElementHasNoLedsAndTwelveModes) {
    LedCapability record;
    LedCapability::MakeDefaultGroup(record);
    CapabilityDoc doc([&](XmlElem root) { record.WriteGroupCapability(root); });
    XmlElem group = doc.Device(proto::kKeyGroup);
    ASSERT_TRUE(group.IsValid());
    EXPECT_EQ(CapabilityDoc::LedCount(group), 0);
    EXPECT_TRUE(CapabilityDoc::Leds(group).empty());
    EXPECT_EQ(CapabilityDoc::ModeKeys(group), (std::vector<int>{1, 2, 4, 5, 8, 10, 11, 12, 13, 17, 18, 19}));

    XmlElem statik = group.FindChild(proto::kEcModeList).FindChildByKey(proto::kMode, "1");
    std::wstring name;
    statik.FindChild(proto::kName).GetText(name);
    EXPECT_EQ(name, L"Static");
    EXPECT_EQ(Int(statik.FindChild(proto::kCanSetColor)), 1);
    EXPECT_EQ(Int(statik.FindChild(proto::kCanSetSpeed)), 0);
    EXPECT_EQ(Int(statik.FindChild(proto::kCanSetDirection)), 0);
}

TEST(DefaultGroup, RecordFields) {
    // Starting from a filled record shows that old locations and the LED count of 6 are cleared,
    // not merely left at their defaults.
    LedCapability record = kMaster;
    LedCapability::MakeDefaultGroup(record);
    std::vector<int> device;
    for (const auto& e : record.deviceEffects) device.push_back(e->GetMode());
    // Differs from the group's modes: 3 and 101 appear only here, while 17, 18 and 19 appear only
    // in the group.
    EXPECT_EQ(device, (std::vector<int>{1, 2, 3, 4, 5, 8, 10, 11, 12, 13, 101}));
    EXPECT_EQ(record.groupEffects.size(), 12u);
    EXPECT_EQ(record.stateIds, (std::vector<int>{0, 1}));
    EXPECT_TRUE(record.locationIds.empty());
    EXPECT_EQ(record.ledCount, 0);
    EXPECT_TRUE(record.flag1);
    EXPECT_TRUE(record.flag2);
}

// Rebuilding the record on every capability query must not pile up effect
// objects, and copies taken before a rebuild keep theirs.
TEST(DefaultGroup, RebuildReleasesOldEffectsAndCopiesKeepTheirs) {
    LedCapability record;
    LedCapability::MakeDefaultGroup(record);
    // Weak pointers watch the first set of effects without keeping it alive, so expired() tells
    // exactly when the last owner lets go.
    std::vector<std::weak_ptr<LiroEffect>> first;
    for (const auto& e : record.groupEffects) first.push_back(e);
    for (const auto& e : record.deviceEffects) first.push_back(e);

    LedCapability copy = record;  // shares the objects
    EXPECT_EQ(copy.groupEffects[0].get(), record.groupEffects[0].get());

    for (int i = 0; i < 100; ++i) LedCapability::MakeDefaultGroup(record);
    for (const auto& w : first) EXPECT_FALSE(w.expired());  // still held by the copy
    // The copy still owns its object, so that address cannot have been reused and different
    // pointers mean different objects.
    EXPECT_NE(copy.groupEffects[0].get(), record.groupEffects[0].get());
    CapabilityDoc doc([&](XmlElem root) { copy.WriteGroupCapability(root); });
    EXPECT_EQ(CapabilityDoc::ModeKeys(doc.Device(proto::kKeyGroup)).size(), 12u);

    // Drops the last owners of the first set; the record has held newer objects since the first
    // rebuild.
    copy = LedCapability();
    for (const auto& w : first) EXPECT_TRUE(w.expired());
    // A count of 1 means the record is the sole owner, so none of the 100 rebuilds left another
    // reference to the current objects.
    for (const auto& e : record.groupEffects) EXPECT_EQ(e.use_count(), 1);
}

// ----------------------------------------------------- master and slave

TEST(BoardCapability, MasterGroupNamesRepeatedLocationsByOccurrence) {
    // Code 2 sits at indexes 1 and 2, giving Center-1 and Center-2, while codes 0 and 5 occur once
    // and get no suffix. The strip names end in a number although codes 6 and 7 occur once each.
    CapabilityDoc doc([](XmlElem root) { kMaster.WriteMasterGroup(root); });
    XmlElem group = doc.Device(proto::kKeyGroup);
    EXPECT_EQ(CapabilityDoc::LedCount(group), 6);
    EXPECT_EQ(CapabilityDoc::Leds(group), (std::vector<LedRow>{
                                              {0, 0, L"CPU", 0},
                                              {1, 2, L"Center-1", 0},
                                              {2, 2, L"Center-2", 0},
                                              {3, 5, L"Back IO", 0},
                                              {4, 6, L"LED\nstrip-1", 1},
                                              {5, 7, L"LED\nstrip-2", 1},
                                          }));
    EXPECT_EQ(CapabilityDoc::ModeKeys(group), (std::vector<int>{1, 2, 4, 17}));
    EXPECT_EQ(doc.DeviceCount(), 1);
}

TEST(BoardCapability, MasterDeviceUsesTheDeviceEffects) {
    CapabilityDoc doc([](XmlElem root) { kMaster.WriteMasterDevice(root); });
    XmlElem board = doc.Device(proto::kKeyMainboard);
    ASSERT_TRUE(board.IsValid());
    EXPECT_EQ(CapabilityDoc::LedCount(board), 6);
    EXPECT_EQ(CapabilityDoc::Leds(board)[2], (LedRow{2, 2, L"Center-2", 0}));
    EXPECT_EQ(CapabilityDoc::ModeKeys(board), (std::vector<int>{1, 3, 101}));
    // ledlist comes before ecmodelist.
    EXPECT_EQ(board.FindChild(proto::kLedList).NextSibling(proto::kEcModeList).IsValid(), true);
}

// Keys continue after the master's, 6 and 7, and the count grows from 6 to 8. Suffixes count only
// the slave's own codes, so Center-1 and Center-2 each occur twice in the group, told apart by
// key.
TEST(BoardCapability, SlaveAppendsToGroupWithOwnSuffixes) {
    CapabilityDoc doc([](XmlElem root) {
        kMaster.WriteMasterGroup(root);
        kSlave.AppendSlaveGroup(root);
    });
    XmlElem group = doc.Device(proto::kKeyGroup);
    EXPECT_EQ(CapabilityDoc::LedCount(group), 8);
    std::vector<LedRow> leds = CapabilityDoc::Leds(group);
    ASSERT_EQ(leds.size(), 8u);
    EXPECT_EQ(leds[6], (LedRow{6, 2, L"Center-1", 0}));
    EXPECT_EQ(leds[7], (LedRow{7, 2, L"Center-2", 0}));
    // The slave writes no modes of its own.
    EXPECT_EQ(CapabilityDoc::ModeKeys(group), (std::vector<int>{1, 2, 4, 17}));
}

// Unlike the group, the mainboard element gets no suffix for slave LEDs, even though code 2
// repeats within the slave.
TEST(BoardCapability, SlaveAppendsToMainboardWithPlainNames) {
    CapabilityDoc doc([](XmlElem root) {
        kMaster.WriteMasterDevice(root);
        kSlave.AppendSlaveDevice(root);
    });
    XmlElem board = doc.Device(proto::kKeyMainboard);
    EXPECT_EQ(CapabilityDoc::LedCount(board), 8);
    std::vector<LedRow> leds = CapabilityDoc::Leds(board);
    ASSERT_EQ(leds.size(), 8u);
    EXPECT_EQ(leds[6], (LedRow{6, 2, L"Center", 0}));
    EXPECT_EQ(leds[7], (LedRow{7, 2, L"Center", 0}));
    EXPECT_EQ(leds[1].name, L"Center-1");  // the master's own names keep their suffix
}

TEST(BoardCapability, SlaveAppendsAfterTheFirstFreeKey) {
    // Two slaves in a row: the second starts after the first.
    CapabilityDoc doc([](XmlElem root) {
        kMaster.WriteMasterGroup(root);
        kSlave.AppendSlaveGroup(root);
        kSlave.AppendSlaveGroup(root);
    });
    XmlElem group = doc.Device(proto::kKeyGroup);
    // 6 master LEDs plus 2 for each slave call; the second call takes keys 8 and 9.
    EXPECT_EQ(CapabilityDoc::LedCount(group), 10);
    std::vector<LedRow> leds = CapabilityDoc::Leds(group);
    ASSERT_EQ(leds.size(), 10u);
    EXPECT_EQ(leds[9], (LedRow{9, 2, L"Center-2", 0}));
}

// Appending needs an element that a master writer made. Without one, neither call creates a
// device.
TEST(BoardCapability, SlaveWithoutGroupElementWritesNothing) {
    CapabilityDoc doc([](XmlElem root) {
        kSlave.AppendSlaveGroup(root);
        kSlave.AppendSlaveDevice(root);
    });
    EXPECT_EQ(doc.DeviceCount(), 0);
}

// The LED count, not the code list, decides how many rows are written. With codes {16, -1} and a
// count of 3, the third LED has no code and is written with location -1.
TEST(BoardCapability, UnknownCodesAreLogoAndShortCodeListsStayInside) {
    LedCapability r = BoardRecord({16, -1}, {}, {});
    r.ledCount = 3;  // one LED more than codes
    CapabilityDoc doc([&](XmlElem root) { r.WriteMasterDevice(root); });
    EXPECT_EQ(CapabilityDoc::Leds(doc.Device(proto::kKeyMainboard)), (std::vector<LedRow>{
                                                                          {0, 16, L"Logo", 0},
                                                                          {1, -1, L"Logo", 0},
                                                                          {2, -1, L"Logo", 0},
                                                                      }));
}

// Comparing the whole text catches a duplicated LED or mode as well as a changed count, since any
// of them would make the second document differ.
TEST(BoardCapability, WritingTwiceReusesElements) {
    CapabilityDoc once([](XmlElem root) { kMaster.WriteMasterGroup(root); });
    CapabilityDoc twice([](XmlElem root) {
        kMaster.WriteMasterGroup(root);
        kMaster.WriteMasterGroup(root);
    });
    EXPECT_EQ(once.Text(), twice.Text());
}

}  // namespace
