// The comet page: its widgets and document by tab, device and synchronized
// count; Plain and Gradient; the direction of the individual tab; the
// sequence dialog while modal; a model without settings.
#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LiroCometView.h"
#include "LiroDeviceDotButtonGroup.h"
#include "LiroDeviceSequenceDialog.h"
#include "LiroDeviceSequenceMaker.h"
#include "LiroDirectionSelector.h"
#include "LiroSpeedSlider.h"
#include "NewLedPalette.h"
#include "QtTestApp.h"
#include "SequencePageFixture.h"

namespace {

using namespace seqtest;

// The page has two layouts, and the tests tell them apart by which widgets exist. The group layout
// has the dot selector, palette and sequence maker; the individual layout has the direction
// selector. The getter of a widget that isn't built returns null, so a test must know its layout
// before it uses one.
class CometPage : public PageFixture<LiroCometView, 8> {
protected:
    // A device of its own with two LEDs holding a setting of both states.
    std::unique_ptr<DeviceMaster> Device(const char* name, int speed = 0, int direction = 0) {
        // The caller owns the device and the page only gets a raw pointer, so the device has to be
        // declared before the view and outlive it.
        auto device = std::make_unique<DeviceMaster>(name, name);
        for (const char* key : {"0", "1"}) {
            auto led = std::make_unique<DeviceLed>(key, "Zone");
            // Index 0 is the setting edited under power state 1 (S0), index 1 the one edited under
            // state 2 (Non-S0).
            for (int state : {0, 1}) {
                auto s = std::make_unique<ModeSetting>();
                s->speed = speed;
                s->direction = direction;
                // The loaded setting is a copy and has to be made first, because the next line
                // moves s away. The two are separate objects, so an edit of one doesn't show in
                // the other.
                led->SetLoadedSetting(std::make_unique<ModeSetting>(*s), state);
                led->SetSetting(std::move(s), state);
            }
            device->AddLed(std::move(led));
        }
        return device;
    }
};

TEST_F(CometPage, WidgetsAndDocumentByTabDeviceAndCount) {
    struct Case {
        const char* device;
        DeviceAlignment alignment;
        PowerState state;
        const std::vector<GroupMember>* members;  // the Group of the model
        bool group;                               // group-mode layout and elements
        // Not simply the device's name: the Mainboard page writes its document under "Group".
        const char* key;                          // device key of the document
        const char* sceneState;
    } cases[] = {
        {"Group", -1, 1, &kTwo, true, "Group", "S0"},
        {"Group", 1, 1, &kTwo, true, "Group", "S0"},
        {"Group", -1, 1, &kOne, false, "Group", "S0"},  // one synchronized device
        {"Vga", 0, 1, &kTwo, false, "Vga", "S0"},
        {"Vga", 0, 1, &kOne, false, "Vga", "S0"},
        {"Mainboard", 0, 2, &kTwo, false, "Group", "Non-S0"},
    };
    // The group layout takes both the Group device and more than one member. The Group with one
    // member falls back to the individual layout, and a single device gets that layout whatever
    // the member count. Alignment -1 and 1 make no difference for the Group.
    for (const Case& c : cases) {
        DeviceMaster* group = model.Load(*c.members);
        // The -1 is the speed that comes back as effect_speed in the group cases below.
        GroupModel::Fill(group, -1, {}, {0, 1});
        // Declared before the view, so that it is destroyed after it.
        std::unique_ptr<DeviceMaster> own;
        DeviceMaster* device = group;
        if (std::string(c.device) != "Group") {
            // Speed 1 and direction 2 are the values looked for further down in the slider, the
            // selector and the LED entries.
            own = Device(c.device, 1, 2);
            device = own.get();
        }
        // Mode 10 differs from the 8 in the fixture's template argument, so the ModeKey check
        // shows that the argument itself reaches the document.
        auto view = Show(device, c.alignment, c.state, 10);
        const std::string what = std::string(c.device) + " " + std::to_string(c.alignment) + " " +
                                 std::to_string(c.members->size());
        // The next four checks keep the layouts exclusive: the first three widgets exist together,
        // and the direction selector only without them.
        EXPECT_EQ(view->GetDotSelector() != nullptr, c.group) << what;
        EXPECT_EQ(view->GetPalette() != nullptr, c.group) << what;
        EXPECT_EQ(view->GetSequenceMaker() != nullptr, c.group) << what;
        EXPECT_EQ(view->GetDirectionSelector() != nullptr, !c.group) << what;
        ASSERT_NE(view->GetSpeedSlider(), nullptr) << what;
        EXPECT_TRUE(view->GetSpeedSlider()->isVisible()) << what;
        const ProfileDocument doc(view->GetXmlProfile());
        EXPECT_EQ(doc.ModeKey(), "10") << what;
        EXPECT_EQ(doc.DeviceKey(), c.key) << what;
        EXPECT_EQ(doc.State(), c.sceneState) << what;
        // Outside the group layout these elements must be missing altogether, not merely empty.
        for (const char* name : {"color_type", "start_end_color_cycle_start", "start_end_color_cycle_end",
                                 "start_end_color_cycle_range", "effect_path_order", "effect_speed"})
            EXPECT_EQ(doc.Has(name), c.group) << what << " " << name;
        // The LED entries come from the device on show: the Group's own LEDs, or the two that
        // Device() adds.
        EXPECT_EQ(doc.LedCount(), static_cast<int>(device->GetLeds().size())) << what;
        if (c.group) {
            EXPECT_EQ(view->GetSequenceMaker()->geometry().topLeft(), QPoint(28, 229));
            EXPECT_EQ(view->GetSequenceMaker()->Mode(), 0);
            EXPECT_EQ(view->GetSpeedSlider()->geometry().topLeft(), QPoint(13, 325));
            EXPECT_EQ(view->GetPalette()->geometry(), QRect(477, 21, 170, 387));
            EXPECT_EQ(view->GetPalette()->GetPaletteMode(), 2);  // Plain
            EXPECT_TRUE(view->GetDotSelector()->GetFirstRadio()->isChecked());
            EXPECT_EQ(doc.Text("color_type"), "Plain");
            // Plain has no arc, so start, end and range are all written as zero, with six
            // decimals.
            EXPECT_EQ(doc.Text("start_end_color_cycle_start"), "0.000000");
            EXPECT_EQ(doc.Text("start_end_color_cycle_end"), "0.000000");
            EXPECT_EQ(doc.Text("start_end_color_cycle_range"), "0.000000");
            // Each entry is a device key with its zero-based place in the sequence.
            EXPECT_EQ(doc.PathOrder(), (std::vector<std::string>{"Mainboard=0", "Vga=1"}));
            EXPECT_EQ(doc.Text("effect_speed"), "-1");
            // In the group layout the speed is written once, as effect_speed, and the single LEDs
            // carry "na" for speed and direction.
            EXPECT_EQ(doc.LedText(0, "speed"), "na");
            EXPECT_EQ(doc.LedText(0, "direction"), "na");
            // Two cases reach this branch with the Group; the condition lets just one of them
            // write the picture.
            if (c.alignment == -1) guitest::SaveScreenshot(view.get(), "comet_group");
        } else {
            EXPECT_EQ(view->GetSpeedSlider()->geometry().topLeft(), QPoint(257, 17));
            EXPECT_EQ(view->GetDirectionSelector()->geometry().topLeft(), QPoint(28, 17));
            // Every LED's speed and direction outside group mode, whatever
            // the synchronized count.
            if (device != group) {
                EXPECT_EQ(view->GetSpeedSlider()->Value(), 1) << what;
                EXPECT_EQ(view->GetDirectionSelector()->Value(), "2") << what;
                EXPECT_EQ(doc.LedText(1, "speed"), "1") << what;
                EXPECT_EQ(doc.LedText(1, "direction"), "2") << what;
            }
            // Vga runs with two members and with one, and the layout is the same, so one picture
            // is enough.
            if (std::string(c.device) == "Vga" && c.members == &kTwo)
                guitest::SaveScreenshot(view.get(), "comet_device");
        }
    }
}

TEST_F(CometPage, DirectionAndSpeedEditTheLedsOfTheEditedState) {
    // The same edits are made once for S0 and once for Non-S0, each on a fresh device.
    for (PowerState state : {1, 2}) {
        // Speed and direction start at 0, so a value written to the wrong state would stand out.
        auto device = Device(state == 1 ? "Vga" : "Mainboard");
        model.Load(kTwo);
        auto view = Show(device.get(), 0, state);
        // Attached after the page is shown, so that signals from the showing itself aren't
        // counted.
        QSignalSpy changed(view.get(), &LiroBaseView::ViewStateChanged);
        QTest::mouseClick(view->GetDirectionSelector()->Radio(1), Qt::LeftButton);  // "Upstream"
        view->GetSpeedSlider()->Slider()->triggerAction(QAbstractSlider::SliderToMaximum);
        // One signal for the direction and one for the speed.
        EXPECT_EQ(changed.count(), 2);
        // Power state 1 edits setting 0 and state 2 edits setting 1, which makes 1 - edited the
        // setting that must stay as it was.
        const int edited = state == 1 ? 0 : 1;
        for (DeviceLed* led : device->GetLeds()) {
            EXPECT_EQ(led->GetSetting(edited)->direction, 1) << state;
            EXPECT_EQ(led->GetSetting(1 - edited)->direction, 0) << state;  // the other state untouched
            // Compared with the slider's own value, so the test doesn't depend on the number at
            // the end of its range.
            EXPECT_EQ(led->GetSetting(edited)->speed, view->GetSpeedSlider()->Value()) << state;
        }
        const ProfileDocument doc(view->GetXmlProfile());
        EXPECT_EQ(doc.State(), state == 1 ? "S0" : "Non-S0");
        EXPECT_EQ(doc.LedText(0, "direction"), "1");
        EXPECT_EQ(doc.LedText(1, "speed"), std::to_string(view->GetSpeedSlider()->Value()));
    }
}

TEST_F(CometPage, GradientDocumentAndBackToPlain) {
    DeviceMaster* group = model.Load(kTwo);
    GroupModel::Fill(group, 0, {});
    auto view = Show(group, -1);
    QSignalSpy changed(view.get(), &LiroBaseView::ViewStateChanged);
    QTest::mouseClick(view->GetDotSelector()->GetSecondRadio(), Qt::LeftButton);
    // The radio writes through to the model at once: 1 is Gradient and 0 is Plain. The palette's
    // mode has its own numbers, 1 for Gradient and 2 for Plain.
    EXPECT_EQ(group->GetSetting()->colorType, 1);
    EXPECT_EQ(view->GetPalette()->GetPaletteMode(), 1);
    // Both buttons belong to Plain; they disappear here and have to return when the first radio is
    // clicked below.
    EXPECT_FALSE(view->GetDotSelector()->GetAllDevicesButton()->isVisible());
    EXPECT_FALSE(view->GetDotSelector()->GetMotherboardOnlyButton()->isVisible());
    // A lower bound only: the test doesn't fix how many signals one switch sends.
    EXPECT_GE(changed.count(), 1);

    view->GetPalette()->SetGradient(0.25f, 0.5f);  // the user dragged the arc
    emit view->GetPalette()->onColorChanged();
    ProfileDocument doc(view->GetXmlProfile());
    EXPECT_EQ(doc.Text("color_type"), "Gradient");
    EXPECT_EQ(doc.Text("start_end_color_cycle_start"), "0.250000");
    // The end is derived from the two values set above: start 0.25 plus range 0.5 gives 0.75.
    EXPECT_EQ(doc.Text("start_end_color_cycle_end"), "0.750000");
    EXPECT_EQ(doc.Text("start_end_color_cycle_range"), "0.500000");
    guitest::SaveScreenshot(view.get(), "comet_gradient");

    // Shown again, the stored gradient is loaded with it.
    group->GetLoadedSetting()->colorType = 1;
    // The page takes its colour type from the loaded setting when it is shown, which is why that
    // setting was changed first.
    view->ShowView(false);
    EXPECT_TRUE(view->GetDotSelector()->GetSecondRadio()->isChecked());
    float start = 0, range = 0;
    // The test put only the colour type into the loaded setting, yet the arc has to come back with
    // the start and range set earlier.
    view->GetPalette()->GetGradient(&start, &range);
    EXPECT_NEAR(start, 0.25f, 1e-3);
    EXPECT_NEAR(range, 0.5f, 1e-3);

    QTest::mouseClick(view->GetDotSelector()->GetFirstRadio(), Qt::LeftButton);
    EXPECT_EQ(group->GetSetting()->colorType, 0);
    EXPECT_EQ(view->GetPalette()->GetPaletteMode(), 2);
    EXPECT_TRUE(view->GetDotSelector()->GetAllDevicesButton()->isVisible());
    EXPECT_TRUE(view->GetDotSelector()->GetMotherboardOnlyButton()->isVisible());
    const ProfileDocument plain(view->GetXmlProfile());
    EXPECT_EQ(plain.Text("color_type"), "Plain");
    // Back in Plain the end is zero again; the 0.75 of the gradient mustn't linger in the
    // document.
    EXPECT_EQ(plain.Text("start_end_color_cycle_end"), "0.000000");
}

TEST_F(CometPage, AColourTypeLeftByTheRainbowPageLoadsAsPlain) {
    DeviceMaster* group = model.Load(kTwo);
    GroupModel::Fill(group, 0, {});
    // Type 2 is what the rainbow page stores for its cycle, and the comet page has no radio for
    // it. Both the current and the loaded setting get it, so that neither can supply a valid type.
    group->GetSetting()->colorType = 2;
    group->GetLoadedSetting()->colorType = 2;
    auto view = Show(group, -1);
    EXPECT_TRUE(view->GetDotSelector()->GetFirstRadio()->isChecked());
    // Checking the first radio isn't enough: the page also has to replace the 2 in the model,
    // because the document is built from there.
    EXPECT_EQ(group->GetSetting()->colorType, 0);
    EXPECT_EQ(ProfileDocument(view->GetXmlProfile()).Text("color_type"), "Plain");
}

// Every LED of the Group pale: saturation 0.2, lightness 0.3.
void MakePale(DeviceMaster* group) {
    // Needs a group that GroupModel::Fill has already given settings, since both are written
    // without a check.
    for (DeviceLed* led : group->GetLeds()) {
        // Both the current and the loaded setting are changed, so the page finds the pale colour
        // whichever it reads. Only index 0 matters, because these pages are shown in S0.
        for (ModeSetting* s : {led->GetSetting(0), led->GetLoadedSetting(0)}) {
            s->saturation = 0.2f;
            s->lightness = 0.3f;
        }
    }
}

// Where a palette puts the thumb of a colour.
QPoint ThumbOf(float hue, float saturation, float lightness) {
    // The expected position comes from a fresh palette instead of fixed numbers, so it follows the
    // palette's own geometry.
    NewLedPalette palette(nullptr);
    palette.SetColor(hue, saturation, lightness, true);
    // The -1 would show in a comparison if the palette wrote nothing.
    int x = -1, y = -1;
    palette.GetTriangleThumbPos(&x, &y);
    return QPoint(x, y);
}

// However the page came to show the Group, a hue click changes the hue of
// the selected LED only: its saturation and lightness stay, in the model,
// in the document, and in the thumb position the LED keeps for the pages
// shown after this one.
TEST_F(CometPage, AHueClickKeepsThePaleLedsSaturationAndLightness) {
    enum class Way { FirstShowing, AfterAChangeOfGroupMode, AfterAReloadWhileGradient };
    // FirstShowing shows the page once. AfterAChangeOfGroupMode begins with one member and goes to
    // two, so the palette is built only at the second showing. AfterAReloadWhileGradient reloads
    // while the type is Gradient, so the palette leaves that mode only through the radio click
    // below.
    for (Way way : {Way::FirstShowing, Way::AfterAChangeOfGroupMode, Way::AfterAReloadWhileGradient}) {
        SCOPED_TRACE(static_cast<int>(way));
        DeviceMaster* group = model.Load(way == Way::AfterAChangeOfGroupMode ? kOne : kTwo);
        GroupModel::Fill(group, 0, {});
        MakePale(group);
        // Set before Show, because the page is to come up with this type already in the model.
        if (way == Way::AfterAReloadWhileGradient) group->GetSetting()->colorType = 1;
        auto view = Show(group, -1);
        if (way != Way::FirstShowing) {
            // The capability reload gives the page new records.
            group = model.Load(kTwo);
            GroupModel::Fill(group, 0, {});
            MakePale(group);
            // The new records start without the Gradient type, so it is set again.
            if (way == Way::AfterAReloadWhileGradient) group->GetSetting()->colorType = 1;
            // The pointer has to be replaced before the page is shown again, because the page
            // still holds the group from before the reload.
            view->SetDeviceMaster(group);
            view->ShowView(false);
        }
        if (way == Way::AfterAReloadWhileGradient)
            QTest::mouseClick(view->GetDotSelector()->GetFirstRadio(), Qt::LeftButton);  // back to Plain
        ASSERT_NE(view->GetPalette(), nullptr);
        // Mode 2 is Plain, the mode in which a click on the palette colours an LED.
        ASSERT_EQ(view->GetPalette()->GetPaletteMode(), 2);

        QTest::mouseClick(view->GetPalette(), Qt::LeftButton, {}, QPoint(162, 76));  // a quarter turn
        const ModeSetting* first = group->GetLeds()[0]->GetSetting(0);
        // A quarter turn is 0.25 of the hue circle. The tolerance allows for a click that can only
        // hit whole pixels.
        EXPECT_NEAR(first->hue, 0.25f, 0.01f);
        EXPECT_NEAR(first->saturation, 0.2f, 0.02f);
        EXPECT_NEAR(first->lightness, 0.3f, 0.02f);
        const ProfileDocument doc(view->GetXmlProfile());
        // The document writes numbers as text, so they are parsed and compared with a tolerance.
        EXPECT_NEAR(std::stof(doc.LedText(0, "saturation")), 0.2f, 0.02f);
        EXPECT_NEAR(std::stof(doc.LedText(0, "lightness")), 0.3f, 0.02f);
        int32_t x = -1, y = -1;
        group->GetLeds()[0]->GetThumbPos(&x, &y);
        // The hue is the one the click really gave, not exactly 0.25, since a small difference
        // could move the thumb by a pixel. Saturation and lightness are the values MakePale set.
        EXPECT_EQ(QPoint(x, y), ThumbOf(first->hue, 0.2f, 0.3f));
    }
}

// On the maker's own desktops the Motherboard-only button never shows,
// also when the user goes from Gradient back to Plain.
TEST_F(CometPage, TheMotherboardOnlyButtonFollowsTheMakerCheck) {
    for (int maker : {0, 1}) {
        SCOPED_TRACE(maker);
        // The probes are set before the page is built. The unary plus turns the lambda into a
        // plain function pointer, which gives both branches of the conditional a common type.
        SetDotPlatformProbes({&AnyBoard, maker ? +[] { return 1; } : &NoMakerDesktop});
        DeviceMaster* group = model.Load(kTwo);
        GroupModel::Fill(group, 0, {});
        auto view = Show(group, -1);
        QPushButton* button = view->GetDotSelector()->GetMotherboardOnlyButton();
        // isHidden asks for the button's own flag; isVisible would also depend on its parents
        // being on screen.
        EXPECT_EQ(!button->isHidden(), maker == 0);
        QTest::mouseClick(view->GetDotSelector()->GetSecondRadio(), Qt::LeftButton);
        // Gradient hides the button whatever the maker check says; only the way back to Plain
        // consults it again.
        EXPECT_TRUE(button->isHidden());
        QTest::mouseClick(view->GetDotSelector()->GetFirstRadio(), Qt::LeftButton);
        EXPECT_EQ(!button->isHidden(), maker == 0);
    }
    // Puts the usual probes back, so that later tests don't run with the last maker value of the
    // loop.
    SetDotPlatformProbes({&AnyBoard, &NoMakerDesktop});
}

using guitest::WhenModal;

TEST_F(CometPage, SequenceDialogWhileModal) {
    // Three devices, so that one move changes two places and leaves the third alone. The entry
    // with code 0 appears as "Mainboard" in the path order.
    DeviceMaster* group = model.Load({{0, "AURA"}, {1001, "Vga"}, {1004, "Dram"}});
    GroupModel::Fill(group, 0, {});
    auto view = Show(group, -1);
    QSignalSpy opened(view.get(), &LiroCometView::DialogOpened);
    QSignalSpy closed(view.get(), &LiroCometView::DialogClosed);
    QSignalSpy changed(view.get(), &LiroBaseView::ViewStateChanged);
    // Opens the dialog, moves a row down and closes it with the named button. The handler has to
    // be registered before the click, because the click doesn't return until the modal dialog is
    // closed.
    auto run = [&](const char* finalButton) {
        // Without this flag a dialog that never opened would skip the checks in the handler
        // unnoticed.
        bool ran = false;
        WhenModal([&](QDialog* dialog) {
            ran = true;
            // While the dialog is up, the page has announced its opening but not its closing.
            EXPECT_EQ(opened.count(), 1);
            EXPECT_EQ(closed.count(), 0);
            QTest::mouseClick(dialog->findChild<QPushButton*>("moveDownButton"), Qt::LeftButton);
            QTest::mouseClick(dialog->findChild<QPushButton*>(finalButton), Qt::LeftButton);
        });
        QTest::mouseClick(view->GetSequenceMaker()->OpenButton(), Qt::LeftButton);
        EXPECT_TRUE(ran);
        EXPECT_EQ(opened.count(), 1);
        EXPECT_EQ(closed.count(), 1);
        // The spies live across both runs, so they are emptied for the next one to count from
        // zero.
        opened.clear();
        closed.clear();
    };
    run("cancelButton");
    // Cancel drops the moved row: no signal, and the order in the document is the one from before.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(ProfileDocument(view->GetXmlProfile()).PathOrder(),
              (std::vector<std::string>{"Mainboard=0", "Vga=1", "Dram=2"}));
    // The same move, now kept: Mainboard goes from 0 to 1, Vga takes 0, and Dram stays at 2.
    run("okButton");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(ProfileDocument(view->GetXmlProfile()).PathOrder(),
              (std::vector<std::string>{"Vga=0", "Mainboard=1", "Dram=2"}));
}

TEST_F(CometPage, ShownAgainAfterTheCountChangedRebuilds) {
    DeviceMaster* group = model.Load(kOne);
    GroupModel::Fill(group, 1, {});
    auto view = Show(group, -1);
    // One member gives the individual layout, the starting point for the rebuild.
    EXPECT_NE(view->GetDirectionSelector(), nullptr);
    group = model.Load(kTwo);
    GroupModel::Fill(group, 1, {});
    view->SetDeviceMaster(group);
    view->ShowView(false);
    // The widget of the old layout must be gone and its getter null, not just hidden behind the
    // new ones.
    EXPECT_EQ(view->GetDirectionSelector(), nullptr);
    ASSERT_NE(view->GetSequenceMaker(), nullptr);
    EXPECT_TRUE(view->GetSequenceMaker()->isVisible());
    // The slider is also new and has to take its speed of 1 from the reloaded group.
    EXPECT_EQ(view->GetSpeedSlider()->Value(), 1);
}

TEST_F(CometPage, AModelWithoutSettings) {
    DeviceMaster* group = model.Load(kTwo);  // no status at all
    auto view = Show(group, -1);
    // The next four steps run each edit handler of the group layout while the LEDs have no setting
    // to write to.
    QTest::mouseClick(view->GetDotSelector()->GetSecondRadio(), Qt::LeftButton);
    emit view->GetPalette()->onColorChanged();
    QTest::mouseClick(view->GetDotSelector()->GetFirstRadio(), Qt::LeftButton);
    view->GetSpeedSlider()->Slider()->triggerAction(QAbstractSlider::SliderToMaximum);
    ProfileDocument doc(view->GetXmlProfile());
    // Without a setting there is no speed to report, so the element is left out, while the colour
    // type still falls back to Plain.
    EXPECT_FALSE(doc.Has("effect_speed"));
    EXPECT_EQ(doc.Text("color_type"), "Plain");
    EXPECT_EQ(doc.LedText(0, "color"), "na");

    // A device whose LEDs have no settings, and one without LEDs.
    auto bare = std::make_unique<DeviceMaster>("Vga", "Vga");
    bare->AddLed(std::make_unique<DeviceLed>("0", "Zone"));
    auto single = Show(bare.get(), 0);
    // A selector built without a device supplies the expected value, so the test doesn't have to
    // name the default.
    const LiroDirectionSelector built(nullptr, 0, 0);
    EXPECT_EQ(single->GetDirectionSelector()->Value(), built.Value());  // as built
    QTest::mouseClick(single->GetDirectionSelector()->Radio(2), Qt::LeftButton);
    single->GetSpeedSlider()->Slider()->triggerAction(QAbstractSlider::SliderToMinimum);
    // The clicks had no setting to change, so the document still says "na".
    EXPECT_EQ(ProfileDocument(single->GetXmlProfile()).LedText(0, "direction"), "na");
    // Declared before its page, which holds only a pointer to it.
    DeviceMaster empty("Vga", "Vga");
    auto none = Show(&empty, 0);
    EXPECT_EQ(ProfileDocument(none->GetXmlProfile()).LedCount(), 0);

    // Even without a device the page must show and return a document that isn't empty.
    LiroCometView noDevice(nullptr, nullptr, -1, 1, 8);
    noDevice.ShowView(false);
    EXPECT_FALSE(noDevice.GetXmlProfile().empty());
}

}  // namespace
