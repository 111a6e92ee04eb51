// The comet and rainbow pages against the real service on the demo rig: the
// page's document reaches the service, and the service's status reports
// the mode and the group-level values of the document.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DemoRigService.h"
#include "DeviceAggregator.h"
#include "DeviceMaster.h"
#include "EcModeList.h"
#include "LiroCometView.h"
#include "LiroDeviceDotButtonGroup.h"
#include "LiroRainbowView.h"
#include "LiroSpeedSlider.h"
#include "ModeSetting.h"
#include "ModelText.h"
#include "NewLedPalette.h"
#include "QtTestApp.h"
#include "ServiceMediatorClient.h"

#include <QCheckBox>
#include <QRadioButton>
#include <QTest>

namespace {

class CometRainbowOnDemoRig : public ::testing::Test {
protected:
    void SetUp() override {
        if (!guitest::DemoRigService::Available()) GTEST_SKIP() << "LiroService is not built";
        rig = std::make_unique<guitest::DemoRigService>();
        model = std::make_unique<DeviceAggregator>(&client);
        model->LoadCapability();
        model->LoadStatus();
        LiroBaseView::SetAggregator(model.get());
    }
    void TearDown() override {
        LiroBaseView::SetAggregator(nullptr);
        model.reset();
        rig.reset();
    }

    void Send(LiroBaseView& view) {
        const std::string document = view.GetXmlProfile();
        ASSERT_FALSE(document.empty());
        client.SetProfile(liro_model::WidenBytes("Group"), liro_model::WidenBytes(document));
    }

    const ModeSetting* GroupS0() const {
        const DeviceMaster* group = model->GetGroupDevice();
        return group ? group->GetSetting() : nullptr;
    }

    std::unique_ptr<guitest::DemoRigService> rig;
    ServiceMediatorClient client;
    std::unique_ptr<DeviceAggregator> model;
};

TEST_F(CometRainbowOnDemoRig, CometGradientDocumentReachesTheService) {
    DeviceMaster* group = model->GetGroupDevice();
    ASSERT_NE(group, nullptr);
    ASSERT_NE(model->CountDevicesInGroup(), 1) << "the demo rig's group holds several devices";
    LiroCometView view(nullptr, group, -1, 1, 8);
    view.ShowView(false);
    ASSERT_NE(view.GetDotSelector(), nullptr);
    QTest::mouseClick(view.GetDotSelector()->GetSecondRadio(), Qt::LeftButton);
    view.GetPalette()->SetGradient(0.25f, 0.5f);
    emit view.GetPalette()->onColorChanged();
    view.GetSpeedSlider()->Slider()->triggerAction(QAbstractSlider::SliderToMinimum);  // "Slow": 2
    Send(view);

    model->LoadStatus();
    const ModeSetting* s = GroupS0();
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->mode, nullptr);
    EXPECT_EQ(s->mode->GetKey(), "8");
    EXPECT_EQ(s->colorType, 1);
    EXPECT_EQ(s->effectSpeed, 2);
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
    Send(view);

    model->LoadStatus();
    const ModeSetting* s = GroupS0();
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->mode, nullptr);
    EXPECT_EQ(s->mode->GetKey(), "5");
    EXPECT_EQ(s->colorType, 2);
    EXPECT_EQ(s->effectSpeed, -2);
    EXPECT_EQ(s->reversed, view.GetDotSelector()->IsReverseChecked());
}

}  // namespace
