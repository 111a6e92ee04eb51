// The direction selector: its values, the radios and the signal.
#include <gtest/gtest.h>

#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include <string>
#include <vector>

#include "LiroDirectionSelector.h"
#include "QtTestApp.h"

namespace {

// Drives a three-way direction selector through its public calls and real mouse clicks, and
// compares the checked radio with the strings it announces. The fixture builds one selector, gives
// it texts and collects each valueChanged string in emitted, in order. Tests that make several
// changes either clear that list or count on from its last size. The last test works on a selector
// of its own and counts signals while the labels are set.
struct Direction : ::testing::Test {
    Direction() {
        selector.SetTitle("DIRECTION");
        selector.SetLabels("Downstream", "Upstream", "Cycle");
        QObject::connect(&selector, &LiroDirectionSelector::valueChanged,
                         [this](std::string value) { emitted.push_back(value); });
    }
    // Gives a marker text instead of reading past the end, so a signal that did not come shows up
    // as a failed comparison.
    std::string Emitted(size_t i) const { return i < emitted.size() ? emitted[i] : "<none>"; }
    // Returns the lowest checked index, or -1 when no radio is checked.
    int Checked() const {
        for (int i = 0; i < 3; ++i)
            if (selector.Radio(i)->isChecked()) return i;
        return -1;
    }
    LiroDirectionSelector selector{nullptr, 28, 17};
    std::vector<std::string> emitted;
};

TEST_F(Direction, StartsOnTheFirstRadioWithTheGivenLayout) {
    EXPECT_EQ(Checked(), 0);
    EXPECT_EQ(selector.Value(), "0");
    EXPECT_EQ(selector.geometry(), QRect(28, 17, 240, 64));
    const QRect radios[] = {QRect(23, 24, 21, 21), QRect(105, 24, 21, 21), QRect(188, 24, 21, 21)};
    const QRect texts[] = {QRect(5, 44, 81, 20), QRect(92, 44, 71, 20), QRect(185, 44, 41, 20)};
    const char* names[] = {"Downstream", "Upstream", "Cycle"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(selector.Radio(i)->geometry(), radios[i]);
        EXPECT_TRUE(selector.Radio(i)->autoExclusive());
        ASSERT_NE(selector.TextLabel(i), nullptr);
        EXPECT_EQ(selector.TextLabel(i)->geometry(), texts[i]);
        EXPECT_EQ(selector.TextLabel(i)->text(), names[i]);
    }
    EXPECT_EQ(selector.TitleLabel()->text(), "DIRECTION");
    selector.show();
    guitest::SaveScreenshot(&selector, "direction_selector");
}

TEST_F(Direction, SetValueChecksTheMatchingRadioAndAlwaysEmitsOnce) {
    struct Case {
        const char* value;
        int checked;  // after the call; the earlier radio stays for no match
    } cases[] = {{"1", 1}, {"1", 1}, {"2", 2}, {"7", 2}, {"", 2}, {"0", 0}};
    // The rows build on each other: "7" and "" match no radio, so radio 2 stays checked from the
    // row before, yet the signal still carries the text that was passed in.
    for (const Case& c : cases) {
        emitted.clear();
        selector.setValue(c.value);
        EXPECT_EQ(Checked(), c.checked) << c.value;
        ASSERT_EQ(emitted.size(), 1u) << c.value;
        EXPECT_EQ(Emitted(0), c.value);
    }
}

TEST_F(Direction, AClickEmitsTheRadiosValueOnce) {
    selector.show();
    QTest::mouseClick(selector.Radio(2), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(Checked(), 2);
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(Emitted(0), "2");
    // The checked radio again: nothing.
    QTest::mouseClick(selector.Radio(2), Qt::LeftButton, {}, QPoint(10, 10));
    // The count is still one from the first click, so the repeated click added no signal.
    EXPECT_EQ(emitted.size(), 1u);
    QTest::mouseClick(selector.Radio(1), Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(emitted.size(), 2u);
    EXPECT_EQ(Emitted(1), "1");
    EXPECT_EQ(selector.Value(), "1");
}

TEST(DirectionSelector, NoSignalDuringConstruction) {
    int emitted = 0;
    auto* selector = new LiroDirectionSelector(nullptr, 0, 0);
    QObject::connect(selector, &LiroDirectionSelector::valueChanged, [&](std::string) { ++emitted; });
    selector->SetLabels("a", "b", "c");
    // Setting texts must not announce a value: the count stays at zero and the selector stays on
    // "0".
    EXPECT_EQ(emitted, 0);
    EXPECT_EQ(selector->Value(), "0");
    delete selector;
}

}  // namespace
