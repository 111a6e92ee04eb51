// The pages against the real service on the demo rig: the service started
// on a private bus, the desktop program's model read from it and put in for
// the pages, and a page's document sent to the Group as APPLY sends it.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DemoRigService.h"
#include "DeviceAggregator.h"
#include "DeviceMaster.h"
#include "LiroBaseView.h"
#include "ModeSetting.h"
#include "ModelText.h"
#include "ServiceMediatorClient.h"

namespace guitest {

class PagesOnDemoRigFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!DemoRigService::Available()) GTEST_SKIP() << "LiroService is not built";
        rig = std::make_unique<DemoRigService>();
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

    // The Group's working setting as the model last read it.
    const ModeSetting* GroupS0() const {
        const DeviceMaster* group = model->GetGroupDevice();
        return group ? group->GetSetting() : nullptr;
    }

    // The page's document sent and the status read back: the Group's
    // setting, null (a failure recorded) when it has none or no mode.
    const ModeSetting* SendAndReadBack(LiroBaseView& view) {
        Send(view);
        if (HasFatalFailure()) return nullptr;
        model->LoadStatus();
        const ModeSetting* s = GroupS0();
        if (!s || !s->mode) {
            ADD_FAILURE() << "the status reports no mode of the Group";
            return nullptr;
        }
        return s;
    }

    std::unique_ptr<DemoRigService> rig;
    ServiceMediatorClient client;
    std::unique_ptr<DeviceAggregator> model;
};

}  // namespace guitest
