// The RGB header calibration: the wizard's pages, and the requests that the
// user's answers make, with the wizard driven modally as a user would.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

#include <map>
#include <string>
#include <vector>

#include <tinyxml2.h>

#include "CalibrationDriver.h"
#include "ExtLedStripCalibrationHelper.h"
#include "ModelText.h"
#include "QtTestApp.h"
#include "ServiceMediatorClient.h"
#include "settingDialog.h"

namespace {

using calibtest::Cancel;
using calibtest::Close;
using calibtest::Next;
using calibtest::Page;
using calibtest::Step;
using calibtest::WizardDriver;

// Drives the calibration wizard through its real modal loops and checks what the user sees and
// what reaches the service. The dialog is first tested alone, by showing its pages directly. The
// fixture tests then hand a script to a driver and call the helper's Start, which blocks while the
// driver answers the pages. Requests end up in a recording client, which turns their XML into
// short lines that tests compare as whole lists, so order and count matter too. The client keeps
// its records between runs, so a test with several runs clears them in between.
constexpr int R = settingDialog::kRed;
// The literal choice lists in the tests use the numbers behind these three names: {2, 3, 4} is
// expected to enable R, G and B, and {3, 4} just G and B.
constexpr int G = settingDialog::kGreen;
constexpr int B = settingDialog::kBlue;

// Keeps what the calibration sends and answers the status it is given.
class RecordingClient : public ServiceMediatorClient {
public:
    // Both lists grow together, so a request and its device share an index until a test clears
    // sent alone, as several do between runs.
    void SetProfile(const std::wstring& deviceId, const std::wstring& xml) override {
        devices.push_back(liro_model::KeepLowBytes(deviceId));
        sent.push_back(liro_model::KeepLowBytes(xml));
    }
    // The status is read at the moment of the query, so a test has to set it before the run
    // starts. The counter lets tests check that a run asks once, or not at all when it stops
    // early.
    void QueryAllDeviceStatus(std::wstring& out) override {
        ++statusQueries;
        out = liro_model::WidenBytes(status);
    }
    // Leaves the output string as the caller passed it; no test here depends on an answer from
    // this call or the next.
    void QueryAllDeviceCap(std::wstring&) override {}
    void GetProfile(const std::wstring&, std::wstring&) override {}

    // One line per request: "test KEY COLOR" (funcid 11) or "order KEY DIGITS"
    // (funcid 12).
    std::vector<std::string> Summary() const {
        // Rebuilt from the raw texts on each call, so it reflects any clearing of sent. A request
        // that parses must have a funcid, and for 11 and 12 a device with its led, because those
        // elements are used without a null check.
        std::vector<std::string> out;
        for (const std::string& xml : sent) {
            tinyxml2::XMLDocument doc;
            // An empty request does not parse either, so it shows up as "unreadable: " with
            // nothing after it instead of vanishing from the list.
            if (doc.Parse(xml.c_str()) != tinyxml2::XML_SUCCESS) {
                out.push_back("unreadable: " + xml);
                continue;
            }
            const tinyxml2::XMLElement* root = doc.RootElement();
            const std::string funcid = root->FirstChildElement("funcid")->GetText();
            const tinyxml2::XMLElement* device = root->FirstChildElement("device");
            if (funcid == "11") {
                const tinyxml2::XMLElement* led = device->FirstChildElement("mode")->FirstChildElement("led");
                out.push_back(std::string("test ") + led->Attribute("key") + " " +
                              led->FirstChildElement("color")->GetText());
            } else if (funcid == "12") {
                const tinyxml2::XMLElement* led = device->FirstChildElement("led");
                // GetText gives null for an led element without text, and appending null to a
                // string is undefined. An empty order therefore becomes "order 3 " with a trailing
                // space, which some tests expect literally.
                out.push_back(std::string("order ") + led->Attribute("key") + " " +
                              (led->GetText() ? led->GetText() : ""));
            } else {
                out.push_back("funcid " + funcid);
            }
        }
        return out;
    }

    std::vector<std::string> devices, sent;
    std::string status;
    int statusQueries = 0;
};

// Builds the service's status answer from a map of header key to three digits. The digits stand in
// the order red, blue, green, the same as in an order request: "102" gives R 1, B 0 and G 2.
// Values need all three digits, since they are cut out by position.
std::string StatusWithOrders(const std::map<std::string, std::string>& orders) {
    std::string s = "<root><header>BRENLO_LIRO</header><version></version><funcid>3</funcid><strip_rgb_adjust>";
    for (const auto& [key, digits] : orders)
        s += "<srtip_led key=\"" + key + "\"><order key=\"R\">" + digits.substr(0, 1) + "</order><order key=\"B\">" +
             digits.substr(1, 1) + "</order><order key=\"G\">" + digits.substr(2, 1) + "</order></srtip_led>";
    return s + "</strip_rgb_adjust></root>";
}

// The colour numbers as they appear in the test requests, in decimal with red in the low byte: 255
// is 0x0000FF, 65280 is 0x00FF00 and 16711680 is 0xFF0000. These are texts for comparing with
// Summary, not the radio numbers R, G and B.
const char* const kRed = "255";
const char* const kBlue = "16711680";
const char* const kGreen = "65280";

// The helper holds a pointer to the client, so the client is declared first: it is built before
// the helper and destroyed after it. The headers map is handed over by pointer as well, and a run
// rewrites its names in place.
struct Calibration : ::testing::Test {
    RecordingClient client;
    ExtLedStripCalibrationHelper helper{&client};
    std::map<std::string, std::string> headers{{"3", "x"}, {"4", "y"}};

    CalibrationRequest Request(std::vector<int> choices = {2, 3, 4}) {
        CalibrationRequest r = calibtest::MakeRequest(&headers, std::move(choices));
        // 77 is not a key in any header map here, so a run that took it over would name the wrong
        // header in its requests.
        r.selectedHeaderKey = 77;  // not read
        r.lastAnswer = 5;          // not read
        return r;
    }
    // Runs the wizard with the script; returns Start's result.
    bool Run(std::vector<Step> steps, std::vector<Page>* pages = nullptr, const CalibrationRequest* request = nullptr,
             const std::string& screenshots = std::string()) {
        // The driver must exist before Start, which does not return until the wizard is done; the
        // driver's timer fires inside the dialog's own event loop. It lives for one run, so its
        // step counter starts at zero each time.
        WizardDriver driver(helper.Dialog(), std::move(steps), screenshots);
        // The spies count per run, not per page: a run of five pages still has to report one
        // opening and one closing.
        QSignalSpy opened(&helper, &ExtLedStripCalibrationHelper::DialogOpened);
        QSignalSpy closed(&helper, &ExtLedStripCalibrationHelper::DialogClosed);
        const bool result = helper.Start(request ? *request : Request());
        // A page beyond the script is cancelled by the driver, so a script that is too short ends
        // in this failure and not in a hang. The checks are EXPECT because ASSERT cannot be used
        // in a function that returns a value.
        EXPECT_FALSE(driver.overrun) << "the wizard asked more than the script answers";
        EXPECT_EQ(opened.count(), 1);
        EXPECT_EQ(closed.count(), 1);
        EXPECT_FALSE(helper.Dialog()->isVisible());
        if (pages) *pages = driver.pages;
        return result;
    }
};

// --- the dialog on its own --------------------------------------------------------------

TEST(SettingDialog, FormGeometryAndLook) {
    settingDialog d;
    EXPECT_EQ(d.objectName(), "settingDialog");
    EXPECT_EQ(d.size(), QSize(339, 225));
    // The whole flag value is compared, so a hint added or dropped fails here even if the
    // frameless bit, tested next, is still set.
    EXPECT_EQ(static_cast<int>(d.windowFlags()), 0x80F);
    EXPECT_TRUE(d.windowFlags() & Qt::FramelessWindowHint);
    struct Row {
        QWidget* w;
        const char* name;
        QRect geometry;
    };
    // Geometry is relative to the parent widget. The radios count from the group box at (10, 70),
    // so the red one at (53, 20) appears at (63, 90) in the coordinates of the group's parent;
    // this is why its parent is checked below.
    for (const Row& r : std::vector<Row>{
             {d.CloseButton(), "closeButton", {307, 8, 22, 22}},
             {d.HeaderLabel(), "lbl_Header", {14, 6, 281, 21}},
             {d.MessageLabel(), "lbl_Message", {23, 46, 293, 41}},
             {d.ColourGroup(), "groupBox", {10, 70, 311, 71}},
             {d.RadioOf(R), "radioRed", {53, 20, 41, 61}},
             {d.RadioOf(G), "radioGreen", {133, 20, 41, 61}},
             {d.RadioOf(B), "radioBlue", {213, 20, 41, 61}},
             {d.CancelButton(), "cancelButton", {101, 187, 103, 20}},
             {d.FinishButton(), "finishButton", {216, 187, 103, 20}},
             {d.CalibrationPicture(), "lbl_Calibration", {30, 100, 279, 77}},
             {d.HeaderSelector(), "comboSelector", {23, 67, 134, 22}},
         }) {
        EXPECT_EQ(r.w->objectName(), r.name);
        EXPECT_EQ(r.w->geometry(), r.geometry) << r.name;
    }
    EXPECT_EQ(d.RadioOf(R)->parentWidget(), d.ColourGroup());
    EXPECT_EQ(d.FinishButton()->text(), "Next");
    EXPECT_EQ(d.CancelButton()->text(), "Cancel");
    // A number without a radio gives null. The driver relies on this to skip the click for such a
    // colour.
    EXPECT_EQ(d.RadioOf(7), nullptr);
}

TEST(SettingDialog, PagesShowTheirOwnControls) {
    settingDialog d;
    const std::map<std::string, std::string> headers{{"3", "RGB_HEADER1"}, {"4", "RGB_HEADER2"}};
    struct Row {
        const char* page;
        bool group, picture, selector;
        const char* finish;
        int messageHeight;
    };
    // One dialog goes through all rows, so each page also has to undo the one before. The intro is
    // repeated at the end to follow the last colour page: the button must go back from "Finish" to
    // "Next" and the message height from 41 to 50.
    for (const Row& r : std::vector<Row>{{"intro", false, true, false, "Next", 50},
                                         {"header", false, false, true, "Next", 50},
                                         {"colour", true, false, false, "Next", 41},
                                         {"last colour", true, false, false, "Finish", 41},
                                         {"intro", false, true, false, "Next", 50}}) {
        const std::string page = r.page;
        if (page == "intro") d.ShowIntroPage("T", "intro text");
        else if (page == "header") d.ShowHeaderPage("T", "header text", &headers);
        else d.ShowColorPage("T", "colour text", {2, 3, 4}, page == "last colour");
        // A child widget counts as visible only while its window is shown, so the visibility
        // checks have to come between show and hide.
        d.show();
        EXPECT_EQ(d.ColourGroup()->isVisible(), r.group) << r.page;
        EXPECT_EQ(d.CalibrationPicture()->isVisible(), r.picture) << r.page;
        EXPECT_EQ(d.HeaderSelector()->isVisible(), r.selector) << r.page;
        EXPECT_EQ(d.FinishButton()->text().toStdString(), r.finish) << r.page;
        EXPECT_EQ(d.MessageLabel()->geometry(), QRect(23, 46, 293, r.messageHeight)) << r.page;
        EXPECT_EQ(d.HeaderLabel()->text(), "T");
        d.hide();
    }
    // An empty title replaces the "T" of the previous page; it does not mean that the old title is
    // kept.
    d.ShowIntroPage("", "m");
    EXPECT_TRUE(d.HeaderLabel()->text().isEmpty());
}

// The header list opens in the skin's colours: an item that is not the
// selected one is dark under its grey text, not light grey on white.
TEST(SettingDialog, TheHeaderListIsDrawnInTheSkin) {
    settingDialog d;
    const std::map<std::string, std::string> headers{{"3", "RGB_HEADER1"}, {"4", "RGB_HEADER2"}, {"5", "ADD_HEADER"}};
    d.ShowHeaderPage("T", "header text", &headers);
    d.show();
    // Item 1 is examined because item 0 is the current one after the page is set up, and the
    // selected item may be drawn differently.
    const QColor background = guitest::ListItemBackground(d.HeaderSelector(), 1, "calibration_header_list");
    ASSERT_TRUE(background.isValid()) << "the list did not open";
    EXPECT_LT(background.lightnessF(), 0.25) << background.name().toStdString();
    // The grey #8c8c8c has a lightness of 140/255, about 0.549, so a gap of 0.3 needs a background
    // below about 0.249. This nearly matches the limit of 0.25 above; changing the text colour
    // means working out both again.
    EXPECT_GT(QColor("#8c8c8c").lightnessF() - background.lightnessF(), 0.3) << "the text stands out";
}

TEST(SettingDialog, ColourPageOffersTheRemainingChoicesWithTheFirstChecked) {
    settingDialog d;
    struct Row {
        std::vector<int> choices;
        std::vector<int> enabled;
        int checked;
    };
    // The checked radio follows the order of the choices, not of the radios: {4, 2} enables red
    // and blue but checks blue. Numbers without a radio are passed over, so {9, 3} checks green.
    // With no choices nothing stays checked, not even the blue set before the page.
    for (const Row& r : std::vector<Row>{{{2, 3, 4}, {R, G, B}, R},
                                         {{3, 4}, {G, B}, G},
                                         {{4, 2}, {R, B}, B},
                                         {{4}, {B}, B},
                                         {{9, 3}, {G}, G},
                                         {{}, {}, 0}}) {
        d.RadioOf(B)->setChecked(true);  // what a previous page left
        d.ShowColorPage("t", "m", r.choices, false);
        std::vector<int> enabled;
        int checked = 0;
        for (int c : {R, G, B}) {
            if (d.RadioOf(c)->isEnabled()) enabled.push_back(c);
            if (d.RadioOf(c)->isChecked()) checked = c;
        }
        EXPECT_EQ(enabled, r.enabled);
        EXPECT_EQ(checked, r.checked);
        if (checked) {
            EXPECT_EQ(d.GetSelectedColor(), checked);
        }
    }
    // The selection starts at the first choice and then follows the radio that is checked, here
    // from green to blue.
    d.ShowColorPage("t", "m", {3, 4}, true);
    EXPECT_EQ(d.GetSelectedColor(), G);
    d.RadioOf(B)->setChecked(true);
    EXPECT_EQ(d.GetSelectedColor(), B);
    EXPECT_EQ(d.RadioOf(R)->text(), "Red");
}

TEST(SettingDialog, SelectedHeaderIsTheKeyOfTheNameShown) {
    settingDialog d;
    // The box shows names while the result is a number: the name shown is looked up among the
    // map's values and its key is returned as an integer, so "RGB_HEADER2" gives 2.
    const std::map<std::string, std::string> two{{"1", "RGB_HEADER1"}, {"2", "RGB_HEADER2"}};
    d.ShowHeaderPage("t", "m", &two);
    ASSERT_EQ(d.HeaderSelector()->count(), 2);
    EXPECT_EQ(d.HeaderSelector()->currentIndex(), 0);
    EXPECT_EQ(d.GetSelectedHeader(&two), 1);
    d.HeaderSelector()->setCurrentIndex(1);
    EXPECT_EQ(d.GetSelectedHeader(&two), 2);
    EXPECT_EQ(d.GetSelectedHeader(nullptr), -1);
    // The box still shows "RGB_HEADER2", which is not a value in this map, so the lookup gives -1
    // just as it does for a null map.
    const std::map<std::string, std::string> renamed{{"1", "A"}, {"2", "B"}};
    EXPECT_EQ(d.GetSelectedHeader(&renamed), -1);

    // A new page replaces the items; an empty map leaves the box empty.
    const std::map<std::string, std::string> none;
    d.ShowHeaderPage("t", "m", &none);
    EXPECT_EQ(d.HeaderSelector()->count(), 0);
    EXPECT_EQ(d.GetSelectedHeader(&two), -1);
    d.ShowHeaderPage("t", "m", nullptr);
    EXPECT_EQ(d.HeaderSelector()->count(), 0);
}

TEST(SettingDialog, CloseAndCancelRejectNextAccepts) {
    settingDialog d;
    d.ShowIntroPage("t", "m");
    for (auto [step, expected] : std::vector<std::pair<Step, int>>{
             {Close(), QDialog::Rejected}, {Cancel(), QDialog::Rejected}, {Next(), QDialog::Accepted}}) {
        // A fresh driver with a single step is made for each pass, before exec blocks. One
        // recorded page shows that one press was enough to end the loop.
        WizardDriver driver(&d, {step});
        EXPECT_EQ(d.exec(), expected);
        EXPECT_EQ(driver.pages.size(), 1u);
    }
}

// --- the calibration ---------------------------------------------------------------------

TEST_F(Calibration, HeadersAreRenamedInKeyOrder) {
    struct Row {
        std::map<std::string, std::string> in;
        std::map<std::string, std::string> out;
        std::vector<std::string> shown;
    };
    // A single header gets no number, while several are counted from 1 in map order. As text "100"
    // comes before "12", so it becomes RGB_HEADER1. The empty map still leads to a header page,
    // with nothing in its box.
    for (const Row& r : std::vector<Row>{
             {{{"3", "x"}}, {{"3", "RGB_HEADER"}}, {"RGB_HEADER"}},
             {{{"12", "a"}, {"13", "b"}, {"14", "c"}},
              {{"12", "RGB_HEADER1"}, {"13", "RGB_HEADER2"}, {"14", "RGB_HEADER3"}},
              {"RGB_HEADER1", "RGB_HEADER2", "RGB_HEADER3"}},
             // Keys sort as text.
             {{{"12", "a"}, {"100", "b"}}, {{"100", "RGB_HEADER1"}, {"12", "RGB_HEADER2"}}, {"RGB_HEADER1", "RGB_HEADER2"}},
             {{}, {}, {}},
         }) {
        headers = r.in;
        std::vector<Page> pages;
        // Cancelling on the header page is enough, because the names have to be in the caller's
        // map by the time that page is shown.
        EXPECT_FALSE(Run({Next(), Cancel()}, &pages));
        EXPECT_EQ(headers, r.out);
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_EQ(pages[1].kind, "header");
        EXPECT_EQ(pages[1].headers, r.shown);
    }
    EXPECT_TRUE(client.sent.empty());
}

// The user's answer for each test colour (red, blue, green in that order)
// and the colour order that reaches the service: for red, blue and green,
// the header channel (0 red, 1 blue, 2 green) that lit the strip in that
// colour.
TEST_F(Calibration, AnswerScriptsGiveTheirRequests) {
    struct Row {
        std::vector<int> answers;  // the colour seen after red, blue, green
        const char* digits;
    };
    // Take answers G, R, B: the red channel lit green, blue lit red and green lit blue. Red
    // therefore came from channel 1, blue from 2 and green from 0, which gives "120". The digits
    // are the inverse of the answers, not the answers themselves; the last two rows, where all
    // three colours move, would expose a mix-up that plain swaps do not.
    for (const Row& r : std::vector<Row>{
             {{R, B, G}, "012"},  // wired as the header
             {{R, G, B}, "021"},  // blue and green swapped
             {{B, R, G}, "102"},  // red and blue swapped
             {{G, B, R}, "210"},  // red and green swapped
             {{G, R, B}, "120"},  // red lights green, blue lights red, green lights blue
             {{B, G, R}, "201"},  // red lights blue, blue lights green, green lights red
         }) {
        client.sent.clear();
        std::vector<Page> pages;
        // The first two steps pass the intro and the header page, leaving the first header, key 3,
        // selected. The other three answer the colour pages.
        ASSERT_TRUE(Run({Next(), Next(), Next(r.answers[0]), Next(r.answers[1]), Next(r.answers[2])}, &pages));
        EXPECT_EQ(client.Summary(), (std::vector<std::string>{"test 3 " + std::string(kRed), "test 3 " + std::string(kBlue),
                                                              "test 3 " + std::string(kGreen),
                                                              "order 3 " + std::string(r.digits)}))
            << r.digits;
        EXPECT_EQ(helper.BuildAnswer(), r.digits);
        EXPECT_EQ(helper.SelectedHeaderKey(), 3);

        // The pages: intro, header, then each colour page offers the colours
        // not yet named, the first of them checked, and the last says Finish.
        ASSERT_EQ(pages.size(), 5u);
        EXPECT_EQ(pages[0].kind, "intro");
        EXPECT_EQ(pages[0].message, "Ensure that you are using an RGB LED strip and that it is properly connected.");
        EXPECT_EQ(pages[1].kind, "header");
        std::vector<int> left{R, G, B};
        for (size_t i = 0; i < 3; ++i) {
            const Page& p = pages[2 + i];
            EXPECT_EQ(p.kind, "colour");
            EXPECT_EQ(p.title, "RGB Header Calibration");
            EXPECT_EQ(p.message, "What color shows on the RGB LED strip?");
            EXPECT_EQ(p.finishText, i == 2 ? "Finish" : "Next");
            std::vector<int> offered = left;
            EXPECT_EQ(p.enabled, offered);
            // The colour just named must be missing from the next page. Answers G, B, R offer {R,
            // G, B}, then {R, B}, then {R}.
            std::erase(left, r.answers[i]);
        }
    }
    for (const std::string& d : client.devices) EXPECT_EQ(d, "Mainboard");
}

TEST_F(Calibration, RequestTextsAreExact) {
    headers = {{"12", ""}};
    ASSERT_TRUE(Run({Next(), Next(), Next(G), Next(R), Next(B)}));
    const std::string head = "<root><header>BRENLO_LIRO</header><version>1.1</version>";
    // The complete texts are compared, so the element order, the six decimals and even the last
    // digit count: the blue hue is 0.666666, not the rounded 0.666667. Answers G, R, B give the
    // order 120.
    EXPECT_EQ(client.sent, (std::vector<std::string>{
                               head + "<funcid>11</funcid><device key=\"Mainboard\"><mode key=\"1\"><led key=\"12\">"
                                      "<color>255</color><hue>0.000000</hue><saturation>1.000000</saturation>"
                                      "<lightness>0.500000</lightness></led></mode></device></root>",
                               head + "<funcid>11</funcid><device key=\"Mainboard\"><mode key=\"1\"><led key=\"12\">"
                                      "<color>16711680</color><hue>0.666666</hue><saturation>1.000000</saturation>"
                                      "<lightness>0.500000</lightness></led></mode></device></root>",
                               head + "<funcid>11</funcid><device key=\"Mainboard\"><mode key=\"1\"><led key=\"12\">"
                                      "<color>65280</color><hue>0.333333</hue><saturation>1.000000</saturation>"
                                      "<lightness>0.500000</lightness></led></mode></device></root>",
                               head + "<funcid>12</funcid><device key=\"Mainboard\"><led key=\"12\">120</led></device></root>",
                           }));
    client.sent.clear();
    helper.SendTestPattern(1);
    helper.SendTestPattern(9);
    ASSERT_EQ(client.sent.size(), 2u);
    EXPECT_NE(client.sent[0].find("<color>16777215</color><hue>0.000000</hue><saturation>0.000000</saturation>"
                                  "<lightness>1.000000</lightness>"),
              std::string::npos);
    EXPECT_EQ(client.sent[1], "");  // an unknown colour still goes out, empty
}

TEST_F(Calibration, SecondHeaderChosen) {
    // The second step sets headerIndex to 1, which picks the item of key 4. Next() leaves the
    // index at -1 and so keeps the selection as it is.
    ASSERT_TRUE(Run({Next(), {calibtest::Press::Next, 0, 1, nullptr}, Next(), Next(), Next()}));
    // Unanswered pages take the checked radio: red, then green, then blue. Blue was thus lit by
    // the green channel (2) and green by the blue one (1), giving "021".
    EXPECT_EQ(client.Summary().back(), "order 4 021");  // the first colour offered each time
    EXPECT_EQ(client.Summary().front(), "test 4 255");
}

// Cancel or close on any page ends the run with false. Before a test
// colour nothing is sent; after one, the chosen header gets the order it
// had before the run back, which also restores the lighting.
TEST_F(Calibration, CancelAtEachPage) {
    // The two headers differ on purpose. Header 4 already has the order "012", and no row expects
    // a request for it; header 3 has "102", which must come back.
    client.status = StatusWithOrders({{"3", "102"}, {"4", "012"}});
    struct Row {
        std::vector<Step> steps;
        std::vector<std::string> requests;
    };
    const std::string red = std::string("test 3 ") + kRed, blue = std::string("test 3 ") + kBlue,
                      green = std::string("test 3 ") + kGreen;
    // A test colour is sent before its page asks about it. Cancelling on the first colour page
    // therefore already leaves red to be undone, and closing on the third leaves all three.
    for (const Row& r : std::vector<Row>{
             {{Cancel()}, {}},
             {{Close()}, {}},
             {{Next(), Cancel()}, {}},
             {{Next(), Close()}, {}},
             {{Next(), Next(), Cancel()}, {red, "order 3 102"}},
             {{Next(), Next(), Next(), Cancel()}, {red, blue, "order 3 102"}},
             {{Next(), Next(), Next(), Next(), Close()}, {red, blue, green, "order 3 102"}},
         }) {
        client.sent.clear();
        EXPECT_FALSE(Run(r.steps));
        EXPECT_EQ(client.Summary(), r.requests) << r.steps.size();
    }
}

TEST_F(Calibration, CancelWithoutAStoredOrderStillRestoresTheLighting) {
    // With no order to give back, the request still goes out with empty digits, and header 4 gets
    // none at all.
    client.status = "";  // the service did not answer
    EXPECT_FALSE(Run({Next(), Next(), Next(), Cancel()}));
    EXPECT_EQ(client.Summary(), (std::vector<std::string>{std::string("test 3 ") + kRed,
                                                          std::string("test 3 ") + kBlue, "order 3 "}));
}

// The service forgets the orders of every header at a test colour; the
// other headers get theirs back when the run ends, finished or not.
TEST_F(Calibration, OtherHeadersKeepTheirOrders) {
    headers = {{"3", ""}, {"4", ""}, {"5", ""}};
    // Header 5 has the order "012" and is expected to get no request, while header 4 gets its
    // "120" back after the new order of header 3.
    client.status = StatusWithOrders({{"3", "210"}, {"4", "120"}, {"5", "012"}});
    ASSERT_TRUE(Run({Next(), Next(), Next(), Next(), Next()}));
    EXPECT_EQ(client.statusQueries, 1);
    EXPECT_EQ(client.Summary(), (std::vector<std::string>{std::string("test 3 ") + kRed, std::string("test 3 ") + kBlue,
                                                          std::string("test 3 ") + kGreen, "order 3 021",
                                                          "order 4 120"}));
    client.sent.clear();
    // The client's status is fixed text that sent orders do not change, so header 3 gets "210"
    // back here and not the "021" of the first run. The chosen header is restored first, then the
    // others.
    EXPECT_FALSE(Run({Next(), {calibtest::Press::Next, 0, 1, nullptr}, Next(), Cancel()}));
    EXPECT_EQ(client.Summary(), (std::vector<std::string>{std::string("test 4 ") + kRed,
                                                          std::string("test 4 ") + kBlue, "order 4 120",
                                                          "order 3 210"}));
}

TEST_F(Calibration, NoHeaderSelectedStopsWithoutRequests) {
    headers.clear();
    std::vector<Page> pages;
    // The header page accepts Next with an empty box, and the run then stops before the status
    // query and the first test colour.
    EXPECT_FALSE(Run({Next(), Next()}, &pages));
    EXPECT_EQ(pages.size(), 2u);
    EXPECT_TRUE(client.sent.empty());
    EXPECT_EQ(client.statusQueries, 0);
    EXPECT_EQ(helper.SelectedHeaderKey(), -1);

    // A missing map has to behave like an empty one: both pages appear, and the run ends with
    // false.
    CalibrationRequest request = Request();
    request.headers = nullptr;
    EXPECT_FALSE(Run({Next(), Next()}, nullptr, &request));
    EXPECT_TRUE(client.sent.empty());
}

// Choices that never shrink (none of them a colour the page can offer)
// still end after one question per test colour.
TEST_F(Calibration, QuestionsAreBoundedByTheTestColours) {
    const CalibrationRequest request = Request({7, 8, 9});
    std::vector<Page> pages;
    // No radio is enabled on these pages, so Next answers nothing. The run still counts as
    // finished and sends an order, but with empty digits.
    EXPECT_TRUE(Run({Next(), Next(), Next(), Next(), Next()}, &pages, &request));
    EXPECT_EQ(pages.size(), 5u);
    EXPECT_EQ(client.Summary(), (std::vector<std::string>{std::string("test 3 ") + kRed, std::string("test 3 ") + kBlue,
                                                          std::string("test 3 ") + kGreen, "order 3 "}));
}

// Each run starts afresh: the answers and choices of a cancelled run do not
// carry over.
TEST_F(Calibration, RunsStartAfresh) {
    EXPECT_FALSE(Run({Next(), Next(), Next(G), Cancel()}));
    // The cancelled run left its test colours and a restoring order in the record, which have to
    // go before the second run is judged.
    client.sent.clear();
    std::vector<Page> pages;
    ASSERT_TRUE(Run({Next(), Next(), Next(B), Next(G), Next(R)}, &pages));
    // Green was named in the cancelled run and must be on offer again. The answers B, G, R then
    // give "201": red came from channel 2, blue from 0 and green from 1.
    EXPECT_EQ(pages[2].enabled, (std::vector<int>{R, G, B}));
    EXPECT_EQ(helper.Answers(), (std::vector<int>{B, G, R}));
    EXPECT_EQ(client.Summary().back(), "order 3 201");
}

TEST_F(Calibration, ScreenshotsOfEveryPage) {
    headers = {{"3", ""}, {"4", ""}};
    std::vector<Page> pages;
    // The prefix makes the driver save a picture of each page under a name with its number and
    // kind, from "calibration-1-intro" to "calibration-5-colour". Green and blue are named first,
    // so red alone is left on the last page and Next takes it.
    ASSERT_TRUE(Run({Next(), Next(), Next(G), Next(B), Next()}, &pages, nullptr, "calibration"));
    ASSERT_EQ(pages.size(), 5u);
    EXPECT_EQ(pages[4].enabled, (std::vector<int>{R}));
    EXPECT_EQ(pages[4].checked, R);
}

}  // namespace
