// The synchronized strip against the real service on the demo rig: a
// device unchecked on the strip and confirmed with OK leaves the group.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <string>

#include "DemoRigService.h"
#include "DeviceAggregator.h"
#include "LiroAlignmentSettingDialog.h"
#include "LiroDeviceButtonGroup.h"
#include "LiroSyncPushButton.h"
#include "ModelText.h"
#include "QtTestApp.h"
#include "ServiceMediatorClient.h"

namespace {

// The keys of the status document's in-group entries.
std::vector<std::string> InGroupKeys(ServiceMediatorClient& client) {
    // Asks the service directly instead of the model, so the tests compare the strip with what the
    // service itself holds.
    std::wstring status;
    client.QueryAllDeviceStatus(status);
    const std::string text = liro_model::KeepLowBytes(status);
    std::vector<std::string> keys;
    // The group in parentheses captures the key, which runs up to the closing quote.
    const std::regex entry("<ingroupdevice key=\"([^\"]*)\">");
    // The iterator refers to both the text and the expression, so both are named locals that
    // outlive the loop.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it) {
        keys.push_back((*it)[1].str());
    }
    return keys;
}

bool Contains(const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

TEST(DeviceStripOnDemoRig, AnUncheckedDeviceConfirmedWithOkLeavesTheGroup) {
    if (!guitest::DemoRigService::Available()) GTEST_SKIP() << "LiroService is not built";
    // The order of these declarations matters: destruction runs backwards, so the window and its
    // strip go before the model, the model before the client, and the client before the service.
    guitest::DemoRigService rig;
    ServiceMediatorClient client;
    DeviceAggregator model(&client);
    QWidget window;
    window.resize(900, 250);
    window.setStyleSheet("background-color:#141414;");  // the main window's dark backdrop
    // The window owns the strip, so it is never deleted here.
    auto* strip = new LiroDeviceButtonGroup(&window, &model);
    // The main window's wiring.
    QObject::connect(&model, &DeviceAggregator::CapabilityModelChanged, strip,
                     &LiroDeviceButtonGroup::OnCapabilityModelChanged);
    QObject::connect(strip, &LiroDeviceButtonGroup::DeviceAlignmentChanged,
                     [&](LiroDeviceButtonGroup* s) { SendDeviceAlignment(s, &model); });
    window.show();
    // Both connections are made before the first load, because the strip builds its buttons when
    // the model announces the new capability.
    model.LoadCapability();
    model.LoadStatus();
    ASSERT_GT(strip->GetButtonCount(), 1) << "the demo rig has a group beyond the board";
    guitest::SaveScreenshot(&window, "sync-strip-demo-rig");

    // The first device that may leave the group.
    LiroSyncPushButton* leaving = nullptr;
    for (LiroSyncPushButton* b : strip->GetButtons()) {
        // A locked button, such as the board's, can't be toggled, so it is passed over.
        if (!b->IsLocked() && b->IsSynced() == 1) {
            leaving = b;
            break;
        }
    }
    ASSERT_NE(leaving, nullptr);
    // The key is copied now. OK makes the strip rebuild itself, and the button behind this pointer
    // isn't to be used after that.
    const std::string key = leaving->GetDeviceKey();
    const std::vector<std::string> before = InGroupKeys(client);
    const int inGroupBefore = model.CountDevicesInGroup();
    ASSERT_TRUE(Contains(before, key)) << key << " is not in the group at first";

    int page = 0;
    // The button may sit on a later page, and a click needs it visible. The page count bounds the
    // loop if it never appears.
    for (; !leaving->isVisible() && page < strip->GetPageCount(); ++page) {
        QTest::mouseClick(strip->GetNextPageButton(), Qt::LeftButton);
    }
    // The toggle alone sends nothing; it only opens the confirmation box.
    QTest::mouseClick(leaving, Qt::LeftButton);
    ASSERT_FALSE(strip->GetConfirmationBox()->isHidden());
    guitest::SaveScreenshot(&window, "sync-strip-demo-rig-confirmation");
    // The request and the model's reload run inside this click, so the service can be asked for
    // the result on the next line.
    QTest::mouseClick(strip->GetConfirmationBox()->GetOkButton(), Qt::LeftButton);

    const std::vector<std::string> after = InGroupKeys(client);
    EXPECT_FALSE(Contains(after, key)) << key << " is still in the group";
    // Guards the rest of the group: the request names every device, so a mistake in it could take
    // others out as well.
    for (const std::string& k : before) {
        if (k != key) {
            EXPECT_TRUE(Contains(after, k)) << k << " left the group too";
        }
    }
    // The strip and the model were rebuilt from the service's answer.
    bool found = false;
    // The buttons are fetched again and found by key, since the reload has replaced them.
    for (const LiroSyncPushButton* b : strip->GetButtons()) {
        if (b->GetDeviceKey() != key) continue;
        found = true;
        EXPECT_FALSE(b->isChecked());
        EXPECT_EQ(b->IsSynced(), 0);
    }
    EXPECT_TRUE(found) << key << " is no longer on the strip";
    EXPECT_EQ(model.CountDevicesInGroup(), inGroupBefore - 1);
}

// The demo PC's keyboard and mice are on the strip, whatever folder the
// service was started in (the bus starts it in the tests' own).
TEST(DeviceStripOnDemoRig, ShowsTheKeyboardAndTheMouse) {
    if (!guitest::DemoRigService::Available()) GTEST_SKIP() << "LiroService is not built";
    guitest::DemoRigService rig;
    ServiceMediatorClient client;
    DeviceAggregator model(&client);
    QWidget window;
    auto* strip = new LiroDeviceButtonGroup(&window, &model);
    QObject::connect(&model, &DeviceAggregator::CapabilityModelChanged, strip,
                     &LiroDeviceButtonGroup::OnCapabilityModelChanged);
    model.LoadCapability();
    model.LoadStatus();
    std::vector<std::string> keys;
    // Gathers every key on the strip, so that a failure message shows what was there instead.
    std::string shown;
    for (const LiroSyncPushButton* b : strip->GetButtons()) {
        keys.push_back(b->GetDeviceKey());
        shown += " " + keys.back();
    }
    for (const char* device : {"Keyboard", "Mouse"}) EXPECT_TRUE(Contains(keys, device)) << device << " not in" << shown;
}

}  // namespace
