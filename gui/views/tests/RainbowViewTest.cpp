// The rainbow page: its widgets and document by tab, device and
// synchronized count; Cycle and Gradient; Reverse; a model without settings.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "LiroDeviceDotButtonGroup.h"
#include "LiroDeviceSequenceMaker.h"
#include "LiroRainbowView.h"
#include "LiroSpeedSlider.h"
#include "NewLedPalette.h"
#include "QtTestApp.h"
#include "SequencePageFixture.h"

namespace {

using namespace seqtest;

// Loads a Group into the fixture's model, shows the rainbow page on it or on a device built by
// hand, works the page's widgets, and compares the settings, the widgets and the profile document
// afterwards. Settings exist twice: showing the page reads the loaded copy, while a click or a
// slider move lands in the working copy, so the helper fills both alike before a page is shown. A
// changed loaded value reaches the widgets only through another ShowView. The model has to be
// filled first, and a device made in a test has to outlive its page.
class RainbowPage : public PageFixture<LiroRainbowView, 5> {
protected:
    DeviceMaster* FilledGroup(const std::vector<GroupMember>& members) {
        DeviceMaster* group = model.Load(members);
        GroupModel::Fill(group, 1, {}, {0, 1});
        ModeSetting* w = group->GetSetting();
        // The three numbers agree with each other: 0.1 plus the range 0.3 gives the end 0.4.
        // Start, end and range all differ, so a document that mixed up two of them would fail.
        w->cycleStart = 0.1f;
        w->cycleEnd = 0.4f;
        w->cycleRange = 0.3f;
        w->colorType = 2;
        *group->GetLoadedSetting() = *w;
        // Both states and both copies get speed 1, so a later difference can only come from the
        // page's own edit.
        for (DeviceLed* led : group->GetLeds())
            for (int state : {0, 1}) led->GetSetting(state)->speed = 1, led->GetLoadedSetting(state)->speed = 1;
        return group;
    }
};

// The group layout needs both the Group device and two synchronized devices: the third case is a
// Group too, yet with its LEDs on one board it gets the single-device layout. Alignment -1 and 1
// make no difference to that.
TEST_F(RainbowPage, WidgetsAndDocumentByTabDeviceAndCount) {
    struct Case {
        const char* device;
        DeviceAlignment alignment;
        PowerState state;
        const std::vector<GroupMember>* members;
        bool group;
    } cases[] = {
        {"Group", -1, 1, &kTwo, true},
        {"Group", 1, 1, &kTwo, true},
        {"Group", -1, 1, &kOne, false},  // one synchronized device
        {"Vga", 0, 1, &kTwo, false},
        {"Mainboard", 0, 2, &kTwo, false},
    };
    for (const Case& c : cases) {
        DeviceMaster* group = FilledGroup(*c.members);
        // Declared before the view, so it is destroyed after it at the end of each round; the view
        // holds a plain pointer to this device.
        std::unique_ptr<DeviceMaster> own;
        DeviceMaster* device = group;
        if (std::string(c.device) != "Group") {
            own = std::make_unique<DeviceMaster>(c.device, c.device);
            auto led = std::make_unique<DeviceLed>("0", "Zone");
            for (int state : {0, 1}) {
                auto s = std::make_unique<ModeSetting>();
                s->speed = 1;
                // The loaded copy is made before s is moved away; in the other order *s would
                // dereference a null pointer.
                led->SetLoadedSetting(std::make_unique<ModeSetting>(*s), state);
                led->SetSetting(std::move(s), state);
            }
            own->AddLed(std::move(led));
            device = own.get();
        }
        auto view = Show(device, c.alignment, c.state);
        const std::string what = std::string(c.device) + " " + std::to_string(c.alignment) + " " +
                                 std::to_string(c.members->size());
        // Outside group mode these widgets are not created at all, rather than hidden, so code
        // using the page has to test the pointers.
        EXPECT_EQ(view->GetDotSelector() != nullptr, c.group) << what;
        EXPECT_EQ(view->GetPalette() != nullptr, c.group) << what;
        EXPECT_EQ(view->GetSequenceMaker() != nullptr, c.group) << what;
        ASSERT_NE(view->GetSpeedSlider(), nullptr);
        EXPECT_EQ(view->GetSpeedSlider()->geometry().topLeft(), c.group ? QPoint(13, 231) : QPoint(28, 17)) << what;
        const ProfileDocument doc(view->GetXmlProfile());
        EXPECT_EQ(doc.ModeKey(), "5") << what;
        for (const char* name : {"color_type", "start_end_color_cycle_start", "start_end_color_cycle_end",
                                 "start_end_color_cycle_range", "start_to_end_or_end_to_start", "effect_path_order",
                                 "effect_speed"})
            EXPECT_EQ(doc.Has(name), c.group) << what << " " << name;
        // LedText answers an empty string for a missing element, so "na" also proves that the
        // direction element was written.
        EXPECT_EQ(doc.LedText(0, "direction"), "na") << what;
        // The LED speed outside group mode, whatever the synchronized count.
        EXPECT_EQ(doc.LedText(0, "speed"), c.group ? "na" : "1") << what;
        if (c.group) {
            EXPECT_EQ(view->GetSequenceMaker()->geometry().topLeft(), QPoint(28, 135));
            EXPECT_EQ(view->GetSequenceMaker()->Mode(), 1);
            EXPECT_TRUE(view->GetDotSelector()->GetReverseCheckBox()->isVisible());
            EXPECT_FALSE(view->GetDotSelector()->GetAllDevicesButton()->isVisible());
            // Not visible, but present: the palette was found non-null above, and choosing the
            // gradient only has to show it.
            EXPECT_FALSE(view->GetPalette()->isVisible());  // "Cycle" hides it
            EXPECT_EQ(doc.Text("color_type"), "Cycle");
            EXPECT_EQ(doc.Text("start_end_color_cycle_start"), "0.100000");
            EXPECT_EQ(doc.Text("start_end_color_cycle_end"), "0.400000");
            EXPECT_EQ(doc.Text("start_end_color_cycle_range"), "0.300000");
            EXPECT_EQ(doc.Text("start_to_end_or_end_to_start"), "1");
            // FilledGroup stored an empty path order, so these numbers come from the Group's
            // devices in the order of its LEDs. The member named "AURA" is listed as "Mainboard",
            // after its location 0.
            EXPECT_EQ(doc.PathOrder(), (std::vector<std::string>{"Mainboard=0", "Vga=1"}));
            EXPECT_EQ(doc.Text("effect_speed"), "1");
            if (c.alignment == -1) guitest::SaveScreenshot(view.get(), "rainbow_group");
        } else if (std::string(c.device) == "Vga") {
            guitest::SaveScreenshot(view.get(), "rainbow_device");
        }
    }
}

TEST_F(RainbowPage, ReverseChangesOnlyTheRunningDirection) {
    DeviceMaster* group = FilledGroup(kTwo);
    auto view = Show(group, -1);
    const std::string before = view->GetXmlProfile();
    QSignalSpy changed(view.get(), &LiroBaseView::ViewStateChanged);
    view->GetDotSelector()->GetReverseCheckBox()->click();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(group->GetSetting()->reversed);
    const std::string after = view->GetXmlProfile();
    EXPECT_EQ(ProfileDocument(after).Text("start_to_end_or_end_to_start"), "0");
    // The old document with this one digit changed has to equal the new one, so any other element
    // altered by the click fails the test. Should the element be missing, replace throws on npos
    // and the test fails as well.
    std::string expected = before;
    const std::string on = "<start_to_end_or_end_to_start>1<";
    expected.replace(expected.find(on), on.size(), "<start_to_end_or_end_to_start>0<");
    EXPECT_EQ(after, expected);

    // Loaded again from the model, the check box shows the stored flag.
    group->GetLoadedSetting()->reversed = true;
    view->ShowView(false);
    EXPECT_TRUE(view->GetDotSelector()->GetReverseCheckBox()->isChecked());
    // The box starts checked here, so this click clears the flag and the element goes back from 0
    // to 1.
    view->GetDotSelector()->GetReverseCheckBox()->click();
    EXPECT_FALSE(group->GetSetting()->reversed);
    EXPECT_EQ(ProfileDocument(view->GetXmlProfile()).Text("start_to_end_or_end_to_start"), "1");
}

TEST_F(RainbowPage, GradientEndIsStartPlusRangeUnwrapped) {
    DeviceMaster* group = FilledGroup(kTwo);
    auto view = Show(group, -1);
    QTest::mouseClick(view->GetDotSelector()->GetSecondRadio(), Qt::LeftButton);
    EXPECT_EQ(group->GetSetting()->colorType, 1);
    EXPECT_TRUE(view->GetPalette()->isVisible());
    EXPECT_EQ(view->GetPalette()->GetPaletteMode(), 1);
    view->GetPalette()->SetGradient(0.8f, 0.4f);
    // Emitted by hand in place of a user's change on the palette, to have the page take over the
    // gradient set just before.
    emit view->GetPalette()->onColorChanged();
    const ProfileDocument doc(view->GetXmlProfile());
    EXPECT_EQ(doc.Text("color_type"), "Gradient");
    EXPECT_EQ(doc.Text("start_end_color_cycle_start"), "0.800000");
    // 0.8 plus 0.4 is written as 1.2, not brought back into the circle as 0.2.
    EXPECT_EQ(doc.Text("start_end_color_cycle_end"), "1.200000");
    EXPECT_EQ(doc.Text("start_end_color_cycle_range"), "0.400000");
    guitest::SaveScreenshot(view.get(), "rainbow_gradient");

    QTest::mouseClick(view->GetDotSelector()->GetFirstRadio(), Qt::LeftButton);
    EXPECT_EQ(group->GetSetting()->colorType, 2);
    EXPECT_FALSE(view->GetPalette()->isVisible());
    // The palette changes its mode along with the type, 1 for the gradient and 3 for the cycle,
    // even though it is hidden in the latter.
    EXPECT_EQ(view->GetPalette()->GetPaletteMode(), 3);
}

TEST_F(RainbowPage, APlainTypeLeftByTheCometPageLoadsAsCycle) {
    DeviceMaster* group = FilledGroup(kTwo);
    // Both copies get 0, so the 2 expected below can only be the page's own correction, made on
    // loading without any click.
    group->GetSetting()->colorType = 0;
    group->GetLoadedSetting()->colorType = 0;
    auto view = Show(group, -1);
    EXPECT_TRUE(view->GetDotSelector()->GetFirstRadio()->isChecked());
    EXPECT_EQ(group->GetSetting()->colorType, 2);
    EXPECT_EQ(ProfileDocument(view->GetXmlProfile()).Text("color_type"), "Cycle");
}

TEST_F(RainbowPage, SpeedOutsideGroupModeEditsTheLedsOfTheEditedState) {
    DeviceMaster* group = FilledGroup(kOne);  // one synchronized device
    // Power state 2 is edited at LED settings index 1: the page counts states from 1, the LEDs
    // from 0.
    auto view = Show(group, -1, 2);
    view->GetSpeedSlider()->Slider()->triggerAction(QAbstractSlider::SliderToMaximum);
    const int speed = view->GetSpeedSlider()->Value();
    // Makes sure the slider really moved; with the speed still 1, the checks below could not tell
    // an edit from none.
    EXPECT_NE(speed, 1);
    for (DeviceLed* led : group->GetLeds()) {
        EXPECT_EQ(led->GetSetting(1)->speed, speed);
        EXPECT_EQ(led->GetSetting(0)->speed, 1);  // the other state untouched
    }
}

TEST_F(RainbowPage, AModelWithoutSettings) {
    DeviceMaster* group = model.Load(kTwo);  // no status at all
    auto view = Show(group, -1);
    // Each control is worked once although there is no setting to write to: the handlers have to
    // cope with that, and the document must not gain the elements that need one.
    QTest::mouseClick(view->GetDotSelector()->GetSecondRadio(), Qt::LeftButton);
    emit view->GetPalette()->onColorChanged();
    view->GetDotSelector()->GetReverseCheckBox()->click();
    view->GetSpeedSlider()->Slider()->triggerAction(QAbstractSlider::SliderToMaximum);
    const ProfileDocument doc(view->GetXmlProfile());
    EXPECT_FALSE(doc.Has("effect_speed"));
    EXPECT_FALSE(doc.Has("color_type"));
    EXPECT_EQ(doc.PathOrder(), (std::vector<std::string>{"Mainboard=0", "Vga=1"}));
    EXPECT_EQ(doc.LedText(0, "speed"), "na");

    DeviceMaster bare("Vga", "Vga");
    // The LED has no settings in either state, so its speed reads "na" where the filled single
    // devices above gave "1", even after the slider is moved.
    bare.AddLed(std::make_unique<DeviceLed>("0", "Zone"));
    auto single = Show(&bare, 0);
    single->GetSpeedSlider()->Slider()->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(ProfileDocument(single->GetXmlProfile()).LedText(0, "speed"), "na");

    // Built directly with a null device, the second argument; the page still has to show and print
    // a document that is not empty.
    LiroRainbowView noDevice(nullptr, nullptr, -1, 1, 5);
    noDevice.ShowView(false);
    EXPECT_FALSE(noDevice.GetXmlProfile().empty());
}

}  // namespace
