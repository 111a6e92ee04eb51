// The strobing and wave pages against the real service on the demo rig:
// the page's document reaches the service, the service's status reports
// it, and the rig's board chip runs the effect.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "DemoRigService.h"
#include "DeviceAggregator.h"
#include "DeviceMaster.h"
#include "EcModeList.h"
#include "LiroSpeedSlider.h"
#include "LiroStrobingView.h"
#include "LiroWaveView.h"
#include "ModeSetting.h"
#include "ModelText.h"
#include "QtTestApp.h"
#include "ServiceMediatorClient.h"

namespace {

class PagesOnDemoRig : public ::testing::Test {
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

    // The board chip's saved state once every LED runs the mode; null when
    // it does not within a bounded while (the rig writes it from the
    // service's process).
    nlohmann::json AwaitBoardMode(const std::string& mode) const {
        for (int i = 0; i < 600; ++i) {
            nlohmann::json chip = rig->Device("ledchip-mb-master");
            bool all = !chip.is_null() && !chip["leds"].empty();
            if (all)
                for (const nlohmann::json& led : chip["leds"]) all = all && led["mode"] == mode;
            if (all) return chip;
            ::usleep(50 * 1000);
        }
        return nullptr;
    }

    std::unique_ptr<guitest::DemoRigService> rig;
    ServiceMediatorClient client;
    std::unique_ptr<DeviceAggregator> model;
};

const ModeSetting* GroupS0(const DeviceAggregator& model) {
    const DeviceMaster* group = model.GetGroupDevice();
    return group ? group->GetSetting() : nullptr;
}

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
    Send(view);

    model->LoadStatus();
    const ModeSetting* s = GroupS0(*model);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->mode, nullptr);
    EXPECT_EQ(s->mode->GetKey(), "17");
    EXPECT_EQ(s->effectSpeed, 2);
    EXPECT_EQ(s->colorType, 0);
    const nlohmann::json chip = AwaitBoardMode("direct");
    EXPECT_FALSE(chip.is_null()) << rig->Device("ledchip-mb-master").dump();
}

TEST_F(PagesOnDemoRig, WaveDocumentRunsOnTheBoard) {
    DeviceMaster* group = model->GetGroupDevice();
    ASSERT_NE(group, nullptr);
    LiroWaveView view(nullptr, group, -1, 1, 11);
    view.ShowView(false);
    ASSERT_NE(view.GetSpeedSlider(), nullptr);
    view.GetSpeedSlider()->Slider()->triggerAction(QAbstractSlider::SliderToMaximum);  // "Fast": -2
    Send(view);

    model->LoadStatus();
    const ModeSetting* s = GroupS0(*model);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->mode, nullptr);
    EXPECT_EQ(s->mode->GetKey(), "11");
    EXPECT_EQ(s->effectSpeed, -2);
    // The service draws the wave itself, frame by frame, on the board.
    const nlohmann::json chip = AwaitBoardMode("direct");
    EXPECT_FALSE(chip.is_null()) << rig->Device("ledchip-mb-master").dump();
}

}  // namespace
