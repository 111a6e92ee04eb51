// The page base: geometry, the key rule and the profile document's text.
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>

#include "DeviceMaster.h"
#include "LiroBaseView.h"

#include <tinyxml2.h>

namespace {

// The least page: the common document and every LED's values.
class PlainView : public LiroBaseView {
public:
    using LiroBaseView::LiroBaseView;
    void ShowView(bool reset) override { reset ? ResetView() : LoadFromDevice(); show(); }
    void InitView() override {}
    void ResetView() override {}
    // Counts the loads, so that a test can tell whether a new device was read.
    void LoadFromDevice() override { ++loads; }
    // The LED values are read at the state index that follows from the device name, so a test
    // device must hold its setting at that same index.
    std::string BuildXmlProfile() override {
        tinyxml2::XMLDocument doc;
        tinyxml2::XMLElement* mode = BeginProfileDocument(&doc);
        AppendLedElements(&doc, mode, ProfileStateIndex(CurrentDeviceName()), true, false);
        return PrintDocument(&doc);
    }
    int loads = 0;
};

// LED 3 has a setting at the given state index only, with a negative speed and the direction left
// at its default; LED 7 covers the case without values.
std::unique_ptr<DeviceMaster> DeviceWithLeds(const std::string& name, int stateIndex) {
    auto device = std::make_unique<DeviceMaster>(name, name);
    DeviceLed* red = device->AddLed(std::make_unique<DeviceLed>("3", "Red"));
    auto s = std::make_unique<ModeSetting>();
    s->color = 255;
    s->hue = 0;
    s->saturation = 1;
    s->lightness = 0.5f;
    s->speed = -2;
    red->SetSetting(std::move(s), stateIndex);
    device->AddLed(std::make_unique<DeviceLed>("7", "Unlisted"));  // no setting in the status
    return device;
}

// The colour is printed as a plain integer, hue, saturation and lightness with six decimals, and
// the unset direction as na.
const std::string kRedLed =
    "<led key=\"3\"><color>255</color><hue>0.000000</hue><saturation>1.000000</saturation>"
    "<lightness>0.500000</lightness><speed>-2</speed><direction>na</direction></led>";
const std::string kUnlistedLed =
    "<led key=\"7\"><color>na</color><hue>na</hue><saturation>na</saturation><lightness>na</lightness>"
    "<speed>na</speed><direction>na</direction></led>";

// The comparison is on the whole text, so element order and the final line break count too.
std::string Expected(const std::string& key, const std::string& state, const std::string& leds) {
    return "<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>4</funcid><device key=\"" + key +
           "\"><scene><state>" + state + "</state><mode key=\"1\"><iscolorsynced>0</iscolorsynced>" + leds +
           "</mode></scene></device></root>\n";
}

// The first two fields go in, key and state are the texts expected in the document, and stateIndex
// says where the device stores its setting.
struct KeyRuleCase {
    const char* device;
    int alignment;
    const char* key;
    const char* state;
    int stateIndex;
};

TEST(BaseViewDocument, KeyRuleStateAndValues) {
    const KeyRuleCase cases[] = {
        {"Group", -1, "Group", "S0", 0},
        {"Mainboard", 0, "Group", "Non-S0", 1},
        {"Vga", 0, "Vga", "S0", 0},
    };
    for (const KeyRuleCase& c : cases) {
        auto device = DeviceWithLeds(c.device, c.stateIndex);
        // The view's state argument counts from 1: index 0 (S0) is passed as 1, index 1 (Non-S0)
        // as 2.
        PlainView view(nullptr, device.get(), c.alignment, c.stateIndex + 1, 1);
        EXPECT_EQ(view.GetXmlProfile(), Expected(c.key, c.state, kRedLed + kUnlistedLed)) << c.device;
    }
}

TEST(BaseViewDocument, NumbersUnderACommaLocale) {
    // Copied into a string because a later setlocale call may overwrite the storage behind the
    // returned pointer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is not generated";
    const std::string half = FloatToFixedString(0.5f);
    const std::string third = FloatToFixedString(1.0f / 3.0f);
    auto device = DeviceWithLeds("Group", 0);
    PlainView view(nullptr, device.get(), -1, 1, 1);
    const std::string document = view.GetXmlProfile();
    // The locale is process-wide, so it is restored before the checks; a failing one then cannot
    // leave the comma locale to later tests.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(half, "0.500000");
    EXPECT_EQ(third, "0.333333");
    EXPECT_EQ(document, Expected("Group", "S0", kRedLed + kUnlistedLed));
}

// A null device gives an empty name, and a device without LEDs still gives the full frame with an
// empty mode body.
TEST(BaseViewDocument, NoDeviceAndNoLeds) {
    PlainView none(nullptr, nullptr, 0, 1, 1);
    EXPECT_EQ(none.GetDeviceName(), "");
    DeviceMaster empty("Dram", "Dram");
    PlainView view(nullptr, &empty, 0, 1, 1);
    EXPECT_EQ(view.GetXmlProfile(), Expected("Dram", "S0", ""));
}

TEST(BaseView, GeometryByTabAndTheNameKeptOverARebuild) {
    // Both layouts end at y 700: 203 + 497 for alignments -1 and 1, 153 + 547 for 0, which starts
    // 50 px higher.
    struct { int alignment; QRect geometry; } cases[] = {
        {-1, QRect(181, 203, 679, 497)}, {1, QRect(181, 203, 679, 497)}, {0, QRect(181, 153, 679, 547)}};
    for (const auto& c : cases) {
        PlainView view(nullptr, nullptr, c.alignment, 1, 1);
        EXPECT_EQ(view.geometry(), c.geometry) << c.alignment;
    }
    auto first = DeviceWithLeds("Vga", 0);
    auto rebuilt = std::make_unique<DeviceMaster>("Vga", "Renamed");
    PlainView view(nullptr, first.get(), 0, 1, 1);
    // The replacement must trigger exactly one load and keep the name Vga, although the new device
    // was built with Renamed as its second argument.
    view.SetDeviceMaster(rebuilt.get());
    EXPECT_EQ(view.loads, 1);
    EXPECT_EQ(view.GetDeviceMaster(), rebuilt.get());
    EXPECT_EQ(view.GetDeviceName(), "Vga");
}

}  // namespace
