// The comet and rainbow pages against the real service on the demo rig: the
// page's document reaches the service, and the service's status reports
// the mode and the group-level values of the document.
#include <gtest/gtest.h>

#include "EcModeList.h"
#include "LiroCometView.h"
#include "LiroDeviceDotButtonGroup.h"
#include "LiroRainbowView.h"
#include "LiroSpeedSlider.h"
#include "NewLedPalette.h"
#include "PagesOnDemoRigFixture.h"
#include "QtTestApp.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QTest>

namespace {

// Both tests work a page through its widgets as a user would, then check the ModeSetting that
// SendAndReadBack returns. Every edit therefore has to come before that call.
class CometRainbowOnDemoRig : public guitest::PagesOnDemoRigFixture {};

TEST_F(CometRainbowOnDemoRig, CometGradientDocumentReachesTheService) {
    DeviceMaster* group = model->GetGroupDevice();
    ASSERT_NE(group, nullptr);
    // With a single synchronized device the comet page builds its individual layout, which has no
    // dot selector or palette to click.
    ASSERT_NE(model->CountDevicesInGroup(), 1) << "the demo rig's group holds several devices";
    LiroCometView view(nullptr, group, -1, 1, 8);
    view.ShowView(false);
    ASSERT_NE(view.GetDotSelector(), nullptr);
    QTest::mouseClick(view.GetDotSelector()->GetSecondRadio(), Qt::LeftButton);
    view.GetPalette()->SetGradient(0.25f, 0.5f);
    // The gradient is set from code, so the signal is emitted by hand to stand for the user's
    // drag.
    emit view.GetPalette()->onColorChanged();
    view.GetSpeedSlider()->Slider()->triggerAction(QAbstractSlider::SliderToMinimum);  // "Slow": 2
    const ModeSetting* s = SendAndReadBack(view);
    ASSERT_NE(s, nullptr);
    // The key is the last constructor argument, 8, back as text.
    EXPECT_EQ(s->mode->GetKey(), "8");
    EXPECT_EQ(s->colorType, 1);
    EXPECT_EQ(s->effectSpeed, 2);
    // A small tolerance, because the value is a float that has travelled through the text of a
    // document.
    EXPECT_NEAR(s->cycleStart, 0.25f, 1e-3);
    EXPECT_NEAR(s->cycleRange, 0.5f, 1e-3);
}

TEST_F(CometRainbowOnDemoRig, RainbowReversedCycleDocumentReachesTheService) {
    DeviceMaster* group = model->GetGroupDevice();
    ASSERT_NE(group, nullptr);
    LiroRainbowView view(nullptr, group, -1, 1, 5);
    view.ShowView(false);
    ASSERT_NE(view.GetDotSelector(), nullptr);
    QTest::mouseClick(view.GetDotSelector()->GetFirstRadio(), Qt::LeftButton);  // "Cycle"
    view.GetDotSelector()->GetReverseCheckBox()->click();
    view.GetSpeedSlider()->Slider()->triggerAction(QAbstractSlider::SliderToMaximum);  // "Fast": -2
    const ModeSetting* s = SendAndReadBack(view);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mode->GetKey(), "5");
    EXPECT_EQ(s->colorType, 2);
    EXPECT_EQ(s->effectSpeed, -2);
    // Compared with the check box rather than with true, so the test doesn't depend on the state
    // the box had before the click.
    EXPECT_EQ(s->reversed, view.GetDotSelector()->IsReverseChecked());
}

}  // namespace
