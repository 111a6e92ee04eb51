// The pages without user controls: the message page, the colour-cycle page
// with its frames, and the sleep page with its black document.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "DeviceMaster.h"
#include "LiroColorCycleView.h"
#include "LiroNullView.h"
#include "LiroSleepView.h"
#include "ModeSetting.h"
#include "QtTestApp.h"

namespace {

// Builds each page on a bare QWidget, drives it with ShowView and hand-fired timer signals, and
// compares label positions, timer state and XML text with values written out here. ThreeLitOneBare
// supplies the model behind most pages, while Led and Document assemble the XML text expected
// back. The colour-cycle tests share one frame counter across views, so they compare steps or
// first run the counter to a known number. The sleep tests depend on order: showing the page must
// leave the model alone, and asking for its document then turns the scene black.
const char kPowerOffText[] = "Service is not available under the POWER OFF state on this motherboard.";
const char kColorCycleText[] = "This effect does not require user input. Select APPLY to activate the effect.";
const char kSleepText[] =
    "If selected, the motherboard LEDs will not light up in sleep, hibernate and soft off states.";

// Packed colour and HSL are stored independently, so the caller has to pass values that agree.
// Speed and direction are set to 1 although the expected documents say "na" for both, which shows
// that these pages do not send them.
std::unique_ptr<ModeSetting> Colour(uint32_t packed, float hue, float saturation, float lightness) {
    auto s = std::make_unique<ModeSetting>();
    s->color = packed;
    s->hue = hue;
    s->saturation = saturation;
    s->lightness = lightness;
    s->speed = 1;
    s->direction = 1;
    return s;
}

// Red, green and blue LEDs lit in both scenes, and one LED the status did
// not name (no settings).
std::unique_ptr<DeviceMaster> ThreeLitOneBare(const std::string& name) {
    auto device = std::make_unique<DeviceMaster>(name, name);
    // Red sits in the low byte: 255 is 0x0000FF, 65280 is 0x00FF00 (green) and 16711680 is
    // 0xFF0000 (blue). The hues below follow the same order, a third of a turn apart.
    const uint32_t packed[] = {255, 65280, 16711680};
    const float hues[] = {0.0f, 1.0f / 3, 2.0f / 3};
    for (int i = 0; i < 3; ++i) {
        DeviceLed* led = device->AddLed(std::make_unique<DeviceLed>(std::to_string(i), "Zone" + std::to_string(i)));
        // Each scene gets a ModeSetting object of its own, so a page that blackens one scene can
        // be seen to leave the other alone. Index 0 is the S0 scene and index 1 is Non-S0.
        for (int state = 0; state < 2; ++state) led->SetSetting(Colour(packed[i], hues[i], 1.0f, 0.5f), state);
    }
    // Added last, so it is GetLeds()[3] while its key is "9"; the sleep test relies on that
    // position, and the expected documents list it after the three lit LEDs.
    device->AddLed(std::make_unique<DeviceLed>("9", "Unlisted"));
    return device;
}

// The result is compared as a whole string, so element order and the closing newline count. The
// LED elements arrive already joined, and an empty string gives a mode without LEDs.
std::string Document(const std::string& key, const std::string& state, int mode, const std::string& leds) {
    return "<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>4</funcid><device key=\"" + key +
           "\"><scene><state>" + state + "</state><mode key=\"" + std::to_string(mode) +
           "\"><iscolorsynced>0</iscolorsynced>" + leds + "</mode></scene></device></root>\n";
}

// Values are passed as text, not numbers, so the expected format is spelled out: a hue of 1/3 has
// to appear as "0.333333", and a missing value as "na".
std::string Led(const std::string& key, const std::string& color, const std::string& hue, const std::string& sat,
                const std::string& light) {
    return "<led key=\"" + key + "\"><color>" + color + "</color><hue>" + hue + "</hue><saturation>" + sat +
           "</saturation><lightness>" + light + "</lightness><speed>na</speed><direction>na</direction></led>";
}

const std::string kBareLed = Led("9", "na", "na", "na", "na");
const std::string kBlack = "0.000000";

// mapTo needs page to be an ancestor of child. It adds up the offsets of all widgets in between,
// so the expected points hold however the view nests its labels.
QPoint OnPage(QWidget* child, QWidget* page) { return child->mapTo(page, QPoint(0, 0)); }

struct MessageCase {
    int alignment;
    QPoint labelOnPage;
};

TEST(MessageView, PowerOffMessage) {
    // Alignment 0 puts the label 60 pixels higher than -1 and 1 do (164 against 224); the
    // horizontal position stays at 209.
    const MessageCase cases[] = {{-1, {209, 224}}, {1, {209, 224}}, {0, {209, 164}}};
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.alignment);
        QWidget page;
        page.resize(1000, 800);
        LiroNullView view(&page, nullptr, c.alignment, 0, -1);
        view.SetDescription(kPowerOffText);
        EXPECT_EQ(view.GetMessageLabel()->text(), QString(kPowerOffText));
        EXPECT_EQ(OnPage(view.GetMessageLabel(), &page), c.labelOnPage);
        EXPECT_EQ(view.GetMessageLabel()->width(), 500);
        EXPECT_EQ(view.GetXmlProfile(), "");
        view.ShowView(true);
        page.show();
        // A child widget counts as visible only once its parent is shown too, so this is checked
        // after page.show() and not straight after ShowView.
        EXPECT_TRUE(view.isVisible());
        if (c.alignment == -1) guitest::SaveScreenshot(&page, "power_off_message");
    }
}

TEST(MessageView, UnknownEffectSendsNothingAndLeavesTheModel) {
    auto device = ThreeLitOneBare("Mainboard");
    QWidget page;
    LiroNullView view(&page, device.get(), 0, 2, 6);
    view.SetDescription("[Unknown effect]");
    view.ShowView(false);
    view.ShowView(true);
    EXPECT_EQ(view.GetMessageLabel()->text(), QString("[Unknown effect]"));
    EXPECT_EQ(view.BuildXmlProfile(), "");
    // The view was built for state 2, whose settings are at index 1. Red is still there after both
    // kinds of ShowView and a build of the document.
    EXPECT_EQ(device->GetLeds()[0]->GetSetting(1)->color, 255u);
}

// The frame timer is the test's own: it fires when the test says, and the
// page starts and stops it.
class ColorCycleFrames : public ::testing::Test {
protected:
    void SetUp() override {
        // The page is up before the view is made, as in the main window.
        page.resize(1000, 800);
        page.show();
        timer = new QTimer;
        view = std::make_unique<LiroColorCycleView>(&page, device.get(), -1, 1, 4, timer);
        view->SetDescription(kColorCycleText);
    }
    // The view is a child of page and also held by a unique_ptr, so it must go first; a page
    // destroyed earlier would delete it a second time.
    void TearDown() override { view.reset(); }

    // One timeout of the frame timer; the frame number it showed.
    int Tick() {
        // Read before the signal is fired, because the timeout itself moves the shared counter on.
        // The signal is invoked by name and its slots run before the call returns, so the shown
        // frame can be checked at once.
        const int expected = LiroColorCycleView::NextFrameNumber();
        QMetaObject::invokeMethod(timer, "timeout");
        EXPECT_EQ(view->GetShownFrame(), LiroColorCycleView::FramePicture(expected));
        return expected;
    }

    std::unique_ptr<DeviceMaster> device = ThreeLitOneBare("Group");
    QWidget page;
    QTimer* timer = nullptr;
    std::unique_ptr<LiroColorCycleView> view;
};

TEST_F(ColorCycleFrames, RunWhileShownStopWhileHidden) {
    EXPECT_EQ(OnPage(view->GetAnimationLabel(), &page), QPoint(318, 308));
    EXPECT_EQ(view->GetAnimationLabel()->size(), QSize(390, 250));
    EXPECT_EQ(view->GetMessageLabel()->text(), QString(kColorCycleText));
    EXPECT_EQ(view->GetFrameTimer(), timer);
    EXPECT_FALSE(timer->isActive()) << "no frames before the page is shown";

    view->ShowView(false);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 200);

    // One second of frames: five steps, each the next number, 25 wraps to 1.
    std::vector<int> frames;
    for (int i = 0; i < 5; ++i) frames.push_back(Tick());
    // The first number depends on which tests ran before, so only the steps are compared: 24 % 25
    // + 1 is 25, and 25 % 25 + 1 is 1.
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i], frames[i - 1] % 25 + 1);
    guitest::SaveScreenshot(&page, "color_cycle_page");

    view->hide();
    EXPECT_FALSE(timer->isActive());
    const int next = LiroColorCycleView::NextFrameNumber();
    view->ShowView(false);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(Tick(), next) << "resumes from the next frame number";

    // Hidden and shown again with its page, without ShowView.
    page.hide();
    EXPECT_FALSE(timer->isActive());
    page.show();
    EXPECT_TRUE(timer->isActive());
}

TEST_F(ColorCycleFrames, FramesWrapAndAreSharedByEveryPage) {
    QWidget otherPage;
    auto* otherTimer = new QTimer;
    LiroColorCycleView other(&otherPage, device.get(), 0, 1, 4, otherTimer);
    EXPECT_EQ(OnPage(other.GetAnimationLabel(), &otherPage), QPoint(318, 248));

    view->ShowView(false);
    while (LiroColorCycleView::NextFrameNumber() != 24) Tick();
    // The first page takes 24, the other page's timeout takes 25, and the first page then gets 1
    // without having shown 25. A counter kept per view would fail here.
    EXPECT_EQ(Tick(), 24);
    QMetaObject::invokeMethod(otherTimer, "timeout");
    EXPECT_EQ(other.GetShownFrame(), LiroColorCycleView::FramePicture(25));
    EXPECT_EQ(Tick(), 1);
    EXPECT_EQ(LiroColorCycleView::FramePicture(1), QString(":/Liro/Resources/ani/0010001.png"));
    EXPECT_EQ(LiroColorCycleView::FramePicture(25), QString(":/Liro/Resources/ani/0010025.png"));
}

TEST(ColorCycleView, OwnTimerDocumentAndReset) {
    auto device = ThreeLitOneBare("Group");
    QWidget page;
    // No timer is passed this time, so the view has to provide its own, stopped until the page is
    // visible.
    LiroColorCycleView view(&page, device.get(), -1, 1, 4);
    ASSERT_NE(view.GetFrameTimer(), nullptr);
    EXPECT_FALSE(view.GetFrameTimer()->isActive());
    // Shown on a page that is hidden (the other tab): no frames until the
    // page comes up.
    view.ShowView(true);
    EXPECT_FALSE(view.GetFrameTimer()->isActive());
    page.show();
    EXPECT_TRUE(view.GetFrameTimer()->isActive());
    EXPECT_EQ(view.GetXmlProfile(),
              Document("Group", "S0", 4,
                       Led("0", "255", kBlack, "1.000000", "0.500000") +
                           Led("1", "65280", "0.333333", "1.000000", "0.500000") +
                           Led("2", "16711680", "0.666667", "1.000000", "0.500000") + kBareLed));
    EXPECT_EQ(device->GetLeds()[0]->GetSetting(0)->color, 255u);
}

struct SleepCase {
    const char* device;
    int alignment;
    // State 1 stands for scene "S0" with settings index 0, and state 2 for "Non-S0" with index 1.
    PowerState state;
    // The key expected in the document, which can differ from the device name: "Mainboard" is
    // addressed as "Group", while "Vga" keeps its own name.
    const char* key;
    const char* sceneState;
    int stateIndex;
};

TEST(SleepView, BlackDocumentForTheScene) {
    const SleepCase cases[] = {
        {"Mainboard", 0, 2, "Group", "Non-S0", 1},
        {"Group", -1, 1, "Group", "S0", 0},
        {"Vga", 0, 1, "Vga", "S0", 0},
    };
    const std::string black = Led("0", "0", kBlack, kBlack, kBlack) + Led("1", "0", kBlack, kBlack, kBlack) +
                              Led("2", "0", kBlack, kBlack, kBlack);
    for (const SleepCase& c : cases) {
        SCOPED_TRACE(c.device);
        auto device = ThreeLitOneBare(c.device);
        QWidget page;
        LiroSleepView view(&page, device.get(), c.alignment, c.state, 101);
        view.SetDescription(kSleepText);
        EXPECT_EQ(OnPage(view.GetPictureLabel(), &page), QPoint(318, 248));
        EXPECT_EQ(view.GetMessageLabel()->text(), QString(kSleepText));

        view.ShowView(true);
        view.ShowView(false);
        // This check has to come before GetXmlProfile, which writes black into the model's scene
        // as well as returning the document.
        EXPECT_EQ(device->GetLeds()[0]->GetSetting(c.stateIndex)->color, 255u) << "showing leaves the model";

        EXPECT_EQ(view.GetXmlProfile(), Document(c.key, c.sceneState, 101, black + kBareLed));
        for (int i = 0; i < 3; ++i) {
            const ModeSetting* scene = device->GetLeds()[i]->GetSetting(c.stateIndex);
            EXPECT_EQ(scene->color, 0u);
            EXPECT_EQ(scene->hue, 0.0f);
            EXPECT_EQ(scene->saturation, 0.0f);
            EXPECT_EQ(scene->lightness, 0.0f);
            EXPECT_NE(device->GetLeds()[i]->GetSetting(1 - c.stateIndex)->color, 0u) << "the other scene stays";
        }
        // The LED without a setting is skipped, not given one.
        EXPECT_EQ(device->GetLeds()[3]->GetSetting(c.stateIndex), nullptr);
        if (c.alignment == 0 && c.state == 2) {
            page.resize(1000, 800);
            page.show();
            guitest::SaveScreenshot(&page, "sleep_page");
        }
    }
}

TEST(SleepView, WithoutDeviceOrLeds) {
    QWidget page;
    LiroSleepView noDevice(&page, nullptr, -1, 1, 101);
    // Without a device there is still a document, but its device element has no key. A device
    // without LEDs, as below, does get its key and just an empty mode.
    EXPECT_EQ(noDevice.GetXmlProfile(), "<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>4</funcid>"
                                       "<device><scene><state>S0</state><mode key=\"101\"><iscolorsynced>0"
                                       "</iscolorsynced></mode></scene></device></root>\n");
    DeviceMaster empty("Mainboard", "Mainboard");
    LiroSleepView noLeds(&page, &empty, 0, 2, 101);
    EXPECT_EQ(noLeds.GetXmlProfile(), Document("Group", "Non-S0", 101, ""));
}

}  // namespace
