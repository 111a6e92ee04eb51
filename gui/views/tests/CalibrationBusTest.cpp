// The strip calibration end to end: the wizard driven as a user would,
// against the real service on a rig whose two header strips are wired in
// three-cycle colour orders. The user answers by looking at the strip (the
// rig's state); afterwards the strips show the colours the profile asks for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "CalibrationDriver.h"
#include "DemoRigService.h"
#include "ExtLedStripCalibrationHelper.h"
#include "ModelText.h"
#include "ServiceMediatorClient.h"
#include "TempDir.h"
#include "settingDialog.h"

namespace {

using calibtest::Next;
using calibtest::Press;
using calibtest::Step;
using calibtest::WizardDriver;

// The rig's header LEDs: RGB header 1 (wired G, B, R) and RGB header 2
// (wired B, R, G) at board LEDs 3 and 4.
constexpr int kHeader1 = 3;
constexpr int kHeader2 = 4;

std::string Text(const tinyxml2::XMLElement* e) { return e && e->GetText() ? e->GetText() : ""; }

struct CalibrationOnRig : ::testing::Test {
    void SetUp() override {
        if (!guitest::DemoRigService::Available()) GTEST_SKIP() << "LiroService is not built";
        rig = std::make_unique<guitest::DemoRigService>(testsupport::SourceDir() + "/sim/rigs/strip-wiring.json");
    }
    void TearDown() override { rig.reset(); }

    // The Group's LEDs from the capability, and among them the headers
    // (type 1), as the main window hands them to the calibration.
    void ReadCapability() {
        std::wstring cap;
        client.QueryAllDeviceCap(cap);
        const std::string text = liro_model::KeepLowBytes(cap);
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.Parse(text.c_str()), tinyxml2::XML_SUCCESS) << text;
        for (const tinyxml2::XMLElement* d = doc.RootElement()->FirstChildElement("device"); d;
             d = d->NextSiblingElement("device")) {
            if (std::string(d->Attribute("key") ? d->Attribute("key") : "") != "Group") continue;
            for (const tinyxml2::XMLElement* l = d->FirstChildElement("ledlist")->FirstChildElement("led"); l;
                 l = l->NextSiblingElement("led")) {
                groupLeds.push_back(l->Attribute("key"));
                if (Text(l->FirstChildElement("type")) == "1") headers[l->Attribute("key")] = "";
            }
        }
    }

    // A static colour on every LED of the group.
    void ApplyStatic(int rgb, const char* hue) {
        std::string leds;
        for (const std::string& key : groupLeds)
            leds += "<led key=\"" + key + "\"><color>" + std::to_string(rgb) + "</color><hue>" + hue +
                    "</hue><saturation>1.000000</saturation><lightness>0.500000</lightness>"
                    "<speed>na</speed><direction>na</direction></led>";
        client.SetProfile(L"Group", liro_model::WidenBytes(
                                        "<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>4</funcid>"
                                        "<device key=\"Group\"><scene><state>S0</state><mode key=\"1\">"
                                        "<iscolorsynced>0</iscolorsynced>" +
                                        leds + "</mode></scene></device></root>"));
    }

    nlohmann::json Led(int i) const {
        nlohmann::json chip = rig->Device("ledchip-mb-master");
        if (chip.is_null() || !chip.contains("leds") || chip["leds"].size() <= static_cast<size_t>(i)) return nullptr;
        return chip["leds"][i];
    }
    // Waits a bounded while (the service is another process) until the LED
    // shows the colour in the mode.
    bool AwaitLed(int i, const std::string& rgb, const std::string& mode) const {
        for (int n = 0; n < 400; ++n) {
            const nlohmann::json led = Led(i);
            if (!led.is_null() && led["rgb"] == rgb && led["mode"] == mode) return true;
            ::usleep(25 * 1000);
        }
        const nlohmann::json led = Led(i);
        ADD_FAILURE() << "LED " << i << " shows " << (led.is_null() ? "nothing" : led.dump()) << ", not " << rgb << " "
                      << mode;
        return false;
    }
    // What the user sees on the strip when a colour page opens: a pure
    // colour that the last test colour lit, other than the one before.
    int Look(int i, int& previous) const {
        for (int n = 0; n < 400; ++n) {
            const nlohmann::json led = Led(i);
            if (!led.is_null() && led["mode"] == "direct") {
                const std::string rgb = led["rgb"];
                const int seen = rgb == "#FF0000"   ? settingDialog::kRed
                                 : rgb == "#00FF00" ? settingDialog::kGreen
                                 : rgb == "#0000FF" ? settingDialog::kBlue
                                                    : 0;
                if (seen && seen != previous) return previous = seen;
            }
            ::usleep(25 * 1000);
        }
        ADD_FAILURE() << "LED " << i << " shows no new test colour";
        return 0;
    }

    std::map<std::string, std::string> StoredOrders() {
        std::wstring status;
        client.QueryAllDeviceStatus(status);
        const std::string text = liro_model::KeepLowBytes(status);
        std::map<std::string, std::string> out;
        tinyxml2::XMLDocument doc;
        if (doc.Parse(text.c_str()) != tinyxml2::XML_SUCCESS) return out;
        const tinyxml2::XMLElement* adjust = doc.RootElement()->FirstChildElement("strip_rgb_adjust");
        for (const tinyxml2::XMLElement* s = adjust ? adjust->FirstChildElement("srtip_led") : nullptr; s;
             s = s->NextSiblingElement("srtip_led")) {
            std::string digits;
            for (const char* channel : {"R", "B", "G"})
                for (const tinyxml2::XMLElement* o = s->FirstChildElement("order"); o; o = o->NextSiblingElement("order"))
                    if (std::string(o->Attribute("key")) == channel) digits += Text(o);
            out[s->Attribute("key")] = digits;
        }
        return out;
    }

    // One run on the header at the index of the box; the user answers from
    // what the strip shows, and presses the buttons of the script after the
    // header page (Next on every colour page when empty).
    bool Calibrate(int index, std::vector<Press> colourPresses = {Press::Next, Press::Next, Press::Next},
                   const std::string& screenshots = std::string()) {
        auto previous = std::make_shared<int>(0);
        const int led = std::stoi(std::next(headers.begin(), index)->first);
        std::vector<Step> steps{Next(), {Press::Next, 0, index, nullptr}};
        for (Press p : colourPresses) steps.push_back({p, 0, -1, [this, led, previous] { return Look(led, *previous); }});
        WizardDriver driver(helper.Dialog(), steps, screenshots);
        const bool result = helper.Start(calibtest::MakeRequest(&headers));
        EXPECT_FALSE(driver.overrun);
        return result;
    }

    std::unique_ptr<guitest::DemoRigService> rig;
    ServiceMediatorClient client;
    ExtLedStripCalibrationHelper helper{&client};
    std::vector<std::string> groupLeds;
    std::map<std::string, std::string> headers;
};

TEST_F(CalibrationOnRig, ThreeCycleStripsShowTheRightColoursAfterTheWizard) {
    ReadCapability();
    ASSERT_EQ(headers.size(), 2u);
    ASSERT_EQ(headers.begin()->first, std::to_string(kHeader1));
    ASSERT_EQ(std::next(headers.begin())->first, std::to_string(kHeader2));

    // Uncalibrated, red reaches the strips' wrong channels.
    ApplyStatic(255, "0.000000");
    ASSERT_TRUE(AwaitLed(0, "#FF0000", "static"));
    EXPECT_TRUE(AwaitLed(kHeader1, "#00FF00", "static"));
    EXPECT_TRUE(AwaitLed(kHeader2, "#0000FF", "static"));

    // Header 2 first: its order must survive the calibration of header 1.
    ASSERT_TRUE(Calibrate(1, {Press::Next, Press::Next, Press::Next}, "calibration-rig"));
    EXPECT_EQ(helper.Answers(), (std::vector<int>{settingDialog::kBlue, settingDialog::kGreen, settingDialog::kRed}));
    ASSERT_TRUE(Calibrate(0));
    EXPECT_EQ(helper.Answers(), (std::vector<int>{settingDialog::kGreen, settingDialog::kRed, settingDialog::kBlue}));

    // Red goes to the channel that lights red: the blue one on header 1,
    // the green one on header 2.
    const std::map<std::string, std::string> calibrated{{"3", "120"}, {"4", "201"}};
    EXPECT_EQ(StoredOrders(), calibrated);
    // The service restored the last profile with the new orders.
    EXPECT_TRUE(AwaitLed(kHeader1, "#FF0000", "static"));
    EXPECT_TRUE(AwaitLed(kHeader2, "#FF0000", "static"));
    ApplyStatic(65280, "0.333333");
    EXPECT_TRUE(AwaitLed(0, "#00FF00", "static"));
    EXPECT_TRUE(AwaitLed(kHeader1, "#00FF00", "static"));
    EXPECT_TRUE(AwaitLed(kHeader2, "#00FF00", "static"));

    // A run cancelled after two test colours leaves the orders and the
    // lighting as they were.
    EXPECT_FALSE(Calibrate(0, {Press::Next, Press::Cancel}));
    EXPECT_EQ(StoredOrders(), calibrated);
    EXPECT_TRUE(AwaitLed(kHeader1, "#00FF00", "static"));
    EXPECT_TRUE(AwaitLed(kHeader2, "#00FF00", "static"));
    EXPECT_TRUE(AwaitLed(0, "#00FF00", "static"));
}

}  // namespace
