// The speed sliders: stops, values, styles and the valueChanged signal.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>

#include "LiroSpeedSlider.h"
#include "QtTestApp.h"

namespace {

bool ShowsGroove(const LiroSpeedSlider* slider, const std::string& folder, int stop) {
    const std::string sheet = slider->styleSheet().toStdString();
    const std::string groove =
        "QSlider::groove{background-image: url(:/Liro/Resources/component/slider/" + folder + "/rate" +
        std::to_string(stop) + ".png)";
    // The handle rules come first, then the stop's background and groove.
    return sheet.rfind("QSlider::handle{", 0) == 0 && sheet.find(groove) != std::string::npos &&
           sheet.find("QSlider::handle:horizontal {width: 12px;}") < sheet.find(groove);
}

int Stop(const LiroSpeedSlider* slider) { return slider->Position() - slider->minimum() + 1; }

struct ValueCase {
    int type;
    int minimum;
    int value;     // given to setValue
    int position;  // where the slider stands
    int shown;     // the value reported
    int stop;      // 1 = left end
};

TEST(SpeedSlider, ValuesStopsAndGrooves) {
    const ValueCase cases[] = {
        {1, -2, 2, -2, 2, 1},   {1, -2, 1, -1, 1, 2},  {1, -2, -1, 1, -1, 4}, {1, -2, -2, 2, -2, 5},
        {0, -1, 1, -1, 1, 1},   {0, -1, -1, 1, -1, 3},
        // Beyond the range: the nearer end.
        {1, -2, 7, -2, 2, 1},   {1, -2, -9, 2, -2, 5}, {0, -1, 3, -1, 1, 1},
    };
    for (const ValueCase& c : cases) {
        LabeledLiroSpeedSlider slider(nullptr, 0, 0, c.type, c.minimum);
        QSignalSpy spy(&slider, &LabeledLiroSpeedSlider::valueChanged);
        slider.setValue(c.value);
        const std::string what = "type " + std::to_string(c.type) + " value " + std::to_string(c.value);
        EXPECT_EQ(slider.Slider()->value(), c.position) << what;
        EXPECT_EQ(slider.Slider()->Position(), c.position) << what;
        EXPECT_EQ(slider.Value(), c.shown) << what;
        EXPECT_EQ(Stop(slider.Slider()), c.stop) << what;
        EXPECT_TRUE(ShowsGroove(slider.Slider(), c.type == 1 ? "size02" : "size01", c.stop)) << what;
        ASSERT_EQ(spy.count(), 1) << what;
        EXPECT_EQ(spy.at(0).at(0).toInt(), c.shown) << what;
    }
}

TEST(SpeedSlider, RangesAndTheMiddleStopAtConstruction) {
    struct Case {
        int type, minimum, maximum, width, rightX;
        const char* folder;
    } cases[] = {{0, -1, 1, 246, 198, "size01"}, {1, -2, 2, 336, 286, "size02"}};
    for (const Case& c : cases) {
        LabeledLiroSpeedSlider slider(nullptr, 10, 20, c.type, c.minimum);
        EXPECT_EQ(slider.Slider()->minimum(), c.minimum);
        EXPECT_EQ(slider.Slider()->maximum(), c.maximum);
        EXPECT_EQ(slider.Slider()->value(), 0);
        EXPECT_EQ(slider.Value(), 0);
        EXPECT_TRUE(ShowsGroove(slider.Slider(), c.folder, c.type == 1 ? 3 : 2));
        EXPECT_EQ(slider.geometry(), QRect(10, 20, c.width, 58));
        EXPECT_EQ(slider.Slider()->geometry(), QRect(0, 22, c.width, 36));
        EXPECT_EQ(slider.LeftLabel()->geometry(), QRect(20, 42, 35, 20));
        EXPECT_EQ(slider.RightLabel()->geometry(), QRect(c.rightX, 42, 35, 20));
        EXPECT_EQ(slider.TitleLabel()->pos(), QPoint(15, 0));
        EXPECT_EQ(slider.TitleLabel()->width(), 300);
        EXPECT_EQ(slider.Slider()->singleStep(), 1);
        EXPECT_EQ(slider.Slider()->pageStep(), 1);
    }
    // Without a known type the slider has no stops and no style; setting a
    // value must not reach past the sheets.
    LabeledLiroSpeedSlider odd(nullptr, 0, 0, 5, -2);
    odd.setValue(40);
    EXPECT_TRUE(odd.Slider()->styleSheet().isEmpty());
    EXPECT_TRUE(odd.Slider()->CurrentStyleSheet().empty());
}

TEST(SpeedSlider, TheSameValueEmitsNothing) {
    LabeledLiroSpeedSlider slider(nullptr, 0, 0, 1, -2);
    slider.setValue(-1);
    QSignalSpy spy(&slider, &LabeledLiroSpeedSlider::valueChanged);
    slider.Slider()->setStyleSheet("");
    slider.setValue(-1);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(ShowsGroove(slider.Slider(), "size02", 4));  // style applied again
    // A value beyond the end at which the slider stands changes nothing either,
    // and the end's style is applied again as well.
    slider.setValue(2);
    spy.clear();
    slider.Slider()->setStyleSheet("");
    slider.setValue(9);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(slider.Value(), 2);
    EXPECT_TRUE(ShowsGroove(slider.Slider(), "size02", 1));
}

TEST(SpeedSlider, UserStepsAndDragEmitTheLogicalValue) {
    LabeledLiroSpeedSlider slider(nullptr, 0, 0, 0, -1);
    slider.SetTitle("SPEED");
    slider.SetEndLabels("Slow", "Fast");
    EXPECT_EQ(slider.TitleLabel()->text(), "SPEED");
    EXPECT_EQ(slider.LeftLabel()->text(), "Slow");
    EXPECT_EQ(slider.RightLabel()->text(), "Fast");
    slider.show();
    QSignalSpy spy(&slider, &LabeledLiroSpeedSlider::valueChanged);
    // One stop to the right from the middle, by the keyboard.
    slider.Slider()->setFocus();
    QTest::keyClick(slider.Slider(), Qt::Key_Right);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), -1);
    EXPECT_TRUE(ShowsGroove(slider.Slider(), "size01", 3));
    // A drag of the handle to the left end.
    slider.Slider()->setSliderDown(true);
    slider.Slider()->setSliderPosition(-1);
    slider.Slider()->setSliderDown(false);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 1);
    EXPECT_TRUE(ShowsGroove(slider.Slider(), "size01", 1));
    guitest::SaveScreenshot(&slider, "speed_slider_three_stops");
}

TEST(SpeedSlider, PositiveRangeIsNotNegated) {
    // A range on one side of zero: the value is the position.
    LabeledLiroSpeedSlider slider(nullptr, 0, 0, 0, 1);
    EXPECT_FALSE(slider.Slider()->RangeStraddlesZero());
    // Zero lies below the range: the slider starts at the left end, styled.
    EXPECT_EQ(slider.Slider()->value(), 1);
    EXPECT_TRUE(ShowsGroove(slider.Slider(), "size01", 1));
    QSignalSpy spy(&slider, &LabeledLiroSpeedSlider::valueChanged);
    slider.setValue(3);
    EXPECT_EQ(slider.Slider()->value(), 3);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 3);
    EXPECT_TRUE(ShowsGroove(slider.Slider(), "size01", 3));
}

}  // namespace
