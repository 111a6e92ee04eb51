// The main window's selectors against the real service on the demo rig: the
// static effect chosen on the Synchronized tab, edited and applied, reaches
// the board chip's registers; a device unchecked on the strip and confirmed
// leaves the service's group. Screenshots of both tabs for review.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "DemoRigService.h"
#include "DeviceMaster.h"
#include "LiroAlignmentSettingDialog.h"
#include "LiroDeviceButtonGroup.h"
#include "LiroDeviceDotButtonGroup.h"
#include "LiroDeviceDotPushButton.h"
#include "LiroEffectButton.h"
#include "LiroEffectButtonGroup.h"
#include "LiroStaticView.h"
#include "LiroSyncPushButton.h"
#include "MainWindowFixture.h"
#include "ModelText.h"
#include "NewLedPalette.h"
#include "QtTestApp.h"
#include "ServiceMediatorClient.h"

namespace {

using mainwintest::Child;

std::vector<std::string> InGroupKeys() {
    std::wstring status;
    ServiceMediatorClient::instance()->QueryAllDeviceStatus(status);
    const std::string text = liro_model::KeepLowBytes(status);
    std::vector<std::string> keys;
    const std::regex entry("<ingroupdevice key=\"([^\"]*)\">");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it)
        keys.push_back((*it)[1].str());
    return keys;
}

bool Contains(const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

class MainWindowSelectorsOnDemoRig : public ::testing::Test {
protected:
    void SetUp() override {
        if (!guitest::DemoRigService::Available()) GTEST_SKIP() << "LiroService is not built";
        Liro::RestartRunTimeClock();
        rig = std::make_unique<guitest::DemoRigService>();
    }
    void TearDown() override {
        window.reset();
        rig.reset();
    }
    // The program's own model, client and pages, as the program runs them.
    Liro& Open() {
        LiroServices s;
        s.gpuServer = &launcher;
        window = mainwintest::OpenWindow(std::move(s));
        return *window;
    }
    QPushButton* Button(const char* name) { return Child<QPushButton>(window.get(), name); }

    plat::FakeClock clock{50000};
    plat::ScopedClock scopedClock{clock};
    mainwintest::CountingLauncher launcher;
    std::unique_ptr<guitest::DemoRigService> rig;
    std::unique_ptr<Liro> window;
};

TEST_F(MainWindowSelectorsOnDemoRig, StaticEffectEditedAndAppliedThenADeviceLeavesTheGroup) {
    Open();
    DeviceAggregator* model = DeviceAggregator::instance();
    ASSERT_NE(model->GetGroupDevice(), nullptr) << "no capability from the service";

    // The static effect on the Synchronized tab.
    LiroEffectButton* staticEffect = nullptr;
    for (LiroEffectButton* b : window->SyncEffectList()->GetButtons())
        if (b->GetEffectId() == "1") staticEffect = b;
    ASSERT_NE(staticEffect, nullptr);
    QTest::mouseClick(staticEffect, Qt::LeftButton);
    auto* page = dynamic_cast<LiroStaticView*>(window->SyncView());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->isHidden());
    EXPECT_EQ(page->GetDeviceMaster(), model->GetGroupDevice());

    // One LED's colour on the palette: LED 1 of the board.
    DeviceLed* led = model->GetGroupDevice()->FindLed("1");
    ASSERT_NE(led, nullptr);
    LiroDeviceDotPushButton* dot = nullptr;
    for (LiroDeviceDotPushButton* d : page->GetDotSelector()->GetDots())
        if (d->GetDeviceLed() == led) dot = d;
    ASSERT_NE(dot, nullptr);
    QTest::mouseClick(dot, Qt::LeftButton);
    NewLedPalette* palette = page->GetPalette();
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(34, 76));
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(90, 80));
    float h = 0, s = 0, l = 0;
    const int packed = palette->GetColor(&h, &s, &l);
    const int r = packed & 0xFF, g = (packed >> 8) & 0xFF, b = (packed >> 16) & 0xFF;
    EXPECT_TRUE(Button("applyButton")->isEnabled());
    EXPECT_TRUE(Button("undoButton")->isEnabled());
    guitest::SaveScreenshot(window.get(), "main_window_selectors_synchronized");

    QTest::mouseClick(Button("applyButton"), Qt::LeftButton);
    EXPECT_TRUE(rig->AwaitBoardEffectColour(1, r, g, b))
        << "want " << r << "," << g << "," << b << " got " << rig->BoardEffectColour(1).Text() << "\n" << page->GetXmlProfile();
    EXPECT_FALSE(Button("applyButton")->isEnabled());
    // The service reports the static effect back; the page stays on it.
    ASSERT_NE(window->SyncView(), nullptr);
    EXPECT_EQ(window->SyncView()->GetEffectId(), 1);

    // The Independent tab, for review.
    QTest::mouseClick(Button("indTab"), Qt::LeftButton);
    EXPECT_EQ(window->IndDeviceName(), "Mainboard");
    // Without a power-off effect in the status the first one is chosen.
    if (!window->IndView() && !window->IndEffectList()->GetButtons().empty())
        QTest::mouseClick(window->IndEffectList()->GetButtons().front(), Qt::LeftButton);
    ASSERT_NE(window->IndView(), nullptr);
    EXPECT_EQ(window->IndView()->GetPowerState(), 2);
    guitest::SaveScreenshot(window.get(), "main_window_selectors_independent");
    QTest::mouseClick(Button("synTab"), Qt::LeftButton);

    // A device leaves the group: unchecked on the strip, OK.
    LiroDeviceButtonGroup* strip = window->DeviceStrip();
    LiroSyncPushButton* leaving = nullptr;
    for (LiroSyncPushButton* button : strip->GetButtons()) {
        if (!button->IsLocked() && button->IsSynced() == 1) {
            leaving = button;
            break;
        }
    }
    ASSERT_NE(leaving, nullptr);
    const std::string key = leaving->GetDeviceKey();
    ASSERT_TRUE(Contains(InGroupKeys(), key));
    for (int p = 0; !leaving->isVisible() && p < strip->GetPageCount(); ++p)
        QTest::mouseClick(strip->GetNextPageButton(), Qt::LeftButton);
    QTest::mouseClick(leaving, Qt::LeftButton);
    ASSERT_FALSE(strip->GetConfirmationBox()->isHidden());
    QTest::mouseClick(strip->GetConfirmationBox()->GetOkButton(), Qt::LeftButton);

    EXPECT_FALSE(Contains(InGroupKeys(), key)) << key << " is still in the group";
    // The window stands on the reloaded model.
    ASSERT_NE(model->GetGroupDevice(), nullptr);
    EXPECT_EQ(window->SyncEffectList()->GetDeviceMaster(), model->GetGroupDevice());
    if (window->SyncView()) {
        EXPECT_EQ(window->SyncView()->GetDeviceMaster(), model->GetGroupDevice());
    }
    EXPECT_FALSE(window->IsReloadPending());
}

}  // namespace
