// The wave page: widgets and document by tab, device and synchronized
// count; the speeds it writes; effect 13 without its slider; a model
// without settings.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

#include "LiroDeviceDotButtonGroup.h"
#include "LiroSpeedSlider.h"
#include "LiroWaveView.h"
#include "NewLedPalette.h"
#include "QtTestApp.h"
#include "SequencePageFixture.h"

namespace {

using namespace seqtest;

// Runs the wave page over small models and reads back both the LED or group settings and the XML
// profile after moving the slider. Two layouts are told apart: the Group with two members on tab
// -1 gets the palette, the dot selector and a slider for the device's effect speed, and other
// combinations get a slider for the speeds of the LEDs. A test loads a model, fills its settings,
// shows the page and only then touches the widgets. A page that outlives a Load is given the new
// group and shown again.
class WavePage : public PageFixture<LiroWaveView, 11> {
protected:
    // A device of its own tab with two LEDs, settings in both states.
    static std::unique_ptr<DeviceMaster> Own(const std::string& name) {
        auto device = std::make_unique<DeviceMaster>(name, name);
        device->AddLed(std::make_unique<DeviceLed>("0", "Zone0"));
        device->AddLed(std::make_unique<DeviceLed>("1", "Zone1"));
        // LED speeds start at 0 in both states, so a write to the wrong state shows up.
        GroupModel::Fill(device.get(), 0, {}, {0, 1});
        return device;
    }
};

// Each row builds its own model and page. The fourth and fifth rows keep the device page's layout
// whatever the group's size, and the Mainboard row's profile goes out under the key Group with
// state Non-S0.
TEST_F(WavePage, WidgetsDocumentAndSpeedsByTabDeviceAndCount) {
    struct Case {
        const char* device;
        DeviceAlignment alignment;
        PowerState power;
        const std::vector<GroupMember>* members;
        bool group;
        const char* key;
        const char* state;
        int editedState;  // the LED settings the slider writes; -1 the group's speed
    } cases[] = {
        {"Group", -1, 1, &kTwo, true, "Group", "S0", -1},
        {"Group", -1, 1, &kOne, false, "Group", "S0", 0},
        {"Vga", 0, 1, &kTwo, false, "Vga", "S0", 0},
        {"Vga", 0, 1, &kOne, false, "Vga", "S0", 0},
        {"Mainboard", 0, 2, &kTwo, false, "Group", "Non-S0", 1},
    };
    for (const Case& c : cases) {
        DeviceMaster* group = model.Load(*c.members);
        // The group speed -1 and the LED speeds 0 both differ from "Slow" (2 and 1), so the jump
        // to the minimum is a real change and must give exactly one signal.
        GroupModel::Fill(group, -1, {}, {0, 1});
        // Declared before the view so that it is destroyed after it; the page works on a bare
        // pointer to this device.
        std::unique_ptr<DeviceMaster> own;
        DeviceMaster* device = group;
        if (std::string(c.device) != "Group") {
            own = Own(c.device);
            device = own.get();
        }
        auto view = Show(device, c.alignment, c.power);
        const std::string what = std::string(c.device) + " " + std::to_string(c.members->size());
        LabeledLiroSpeedSlider* slider = view->GetSpeedSlider();
        ASSERT_NE(slider, nullptr) << what;
        EXPECT_FALSE(slider->isHidden()) << what;
        EXPECT_EQ(slider->Slider()->Type(), c.group ? 1 : 0) << what;
        EXPECT_EQ(slider->geometry().topLeft(), c.group ? QPoint(13, 199) : QPoint(28, 17)) << what;
        EXPECT_EQ(view->GetDotSelector()->isHidden(), !c.group) << what;
        EXPECT_EQ(view->GetPalette()->isHidden(), !c.group) << what;
        EXPECT_EQ(view->GetPalette()->GetPaletteMode(), 2) << what;

        QSignalSpy changed(view.get(), &LiroBaseView::ViewStateChanged);
        slider->Slider()->triggerAction(QAbstractSlider::SliderToMinimum);  // "Slow"
        // The lowest slider position gives a positive speed: 2 on the group's slider (type 1), 1
        // on the LED slider (type 0).
        const int slow = c.group ? 2 : 1;
        EXPECT_EQ(changed.count(), 1) << what;
        if (c.editedState < 0) {
            EXPECT_EQ(device->GetSetting()->effectSpeed, slow);
        } else {
            for (const DeviceLed* led : device->GetLeds()) {
                EXPECT_EQ(led->GetSetting(c.editedState)->speed, slow) << what;
                // The other power state must stay untouched: for the Mainboard row setting 1
                // becomes 1 while setting 0 keeps 0.
                EXPECT_EQ(led->GetSetting(1 - c.editedState)->speed, 0) << what;
            }
        }
        const ProfileDocument doc(view->GetXmlProfile());
        EXPECT_EQ(doc.DeviceKey(), c.key) << what;
        EXPECT_EQ(doc.State(), c.state) << what;
        EXPECT_EQ(doc.Has("color_type"), c.group) << what;
        EXPECT_EQ(doc.Text("effect_speed"), c.group ? "2" : "") << what;
        // Outside group mode the LED speeds are what the page sets, on
        // every tab: also the Independent page of a device while the group
        // holds another one too.
        EXPECT_EQ(doc.LedText(0, "speed"), c.group ? "na" : std::to_string(slow)) << what;
        EXPECT_EQ(doc.LedText(0, "direction"), "na") << what;
        if (c.group) guitest::SaveScreenshot(view.get(), "wave_group");
        // Two rows are named Vga; comparing the address of the member list picks one of them.
        if (std::string(c.device) == "Vga" && c.members == &kTwo) guitest::SaveScreenshot(view.get(), "wave_vga");
    }
}

TEST_F(WavePage, TheSliderFollowsTheModelAtEveryShowing) {
    DeviceMaster* group = model.Load(kOne);
    // The group gets -2 and the first LED -1, the other LEDs keeping 0, so the value shown tells
    // which source the slider read.
    GroupModel::Fill(group, -2, {}, {0, 1});
    group->GetLeds()[0]->GetSetting(0)->speed = -1;
    auto view = Show(group, -1);
    EXPECT_EQ(view->GetSpeedSlider()->Slider()->Type(), 0);
    EXPECT_EQ(view->GetSpeedSlider()->Value(), -1);  // the first LED's speed

    group = model.Load(kTwo);
    GroupModel::Fill(group, -2, {}, {0, 1});
    // The page still points at the group of the earlier Load, so it needs the new pointer before
    // ShowView switches the slider from type 0 to type 1.
    view->SetDeviceMaster(group);
    view->ShowView(false);
    EXPECT_EQ(view->GetSpeedSlider()->Slider()->Type(), 1);
    EXPECT_EQ(view->GetSpeedSlider()->Value(), -2);  // the group's effect speed
    // Qt shows children together with a parent being shown, but a child added to a visible parent
    // stays hidden until its own show(). Hence isVisible here, on a page already on screen.
    EXPECT_TRUE(view->GetDotSelector()->isVisible());  // built while the page is on screen
    EXPECT_TRUE(view->GetPalette()->isVisible());
    EXPECT_TRUE(view->GetSpeedSlider()->isVisible());
}

TEST_F(WavePage, EffectThirteenKeepsItsSliderHiddenInGroupMode) {
    DeviceMaster* group = model.Load(kTwo);
    GroupModel::Fill(group, 1, {});
    // Built directly because the fixture's pages are for effect 11.
    auto view = std::make_unique<LiroWaveView>(nullptr, group, -1, 1, 13);
    view->SetSpeedSliderVisible(false);  // as the view factory does
    // The second pass proves that another ShowView does not bring the slider back.
    for (int showing = 0; showing < 2; ++showing) {
        view->ShowView(false);
        ASSERT_NE(view->GetSpeedSlider(), nullptr);
        EXPECT_TRUE(view->GetSpeedSlider()->isHidden()) << showing;
        const ProfileDocument doc(view->GetXmlProfile());
        EXPECT_EQ(doc.ModeKey(), "13");
        EXPECT_EQ(doc.Text("color_type"), "Plain");
        // The group does have a speed of 1, yet the profile leaves it out while the slider is
        // hidden.
        EXPECT_FALSE(doc.Has("effect_speed")) << showing;
    }
    // Outside group mode the one slider is the page: it stays.
    group = model.Load(kOne);
    GroupModel::Fill(group, 1, {});
    view->SetDeviceMaster(group);
    view->ShowView(false);
    // The earlier SetSpeedSliderVisible(false) was not undone; it simply has no effect in this
    // layout.
    EXPECT_FALSE(view->GetSpeedSlider()->isHidden());
}

TEST_F(WavePage, AModelWithoutSettings) {
    for (const auto* members : {&kTwo, &kOne}) {
        // No Fill follows this Load, so the slider has no setting to read or write: it starts at
        // 0, and moving it leaves the LED speed at "na".
        DeviceMaster* group = model.Load(*members);
        auto view = Show(group, -1);
        EXPECT_EQ(view->GetSpeedSlider()->Value(), 0);
        view->GetSpeedSlider()->Slider()->triggerAction(QAbstractSlider::SliderToMaximum);
        const ProfileDocument doc(view->GetXmlProfile());
        EXPECT_FALSE(doc.Has("effect_speed"));
        EXPECT_EQ(doc.LedText(0, "speed"), "na");
    }
    DeviceMaster empty("Vga", "Vga");  // no LEDs
    auto view = Show(&empty, 0);
    view->GetSpeedSlider()->Slider()->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(ProfileDocument(view->GetXmlProfile()).LedCount(), 0);
    // With a null device the slider must still exist and move, and the profile must still hold
    // some text.
    LiroWaveView none(nullptr, nullptr, 0, 1, 11);
    none.ShowView(false);
    none.GetSpeedSlider()->Slider()->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_FALSE(none.GetXmlProfile().empty());
}

}  // namespace
