// The temperature page: the speed slider from "Static" to "Fast", the
// colour scale, and a document of the effect speed alone.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>

#include "DeviceMaster.h"
#include "LiroSpeedSlider.h"
#include "LiroTemperatureView.h"
#include "ModeSetting.h"
#include "QtTestApp.h"

namespace {

// A device of the given LEDs; with a loaded setting of that effect speed
// unless null, and a working setting beside it.
std::unique_ptr<DeviceMaster> Device(const std::string& name, int leds, const int* loadedSpeed) {
    auto device = std::make_unique<DeviceMaster>(name, name);
    // LED keys count from "0", matching those TemperatureDocument writes.
    for (int i = 0; i < leds; ++i) device->AddLed(std::make_unique<DeviceLed>(std::to_string(i), "Zone"));
    // A pointer, so that speed 0 stays distinct from no setting at all.
    if (loadedSpeed) {
        auto loaded = std::make_unique<ModeSetting>();
        loaded->effectSpeed = *loadedSpeed;
        // The copy is made before the move below; after it, loaded would be null. The two settings
        // are separate objects, so a change to the speed of one does not show in the other.
        device->SetSetting(std::make_unique<ModeSetting>(*loaded));
        device->SetLoadedSetting(std::move(loaded));
    }
    return device;
}

// The whole profile as exact text, final newline included. The mode key 18 is the effect the
// fixture builds the page with, and the LED fields stay "na" whatever the speed;
// TemperatureDocument("Group", -2, 5) gives speed -2 and LEDs 0 to 4.
std::string TemperatureDocument(const std::string& key, int speed, int leds) {
    std::string out = "<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>4</funcid><device key=\"" +
                      key + "\"><scene><state>S0</state><mode key=\"18\"><iscolorsynced>0</iscolorsynced>"
                      "<effect_speed>" + std::to_string(speed) + "</effect_speed>";
    for (int i = 0; i < leds; ++i) {
        out += "<led key=\"" + std::to_string(i) +
               "\"><color>na</color><hue>na</hue><saturation>na</saturation><lightness>na</lightness>"
               "<speed>na</speed><direction>na</direction></led>";
    }
    return out + "</mode></scene></device></root>\n";
}

QRect OnPage(QWidget* child, QWidget* page) { return QRect(child->mapTo(page, QPoint(0, 0)), child->size()); }

class TemperaturePage : public ::testing::Test {
protected:
    void Make(std::unique_ptr<DeviceMaster> d, DeviceAlignment alignment = -1) {
        device = std::move(d);
        page.resize(1000, 800);
        view = std::make_unique<LiroTemperatureView>(&page, device.get(), alignment, 1, 18);
        page.show();
    }
    // The view is a child of page and also held by a unique_ptr. It goes first, which takes it off
    // the page's child list, so the page does not delete it a second time.
    void TearDown() override { view.reset(); }
    LiroSpeedSlider* Slider() const { return view->GetSpeedSlider()->Slider(); }

    QWidget page;
    std::unique_ptr<DeviceMaster> device;
    std::unique_ptr<LiroTemperatureView> view;
};

TEST_F(TemperaturePage, Layout) {
    const int speed = 0;
    Make(Device("Group", 5, &speed));
    LabeledLiroSpeedSlider* slider = view->GetSpeedSlider();
    EXPECT_EQ(slider->geometry(), QRect(13, 21, 336, 58));
    EXPECT_EQ(slider->TitleLabel()->text(), QString("SPEED"));
    EXPECT_EQ(slider->LeftLabel()->text(), QString("Static"));
    EXPECT_EQ(slider->RightLabel()->text(), QString("Fast"));
    // Positions run from left to right, speeds the other way: position -2 is speed 2, "Static",
    // and position 2 is speed -2, "Fast".
    EXPECT_EQ(Slider()->minimum(), -2);
    EXPECT_EQ(Slider()->maximum(), 2);
    EXPECT_EQ(view->GetColorScale()->geometry(), QRect(36, 139, 420, 6));
    EXPECT_TRUE(view->GetColorScale()->styleSheet().contains(":/Liro/Resources/temperature/color_temperature.png"));
    EXPECT_EQ(view->GetLowMark()->text(), QString("<40") + QChar(0x2103));
    EXPECT_EQ(view->GetHighMark()->text(), QString(">60") + QChar(0x2103));
    // mapTo adds the offsets of the parents in between, which gives (340, 358) on the page; pos()
    // of the high mark counts from its direct parent.
    EXPECT_EQ(OnPage(view->GetLowMark(), &page).topLeft(), QPoint(181 + 159, 203 + 155));
    EXPECT_EQ(view->GetHighMark()->pos(), QPoint(299, 155));
    EXPECT_EQ(view->GetLowMark()->width(), 100);
    view->ShowView(false);
    guitest::SaveScreenshot(&page, "temperature_page");
}

TEST_F(TemperaturePage, ResetPutsTheSliderAtFast) {
    const int speed = 1;
    Make(Device("Group", 5, &speed));
    view->ShowView(false);
    EXPECT_EQ(view->GetSpeedSlider()->Value(), 1);
    // With true the loaded speed 1 is passed over in favour of the default -2.
    view->ShowView(true);
    EXPECT_EQ(view->GetSpeedSlider()->Value(), -2);
    EXPECT_EQ(Slider()->sliderPosition(), Slider()->maximum()) << "the right end";
    EXPECT_EQ(view->GetXmlProfile(), TemperatureDocument("Group", -2, 5));
}

TEST_F(TemperaturePage, TheSliderWritesThePageNotTheModel) {
    const int speed = -1;
    Make(Device("Group", 5, &speed));
    view->ShowView(false);
    QSignalSpy changed(view.get(), &LiroBaseView::ViewStateChanged);

    Slider()->setFocus();
    QTest::keyClick(Slider(), Qt::Key_Home);  // to the left end, "Static"
    EXPECT_EQ(view->GetSpeed(), 2);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(view->GetXmlProfile(), TemperatureDocument("Group", 2, 5));
    EXPECT_EQ(device->GetSetting()->effectSpeed, -1) << "the model waits for the status";
    EXPECT_EQ(device->GetLoadedSetting()->effectSpeed, -1);

    // One step right moves the position from -2 to -1, so the speed goes from 2 to 1.
    QTest::keyClick(Slider(), Qt::Key_Right);
    EXPECT_EQ(view->GetSpeed(), 1);
    EXPECT_EQ(view->GetXmlProfile(), TemperatureDocument("Group", 1, 5));

    // Shown again: the speed last applied comes back.
    view->ShowView(false);
    EXPECT_EQ(view->GetSpeed(), -1);
}

TEST_F(TemperaturePage, LoadedSpeedsAndMissingSetting) {
    // Speeds beyond the slider's range are brought to its nearer end: 7 is shown and sent as 2, -9
    // as -2.
    struct Case {
        int loaded;
        int shown;
    } cases[] = {{2, 2}, {0, 0}, {-2, -2}, {7, 2}, {-9, -2}};
    Make(Device("Group", 2, nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loaded);
        auto group = Device("Group", 2, &c.loaded);
        view->SetDeviceMaster(group.get());
        EXPECT_EQ(view->GetSpeedSlider()->Value(), c.shown);
        EXPECT_EQ(view->GetXmlProfile(), TemperatureDocument("Group", c.shown, 2)) << "sends what it shows";
        // The group dies at the end of this pass, so the view is given the lasting device back
        // first and holds no dangling pointer.
        view->SetDeviceMaster(device.get());
    }

    // No loaded setting (the status's Group scene was empty, or another
    // device than the Group): the slider stays where it was.
    QTest::keyClick(Slider(), Qt::Key_End);
    EXPECT_EQ(view->GetSpeed(), -2);
    // The last case left the slider at -2 already; one step left gives -1, a value that tells
    // "kept" from "reset to -2" below.
    QTest::keyClick(Slider(), Qt::Key_Left);
    EXPECT_EQ(view->GetSpeed(), -1);
    view->ShowView(false);
    EXPECT_EQ(view->GetSpeed(), -1);
    EXPECT_EQ(view->GetSpeedSlider()->Value(), -1);

    view->SetDeviceMaster(nullptr);
    EXPECT_EQ(view->GetSpeedSlider()->Value(), -1);
    EXPECT_EQ(view->GetXmlProfile(), "") << "no device, nothing to send";
}

TEST_F(TemperaturePage, TheDeviceNameIsTheKey) {
    // Also the Mainboard's page writes its own name and the S0 scene.
    Make(Device("Mainboard", 3, nullptr), 0);
    EXPECT_EQ(view->geometry(), QRect(181, 153, 679, 547));
    // No setting is loaded here, so the reset takes its -2 from the page itself.
    view->ShowView(true);
    EXPECT_EQ(view->GetXmlProfile(), TemperatureDocument("Mainboard", -2, 3));
}

}  // namespace
