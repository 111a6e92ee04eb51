/*
 * Draws a slider whose look changes with its stop, and wraps it in a box with a title and end
 * labels. Callers deal in logical values, Qt in positions; when the range straddles zero one is
 * the negative of the other. A new value passes through LiroSpeedSlider::setValue to sliderChange,
 * which records the position and applies that stop's style sheet, and then to
 * sliderPositionChanged, which emits the logical value.
 */
#include "LiroSpeedSlider.h"

#include <QCoreApplication>
#include <QLabel>

#include <algorithm>

namespace {

const char* const kHandleRules =
    "QSlider::handle{background-image: url(:/Liro/Resources/component/slider/button_n.png);"
    "background-repeat: no-repeat;} "
    "QSlider::handle:pressed{background-image: url(:/Liro/Resources/component/slider/button_d.png);"
    "background-repeat: no-repeat;} "
    "QSlider::handle:hover{background-image: url(:/Liro/Resources/component/slider/button_o.png);"
    "background-repeat: no-repeat;} "
    "QSlider::handle:horizontal {width: 12px;}";

const char* const kTitleStyle =
    "QLabel{background-color:transparent;border:none;color:#c8c8c8;font-family:arial;font-size:12px;}";
const char* const kEndLabelStyle =
    "QLabel{background-color: transparent;border:none;color:#8c8c8c;font-family: arial;font-size: 12px;}";

// A text without a translation comes back unchanged. The lookup happens once, so after a language
// change the text has to be set again.
QString Translated(const std::string& text) {
    return QCoreApplication::translate("LiroClass", text.c_str());
}

}  // namespace

LiroSpeedSlider::LiroSpeedSlider(QWidget* parent, int x, int y, int type, int minimum)
    : QSlider(Qt::Horizontal, parent), m_type(type) {
    setSingleStep(1);
    setPageStep(1);
    if (type == 0) {
        setGeometry(x, y, 246, 36);
        setRange(minimum, minimum + 2);
    } else if (type == 1) {
        setGeometry(x, y, 336, 36);
        setRange(minimum, minimum + 4);
    }
    // Range and sheets must be ready before setValue, which bounds by the one and picks from the
    // other. With a range of -2..2, position 0 gives style index 2, the sheet with rate3.png.
    BuildStyleSheets();
    setValue(0);
}

void LiroSpeedSlider::AddStyleSheet(std::string sheet) { m_styleSheets.push_back(std::move(sheet)); }

// Adds one sheet per stop in position order, so index 0 holds rate1.png. An unknown type leaves
// stops at 0, and the loop never reads the null pointers.
void LiroSpeedSlider::BuildStyleSheets() {
    int stops = 0;
    const char* folder = nullptr;
    const char* background = nullptr;
    const char* grooveWidth = nullptr;
    if (m_type == 0) {
        stops = 3;
        folder = "size01";
        background = "slider_bg01.png";
        grooveWidth = "176px";
    } else if (m_type == 1) {
        stops = 5;
        folder = "size02";
        background = "slider_bg02.png";
        grooveWidth = "266px";
    }
    for (int n = 1; n <= stops; ++n) {
        const std::string base = std::string("url(:/Liro/Resources/component/slider/") + folder + "/";
        AddStyleSheet(std::string(kHandleRules) + " QSlider{background-image: " + base + background +
                      ");background-repeat: no-repeat;} QSlider::groove{background-image: " + base + "rate" +
                      std::to_string(n) + ".png);background-repeat: no-repeat;height: 23px;width: " + grooveWidth +
                      ";}");
    }
}

// True when just one end is negative: -2..2 and -2..0 qualify, 0..4 does not.
bool LiroSpeedSlider::RangeStraddlesZero() const { return (minimum() < 0) != (maximum() < 0); }

std::string LiroSpeedSlider::CurrentStyleSheet() const {
    const int index = StyleIndex();
    if (index < 0 || index >= static_cast<int>(m_styleSheets.size())) return {};
    return m_styleSheets[static_cast<size_t>(index)];
}

void LiroSpeedSlider::ApplyStyle() {
    // A slider without stops (an unknown type) keeps whatever style it has.
    const int index = StyleIndex();
    if (index < 0 || index >= static_cast<int>(m_styleSheets.size())) return;
    setStyleSheet(QString::fromStdString(m_styleSheets[static_cast<size_t>(index)]));
}

// Hides QSlider::setValue, which is not virtual: a call through a QSlider pointer takes a raw
// position and skips the negation. In -2..2 the value 1 becomes position -1 with style index 1,
// and the value 3 becomes -3, bounded to -2.
void LiroSpeedSlider::setValue(int aValue) {
    // A value beyond the range takes the nearer end, so that the style index
    // stays within the stops and the end's style is applied again too.
    m_position = std::clamp(RangeStraddlesZero() ? -aValue : aValue, minimum(), maximum());
    // QSlider::setValue does nothing for an unchanged value, so sliderChange would not run and the
    // style has to be applied here.
    if (value() == m_position)
        ApplyStyle();
    else
        QSlider::setValue(m_position);
}

void LiroSpeedSlider::sliderChange(SliderChange change) {
    QSlider::sliderChange(change);
    if (change != SliderValueChange) return;
    // Moves by the user arrive here without passing through setValue, so the position is taken
    // from Qt. QSlider emits valueChanged only after this, when Value() already reads the new
    // position.
    m_position = value();
    ApplyStyle();
}

LabeledLiroSpeedSlider::LabeledLiroSpeedSlider(QWidget* parent, int x, int y, int type, int minimum)
    : QGroupBox(QString(), parent) {
    m_titleLabel = new QLabel(this);
    m_titleLabel->move(15, 0);
    m_titleLabel->setFixedWidth(300);
    m_titleLabel->setStyleSheet(kTitleStyle);
    m_slider = new LiroSpeedSlider(this, 0, 22, type, minimum);
    // Created after the title, the slider would otherwise be stacked above it.
    m_slider->lower();
    m_leftLabel = new QLabel(this);
    m_leftLabel->setStyleSheet(kEndLabelStyle);
    m_rightLabel = new QLabel(this);
    m_rightLabel->setStyleSheet(kEndLabelStyle);
    setStyleSheet("QGroupBox {border: 0px;}");
    connect(m_slider, &QSlider::valueChanged, this, &LabeledLiroSpeedSlider::sliderPositionChanged);
    if (type == 0) {
        setGeometry(x, y, 246, 58);
        m_leftLabel->setGeometry(20, 42, 35, 20);
        m_rightLabel->setGeometry(198, 42, 35, 20);
    } else if (type == 1) {
        setGeometry(x, y, 336, 58);
        m_leftLabel->setGeometry(20, 42, 35, 20);
        m_rightLabel->setGeometry(286, 42, 35, 20);
    }
}

// Deleting a child removes it from its Qt parent, so the base destructor does not delete it a
// second time.
LabeledLiroSpeedSlider::~LabeledLiroSpeedSlider() {
    delete m_slider;
    delete m_titleLabel;
    delete m_leftLabel;
    delete m_rightLabel;
}

void LabeledLiroSpeedSlider::SetLeftLabel(std::string text) { m_leftLabel->setText(Translated(text)); }

void LabeledLiroSpeedSlider::SetRightLabel(std::string text) { m_rightLabel->setText(Translated(text)); }

void LabeledLiroSpeedSlider::SetTitle(std::string text) { m_titleLabel->setText(Translated(text)); }

void LabeledLiroSpeedSlider::SetEndLabels(std::string left, std::string right) {
    SetLeftLabel(std::move(left));
    SetRightLabel(std::move(right));
}

// Undoes the negation made by setValue: position -2 in -2..2 reads as 2.
int LabeledLiroSpeedSlider::Value() const {
    return m_slider->RangeStraddlesZero() ? -m_slider->Position() : m_slider->Position();
}

void LabeledLiroSpeedSlider::setValue(int aValue) { m_slider->setValue(aValue); }

// The argument is the raw position, while listeners expect the logical value.
void LabeledLiroSpeedSlider::sliderPositionChanged(int /*pos*/) { emit valueChanged(Value()); }
