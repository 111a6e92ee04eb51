// The static page against the real service on the demo rig: a colour picked
// on the palette for one LED reaches that LED's registers on the board chip.
#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>

#include "DemoRigService.h"
#include "DeviceAggregator.h"
#include "DeviceMaster.h"
#include "LiroDeviceDotButtonGroup.h"
#include "LiroDeviceDotPushButton.h"
#include "LiroStaticView.h"
#include "ModelText.h"
#include "NewLedPalette.h"
#include "QtTestApp.h"
#include "ServiceMediatorClient.h"

namespace {

int NoMakerDesktop() { return 0; }
int AnyBoard() { return 0; }

class StaticPageOnDemoRig : public ::testing::Test {
protected:
    void SetUp() override {
        if (!guitest::DemoRigService::Available()) GTEST_SKIP() << "LiroService is not built";
        SetDotPlatformProbes({&AnyBoard, &NoMakerDesktop});
        rig = std::make_unique<guitest::DemoRigService>();
    }
    void TearDown() override {
        SetDotPlatformProbes({});
        rig.reset();
    }

    std::unique_ptr<guitest::DemoRigService> rig;
};

TEST_F(StaticPageOnDemoRig, PaletteColourForOneLedReachesItsRegisters) {
    // The model the pages use, read from the service over the bus.
    DeviceAggregator* model = DeviceAggregator::instance();
    model->LoadCapability();
    model->LoadStatus();
    DeviceMaster* group = model->GetGroupDevice();
    ASSERT_NE(group, nullptr);
    DeviceLed* vrm = group->FindLed("1");
    ASSERT_NE(vrm, nullptr);
    ASSERT_NE(vrm->GetSetting(0), nullptr);

    LiroStaticView page(nullptr, group, -1, 1);
    page.ShowView(false);
    LiroDeviceDotButtonGroup* dots = page.GetDotSelector();
    LiroDeviceDotPushButton* dot = nullptr;
    for (LiroDeviceDotPushButton* d : dots->GetDots())
        if (d->GetDeviceLed() == vrm) dot = d;
    ASSERT_NE(dot, nullptr);
    ASSERT_FALSE(dot->isHidden());  // on the first page
    QTest::mouseClick(dot, Qt::LeftButton);
    ASSERT_EQ(dots->GetCurrentDot(), dot);

    // A hue on the ring at nine o'clock (three quarters: violet), then a
    // point in the triangle.
    NewLedPalette* palette = page.GetPalette();
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(34, 76));
    QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(90, 80));
    float h = 0, s = 0, l = 0;
    const int packed = palette->GetColor(&h, &s, &l);
    EXPECT_NEAR(h, 0.75f, 1e-6);
    const int r = packed & 0xFF, g = (packed >> 8) & 0xFF, b = (packed >> 16) & 0xFF;
    EXPECT_FLOAT_EQ(vrm->GetSetting(0)->hue, h);

    // APPLY: the page's document goes to the service.
    const std::string profile = page.GetXmlProfile();
    ASSERT_FALSE(profile.empty());
    ServiceMediatorClient::instance()->SetProfile(L"Group", liro_model::WidenBytes(profile));
    ASSERT_TRUE(rig->AwaitBoardEffectColour(1, r, g, b))
        << "want " << r << "," << g << "," << b << " got " << rig->BoardEffectColour(1).Text() << "\n" << profile;

    // The other LEDs keep the colour the status reported.
    DeviceLed* cpu = group->FindLed("0");
    ASSERT_NE(cpu, nullptr);
    const int cpuPacked = HslToPackedRgb(cpu->GetSetting(0)->hue, cpu->GetSetting(0)->saturation,
                                         cpu->GetSetting(0)->lightness);
    const guitest::DemoRigService::EffectColour c = rig->BoardEffectColour(0);
    EXPECT_NEAR(c.r, cpuPacked & 0xFF, 1);
    EXPECT_NEAR(c.g, (cpuPacked >> 8) & 0xFF, 1);
    EXPECT_NEAR(c.b, (cpuPacked >> 16) & 0xFF, 1);

    // The service reports the colour back: after the reload the page shows
    // it on the dot and the palette.
    model->LoadStatus();
    group = model->GetGroupDevice();
    page.SetDeviceMaster(group);
    float rh = 0, rs = 0, rl = 0;
    palette->GetColor(&rh, &rs, &rl);
    const int shown = HslToPackedRgb(rh, rs, rl);
    EXPECT_NEAR(shown & 0xFF, r, 1);
    EXPECT_NEAR((shown >> 8) & 0xFF, g, 1);
    EXPECT_NEAR((shown >> 16) & 0xFF, b, 1);
    guitest::SaveScreenshot(&page, "static-page-demo-rig");
}

}  // namespace
