/*
 * Checks the base controller and its LED entries without any device: the controller's overrides
 * are gMock slots, and Initialize alone has a real body. Create reaches that body once, and it
 * fills the entries and the capability record that the tests then read through the getters. The
 * entry tests use the entry at index 1 of a two-entry controller, so a forwarded call must carry
 * the entry's own index and cannot pass with a 0. The mock is strict: a call to a slot without an
 * expectation fails the test, which is how "nothing is forwarded" gets checked.
 */
#include "LiroController.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::_;
using ::testing::FloatEq;
using ::testing::Return;
using ::testing::StrictMock;

namespace {

// A controller whose every slot is a mock; Initialize makes `count`
// entries and a small capability record.
class MockController : public LiroController {
public:
    // Only stores the count. The entries are made later, when Create reaches Initialize, since a
    // virtual call from the base constructor would not arrive at this override.
    explicit MockController(int count = 0) : m_count(count) {}

    MOCK_METHOD(void, EnterDirectMode, (), (override));
    MOCK_METHOD(void, ExitDirectMode, (), (override));
    MOCK_METHOD(HslColor, AdjustColor, (float, float, float), (override));
    MOCK_METHOD(int, GetSyncFrame, (), (override));
    MOCK_METHOD(void, SetSyncFrame, (int), (override));
    MOCK_METHOD(void, SetMode, (int), (override));
    MOCK_METHOD(void, Apply, (), (override));
    MOCK_METHOD(void, Save, (), (override));
    MOCK_METHOD(void, ApplySingleColor, (), (override));
    MOCK_METHOD(void, ForceApply, (), (override));
    MOCK_METHOD(void, GetCurrentColor, (uint32_t*, uint32_t*, uint32_t*), (override));
    MOCK_METHOD(void, SetToDefaultState, (), (override));
    MOCK_METHOD(void, GetDefaultProfile, (XmlElem), (override));
    MOCK_METHOD(void, GetGroupCapability, (XmlElem), (override));
    MOCK_METHOD(void, GetDeviceCapability, (XmlElem), (override));
    MOCK_METHOD(void, GetGroupProfile, (XmlElem), (override));
    MOCK_METHOD(void, GetDeviceProfile, (XmlElem), (override));
    MOCK_METHOD(void, SetDeviceProfile, (XmlElem), (override));
    MOCK_METHOD(void, SetSingleColorFlagA, (int), (override));
    MOCK_METHOD(void, SetSingleColorFlagB, (int), (override));
    MOCK_METHOD(void, ResetStripRgbOrder, (), (override));
    MOCK_METHOD(uint8_t, GetEffectCycleFrames, (), (override));
    MOCK_METHOD(void, SetEnabled, (bool), (override));
    MOCK_METHOD(void, SetStripRgbOrder, (int, std::vector<int>), (override));
    MOCK_METHOD(void, SetDirectColor, (int, uint32_t), (override));
    MOCK_METHOD(void, SetEffectColor, (int, float, float, float), (override));
    MOCK_METHOD(void, SetEffectRgb, (int, uint32_t), (override));
    MOCK_METHOD(void, SetSpeed, (int, int), (override));
    MOCK_METHOD(void, SetDirection, (int, int), (override));
    MOCK_METHOD(void, SetEffectColorKeepMode, (int, float, float, float), (override));

    // Counted by hand because Initialize is an ordinary override, so gMock does not watch how
    // often it runs.
    int initializeCalls = 0;

protected:
    // Fills both containers in place; the vector owns the entries. With a count of 3 the record
    // gets locations 10, 11 and 12 and an LED count of 3.
    void Initialize(std::vector<std::unique_ptr<LedEntry>>& entries, LedCapability& record) override {
        ++initializeCalls;
        // The record handed in is empty.
        EXPECT_TRUE(record.groupEffects.empty());
        EXPECT_TRUE(record.locationIds.empty());
        EXPECT_EQ(record.ledCount, 0);
        EXPECT_FALSE(record.flag1);
        for (int i = 0; i < m_count; ++i) {
            // The -1 is the value the Create test expects to find again in globalIndex. No local
            // index is passed here, so the numbers 0, 1, 2 have to come from Create.
            entries.push_back(std::make_unique<LedEntry>(this, -1));
            record.locationIds.push_back(10 + i);
        }
        // These values differ from those of an empty record, so the test can tell that the record
        // was kept. flag2 is left alone and must still read false.
        record.stateIds = {0, 1};
        record.ledCount = m_count;
        record.flag1 = true;
    }

private:
    int m_count;
};

// Construction and Create are two steps, and an entry exists only after the second. As the mock is
// strict and has no expectations yet, Create must not call any mocked slot.
std::unique_ptr<StrictMock<MockController>> MakeCreated(int count) {
    auto c = std::make_unique<StrictMock<MockController>>(count);
    c->Create();
    return c;
}

// ---------------------------------------------------------- controller

TEST(LiroControllerCreate, NumbersEntriesAndKeepsTheRecord) {
    auto c = MakeCreated(3);
    EXPECT_EQ(c->initializeCalls, 1);
    ASSERT_EQ(c->GetLedCount(), 3u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(c->GetLedEntry(i), nullptr);
        EXPECT_EQ(c->GetLedEntry(i)->localIndex, i);
        EXPECT_EQ(c->GetLedEntry(i)->owner, c.get());
        EXPECT_EQ(c->GetLedEntry(i)->globalIndex, -1);
    }
    // One past the end and a negative index both give null instead of an out-of-range access.
    EXPECT_EQ(c->GetLedEntry(3), nullptr);
    EXPECT_EQ(c->GetLedEntry(-1), nullptr);

    // Held by value: the 7 written through the pointer below must show in a fresh GetCapability
    // while this copy stays at 3.
    LedCapability copy = c->GetCapability();
    EXPECT_EQ(copy.locationIds, (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(copy.stateIds, (std::vector<int>{0, 1}));
    EXPECT_EQ(copy.ledCount, 3);
    EXPECT_TRUE(copy.flag1);
    EXPECT_FALSE(copy.flag2);
    // The pointer form is the record itself.
    c->GetLedCapability()->ledCount = 7;
    EXPECT_EQ(c->GetCapability().ledCount, 7);
    EXPECT_EQ(copy.ledCount, 3);
}

// With a count of 0 even index 0 is out of range, so the lookup must give null.
TEST(LiroControllerCreate, NoEntriesMeansAbsent) {
    auto c = MakeCreated(0);
    EXPECT_EQ(c->GetLedCount(), 0u);
    EXPECT_EQ(c->GetLedEntry(0), nullptr);
}

// An integer and a float differ when their child is missing: the integer keeps the caller's value,
// the float is set to 0. The text "na" gives -1 for an integer and 0 for a float, and a color of
// 0xFF is read as hexadecimal, giving 255.
TEST(LiroControllerReadLedSettings, ReadsEachChildWithItsRules) {
    struct Case {
        const wchar_t* xml;
        int color, direction, speed;
        float hue, saturation, lightness;
    };
    // The integers start at 100 so that "unchanged" is visible; floats at 9.
    const Case cases[] = {
        {L"<led><color>65280</color><hue>0.333333</hue><saturation>1.000000</saturation>"
         L"<lightness>0.500000</lightness><speed>-2</speed><direction>1</direction></led>",
         65280, 1, -2, 0.333333f, 1.0f, 0.5f},
        {L"<led><color>na</color><hue>na</hue><saturation>na</saturation><lightness>na</lightness>"
         L"<speed>na</speed><direction>na</direction></led>",
         -1, -1, -1, 0.0f, 0.0f, 0.0f},
        {L"<led/>", 100, 100, 100, 0.0f, 0.0f, 0.0f},
        {L"<led><color>0xFF</color><speed>2</speed></led>", 255, 100, 2, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        XmlDoc doc;
        doc.Parse(c.xml);
        int color = 100, direction = 100, speed = 100;
        float hue = 9, saturation = 9, lightness = 9;
        LiroController::ReadLedSettings(doc.GetRoot(), &color, &hue, &saturation, &lightness, &direction, &speed);
        EXPECT_EQ(color, c.color) << c.xml;
        EXPECT_EQ(direction, c.direction) << c.xml;
        EXPECT_EQ(speed, c.speed) << c.xml;
        // Compared exactly, so the text 0.333333 has to parse to the same float as the literal
        // 0.333333f.
        EXPECT_EQ(hue, c.hue) << c.xml;
        EXPECT_EQ(saturation, c.saturation) << c.xml;
        EXPECT_EQ(lightness, c.lightness) << c.xml;
    }
}

// ---------------------------------------------------------- LED entry

class LedEntryTest : public ::testing::Test {
protected:
    LedEntryTest() : controller(MakeCreated(2)), entry(controller->GetLedEntry(1)) {}
    // Must stay declared before entry: members are initialised in declaration order, and entry's
    // initialiser reads controller.
    std::unique_ptr<StrictMock<MockController>> controller;
    // Borrowed from controller, which owns the entry; valid only as long as the controller lives.
    LedEntry* entry;
};

TEST_F(LedEntryTest, NewEntryHasTheInitialValues) {
    // -1 is no expected result, so an output that GetColor failed to write would show.
    float h = -1, s = -1, l = -1;
    // Red, packed and as HSL alike.
    EXPECT_EQ(entry->GetColor(&h, &s, &l), 0x0000FFu);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(l, 0.5f);
    EXPECT_EQ(entry->GetSpeed(), 0);
    EXPECT_EQ(entry->GetDirection(), 0);
    EXPECT_EQ(entry->GetName(), L"NotSetYet");
    EXPECT_FALSE(entry->colorSynced);
    EXPECT_EQ(entry->syncIndex, -1);
    for (bool flag : entry->kindFlags) EXPECT_FALSE(flag);
}

// The accepted range is -2 to 2, both ends included. A value outside it neither changes the stored
// speed nor reaches the controller.
TEST_F(LedEntryTest, SpeedOutsideRangeIsIgnored) {
    // The strict mock fails on any call for 3 and -3.
    entry->SetSpeed(3);
    entry->SetSpeed(-3);
    EXPECT_EQ(entry->GetSpeed(), 0);
    // The first argument is the entry's local index, 1, and the second the speed.
    EXPECT_CALL(*controller, SetSpeed(1, -2));
    EXPECT_CALL(*controller, SetSpeed(1, 2));
    entry->SetSpeed(-2);
    EXPECT_EQ(entry->GetSpeed(), -2);
    entry->SetSpeed(2);
    EXPECT_EQ(entry->GetSpeed(), 2);
}

// Direction is per LED: it is stored and forwarded with the index, and 7 passes without a range
// check like that of speed. Mode and direct mode concern the whole controller, so they are
// forwarded without an index.
TEST_F(LedEntryTest, DirectionAndModeForward) {
    EXPECT_CALL(*controller, SetDirection(1, 7));
    EXPECT_CALL(*controller, SetMode(13));
    EXPECT_CALL(*controller, EnterDirectMode());
    entry->SetDirection(7);
    entry->SetMode(13);
    entry->EnterDirectMode();
    EXPECT_EQ(entry->GetDirection(), 7);
}

// The packed form has red in the low byte: red is 255 and blue is 16711680, or 0xFF0000. The hue
// must come back as exactly 0.666666f; worked out again from the packed blue it would be 2/3, a
// different float.
TEST_F(LedEntryTest, SetColorStoresPackedColourAndForwards) {
    EXPECT_CALL(*controller, SetEffectColor(1, FloatEq(0.0f), FloatEq(1.0f), FloatEq(0.5f)));
    entry->SetColor(0.0f, 1.0f, 0.5f);
    float h, s, l;
    EXPECT_EQ(entry->GetColor(&h, &s, &l), 255u);

    EXPECT_CALL(*controller, SetEffectColorKeepMode(1, FloatEq(0.666666f), FloatEq(1.0f), FloatEq(0.5f)));
    entry->SetColorKeepMode(0.666666f, 1.0f, 0.5f);
    EXPECT_EQ(entry->GetColor(&h, &s, &l), 16711680u);
    EXPECT_EQ(h, 0.666666f);
}

TEST_F(LedEntryTest, DirectColourGoesThroughAdjustColorAndStoresNothing) {
    // The device asks for green whatever it is given.
    EXPECT_CALL(*controller, AdjustColor(FloatEq(0.0f), FloatEq(1.0f), FloatEq(0.5f)))
        .WillOnce(Return(HslColor(0.333333f, 1.0f, 0.5f)));
    // 65280 is 0x00FF00, the green that AdjustColor returned, not the red that was passed in.
    EXPECT_CALL(*controller, SetDirectColor(1, 65280u));
    entry->SetDirectColor(0.0f, 1.0f, 0.5f);
    float h, s, l;
    EXPECT_EQ(entry->GetColor(&h, &s, &l), 0x0000FFu);
    EXPECT_EQ(h, 0.0f);

    // A packed colour skips AdjustColor: the expectation above allows one call, so a second one
    // would fail here.
    EXPECT_CALL(*controller, SetDirectColor(1, 0x123456u));
    entry->SetDirectRgb(0x123456u);
    // GetColor accepts null for outputs the caller does not want.
    EXPECT_EQ(entry->GetColor(nullptr, nullptr, nullptr), 0x0000FFu);
}

TEST_F(LedEntryTest, ApplyUsesSingleColourWhenSynced) {
    EXPECT_CALL(*controller, Apply());
    entry->Apply();
    // Must change the flag without calling the controller, as the strict mock would report it.
    // From here on Apply takes the ApplySingleColor path; a second plain Apply would exceed its
    // expectation.
    entry->SetColorSynced(true);
    EXPECT_CALL(*controller, ApplySingleColor());
    entry->Apply();
}

TEST_F(LedEntryTest, CurrentColourForwardsThePointers) {
    uint32_t r = 1, g = 2, b = 3;
    // Matches the addresses, not the values 1, 2 and 3, so the entry has to hand on the caller's
    // own pointers.
    EXPECT_CALL(*controller, GetCurrentColor(&r, &g, &b));
    entry->GetCurrentColor(&r, &g, &b);
}

// Once a known key is set, a later SetDevice changes neither name nor flags.
TEST_F(LedEntryTest, DeviceKeyIsFixedByTheFirstKnownKey) {
    entry->SetDevice(L"Mainboard_Master");
    EXPECT_TRUE(entry->kindFlags[proto::kKindMainboardMaster]);
    EXPECT_EQ(entry->GetName(), L"Mainboard_Master");
    entry->SetDevice(L"Mainboard_Slave");
    EXPECT_FALSE(entry->kindFlags[proto::kKindMainboardSlave]);
    EXPECT_EQ(entry->GetName(), L"Mainboard_Master");
    EXPECT_TRUE(entry->IsOfDevice(L"Mainboard_Master"));
    EXPECT_FALSE(entry->IsOfDevice(L"Mainboard_Slave"));
}

// A key that matches no kind only sets the name. IsOfDevice therefore denies even the stored name,
// and a later known key still takes effect. The comparison is case-sensitive.
TEST_F(LedEntryTest, UnknownKeyIsStoredWithoutFlagAndCanBeReplaced) {
    entry->SetDevice(L"KyvAudioDevices_Headset");
    EXPECT_EQ(entry->GetName(), L"KyvAudioDevices_Headset");
    for (bool flag : entry->kindFlags) EXPECT_FALSE(flag);
    EXPECT_FALSE(entry->IsOfDevice(L"KyvAudioDevices_Headset"));
    entry->SetDevice(L"Keyboard");
    EXPECT_EQ(entry->GetName(), L"Keyboard");
    EXPECT_TRUE(entry->IsOfDevice(L"Keyboard"));
    EXPECT_FALSE(entry->IsOfDevice(L"keyboard"));
    EXPECT_FALSE(entry->IsOfDevice(L"Group"));
}

TEST(LedEntryKinds, EveryKindKeySetsItsOwnFlag) {
    for (int kind = 0; kind < proto::kDeviceKindCount; ++kind) {
        // A new entry per kind is needed because the first known key sticks. The null owner works
        // as long as SetDevice and IsOfDevice do not use the controller.
        LedEntry e(nullptr, -1);
        e.SetDevice(proto::DeviceKeyOfKind(kind));
        // Walks all flags, not just the expected one, so two kinds sharing a key would be noticed.
        for (int k = 0; k < proto::kDeviceKindCount; ++k) {
            EXPECT_EQ(e.kindFlags[static_cast<size_t>(k)], k == kind) << kind << " " << k;
        }
        EXPECT_TRUE(e.IsOfDevice(proto::DeviceKeyOfKind(kind)));
    }
}

}  // namespace
