// The LED dot selector: paging, the remembered selection across rebuilds,
// the colour-span buttons, the layout switches, the icons and the hue spots.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "DeviceMaster.h"
#include "LiroColorDotLabel.h"
#include "LiroDeviceDotButtonGroup.h"
#include "LiroDeviceDotPushButton.h"
#include "ModeSetting.h"
#include "QtTestApp.h"

namespace {

// Tests the LED dot selector on small device models built in memory. The helpers make a
// DeviceMaster whose LEDs hold one colour per power state; a test loads it into a
// LiroDeviceDotButtonGroup, drives the group by clicks and slots, and then checks the widgets and
// the model's settings together. The group's power state 1 works on setting index 0 and state 2 on
// index 1. The globals stand behind the platform probes, so a test sets them before the dots or
// buttons that depend on them are set up. The colour conversion, recolouring and style sheet
// functions are tested directly, without a group.
int g_boardType = 0;
int g_makerDesktop = 0;
// The probes read the globals at the time of the call, so a test can change the answers after
// SetUp has installed them.
int BoardType() { return g_boardType; }
int MakerDesktop() { return g_makerDesktop; }

// One LED of a test model. The type is kept as text and handed on unparsed, which lets a test feed
// in values that are not clean numbers.
struct LedSpec {
    std::string key;
    std::string name;
    std::string location;
    std::string type;
    bool withSetting = true;
    float hue = 0.0f;
};

// The packed word is stored as given and not worked out from hue, saturation and lightness, so a
// test can tell which of the two forms a call has written.
std::unique_ptr<ModeSetting> Colour(float hue, float saturation, float lightness, uint32_t packed) {
    auto s = std::make_unique<ModeSetting>();
    s->hue = hue;
    s->saturation = saturation;
    s->lightness = lightness;
    s->color = packed;
    return s;
}

// A device whose LEDs carry a setting for both state indexes unless asked
// otherwise; the power-off colour's hue is the power-on one plus 0.5.
std::unique_ptr<DeviceMaster> MakeDevice(const std::string& name, const std::vector<LedSpec>& leds) {
    auto device = std::make_unique<DeviceMaster>(name, name);
    for (const LedSpec& spec : leds) {
        // The device takes ownership of the LED; the returned pointer is used only to fill in the
        // rest.
        DeviceLed* led = device->AddLed(std::make_unique<DeviceLed>(spec.key, spec.name));
        led->SetLocation(spec.location);
        led->SetType(spec.type);
        // Such an LED keeps null settings for both state indexes, the case that
        // LedsWithoutSettings needs.
        if (!spec.withSetting) continue;
        led->SetSetting(Colour(spec.hue, 0.8f, 0.4f, 0x123456), 0);
        led->SetSetting(Colour(spec.hue + 0.5f, 0.8f, 0.4f, 0x123456), 1);
    }
    return device;
}

// `count` motherboard zones named "Zone<i>", keys "<i>", location "<i % 6>".
std::unique_ptr<DeviceMaster> Board(const std::string& name, int count) {
    // The hue grows by 0.01 per zone, so zone 3 has 0.03 and a colour on the wrong dot is noticed.
    // Locations repeat after six zones: zone 7 has location "1" like zone 1, and only key and name
    // tell them apart.
    std::vector<LedSpec> leds;
    for (int i = 0; i < count; ++i)
        leds.push_back({std::to_string(i), "Zone" + std::to_string(i), std::to_string(i % 6),
                        "0", true, 0.01f * i});
    return MakeDevice(name, leds);
}

// Collects the x of the dots on the current page, in dot order. It asks isHidden and not
// isVisible, because a dot in a group that was never shown is not visible even when it belongs to
// the page.
std::vector<int> VisibleDotXs(const LiroDeviceDotButtonGroup& group) {
    std::vector<int> xs;
    for (LiroDeviceDotPushButton* dot : group.GetDots())
        if (!dot->isHidden()) xs.push_back(dot->x());
    return xs;
}

class DotSelector : public ::testing::Test {
protected:
    // Puts both answers back to 0 first, as an earlier test may have changed the globals.
    void SetUp() override {
        g_boardType = 0;
        g_makerDesktop = 0;
        SetDotPlatformProbes({&BoardType, &MakerDesktop});
    }
    // Installs an empty probe set, so the functions of this fixture do not stay in use after the
    // test.
    void TearDown() override { SetDotPlatformProbes({}); }
};

using DotSelectorPaging = DotSelector;
using DotSelectorMemory = DotSelector;
using DotSelectorColour = DotSelector;
using DotSelectorLayout = DotSelector;

// Expected paging for a number of LEDs. Dots stand 67 apart from x 19, so the sixth is at 19 + 5 *
// 67 = 354.
struct PagingCase {
    int leds;
    int pages;
    std::vector<int> firstPageXs;
    bool nextOnFirst;
};

TEST_F(DotSelectorPaging, PagesOfSixAndThePageButtons) {
    // The rows lie around the page size of six: 6 LEDs still fit one page, 7 need a second, and 13
    // make three pages of 6, 6 and 1.
    const PagingCase cases[] = {
        {1, 1, {19}, false},
        {6, 1, {19, 86, 153, 220, 287, 354}, false},
        {7, 2, {19, 86, 153, 220, 287, 354}, true},
        {13, 3, {19, 86, 153, 220, 287, 354}, true},
    };
    for (const PagingCase& c : cases) {
        SCOPED_TRACE(c.leds);
        auto device = Board("Mainboard", c.leds);
        LiroDeviceDotButtonGroup group(nullptr, 1);
        // The spy must be in place before the load, because the load itself announces page 0.
        QSignalSpy pages(&group, &LiroDeviceDotButtonGroup::PageIndexChanged);
        group.LoadFromDevice(device.get());
        EXPECT_EQ(group.GetDotCount(), c.leds);
        EXPECT_EQ(group.GetPageCount(), c.pages);
        EXPECT_EQ(group.GetPageIndex(), 0);
        ASSERT_EQ(pages.count(), 1);
        EXPECT_EQ(pages.at(0).at(0).toInt(), 0);
        EXPECT_EQ(VisibleDotXs(group), c.firstPageXs);
        EXPECT_TRUE(group.GetPreviousPageButton()->isHidden());
        EXPECT_EQ(!group.GetNextPageButton()->isHidden(), c.nextOnFirst);
        EXPECT_EQ(group.HasNextPage(), c.nextOnFirst);
        EXPECT_FALSE(group.HasPreviousPage());
        // A first load selects the first dot without any click, so there is a current dot as soon
        // as the model has one.
        EXPECT_EQ(group.GetCurrentDot(), group.GetDots().front());
        EXPECT_TRUE(group.GetDots().front()->isChecked());
        for (LiroDeviceDotPushButton* dot : group.GetDots()) EXPECT_EQ(dot->size(), QSize(48, 90));
    }
}

TEST_F(DotSelectorPaging, NextPageSelectsAndRemembersItsFirstDot) {
    auto device = Board("Mainboard", 7);
    LiroDeviceDotButtonGroup group(nullptr, 1);
    group.LoadFromDevice(device.get());
    group.show();
    guitest::SaveScreenshot(&group, "dot_selector_first_page");

    // This spy is created after the load, so the page 0 signal of the load is not in its count.
    QSignalSpy pages(&group, &LiroDeviceDotButtonGroup::PageIndexChanged);
    QTest::mouseClick(group.GetNextPageButton(), Qt::LeftButton);
    ASSERT_EQ(pages.count(), 1);
    EXPECT_EQ(pages.at(0).at(0).toInt(), 1);
    // The seventh LED is alone on the second page and takes the first slot, x 19, not a place
    // further right.
    EXPECT_EQ(VisibleDotXs(group), std::vector<int>{19});
    EXPECT_EQ(group.GetCurrentDot(), group.GetDots()[6]);
    EXPECT_TRUE(group.GetDots()[6]->isChecked());
    EXPECT_FALSE(group.GetPreviousPageButton()->isHidden());
    EXPECT_TRUE(group.GetNextPageButton()->isHidden());
    int first = 0, last = 0;
    // Both ends are inclusive indexes into the whole dot list, not positions on the page; a page
    // with one dot gives 6 and 6.
    group.GetPageRange(&first, &last);
    EXPECT_EQ(first, 6);
    EXPECT_EQ(last, 6);
    guitest::SaveScreenshot(&group, "dot_selector_second_page");

    // The first dot of the new page is remembered: a rebuild comes back to it.
    group.LoadFromDevice(device.get());
    EXPECT_EQ(group.GetPageIndex(), 1);
    EXPECT_EQ(group.GetCurrentDot(), group.GetDots()[6]);

    QTest::mouseClick(group.GetPreviousPageButton(), Qt::LeftButton);
    EXPECT_EQ(group.GetPageIndex(), 0);
    // Going back selects the first dot of that page too, and the selection on the page just left
    // is given up.
    EXPECT_EQ(group.GetCurrentDot(), group.GetDots()[0]);
    EXPECT_EQ(VisibleDotXs(group).size(), 6u);
}

TEST_F(DotSelectorPaging, PowerOffLeavesOutTheRgbHeaders) {
    auto device = MakeDevice("Mainboard", {{"0", "CPU", "0", "0"},
                                           {"1", "Header1", "6", "1"},
                                           {"2", "Header2", "7", "1"},
                                           {"3", "Audio", "4", "0"}});
    // Power state 1 makes a dot for each of the four LEDs, the two headers included.
    LiroDeviceDotButtonGroup on(nullptr, 1);
    on.LoadFromDevice(device.get());
    ASSERT_EQ(on.GetDotCount(), 4);
    EXPECT_NE(on.GetDots()[1]->styleSheet().indexOf("icon/led_strip_n.png"), -1);

    LiroDeviceDotButtonGroup off(nullptr, 2);
    off.LoadFromDevice(device.get());
    // In power state 2 the two headers get no dot and the others close up, so "Audio" moves from
    // index 3 to 1. A dot's index therefore need not be its LED's index in the device.
    ASSERT_EQ(off.GetDotCount(), 2);
    EXPECT_EQ(off.GetDots()[0]->GetName(), "CPU");
    EXPECT_EQ(off.GetDots()[1]->GetName(), "Audio");
}

TEST_F(DotSelectorPaging, OutOfRangePagesAreIgnored) {
    auto device = Board("Mainboard", 7);
    LiroDeviceDotButtonGroup group(nullptr, 1);
    group.LoadFromDevice(device.get());
    QSignalSpy pages(&group, &LiroDeviceDotButtonGroup::PageIndexChanged);
    // The slot is called by name through Qt's meta-object system, so its name and its int argument
    // must stay as they are here. Seven LEDs have pages 0 and 1, which makes 2 the first page past
    // the end.
    for (int page : {-1, 2, 100}) QMetaObject::invokeMethod(&group, "onPageIndexChanged", Q_ARG(int, page));
    EXPECT_EQ(pages.count(), 0);
    EXPECT_EQ(group.GetPageIndex(), 0);
    QMetaObject::invokeMethod(&group, "onPageIndexChanged", Q_ARG(int, 1));
    // The valid page shows that the call by name does reach the slot, so the silence above comes
    // from the range check.
    EXPECT_EQ(group.GetPageIndex(), 1);
}

// With no dots at all there is no current dot: the getters report it, and
// the slots that act on the selection do nothing.
TEST_F(DotSelectorPaging, NoDotsNothingSelected) {
    // Two ways to end up without dots: a device whose LEDs are all headers, which power state 2
    // leaves out, and no device at all. The cast gives both list entries the same pointer type,
    // which the loop's initializer list needs.
    auto headersOnly = MakeDevice("Mainboard", {{"1", "Header1", "6", "1"}, {"2", "Header2", "7", "1"}});
    for (DeviceMaster* device : {headersOnly.get(), static_cast<DeviceMaster*>(nullptr)}) {
        LiroDeviceDotButtonGroup group(nullptr, 2);
        QSignalSpy pages(&group, &LiroDeviceDotButtonGroup::PageIndexChanged);
        QSignalSpy spans(&group, &LiroDeviceDotButtonGroup::ColorSpanButtonClicked);
        group.LoadFromDevice(device);
        EXPECT_EQ(group.GetDotCount(), 0);
        // Without dots the page count and the page index are both -1, not 0, so code that uses
        // them must expect a negative value.
        EXPECT_EQ(group.GetPageCount(), -1);
        EXPECT_EQ(group.GetPageIndex(), -1);
        EXPECT_EQ(pages.count(), 0);
        EXPECT_FALSE(group.HasNextPage());
        EXPECT_FALSE(group.HasPreviousPage());
        // Unlike the colour getters below, this one does write its outputs, with -1 for both ends.
        int first = 0, last = 0;
        group.GetPageRange(&first, &last);
        EXPECT_EQ(first, -1);
        EXPECT_EQ(last, -1);

        // The value 7 marks the outputs: a getter that returns false must leave them untouched.
        float h = 7, s = 7, l = 7;
        int x = 7, y = 7;
        EXPECT_FALSE(group.GetSelectedColor(&h, &s, &l));
        EXPECT_FALSE(group.GetSelectedThumbPos(&x, &y));
        EXPECT_EQ(h, 7);
        EXPECT_EQ(x, 7);
        group.OnPaletteColorChanged(0.5f, 1, 0.5f, 3, 4);
        // click() works on a group that is not shown, while a simulated mouse click needs a widget
        // on screen to be meaningful.
        group.GetAllDevicesButton()->click();
        group.GetMotherboardOnlyButton()->click();
        EXPECT_EQ(spans.count(), 0);
    }
}

// The page reloads its selector each time it is shown, and after every
// rebuild of the model: the LED picked last stays picked, on its page.
TEST_F(DotSelectorMemory, SameLedSelectedAfterReloadAndRebuild) {
    // Eight LEDs give a full page and a second page with two dots, so indexes 6 and 7 lie on page
    // 1.
    auto board = Board("Mainboard", 8);
    LiroDeviceDotButtonGroup group(nullptr, 1);
    group.LoadFromDevice(board.get());
    group.show();

    QSignalSpy changed(&group, &LiroDeviceDotButtonGroup::DeviceButtonChanged);
    QTest::mouseClick(group.GetDots()[3], Qt::LeftButton);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(group.GetCurrentDot(), group.GetDots()[3]);

    group.LoadFromDevice(board.get());
    // The dots are fetched again after the load, because the test must look at the list that the
    // load has left, not at an earlier one.
    EXPECT_EQ(group.GetCurrentDot(), group.GetDots()[3]);
    EXPECT_TRUE(group.GetDots()[3]->isChecked());
    EXPECT_FALSE(group.GetDots()[0]->isChecked());

    // On the second page, and across a rebuilt model with the same LEDs.
    QTest::mouseClick(group.GetNextPageButton(), Qt::LeftButton);
    QTest::mouseClick(group.GetDots()[7], Qt::LeftButton);
    // The count grew by this click only: neither the reload nor the page turn sends
    // DeviceButtonChanged.
    EXPECT_EQ(changed.count(), 2);
    // The new model is built while the old one still exists, so its LEDs have other addresses and
    // the remembered LED can be found only by its values. The group is not used between the reset
    // and the load.
    auto rebuilt = Board("Mainboard", 8);
    board.reset();
    QSignalSpy pages(&group, &LiroDeviceDotButtonGroup::PageIndexChanged);
    group.LoadFromDevice(rebuilt.get());
    EXPECT_EQ(group.GetPageIndex(), 1);
    EXPECT_EQ(group.GetCurrentDot(), group.GetDots()[7]);
    EXPECT_TRUE(group.GetDots()[7]->isChecked());
    // Page 1 holds LEDs 6 and 7, in the slots at 19 and 19 + 67 = 86.
    EXPECT_EQ(VisibleDotXs(group), (std::vector<int>{19, 86}));
    ASSERT_EQ(pages.count(), 2);  // page 0 of the rebuild, then the remembered page
    EXPECT_EQ(pages.at(1).at(0).toInt(), 1);
}

TEST_F(DotSelectorMemory, MatchNeedsKeyNameAndLocation) {
    auto first = MakeDevice("A", {{"0", "CPU", "0", "0"}, {"1", "Audio", "4", "0"}});
    // Same key and name, other location: not the remembered LED.
    auto moved = MakeDevice("B", {{"0", "CPU", "0", "0"}, {"1", "Audio", "5", "0"}});
    LiroDeviceDotButtonGroup group(nullptr, 1);
    group.LoadFromDevice(first.get());
    group.show();
    QTest::mouseClick(group.GetDots()[1], Qt::LeftButton);
    group.LoadFromDevice(moved.get());
    // "Audio" moved from location 4 to 5, so nothing matches and the selection falls back to the
    // first dot.
    EXPECT_EQ(group.GetCurrentDot(), group.GetDots()[0]);
    // The first dot became the remembered selection.
    group.LoadFromDevice(first.get());
    // Had the memory still held "Audio" at location 4, this load would have selected index 1.
    EXPECT_EQ(group.GetCurrentDot(), group.GetDots()[0]);
}

TEST_F(DotSelectorColour, PaletteColourGoesToTheSelectedDotOnly) {
    // Runs once per power state, as the state decides which of the two settings a palette change
    // may touch.
    for (PowerState state : {1, 2}) {
        SCOPED_TRACE(state);
        auto device = Board("Mainboard", 3);
        const int index = state == 1 ? 0 : 1;
        LiroDeviceDotButtonGroup group(nullptr, state);
        group.LoadFromDevice(device.get());
        group.show();
        QTest::mouseClick(group.GetDots()[1], Qt::LeftButton);

        QSignalSpy spans(&group, &LiroDeviceDotButtonGroup::ColorSpanButtonClicked);
        QSignalSpy dots(&group, &LiroDeviceDotButtonGroup::DotColorChanged);
        group.OnPaletteColorChanged(0.25f, 0.75f, 0.5f, 40, 50);
        // A colour coming in from the palette causes no colour signal in return; the sum covers
        // both signals at once.
        EXPECT_EQ(spans.count() + dots.count(), 0);

        DeviceLed* led = device->GetLeds()[1];
        const ModeSetting* s = led->GetSetting(index);
        EXPECT_FLOAT_EQ(s->hue, 0.25f);
        EXPECT_FLOAT_EQ(s->saturation, 0.75f);
        EXPECT_FLOAT_EQ(s->lightness, 0.5f);
        EXPECT_EQ(s->color, 0x123456u);  // the packed word stays for the page to write
        // The other state's setting must keep its hue. LED 1 starts with 0.01, so this is 0.01 +
        // 0.5 = 0.51 when index 0 was edited and 0.01 when index 1 was.
        EXPECT_FLOAT_EQ(led->GetSetting(1 - index)->hue, 0.01f + (index == 0 ? 0.5f : 0.0f));
        EXPECT_FLOAT_EQ(group.GetDots()[1]->GetHue(), 0.25f);
        // The neighbour, LED 0, still has its starting hue, 0.0 for index 0 and 0.5 for index 1.
        EXPECT_FLOAT_EQ(device->GetLeds()[0]->GetSetting(index)->hue, index == 0 ? 0.0f : 0.5f);

        int x = 0, y = 0;
        // The thumb position is stored on the LED itself and is read without a state index, unlike
        // the colour.
        led->GetThumbPos(&x, &y);
        EXPECT_EQ(x, 40);
        EXPECT_EQ(y, 50);
        float h = 0, sat = 0, l = 0;
        ASSERT_TRUE(group.GetSelectedColor(&h, &sat, &l));
        EXPECT_FLOAT_EQ(h, 0.25f);
        ASSERT_TRUE(group.GetSelectedThumbPos(&x, &y));
        EXPECT_EQ(x, 40);
        EXPECT_EQ(y, 50);
    }
}

TEST_F(DotSelectorColour, ThumbPositionStartsUnsetAndComesFromTheLed) {
    auto device = Board("Mainboard", 2);
    // The position is set on the model before the load, to show that the group reports what the
    // LED holds and not only what the palette has sent.
    device->GetLeds()[1]->SetThumbPos(11, 12);
    LiroDeviceDotButtonGroup group(nullptr, 1);
    group.LoadFromDevice(device.get());
    group.show();
    int x = 0, y = 0;
    ASSERT_TRUE(group.GetSelectedThumbPos(&x, &y));
    // An LED that never had a position gives -1 for both values, and the getter still returns
    // true. False is kept for the case that no dot is selected.
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    QTest::mouseClick(group.GetDots()[1], Qt::LeftButton);
    ASSERT_TRUE(group.GetSelectedThumbPos(&x, &y));
    EXPECT_EQ(x, 11);
    EXPECT_EQ(y, 12);
}

// A red dot spread by the two colour-span buttons: the Motherboard-only one
// reaches the LEDs whose type reads as a number >= 0.
TEST_F(DotSelectorColour, ColourSpanButtons) {
    // The types probe how the text is read as a number. " +1x" counts as 1 despite the blank, the
    // sign and the trailing letter; "-1" is negative, "\xFF" has no digits, and "99999999999" is
    // too large for a 32-bit int, so these three are not reached.
    const std::vector<LedSpec> leds = {
        {"0", "CPU", "0", "0"},       {"1", "Header", "6", "1"},   {"2", "Keyboard", "1002", "-1"},
        {"3", "Padded", "4", " +1x"}, {"4", "Default", "5", "\xFF"}, {"5", "Huge", "3", "99999999999"},
        {"6", "Mouse", "1003", "-1"},
    };
    struct Case {
        bool motherboardOnly;
        std::vector<bool> red;  // per LED after the click
    };
    // Headers count as motherboard LEDs here, as their type is "1". The button for all devices
    // does not look at the type and reaches every row.
    const Case cases[] = {
        {true, {true, true, false, true, false, false, false}},
        {false, {true, true, true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.motherboardOnly);
        auto device = MakeDevice("Group", leds);
        // The LEDs would otherwise start with hue 0, which is already the red being spread. The
        // change comes before the load, since the untouched dots are later expected to show 0.6.
        for (DeviceLed* led : device->GetLeds()) led->GetSetting(0)->hue = 0.6f;
        LiroDeviceDotButtonGroup group(nullptr, 1);
        group.LoadFromDevice(device.get());
        group.show();
        // The load has selected the first dot, so this sets the colour and the position that the
        // button then copies to the others.
        group.OnPaletteColorChanged(0.0f, 1.0f, 0.5f, 21, 22);  // the first dot: red

        QSignalSpy spans(&group, &LiroDeviceDotButtonGroup::ColorSpanButtonClicked);
        QTest::mouseClick(c.motherboardOnly ? group.GetMotherboardOnlyButton() : group.GetAllDevicesButton(),
                          Qt::LeftButton);
        EXPECT_EQ(spans.count(), 1);
        for (size_t i = 0; i < leds.size(); ++i) {
            DeviceLed* led = device->GetLeds()[i];
            int x = 0, y = 0;
            led->GetThumbPos(&x, &y);
            // Exact comparison is fine here: 0, 1 and 0.5 have exact float values and are copied,
            // not computed. The thumb position must travel with the colour, so it is part of the
            // test.
            const bool red = led->GetSetting(0)->hue == 0.0f && led->GetSetting(0)->saturation == 1.0f &&
                             led->GetSetting(0)->lightness == 0.5f && x == 21 && y == 22;
            EXPECT_EQ(red, c.red[i]) << led->GetName();
            // Power state 1 leaves out no LED, so dot i belongs to LED i. The dot must follow the
            // model in both directions: red where written, 0.6 where not.
            EXPECT_FLOAT_EQ(group.GetDots()[i]->GetHue(), c.red[i] ? 0.0f : 0.6f) << led->GetName();
            EXPECT_FLOAT_EQ(led->GetSetting(1)->hue, 0.5f) << "the other power state stays";
        }
    }
}

// LEDs the status did not name have no working setting: their dots show
// hue 0, nothing is written, and nothing reads through a null setting.
TEST_F(DotSelectorColour, LedsWithoutSettings) {
    // A lit LED stands between two bare ones, and the last has type "-1", so only the button for
    // all devices can reach it.
    auto device = MakeDevice("Mainboard", {{"0", "Bare", "0", "0", false},
                                           {"1", "Lit", "4", "0", true, 0.3f},
                                           {"2", "Bare2", "1002", "-1", false}});
    LiroDeviceDotButtonGroup group(nullptr, 1);
    group.LoadFromDevice(device.get());
    group.show();
    ASSERT_EQ(group.GetDotCount(), 3);
    EXPECT_FLOAT_EQ(group.GetDots()[0]->GetHue(), 0.0f);
    EXPECT_FLOAT_EQ(group.GetDots()[1]->GetHue(), 0.3f);

    // The selected dot has nothing to give.
    float h = 9, s = 9, l = 9;
    // A dot is selected here, but its LED has no setting, so there is no colour to report and the
    // outputs stay at 9.
    EXPECT_FALSE(group.GetSelectedColor(&h, &s, &l));
    EXPECT_EQ(h, 9);
    QSignalSpy spans(&group, &LiroDeviceDotButtonGroup::ColorSpanButtonClicked);
    group.GetAllDevicesButton()->click();
    // With no source colour the click is dropped as a whole: no signal goes out and the lit LED
    // keeps its hue.
    EXPECT_EQ(spans.count(), 0);
    EXPECT_FLOAT_EQ(device->GetLeds()[1]->GetSetting(0)->hue, 0.3f);

    // The palette colours the spot, and the model stays without a setting.
    group.OnPaletteColorChanged(0.7f, 1, 0.5f, 1, 2);
    // The dot and the model part ways here: the dot shows the new hue, while no setting is created
    // to hold it.
    EXPECT_FLOAT_EQ(group.GetDots()[0]->GetHue(), 0.7f);
    EXPECT_EQ(device->GetLeds()[0]->GetSetting(0), nullptr);

    // Spreading from a lit dot passes over the bare ones.
    QTest::mouseClick(group.GetDots()[1], Qt::LeftButton);
    group.GetAllDevicesButton()->click();
    group.GetMotherboardOnlyButton()->click();
    // With a lit dot selected, both buttons send their signal again, one each.
    EXPECT_EQ(spans.count(), 2);
    EXPECT_EQ(device->GetLeds()[2]->GetSetting(0), nullptr);
    // The spot of a bare LED takes on the spread hue although its model has nowhere to store it.
    EXPECT_FLOAT_EQ(group.GetDots()[2]->GetHue(), 0.3f);
    group.show();
    guitest::SaveScreenshot(&group, "dot_selector_bare_leds");
}

// Inputs are colour channels from 0 to 255; the expected hue is a fraction of a full turn, so
// green is 1/3 and blue 2/3.
struct RgbCase {
    int r, g, b;
    float hue, saturation, lightness;
};

TEST(ColorDotRgbToHslTest, Conversions) {
    // For (64, 32, 96) the span is 96 - 32 = 64 and the sum 128, which gives saturation 64 / 128 =
    // 0.5 and lightness 64 / 255. Blue is the largest, so the hue is (4 + 32 / 64) / 6 = 0.75. In
    // the hex row the low bytes are 255, 0 and 0, which is pure red. Greys have no hue and must
    // give 0.
    const RgbCase cases[] = {
        {255, 0, 0, 0.0f, 1.0f, 0.5f},
        {0, 255, 0, 1.0f / 3, 1.0f, 0.5f},
        {0, 0, 255, 2.0f / 3, 1.0f, 0.5f},
        {255, 0, 255, 5.0f / 6, 1.0f, 0.5f},
        {255, 255, 255, 0.0f, 0.0f, 1.0f},
        {128, 128, 128, 0.0f, 0.0f, 128 / 255.0f},
        {0, 0, 0, 0.0f, 0.0f, 0.0f},
        {0x1FF, 0x100, 0x200, 0.0f, 1.0f, 0.5f},  // only the low bytes
        {255, 128, 0, 128 / 255.0f / 6, 1.0f, 0.5f},
        {64, 32, 96, 0.75f, 0.5f, 64 / 255.0f},
    };
    for (const RgbCase& c : cases) {
        // No result can be negative, so an output that was left unwritten fails the comparison.
        float h = -1, s = -1, l = -1;
        ColorDotRgbToHsl(c.r, c.g, c.b, &h, &s, &l);
        EXPECT_NEAR(h, c.hue, 1e-5) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(s, c.saturation, 1e-5) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(l, c.lightness, 1e-5) << c.r << "," << c.g << "," << c.b;
    }
}

TEST(ColorDotSpot, HueOfAPackedColourAndOfGrey) {
    LiroColorDotLabel spot(nullptr);
    EXPECT_EQ(spot.GetHue(), 0.0f);
    spot.SetColor(0x00FF00);  // green in the G byte
    EXPECT_NEAR(spot.GetHue(), 1.0f / 3, 1e-6);
    // The packed word has blue in its high byte and red in its low byte, the reverse of Qt's own
    // QRgb.
    spot.SetColor(0xFF0000);  // blue
    EXPECT_NEAR(spot.GetHue(), 2.0f / 3, 1e-6);
    spot.SetColor(0x808080);  // grey: hue 0
    EXPECT_EQ(spot.GetHue(), 0.0f);
    // A hue outside 0..1 from a broken model never reaches QColor as it is.
    spot.SetHue(1.25f);
    // The whole turn is dropped and the fraction kept: 1.25 becomes 0.25.
    EXPECT_NEAR(spot.GetHue(), 0.25f, 1e-6);
    spot.SetHue(std::numeric_limits<float>::quiet_NaN());
    // NaN has no fraction to keep and becomes 0.
    EXPECT_EQ(spot.GetHue(), 0.0f);
    // Painting without the preview picture draws nothing and does not fail.
    spot.resize(6, 6);
    // grab() renders the widget into a pixmap, so the paint code runs although the spot was never
    // shown.
    spot.grab();
}

TEST(ColorDotSpot, RecolourKeepsLightnessAndAlpha) {
    // The pixels are opaque white, a half-transparent green and a fully transparent near-black.
    // ARGB32 does not multiply the colour by the alpha, so even the transparent pixel keeps its
    // colour values.
    QImage source(3, 1, QImage::Format_ARGB32);
    source.setPixelColor(0, 0, QColor(255, 255, 255, 255));
    source.setPixelColor(1, 0, QColor(40, 200, 90, 128));
    source.setPixelColor(2, 0, QColor(10, 10, 10, 0));
    // Hue 1.0 is a full turn and must come out as red, the same as 0.0.
    for (float hue : {0.0f, 0.4f, 1.0f}) {
        const QImage out = RecolourToHue(source, hue);
        ASSERT_EQ(out.size(), source.size());
        for (int x = 0; x < 3; ++x) {
            const QColor in = source.pixelColor(x, 0);
            const QColor got = out.pixelColor(x, 0).toHsl();
            // The tolerance leaves room for rounding, as one step of an 8-bit channel is about
            // 0.004.
            EXPECT_NEAR(got.lightnessF(), in.lightnessF(), 0.01) << x;
            EXPECT_EQ(got.alpha(), in.alpha()) << x;
            // Only a pixel with some colour left keeps a hue of its own.
            if (got.lightnessF() > 0.02 && got.lightnessF() < 0.98 && got.alpha() > 0) {
                // Of the three pixels only the middle one gets here, with a lightness of (200 +
                // 40) / 2 / 255, about 0.47. Its saturation is raised to full, whatever it was
                // before.
                EXPECT_NEAR(got.hslSaturationF(), 1.0, 0.02) << x;
                // Qt gives hue -1 for a colour without one, which is read as 0 here.
                EXPECT_NEAR(got.hslHueF() < 0 ? 0 : got.hslHueF(), hue == 1.0f ? 0.0 : hue, 0.01) << x;
            }
        }
    }
    // An empty picture gives an empty picture back, so a caller need not test for it first.
    EXPECT_TRUE(RecolourToHue(QImage(), 0.5f).isNull());
}

// One location with the two platform answers, and the picture expected for it.
struct IconCase {
    const char* location;
    int boardType;
    int makerDesktop;
    const char* normalPicture;  // file name of the _n state
};

TEST(DotStyleSheet, IconPerLocation) {
    // The board type matters only for locations 1 and 2: types 0 and 1 use the plain centre
    // picture, 2 and 3 the _yb one, and the other values tried, -1 and 7, the _vun one. The maker
    // desktop flag brings the plain picture back for type -1. Locations are compared as text, so
    // "01" is not "1" and gets the header picture like other unknown values.
    const IconCase cases[] = {
        {"0", 0, 0, "cpu_n.png"},
        {"1", 0, 0, "center_n.png"},
        {"2", 1, 0, "center_n.png"},
        {"1", 2, 0, "center_n_yb.png"},
        {"2", 3, 0, "center_n_yb.png"},
        {"1", -1, 0, "center_n_vun.png"},
        {"2", 7, 0, "center_n_vun.png"},
        {"1", -1, 1, "center_n.png"},
        {"3", 0, 0, "pch_n.png"},
        {"4", 0, 0, "audio_n.png"},
        {"5", 0, 0, "back_io_n.png"},
        {"6", 0, 0, "led_strip_n.png"},
        {"7", 0, 0, "led_strip_n.png"},
        {"8", 0, 0, "edge1_n.png"},
        {"9", 0, 0, "edge2_n.png"},
        {"10", 0, 0, "memory_n.png"},
        {"11", 0, 0, "pcie_n.png"},
        {"12", 0, 0, "led_n.png"},
        {"13", 0, 0, "pcb_n.png"},
        {"14", 0, 0, "dimm.2_n.png"},
        {"15", 0, 0, "light_bar_n.png"},
        {"1001", 0, 0, "vga_n.png"},
        {"1002", 0, 0, "keyboard_n.png"},
        {"1003", 0, 0, "mouse_n.png"},
        {"1004", 0, 0, "dram_n.png"},
        {"1005", 0, 0, "headphone_n.png"},
        {"1006", 0, 0, "mic_n.png"},
        {"1007", 0, 0, "display_n.png"},
        {"16", 0, 0, "header_n.png"},
        {"", 0, 0, "header_n.png"},
        {"01", 0, 0, "header_n.png"},
        {"-1", 0, 0, "header_n.png"},
    };
    for (const IconCase& c : cases) {
        const std::string sheet = DotStyleSheetForLocation(c.location, c.boardType, c.makerDesktop);
        // The folder in front and the bracket behind pin down the whole file name, so a longer
        // name that merely contains the expected one does not pass.
        EXPECT_NE(sheet.find(std::string("icon/") + c.normalPicture + ")"), std::string::npos)
            << c.location << " board " << c.boardType << ": " << sheet;
    }
    // One sheet is compared in full, spacing included, so a change to any of the four button
    // states has to be repeated here.
    EXPECT_EQ(DotStyleSheetForLocation("0", 0, 0),
              "QPushButton{background-color:transparent;border:none;"
              "background-image:url(:/Liro/Resources/color_area/icon/cpu_n.png);font-family:arial;font:10px;"
              "color:#8c8c8c;background-repeat:no-repeat;padding-top:55px;padding-bottom:0px;"
              "border-bottom-width:0px;text-align:center;}"
              "QPushButton:hover{background-image:url(:/Liro/Resources/color_area/icon/cpu_o.png);color:#8c8c8c;}"
              "QPushButton:checked{background-image: url(:/Liro/Resources/color_area/icon/cpu_d.png);"
              "color:#ffffff;}"
              "QPushButton:disabled{background-image:url(:/Liro/Resources/color_area/icon/cpu_un.png);"
              "color:#8c8c8c;}");
    const std::string yb = DotStyleSheetForLocation("1", 2, 0);
    // The board suffix comes after the state letters, as in center_o_yb.png, and must be present
    // in the other three states too.
    for (const char* state : {"center_o_yb.png", "center_d_yb.png", "center_un_yb.png"})
        EXPECT_NE(yb.find(state), std::string::npos) << state;
}

TEST_F(DotSelector, DotTakesTheBoardProbeWhenBuilt) {
    auto device = MakeDevice("Mainboard", {{"0", "Centre\nzone", "1", "0"}});
    // Set before the load, because the dots are built there and take their picture from the board
    // type at that moment.
    g_boardType = 3;
    LiroDeviceDotButtonGroup group(nullptr, 1);
    group.LoadFromDevice(device.get());
    LiroDeviceDotPushButton* dot = group.GetDots()[0];
    EXPECT_NE(dot->styleSheet().indexOf("center_n_yb.png"), -1);
    EXPECT_EQ(dot->text(), QString("Centre\nzone"));
    EXPECT_TRUE(dot->isCheckable());
    EXPECT_TRUE(dot->autoExclusive());
    // The spot is centred on the 48 wide dot: (48 - 6) / 2 = 21.
    EXPECT_EQ(dot->GetColorSpot()->geometry(), QRect(21, 54, 6, 6));
    dot->setVisible(false);
    // isHidden tells about the widget's own state and not its parent's, so the dot has to hide its
    // spot explicitly.
    EXPECT_TRUE(dot->GetColorSpot()->isHidden());
}

// One combination of the switches and the layout it must lead to. The y values are checked for
// hidden buttons as well.
struct LayoutCase {
    const char* name;
    bool gradient;
    bool allDevices;
    bool motherboardOnly;
    bool reverse;
    int makerDesktop;
    // Expected: dot box y, visibilities and y of the two span buttons.
    int dotBoxY;
    bool dotBoxShown;
    bool allShown;
    int allY;
    bool mbShown;
    int mbY;
    bool radiosShown;
    bool reverseShown;
};

TEST_F(DotSelectorLayout, SwitchTable) {
    // The gradient radios take 30 pixels: with them the dot box is at 58 and the buttons at 158,
    // without them at 28 and 128. On a maker desktop the Motherboard-only button stays hidden
    // although it is asked for. Reverse mode hides the dot box and both buttons but keeps the
    // radios.
    const LayoutCase cases[] = {
        {"gradient, both buttons", true, true, true, false, 0, 58, true, true, 158, true, 158, true, false},
        {"no gradient, both buttons", false, true, true, false, 0, 28, true, true, 128, true, 128, false, false},
        {"no gradient, no all-devices", false, false, true, false, 0, 28, true, false, 128, true, 128, false, false},
        {"gradient, no mb-only", true, true, false, false, 0, 58, true, true, 158, false, 158, true, false},
        {"maker desktop", false, true, true, false, 1, 28, true, true, 128, false, 128, false, false},
        {"reverse mode", true, true, true, true, 0, 58, false, false, 158, false, 158, true, true},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the group is built, so the answer is in place whenever the group asks for it.
        g_makerDesktop = c.makerDesktop;
        LiroDeviceDotButtonGroup group(nullptr, 1);
        group.SetGradientOptionsVisible(c.gradient);
        group.SetReverseMode(c.reverse);
        // The button switches come last on purpose. The gradient switch has then already moved
        // both buttons while they were shown, so a button hidden here still reports the new y, 128
        // in the third row.
        group.SetAllDevicesButtonVisible(c.allDevices);
        group.SetMotherboardOnlyButtonVisible(c.motherboardOnly);
        EXPECT_EQ(group.GetDotBox()->pos(), QPoint(8, c.dotBoxY));
        EXPECT_EQ(!group.GetDotBox()->isHidden(), c.dotBoxShown);
        EXPECT_EQ(!group.GetAllDevicesButton()->isHidden(), c.allShown);
        EXPECT_EQ(group.GetAllDevicesButton()->pos(), QPoint(8, c.allY));
        EXPECT_EQ(!group.GetMotherboardOnlyButton()->isHidden(), c.mbShown);
        EXPECT_EQ(group.GetMotherboardOnlyButton()->pos(), QPoint(62, c.mbY));
        EXPECT_EQ(!group.GetFirstRadio()->isHidden(), c.radiosShown);
        EXPECT_EQ(!group.GetSecondRadio()->isHidden(), c.radiosShown);
        EXPECT_EQ(!group.GetReverseCheckBox()->isHidden(), c.reverseShown);
    }
}

TEST_F(DotSelectorLayout, ButtonsComeBackWhereTheGradientRuleSays) {
    LiroDeviceDotButtonGroup group(nullptr, 1);
    group.SetAllDevicesButtonVisible(false);
    group.SetGradientOptionsVisible(false);  // the hidden button is not moved
    // Here the button was hidden before the gradient switch, so it keeps its old y of 158, unlike
    // in the table above.
    EXPECT_EQ(group.GetAllDevicesButton()->pos(), QPoint(8, 158));
    group.SetAllDevicesButtonVisible(true);
    // Showing the button places it by the current gradient state, which makes up for the move it
    // missed while hidden.
    EXPECT_EQ(group.GetAllDevicesButton()->pos(), QPoint(8, 128));
    group.SetGradientOptionsVisible(true);
    EXPECT_EQ(group.GetAllDevicesButton()->pos(), QPoint(8, 158));
    EXPECT_EQ(group.GetMotherboardOnlyButton()->pos(), QPoint(62, 158));
    EXPECT_EQ(group.GetDotBox()->pos(), QPoint(8, 58));

    // Out of reverse mode the dot box returns; the span buttons wait for
    // their setters.
    group.SetReverseMode(true);
    group.SetAllDevicesButtonVisible(true);  // no effect in reverse mode
    EXPECT_TRUE(group.GetAllDevicesButton()->isHidden());
    group.SetReverseMode(false);
    EXPECT_FALSE(group.GetDotBox()->isHidden());
    // Leaving reverse mode does not restore the buttons, so a caller has to set their visibility
    // again afterwards.
    EXPECT_TRUE(group.GetAllDevicesButton()->isHidden());
    EXPECT_TRUE(group.GetMotherboardOnlyButton()->isHidden());
    EXPECT_TRUE(group.GetReverseCheckBox()->isHidden());
    group.SetAllDevicesButtonVisible(true);
    EXPECT_FALSE(group.GetAllDevicesButton()->isHidden());

    EXPECT_FALSE(group.IsMasked());
    // Disabling the dots is done by a mask, which has the same rectangle as the dot box, and not
    // by hiding them.
    group.SetDotsEnabled(false);
    EXPECT_TRUE(group.IsMasked());
    group.SetDotsEnabled(true);
    EXPECT_FALSE(group.IsMasked());
}

TEST_F(DotSelectorLayout, GeometryAndTexts) {
    LiroDeviceDotButtonGroup group(nullptr, 1);
    EXPECT_EQ(group.geometry(), QRect(209, 224, 428, 178));
    // The box ends at 58 + 90 = 148, ten pixels above the span buttons at 158. The mask has to
    // match this rectangle to cover all dots.
    EXPECT_EQ(group.GetDotBox()->geometry(), QRect(8, 58, 420, 90));
    EXPECT_EQ(group.GetMask()->geometry(), QRect(8, 58, 420, 90));
    EXPECT_EQ(group.GetPreviousPageButton()->geometry(), QRect(0, 36, 18, 18));
    EXPECT_EQ(group.GetNextPageButton()->geometry(), QRect(406, 36, 18, 18));
    EXPECT_EQ(group.GetAllDevicesButton()->size(), QSize(34, 20));
    EXPECT_EQ(group.GetFirstRadio()->pos(), QPoint(8, 20));
    EXPECT_EQ(group.GetSecondRadio()->pos(), QPoint(214, 20));
    EXPECT_TRUE(group.GetFirstRadio()->isChecked());
    EXPECT_EQ(group.GetMotherboardOnlyButton()->toolTip(), QString("Motherboard only"));
    EXPECT_EQ(group.GetReverseCheckBox()->text(), QString("Reverse"));
    group.SetFirstRadioText("Plain");
    group.SetSecondRadioText("Gradient");
    group.SetAllDevicesToolTip("Across all devices");
    // An empty text removes the default tip instead of leaving it in place.
    group.SetMotherboardOnlyToolTip("");
    EXPECT_EQ(group.GetFirstRadio()->text(), QString("Plain"));
    EXPECT_EQ(group.GetSecondRadio()->text(), QString("Gradient"));
    EXPECT_EQ(group.GetAllDevicesButton()->toolTip(), QString("Across all devices"));
    EXPECT_EQ(group.GetMotherboardOnlyButton()->toolTip(), QString());
}

TEST_F(DotSelectorLayout, RadiosAndReverseSignalsAndLoaders) {
    LiroDeviceDotButtonGroup group(nullptr, 1);
    group.show();
    QSignalSpy radios(&group, &LiroDeviceDotButtonGroup::RadioButtonChecked);
    QSignalSpy reverse(&group, &LiroDeviceDotButtonGroup::ReverseCheckBoxChecked);
    group.GetSecondRadio()->click();
    // The click changes two radios, as one goes off when the other goes on, but the group must
    // send a single signal with the index of the new one.
    ASSERT_EQ(radios.count(), 1);
    EXPECT_EQ(radios.takeFirst().at(0).toInt(), 1);
    EXPECT_EQ(group.GetColorGradient(), 1);
    group.GetFirstRadio()->click();
    ASSERT_EQ(radios.count(), 1);
    // takeFirst emptied the spy above, so the count of one belongs to this click alone.
    EXPECT_EQ(radios.takeFirst().at(0).toInt(), 0);
    EXPECT_EQ(group.GetColorGradient(), 0);

    group.SetReverseMode(true);
    group.GetReverseCheckBox()->setChecked(true);
    group.GetReverseCheckBox()->setChecked(false);
    // Both changes are announced, 1 for checked and 0 for unchecked.
    ASSERT_EQ(reverse.count(), 2);
    EXPECT_EQ(reverse.at(0).at(0).toInt(), 1);
    EXPECT_EQ(reverse.at(1).at(0).toInt(), 0);

    // Gradient and reverse are read from the setting of the device itself, not from those of its
    // LEDs.
    auto device = Board("Group", 1);
    auto setting = std::make_unique<ModeSetting>();
    setting->colorType = 1;
    setting->reversed = true;
    device->SetSetting(std::move(setting));
    group.LoadGradientFromDevice(device.get());
    group.LoadReverseFromDevice(device.get());
    EXPECT_EQ(group.GetColorGradient(), 1);
    EXPECT_TRUE(group.IsReverseChecked());
    // The device owns the setting after the move, so the change goes through its getter. Colour
    // type 2 selects the first radio again, as type 1 is the one shown as gradient.
    device->GetSetting()->colorType = 2;
    device->GetSetting()->reversed = false;
    group.LoadGradientFromDevice(device.get());
    group.LoadReverseFromDevice(device.get());
    EXPECT_EQ(group.GetColorGradient(), 0);
    EXPECT_FALSE(group.IsReverseChecked());

    // A device without a working setting leaves both as they are.
    auto bare = Board("Group", 1);
    // The second radio is not the default, so a load that wrongly reset the choice would be seen.
    group.GetSecondRadio()->setChecked(true);
    group.LoadGradientFromDevice(bare.get());
    group.LoadReverseFromDevice(bare.get());
    group.LoadGradientFromDevice(nullptr);
    // Neither the device without a setting nor the null device has changed the choice.
    EXPECT_EQ(group.GetColorGradient(), 1);
    EXPECT_FALSE(group.IsReverseChecked());
}

}  // namespace
