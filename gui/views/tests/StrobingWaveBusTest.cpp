// The strobing and wave pages against the real service on the demo rig:
// the page's document reaches the service, the service's status reports
// it, and the rig's board chip runs the effect.
#include <gtest/gtest.h>

#include "EcModeList.h"
#include "LiroSpeedSlider.h"
#include "LiroStrobingView.h"
#include "LiroWaveView.h"
#include "PagesOnDemoRigFixture.h"
#include "QtTestApp.h"

namespace {

class PagesOnDemoRig : public guitest::PagesOnDemoRigFixture {};

// The group offers strobing as effect 17 (the board's own list calls it 3);
// the service draws it frame by frame on every synchronized device.
TEST_F(PagesOnDemoRig, StrobingDocumentRunsOnTheBoard) {
    DeviceMaster* group = model->GetGroupDevice();
    ASSERT_NE(group, nullptr);
    ASSERT_NE(model->CountDevicesInGroup(), 1) << "the demo rig's group holds several devices";
    ASSERT_NE(group->GetModeList()->FindByKey("17"), nullptr) << "the group offers strobing as 17";
    LiroStrobingView view(nullptr, group, -1, 1, 17);
    view.ShowView(false);
    ASSERT_NE(view.GetSpeedSlider(), nullptr);
    view.GetSpeedSlider()->Slider()->triggerAction(QAbstractSlider::SliderToMinimum);  // "Slow": 2
    const ModeSetting* s = SendAndReadBack(view);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mode->GetKey(), "17");
    EXPECT_EQ(s->effectSpeed, 2);
    EXPECT_EQ(s->colorType, 0);
    const nlohmann::json chip = rig->AwaitBoardMode("direct");
    EXPECT_FALSE(chip.is_null()) << rig->Device("ledchip-mb-master").dump();
}

TEST_F(PagesOnDemoRig, WaveDocumentRunsOnTheBoard) {
    DeviceMaster* group = model->GetGroupDevice();
    ASSERT_NE(group, nullptr);
    LiroWaveView view(nullptr, group, -1, 1, 11);
    view.ShowView(false);
    ASSERT_NE(view.GetSpeedSlider(), nullptr);
    view.GetSpeedSlider()->Slider()->triggerAction(QAbstractSlider::SliderToMaximum);  // "Fast": -2
    const ModeSetting* s = SendAndReadBack(view);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mode->GetKey(), "11");
    EXPECT_EQ(s->effectSpeed, -2);
    // The service draws the wave itself, frame by frame, on the board.
    const nlohmann::json chip = rig->AwaitBoardMode("direct");
    EXPECT_FALSE(chip.is_null()) << rig->Device("ledchip-mb-master").dump();
}

}  // namespace
