// The static and breathing pages: their layout on the two tabs, the colour
// wiring between the dots and the palette, UNDO after an edit, and models
// that lack settings.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>
#include <type_traits>
#include <string>
#include <vector>

#include "DeviceMaster.h"
#include "LiroDeviceDotButtonGroup.h"
#include "LiroDeviceDotPushButton.h"
#include "LiroStaticView.h"
#include "ModeSetting.h"
#include "NewLedPalette.h"
#include "QtTestApp.h"

#include <tinyxml2.h>

namespace {

int NoMakerDesktop() { return 0; }
int AnyBoard() { return 0; }

std::unique_ptr<ModeSetting> Colour(float hue, float saturation, float lightness, uint32_t packed) {
    auto s = std::make_unique<ModeSetting>();
    s->hue = hue;
    s->saturation = saturation;
    s->lightness = lightness;
    s->color = packed;
    return s;
}

// A device as the status leaves it: the working and the loaded setting of
// each LED hold the same colour; the power-off hue is the power-on one plus
// a half turn. LEDs with a hue
// below 0 have no setting at all.
std::unique_ptr<DeviceMaster> MakeDevice(const std::string& name, const std::vector<float>& hues) {
    auto device = std::make_unique<DeviceMaster>(name, name);
    for (size_t i = 0; i < hues.size(); ++i) {
        DeviceLed* led = device->AddLed(std::make_unique<DeviceLed>(std::to_string(i), "Zone" + std::to_string(i)));
        led->SetLocation(std::to_string(i % 6));
        led->SetType("0");
        if (hues[i] < 0) continue;
        for (int state : {0, 1}) {
            const float hue = state == 0 ? hues[i] : std::fmod(hues[i] + 0.5f, 1.0f);
            const uint32_t packed = static_cast<uint32_t>(HslToPackedRgb(hue, 1.0f, 0.5f));
            led->SetSetting(Colour(hue, 1.0f, 0.5f, packed), state);
            led->SetLoadedSetting(Colour(hue, 1.0f, 0.5f, packed), state);
        }
    }
    return device;
}

// What a status reload does to the working settings: fresh copies of what
// the service reports, which the loaded settings hold.
void ReloadStatus(DeviceMaster* device) {
    for (DeviceLed* led : device->GetLeds())
        for (int state : {0, 1})
            if (const ModeSetting* loaded = led->GetLoadedSetting(state))
                led->SetSetting(std::make_unique<ModeSetting>(*loaded), state);
}

// APPLY as the main window does it once the service took the profile: the
// thumbs are committed and the service now reports the working colours.
void Apply(DeviceMaster* device) {
    device->CommitLedThumbs();
    for (DeviceLed* led : device->GetLeds())
        for (int state : {0, 1})
            if (const ModeSetting* working = led->GetSetting(state))
                led->SetLoadedSetting(std::make_unique<ModeSetting>(*working), state);
}

void Undo(DeviceMaster* device) {
    device->RevertLedThumbs();
    ReloadStatus(device);
}

QPoint ThumbPos(const NewLedPalette* p) {
    int x = 0, y = 0;
    p->GetTriangleThumbPos(&x, &y);
    return {x, y};
}

QPoint LedThumb(const DeviceLed* led) {
    int x = 0, y = 0;
    led->GetThumbPos(&x, &y);
    return {x, y};
}

template <class View>
class ColorPage : public ::testing::Test {
protected:
    void SetUp() override { SetDotPlatformProbes({&AnyBoard, &NoMakerDesktop}); }
    void TearDown() override { SetDotPlatformProbes({}); }

    std::unique_ptr<View> Make(DeviceMaster* device, DeviceAlignment alignment, PowerState state = 1) {
        auto view = std::make_unique<View>(nullptr, device, alignment, state);
        view->ShowView(false);
        return view;
    }
};

using Pages = ::testing::Types<LiroStaticView, LiroBreathingView>;
TYPED_TEST_SUITE(ColorPage, Pages);

template <class View>
constexpr int kEffect = std::is_same_v<View, LiroStaticView> ? 1 : 2;

TYPED_TEST(ColorPage, LayoutOnTheTwoTabs) {
    struct Case {
        const char* device;
        DeviceAlignment alignment;
        int y;
        bool allDevices;
        bool motherboardOnly;
    } cases[] = {
        // The synchronized tab with no device counted as synchronized is in
        // group mode.
        {"Group", -1, 21, true, true},
        {"Group", 1, 21, true, true},
        {"Mainboard", 0, 17, true, false},
        {"Vga", 0, 17, false, false},
    };
    for (const Case& c : cases) {
        auto device = MakeDevice(c.device, {0.1f, 0.2f});
        auto view = this->Make(device.get(), c.alignment);
        LiroDeviceDotButtonGroup* dots = view->GetDotSelector();
        NewLedPalette* palette = view->GetPalette();
        ASSERT_NE(dots, nullptr);
        ASSERT_NE(palette, nullptr);
        EXPECT_EQ(dots->parentWidget(), view.get());
        EXPECT_EQ(palette->parentWidget(), view.get());
        EXPECT_EQ(dots->pos(), QPoint(28, c.y)) << c.device;
        EXPECT_EQ(palette->geometry(), QRect(476, c.y, 170, 387)) << c.device;
        EXPECT_EQ(palette->GetPaletteMode(), 0);
        EXPECT_EQ(!dots->GetAllDevicesButton()->isHidden(), c.allDevices) << c.device << c.alignment;
        EXPECT_EQ(!dots->GetMotherboardOnlyButton()->isHidden(), c.motherboardOnly) << c.device << c.alignment;
        // No gradient options: the dots stand higher and the radios are gone.
        EXPECT_TRUE(dots->GetFirstRadio()->isHidden());
        EXPECT_TRUE(dots->GetSecondRadio()->isHidden());
        EXPECT_EQ(dots->GetDotBox()->pos(), QPoint(8, 28));
        EXPECT_EQ(dots->GetAllDevicesButton()->toolTip(), "Across all devices");
        EXPECT_EQ(dots->GetMotherboardOnlyButton()->toolTip(), "Motherboard only");
        EXPECT_EQ(dots->GetDotCount(), 2);
    }
}

TYPED_TEST(ColorPage, SelectingADotAndMovingThePalette) {
    auto device = MakeDevice("Group", {0.0f, 0.33333334f, 0.6666667f});
    auto view = this->Make(device.get(), -1);
    LiroDeviceDotButtonGroup* dots = view->GetDotSelector();
    NewLedPalette* palette = view->GetPalette();
    DeviceLed* green = device->GetLeds()[1];

    QSignalSpy relayed(view.get(), &TypeParam::PaletteColorChanged);
    QSignalSpy state(view.get(), &LiroBaseView::ViewStateChanged);

    // A dot whose thumb position was never stored: the palette shows its
    // colour, places the thumb itself and the dot learns where.
    QTest::mouseClick(dots->GetDots()[1], Qt::LeftButton);
    EXPECT_EQ(dots->GetCurrentDot(), dots->GetDots()[1]);
    float h = 0, s = 0, l = 0;
    palette->GetColor(&h, &s, &l);
    EXPECT_FLOAT_EQ(h, 0.33333334f);
    EXPECT_EQ(ThumbPos(palette), QPoint(50, 89));  // centre one pixel above V1
    ASSERT_EQ(relayed.count(), 1);
    EXPECT_FLOAT_EQ(relayed[0][0].toFloat(), 0.33333334f);
    EXPECT_FLOAT_EQ(relayed[0][1].toFloat(), 1.0f);  // the dot's own colour, not the palette's reading
    EXPECT_FLOAT_EQ(relayed[0][2].toFloat(), 0.5f);
    EXPECT_EQ(relayed[0][3].toInt(), 50);
    EXPECT_EQ(relayed[0][4].toInt(), 89);
    EXPECT_EQ(state.count(), 0);
    EXPECT_EQ(LedThumb(green), QPoint(50, 89));
    EXPECT_FLOAT_EQ(green->GetSetting(0)->saturation, 1.0f);

    // The user clicks into the triangle: the selected dot takes the colour
    // and APPLY is enabled.
    relayed.clear();
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(100, 80));
    ASSERT_EQ(relayed.count(), 1);
    EXPECT_EQ(state.count(), 1);
    float ph = 0, ps = 0, pl = 0;
    palette->GetColor(&ph, &ps, &pl);
    EXPECT_FLOAT_EQ(green->GetSetting(0)->hue, ph);
    EXPECT_FLOAT_EQ(green->GetSetting(0)->saturation, ps);
    EXPECT_FLOAT_EQ(green->GetSetting(0)->lightness, pl);
    EXPECT_EQ(LedThumb(green), QPoint(92, 72));
    EXPECT_FLOAT_EQ(dots->GetDots()[1]->GetHue(), ph);
    // The other dots keep their colours.
    EXPECT_FLOAT_EQ(device->GetLeds()[0]->GetSetting(0)->saturation, 1.0f);
    EXPECT_FLOAT_EQ(device->GetLeds()[2]->GetSetting(0)->hue, 0.6666667f);

    // Another dot, then back: the palette shows each dot's colour with the
    // thumb where the dot left it, and nothing is written or enabled.
    relayed.clear();
    state.clear();
    QTest::mouseClick(dots->GetDots()[2], Qt::LeftButton);
    palette->GetColor(&h, nullptr, nullptr);
    EXPECT_FLOAT_EQ(h, 0.6666667f);
    QTest::mouseClick(dots->GetDots()[1], Qt::LeftButton);
    EXPECT_EQ(ThumbPos(palette), QPoint(92, 72));
    palette->GetColor(&h, &s, &l);
    EXPECT_FLOAT_EQ(h, ph);
    EXPECT_FLOAT_EQ(s, ps);
    EXPECT_FLOAT_EQ(l, pl);
    EXPECT_EQ(relayed.count(), 1);  // only the first visit of the blue dot records its thumb
    EXPECT_EQ(state.count(), 0);

    // A colour-span button enables APPLY.
    QTest::mouseClick(dots->GetAllDevicesButton(), Qt::LeftButton);
    EXPECT_EQ(state.count(), 1);
    EXPECT_FLOAT_EQ(device->GetLeds()[0]->GetSetting(0)->hue, ph);
}

TYPED_TEST(ColorPage, DocumentCarriesEveryLedAsShown) {
    auto device = MakeDevice("Group", {0.0f, 0.33333334f, 0.6666667f});
    auto view = this->Make(device.get(), -1);
    QTest::mouseClick(view->GetDotSelector()->GetDots()[2], Qt::LeftButton);
    QTest::mouseClick(view->GetPalette()->PureGreenButton(), Qt::LeftButton);

    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(view->GetXmlProfile().c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* mode =
        doc.FirstChildElement("root")->FirstChildElement("device")->FirstChildElement("scene")->FirstChildElement("mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->IntAttribute("key"), kEffect<TypeParam>);
    EXPECT_STREQ(doc.FirstChildElement("root")->FirstChildElement("device")->Attribute("key"), "Group");
    std::vector<std::string> keys;
    for (const tinyxml2::XMLElement* led = mode->FirstChildElement("led"); led; led = led->NextSiblingElement("led")) {
        keys.push_back(led->Attribute("key"));
        EXPECT_STREQ(led->FirstChildElement("speed")->GetText(), "na");
        EXPECT_STREQ(led->FirstChildElement("direction")->GetText(), "na");
        // The packed colour is the one the page shows, also for the LED just
        // edited, whose packed word the model still holds as reported.
        const float h = led->FirstChildElement("hue")->FloatText();
        const float s = led->FirstChildElement("saturation")->FloatText();
        const float l = led->FirstChildElement("lightness")->FloatText();
        EXPECT_NEAR(led->FirstChildElement("color")->Int64Text(), HslToPackedRgb(h, s, l), 0x010101)
            << led->Attribute("key");
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"0", "1", "2"}));
    const tinyxml2::XMLElement* edited = mode->LastChildElement("led");
    EXPECT_EQ(edited->FirstChildElement("color")->Int64Text(), 1 | 253 << 8 | 1 << 16);
    EXPECT_STREQ(edited->FirstChildElement("hue")->GetText(), "0.333333");
}

TYPED_TEST(ColorPage, UndoShowsTheServiceColourWithTheThumbOfTheLastApply) {
    auto device = MakeDevice("Group", {0.6f, 0.1f});
    auto view = this->Make(device.get(), -1);
    NewLedPalette* palette = view->GetPalette();
    DeviceLed* first = device->GetLeds()[0];

    // A first edit, applied.
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(110, 80));
    float ah = 0, as = 0, al = 0;
    palette->GetColor(&ah, &as, &al);
    const QPoint applied = ThumbPos(palette);
    Apply(device.get());
    view->ShowView(false);
    EXPECT_EQ(ThumbPos(palette), applied);

    // A second edit, on the ring and in the triangle, then UNDO.
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(34, 76));
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(80, 90));
    ASSERT_NE(first->GetSetting(0)->hue, ah);
    ASSERT_NE(LedThumb(first), applied);
    Undo(device.get());
    view->ShowView(false);

    float h = 0, s = 0, l = 0;
    palette->GetColor(&h, &s, &l);
    EXPECT_FLOAT_EQ(h, ah);
    EXPECT_NEAR(s, as, 1e-6);
    EXPECT_NEAR(l, al, 1e-6);
    EXPECT_EQ(ThumbPos(palette), applied);
    EXPECT_FLOAT_EQ(view->GetDotSelector()->GetDots()[0]->GetHue(), ah);
    EXPECT_FLOAT_EQ(first->GetSetting(0)->hue, ah);
    EXPECT_EQ(LedThumb(first), applied);
}

// A model may lack what a page wants: LEDs the status did not name, a
// device without LEDs, no device at all. The pages show, take palette moves
// and build their document without touching what is not there.
TYPED_TEST(ColorPage, LedsWithoutSettingsAndNoDots) {
    {
        auto device = MakeDevice("Group", {-1.0f, 0.3f, -1.0f});
        auto view = this->Make(device.get(), -1);
        NewLedPalette* palette = view->GetPalette();
        // The first dot is selected and has no colour: the palette stays.
        const QPoint before = ThumbPos(palette);
        float h = 1, s = 1, l = 1;
        palette->GetColor(&h, &s, &l);
        EXPECT_FLOAT_EQ(h, 0.0f);
        EXPECT_EQ(ThumbPos(palette), before);
        QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(100, 80));  // writes nothing
        EXPECT_EQ(device->GetLeds()[0]->GetSetting(0), nullptr);
        QTest::mouseClick(view->GetDotSelector()->GetAllDevicesButton(), Qt::LeftButton);
        QTest::mouseClick(view->GetDotSelector()->GetDots()[1], Qt::LeftButton);
        palette->GetColor(&h, nullptr, nullptr);
        EXPECT_FLOAT_EQ(h, 0.3f);
        const std::string xml = view->GetXmlProfile();
        EXPECT_NE(xml.find("<led key=\"0\"><color>na</color><hue>na</hue>"), std::string::npos) << xml;
        EXPECT_NE(xml.find("<led key=\"1\"><color>"), std::string::npos) << xml;
        EXPECT_NE(xml.find("<led key=\"2\"><color>na</color>"), std::string::npos) << xml;
        guitest::SaveScreenshot(view.get(), std::string("page-without-settings-") + std::to_string(kEffect<TypeParam>));
    }
    for (bool withDevice : {true, false}) {
        auto device = MakeDevice("Vga", {});
        auto view = this->Make(withDevice ? device.get() : nullptr, 0);
        NewLedPalette* palette = view->GetPalette();
        QSignalSpy relayed(view.get(), &TypeParam::PaletteColorChanged);
        const QPoint before = ThumbPos(palette);
        view->ShowView(false);
        EXPECT_EQ(ThumbPos(palette), before);
        EXPECT_EQ(relayed.count(), 0);
        EXPECT_EQ(view->GetDotSelector()->GetDotCount(), 0);
        QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(100, 80));
        EXPECT_EQ(relayed.count(), 1);  // reaches a selector without dots, which ignores it
        const std::string xml = view->GetXmlProfile();
        EXPECT_NE(xml.find("<iscolorsynced>0</iscolorsynced></mode>"), std::string::npos) << xml;
    }
}

TYPED_TEST(ColorPage, PowerOffPageEditsThePowerOffColour) {
    auto device = MakeDevice("Mainboard", {0.1f, 0.2f});
    auto view = this->Make(device.get(), 0, 2);
    float h = 0;
    view->GetPalette()->GetColor(&h, nullptr, nullptr);
    EXPECT_FLOAT_EQ(h, 0.6f);  // the power-off colour of the first LED
    QTest::mouseClick(view->GetPalette()->PureBlueButton(), Qt::LeftButton);
    EXPECT_FLOAT_EQ(device->GetLeds()[0]->GetSetting(1)->hue, 0.6666667f);
    EXPECT_FLOAT_EQ(device->GetLeds()[0]->GetSetting(0)->hue, 0.1f);
    const std::string xml = view->GetXmlProfile();
    EXPECT_NE(xml.find("<device key=\"Group\"><scene><state>Non-S0</state>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<hue>0.666667</hue>"), std::string::npos) << xml;
}

TYPED_TEST(ColorPage, Screenshot) {
    auto device = MakeDevice("Group", {0.0f, 0.1f, 0.2f, 0.4f, 0.55f, 0.7f, 0.85f, 0.95f});
    auto view = this->Make(device.get(), -1);
    QTest::mouseClick(view->GetDotSelector()->GetDots()[3], Qt::LeftButton);
    EXPECT_FALSE(
        guitest::SaveScreenshot(view.get(), kEffect<TypeParam> == 1 ? "static-page" : "breathing-page").empty());
}

}  // namespace
