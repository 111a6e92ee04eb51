// The strobing page: its widgets and document by tab, device and
// synchronized count; the rebuild when the count changed; the sequence and
// speed from the model; a model without settings.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSignalSpy>

#include <memory>
#include <string>
#include <vector>

#include "LiroDeviceDotButtonGroup.h"
#include "LiroDeviceSequenceMaker.h"
#include "LiroSpeedSlider.h"
#include "LiroStrobingView.h"
#include "NewLedPalette.h"
#include "QtTestApp.h"
#include "SequencePageFixture.h"

namespace {

using namespace seqtest;

// Builds the strobing page on a loaded device model and reads the result from two sides: the
// widgets behind the page's getters and the XML profile, parsed by ProfileDocument. The device
// given and the number of devices in the Group decide whether sequence and speed exist, and both
// sides must agree. A changed model reaches a living page through SetDeviceMaster followed by
// ShowView, after which the widget getters have to be asked again.
class StrobingPage : public PageFixture<LiroStrobingView, 3> {
protected:
    // Power on always; the effect is the one the test names.
    std::unique_ptr<LiroStrobingView> Show(DeviceMaster* device, DeviceAlignment alignment, int effect = 3) {
        return PageFixture::Show(device, alignment, 1, effect);
    }
};

TEST_F(StrobingPage, WidgetsAndDocumentByTabDeviceAndCount) {
    struct Case {
        const char* device;
        DeviceAlignment alignment;
        const std::vector<GroupMember>* members;  // the Group of the model
        bool group;                               // sequence, slider and group elements
    } cases[] = {
        {"Group", -1, &kTwo, true},
        {"Group", 1, &kTwo, true},
        {"Group", -1, &kOne, false},  // one synchronized device
        {"Mainboard", 0, &kTwo, false},
        {"Vga", 0, &kTwo, false},
    };
    for (const Case& c : cases) {
        DeviceMaster* group = model.Load(*c.members);
        // Speed -1 and no stored path order: the order expected below, Mainboard=0 and Vga=1,
        // therefore comes from the sequence of the devices in the model.
        GroupModel::Fill(group, -1, {});
        // A device page gets its own device with one LED while the Group stays loaded. Declared
        // before the view, it is destroyed after the page that points to it.
        std::unique_ptr<DeviceMaster> own;
        DeviceMaster* device = group;
        if (std::string(c.device) != "Group") {
            own = std::make_unique<DeviceMaster>(c.device, c.device);
            own->AddLed(std::make_unique<DeviceLed>("0", "Zone"));
            device = own.get();
        }
        auto view = Show(device, c.alignment);
        const std::string what = std::string(c.device) + " " + std::to_string(c.alignment) + " " +
                                 std::to_string(c.members->size());
        EXPECT_EQ(view->GetSequenceMaker() != nullptr, c.group) << what;
        EXPECT_EQ(view->GetSpeedSlider() != nullptr, c.group) << what;
        EXPECT_EQ(view->GetPalette()->GetPaletteMode(), c.group ? 2 : 0) << what;
        EXPECT_EQ(view->GetDotSelector()->GetMotherboardOnlyButton()->isVisibleTo(view.get()), c.group) << what;
        const ProfileDocument doc(view->GetXmlProfile());
        EXPECT_EQ(doc.ModeKey(), "3") << what;
        EXPECT_EQ(doc.Has("color_type"), c.group) << what;
        EXPECT_EQ(doc.Has("effect_path_order"), c.group) << what;
        EXPECT_EQ(doc.Has("effect_speed"), c.group) << what;
        EXPECT_EQ(doc.LedCount(), static_cast<int>(device->GetLeds().size())) << what;
        EXPECT_EQ(doc.LedText(0, "speed"), "na") << what;
        EXPECT_EQ(doc.LedText(0, "direction"), "na") << what;
        // Without the Group elements the getters return null, so the calls below must not run.
        if (!c.group) continue;
        EXPECT_EQ(view->GetSequenceMaker()->geometry().topLeft(), QPoint(28, 199));
        EXPECT_EQ(view->GetSequenceMaker()->Mode(), 1);
        EXPECT_EQ(view->GetSpeedSlider()->geometry(), QRect(13, 295, 336, 58));
        EXPECT_EQ(view->GetSpeedSlider()->Value(), -1);
        EXPECT_EQ(doc.Text("color_type"), "Plain");
        EXPECT_EQ(doc.PathOrder(), (std::vector<std::string>{"Mainboard=0", "Vga=1"}));
        EXPECT_EQ(doc.Text("effect_speed"), "-1");
        // One row has alignment -1 and gets past the check above, so the picture is written once.
        if (c.alignment == -1) guitest::SaveScreenshot(view.get(), "strobing_group");
    }
}

TEST_F(StrobingPage, ShownAgainAfterTheCountChangedRebuilds) {
    DeviceMaster* group = model.Load(kOne);
    GroupModel::Fill(group, 1, {});
    auto view = Show(group, -1);
    EXPECT_EQ(view->GetSpeedSlider(), nullptr);
    EXPECT_FALSE(ProfileDocument(view->GetXmlProfile()).Has("effect_speed"));

    group = model.Load(kTwo);  // a second device joined
    GroupModel::Fill(group, 1, {});
    view->SetDeviceMaster(group);
    view->ShowView(false);
    ASSERT_NE(view->GetSpeedSlider(), nullptr);
    ASSERT_NE(view->GetSequenceMaker(), nullptr);
    // Qt does not show children added to a parent that is already visible, so a rebuild has to
    // show its new widgets itself.
    for (QWidget* w : std::vector<QWidget*>{view->GetDotSelector(), view->GetPalette(), view->GetSequenceMaker(),
                                           view->GetSpeedSlider()})
        EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(view->GetSpeedSlider()->Value(), 1);
    EXPECT_EQ(view->GetSequenceMaker()->NumberBoxes().size(), 2u);
    EXPECT_EQ(ProfileDocument(view->GetXmlProfile()).Text("effect_speed"), "1");

    group = model.Load(kOne);  // and left again
    // The status still carries speed 1, so the missing slider below follows from the device count,
    // not from missing data.
    GroupModel::Fill(group, 1, {});
    view->SetDeviceMaster(group);
    view->ShowView(false);
    EXPECT_EQ(view->GetSpeedSlider(), nullptr);
    EXPECT_EQ(view->GetSequenceMaker(), nullptr);
    EXPECT_FALSE(ProfileDocument(view->GetXmlProfile()).Has("effect_path_order"));
}

TEST_F(StrobingPage, StoredPathOrderSpeedSliderAndSequenceEdits) {
    DeviceMaster* group = model.Load({{0, "AURA"}, {1001, "Vga"}, {1004, "Dram"}});
    GroupModel::Fill(group, 0, {{"Vga", 0}, {"Mainboard", 2}, {"Dram", 1}});
    auto view = Show(group, -1, 17);
    // Connected after the page is built, so the counts below cover just the two edits.
    QSignalSpy changed(view.get(), &LiroBaseView::ViewStateChanged);
    ProfileDocument doc(view->GetXmlProfile());
    EXPECT_EQ(doc.ModeKey(), "17");
    // Sorted by stored position, not by the order of the status or the model; the device loaded as
    // AURA goes by Mainboard here.
    EXPECT_EQ(doc.PathOrder(), (std::vector<std::string>{"Vga=0", "Dram=1", "Mainboard=2"}));

    // The left ("Slow") end stores speed 2.
    view->GetSpeedSlider()->Slider()->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(group->GetSetting()->effectSpeed, 2);
    EXPECT_EQ(changed.count(), 1);
    // A number box changed by the user.
    view->GetSequenceMaker()->NumberBoxes()[2]->setCurrentIndex(0);
    EXPECT_EQ(changed.count(), 2);
    const ProfileDocument edited(view->GetXmlProfile());
    EXPECT_EQ(edited.Text("effect_speed"), "2");
    // The third box belongs to the third entry, Mainboard, and its index 0 becomes position 0. It
    // now shares that position with Vga: a duplicate is kept, the others are not renumbered and
    // the entries are not sorted again.
    EXPECT_EQ(edited.PathOrder(), (std::vector<std::string>{"Vga=0", "Dram=1", "Mainboard=0"}));
}

TEST_F(StrobingPage, AModelWithoutSettings) {
    // No status at all: neither the Group nor its LEDs hold a setting.
    DeviceMaster* group = model.Load(kTwo);
    auto view = Show(group, -1);
    ASSERT_NE(view->GetSpeedSlider(), nullptr);
    EXPECT_EQ(view->GetSpeedSlider()->Value(), 0);  // unchanged
    view->GetSpeedSlider()->Slider()->triggerAction(QAbstractSlider::SliderToMaximum);
    ProfileDocument doc(view->GetXmlProfile());
    // The slider was moved, but with no setting to hold the speed the element is left out instead
    // of being written with the slider's value.
    EXPECT_FALSE(doc.Has("effect_speed"));
    EXPECT_EQ(doc.PathOrder(), (std::vector<std::string>{"Mainboard=0", "Vga=1"}));  // the children
    EXPECT_EQ(doc.LedText(0, "color"), "na");

    // A stored path order in the working setting, but no loaded setting:
    // the sequence stays as it was.
    auto working = std::make_unique<ModeSetting>();
    working->pathOrder = {{"Vga", 0}, {"Mainboard", 1}};
    // The setting is handed over to the group; its order is Vga first, the reverse of what the
    // document must keep.
    group->SetSetting(std::move(working));
    view->ShowView(false);
    EXPECT_EQ(ProfileDocument(view->GetXmlProfile()).PathOrder(), (std::vector<std::string>{"Mainboard=0", "Vga=1"}));

    // No device at all.
    LiroStrobingView none(nullptr, nullptr, -1, 1, 3);
    none.ShowView(false);
    // Without a device the page still gives a document, and neither construction nor ShowView may
    // depend on one.
    EXPECT_FALSE(none.GetXmlProfile().empty());
}

}  // namespace
