/*
 * Checks the in-memory device model and the number parsing on hand-built data, with no service
 * involved. The record tests hand LEDs, child devices and modes over as unique_ptr and keep the
 * raw pointers that the Add calls return, to compare later lookups against them. The text tests
 * run tables of strings through the liro_model parsers and look at both the return value and the
 * output variable.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <map>
#include <string>

#include "DeviceMaster.h"
#include "ModelText.h"

namespace {

TEST(DeviceLedRecord, FreshLedHasNoHeaderTypeNoSettingsAndNoThumb) {
    DeviceLed led("3", "AURA");
    EXPECT_EQ(led.GetLocation(), "-1");
    EXPECT_EQ(led.GetType(), std::string(1, '\xFF'));
    // Slots 0 and 1 are merely empty here, while 2 and -1 lie outside the slots; both give a null
    // pointer, so callers must check before use.
    for (int i : {0, 1, 2, -1}) {
        EXPECT_EQ(led.GetSetting(i), nullptr);
        EXPECT_EQ(led.GetLoadedSetting(i), nullptr);
    }
    int32_t x = 0, y = 0;
    led.GetThumbPos(&x, &y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
}

TEST(DeviceLedRecord, SettingsStoreOnlyForStateIndexZeroAndOne) {
    DeviceLed led("0", "zone");
    led.SetSetting(std::make_unique<ModeSetting>(), 2);
    EXPECT_EQ(led.GetSetting(2), nullptr);
    auto first = std::make_unique<ModeSetting>();
    first->hue = 0.25f;
    led.SetSetting(std::move(first), 1);
    auto second = std::make_unique<ModeSetting>();
    second->hue = 0.75f;
    led.SetSetting(std::move(second), 1);  // replaces, the first is freed
    ASSERT_NE(led.GetSetting(1), nullptr);
    EXPECT_FLOAT_EQ(led.GetSetting(1)->hue, 0.75f);
    // Fills a loaded slot as well, so that ClearSettings is seen to empty both sets: the current
    // one at index 1 and the loaded one at index 0.
    led.SetLoadedSetting(std::make_unique<ModeSetting>(), 0);
    led.ClearSettings();
    EXPECT_EQ(led.GetSetting(1), nullptr);
    EXPECT_EQ(led.GetLoadedSetting(0), nullptr);
}

TEST(DeviceLedRecord, ThumbPositionsCommitAndRevert) {
    DeviceMaster device("Mainboard", "Mainboard");
    DeviceLed* led = device.AddLed(std::make_unique<DeviceLed>("0", "zone"));
    led->SetThumbPos(10, 20);  // the first position is also the saved one
    led->SetThumbPos(30, 40);
    int32_t x = 0, y = 0;
    led->GetSavedThumbPos(&x, &y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(10, 20));
    device.RevertLedThumbs();
    led->GetThumbPos(&x, &y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(10, 20));
    // (50, 60) is committed before the LED moves to (70, 80), so the second revert lands on (50,
    // 60) and no longer on the first position (10, 20).
    led->SetThumbPos(50, 60);
    device.CommitLedThumbs();
    led->SetThumbPos(70, 80);
    device.RevertLedThumbs();
    led->GetThumbPos(&x, &y);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(50, 60));
}

TEST(DeviceMasterRecord, HeaderLedsAreTheLedsOfTypeExactlyOne) {
    // The expected value is a flag and not a count: two LEDs of type "1" still give 1. The types
    // "10" and "01" give 0, so the whole string has to match, not a prefix or the numeric value.
    struct Case {
        std::vector<std::string> types;
        int expected;
    } cases[] = {
        {{}, 0}, {{"0", "10", "01"}, 0}, {{"0", "1"}, 1}, {{"1", "1"}, 1},
    };
    for (const Case& c : cases) {
        DeviceMaster device("Mainboard", "Mainboard");
        int key = 0;
        for (const std::string& type : c.types) {
            DeviceLed* led = device.AddLed(std::make_unique<DeviceLed>(std::to_string(key), "led" + std::to_string(key)));
            led->SetType(type);
            ++key;
        }
        EXPECT_EQ(device.HasHeaderLeds(), c.expected) << c.types.size();
    }
    DeviceMaster device("Mainboard", "Mainboard");
    device.AddLed(std::make_unique<DeviceLed>("6", "RGB_HEADER"))->SetType("1");
    device.AddLed(std::make_unique<DeviceLed>("7", "ADD_HEADER"))->SetType("1");
    device.AddLed(std::make_unique<DeviceLed>("2", "PCH"))->SetType("0");
    // Starts with an outdated name for key 6, which the call must overwrite. Key 7 is added, and
    // LED 2 stays out because its type is "0".
    std::map<std::string, std::string> headers{{"6", "old"}};
    device.GetHeaderLeds(&headers);
    EXPECT_EQ(headers, (std::map<std::string, std::string>{{"6", "RGB_HEADER"}, {"7", "ADD_HEADER"}}));
}

TEST(DeviceMasterRecord, FindLedTakesTheFirstLedOfTheKey) {
    DeviceMaster device("Mainboard", "Mainboard");
    DeviceLed* first = device.AddLed(std::make_unique<DeviceLed>("1", "a"));
    device.AddLed(std::make_unique<DeviceLed>("1", "b"));
    EXPECT_EQ(device.FindLed("1"), first);
    EXPECT_EQ(device.FindLed("2"), nullptr);
}

TEST(DeviceMasterRecord, ChildrenOfTheSameKeyStayInTheVector) {
    // Runs under AddressSanitizer: every child and LED is freed once.
    auto group = std::make_unique<DeviceMaster>("Group", "Group");
    DeviceMaster* first = group->AddChild(std::make_unique<DeviceMaster>("Keyboard", "Keyboard"));
    DeviceMaster* second = group->AddChild(std::make_unique<DeviceMaster>("Keyboard", "Keyboard"));
    second->AddLed(std::make_unique<DeviceLed>("0", "k"));
    second->AddChild(std::make_unique<DeviceMaster>("inner", "inner"));
    EXPECT_EQ(group->GetChildren(), (std::vector<DeviceMaster*>{first, second}));
    // The lookup gives the child added last, although the vector keeps both. FindLed does the
    // reverse: there the first LED of a key wins.
    EXPECT_EQ(group->FindChild("Keyboard"), second);
    group.reset();
}

TEST(EcModeListRecord, KeysAreDecimalNumbersAndDuplicatesAreOwnedOnce) {
    EcModeList list(nullptr);
    EcMode* seven = list.Add(std::make_unique<EcMode>("7", "Comet"));
    list.Add(std::make_unique<EcMode>("1", "Static"));
    // Modes are found by the number that the key starts with, so "07", " +7" and "7abc" all read
    // as 7.
    EXPECT_EQ(list.FindByKey("07"), seven);
    EXPECT_EQ(list.FindByKey(" +7"), seven);
    EXPECT_EQ(list.FindByKey("7abc"), seven);
    EXPECT_EQ(list.FindByKey("3"), nullptr);
    EXPECT_EQ(list.FindByKey("x"), nullptr);
    EXPECT_EQ(list.FindByKey(""), nullptr);
    // A second mode of the key and the name takes over both entries; the
    // first stays owned (AddressSanitizer sees a leak or a double free).
    EcMode* again = list.Add(std::make_unique<EcMode>("7", "Comet"));
    EXPECT_EQ(list.FindByKey("7"), again);
    EXPECT_EQ(list.FindByName("Comet"), again);
    // A key without a number is filed by name only.
    EcMode* odd = list.Add(std::make_unique<EcMode>("abc", "Odd"));
    EXPECT_EQ(list.FindByName("Odd"), odd);
    EXPECT_EQ(list.FindByKey("0"), nullptr);
    std::vector<int> ids;
    // The ids come out in ascending order though 7 was added before 1; the repeated 7 appears once
    // and "abc" not at all.
    for (const auto& [id, mode] : list.GetModes()) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<int>{1, 7}));
}

TEST(ModelNumberText, DecimalFractionsOnly) {
    // A leading decimal number is enough: parsing stops at the first character that does not fit,
    // so "1e3" gives 1 and not 1000. Words such as "nan" and "inf" fail, and so do 400 nines,
    // which exceed the range of a float.
    struct Case {
        std::string text;
        bool parses;
        float value;
    } cases[] = {
        {"0.500000", true, 0.5f}, {" -0.25x", true, -0.25f}, {"+1", true, 1.0f}, {".5", true, 0.5f},
        {"5.", true, 5.0f},       {"1e3", true, 1.0f},       {"na", false, 0},   {"NA", false, 0},
        {"nan", false, 0},        {"inf", false, 0},         {"-infinity", false, 0},
        {"0x10", true, 0.0f},  // the leading "0" is the number; "x10" is text after it
        {"", false, 0},           {".", false, 0},           {"-", false, 0},
        {std::string(400, '9'), false, 0},
    };
    for (const Case& c : cases) {
        // No row expects -7, so finding it again after a failed parse shows that the output
        // variable was left alone.
        float value = -7.0f;
        EXPECT_EQ(liro_model::ParseDecimalFraction(c.text, &value), c.parses) << c.text;
        EXPECT_FLOAT_EQ(value, c.parses ? c.value : -7.0f) << c.text;
    }
}

TEST(ModelNumberText, DecimalIntegers) {
    // Too large a number is clamped here and does not fail as it does for fractions: 99999999999
    // parses as 2147483647, the largest int32_t.
    struct Case {
        const char* text;
        bool parses;
        int32_t value;
    } cases[] = {
        {"1001", true, 1001}, {" -3", true, -3}, {"07", true, 7}, {"0x1F", true, 0}, {"12ab", true, 12},
        {"na", false, 0},     {"", false, 0},    {"+", false, 0}, {"99999999999", true, 2147483647},
    };
    for (const Case& c : cases) {
        int32_t value = -7;
        EXPECT_EQ(liro_model::ParseDecimalInt(c.text, &value), c.parses) << c.text;
        EXPECT_EQ(value, c.parses ? c.value : -7) << c.text;
    }
}

}  // namespace
