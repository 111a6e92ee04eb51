/*
 * Offers a choice of three positions drawn as a slider: three exclusive radio buttons lie over a
 * track picture, each standing for one string of m_values. A click travels from toggled through
 * onRadioButtonClicked to setValue, which emits valueChanged; a call of setValue from outside
 * joins the same path at its end. The radios are disconnected while setValue moves the check mark,
 * so that one change gives one signal.
 */
#include "LiroDirectionSelector.h"

#include <QCoreApplication>
#include <QLabel>
#include <QRadioButton>

namespace {

const char* const kRadioStyle =
    "QRadioButton:indicator{background-image: url(:/Liro/Resources/slider/slider_point_n.png);width:21px; "
    "height:21px;background-repeat:no-repeat;} "
    "QRadioButton:indicator:checked{background-image: url(:/Liro/Resources/slider/slider_point.png);} "
    "QRadioButton:indicator:checked:hover{background-image: url(:/Liro/Resources/slider/slider_point.png);} "
    "QRadioButton:indicator:checked:pressed{background-image: url(:/Liro/Resources/slider/slider_point.png);} "
    "QRadioButton:indicator:checked:disabled{background-image: url(:/Liro/Resources/slider/slider_point_un.png);}";
const char* const kTextStyle =
    "QLabel{background-color: transparent;border:none;color:#8c8c8c;font-family: arial;font-size: 12px;}";

// The first radio starts at the track's left edge, x = 23; the last covers 188 to 209, around the
// track's right end at 207.
const int kRadioX[3] = {23, 105, 188};
const QRect kTextGeometry[3] = {QRect(5, 44, 81, 20), QRect(92, 44, 71, 20), QRect(185, 44, 41, 20)};

QString Translated(const std::string& text) {
    // A text without an entry in this context comes back unchanged.
    return QCoreApplication::translate("LiroClass", text.c_str());
}

}  // namespace

LiroDirectionSelector::LiroDirectionSelector(QWidget* parent, int x, int y) : QGroupBox(QString(), parent) {
    setGeometry(x, y, 240, 64);
    setStyleSheet("QGroupBox{border: 0px;}");
    m_titleLabel = new QLabel(this);
    m_titleLabel->move(0, 0);
    m_titleLabel->setFixedWidth(300);
    m_titleLabel->setStyleSheet(
        "QLabel{background-color:transparent;border:none;color:#c8c8c8;font-family:arial;font-size:12px;}");
    // Created before the radios, because later siblings are stacked on top and the radios must lie
    // over the track.
    m_trackLabel = new QLabel(this);
    m_trackLabel->setGeometry(23, 24, 184, 19);
    m_trackLabel->setStyleSheet(
        "QLabel{background-color: transparent;border:none;"
        "background-image: url(:/Liro/Resources/slider/slider_bg.png);}");
    for (int i = 0; i < 3; ++i) {
        m_radios[i] = new QRadioButton(this);
        m_radios[i]->setGeometry(kRadioX[i], 24, 21, 21);
        m_radios[i]->setStyleSheet(kRadioStyle);
        m_radios[i]->setCheckable(true);
        m_radios[i]->setAutoExclusive(true);
    }
    // Checked before the radios are connected, so the starting position does not run the slot.
    m_radios[0]->setChecked(true);
    ConnectRadios();
}

LiroDirectionSelector::~LiroDirectionSelector() {
    delete m_titleLabel;
    for (QLabel* label : m_textLabels) delete label;
    for (QRadioButton* radio : m_radios) delete radio;
    delete m_trackLabel;
}

void LiroDirectionSelector::SetTitle(std::string text) { m_titleLabel->setText(Translated(text)); }

void LiroDirectionSelector::SetLabels(std::string first, std::string second, std::string third) {
    const std::string* texts[3] = {&first, &second, &third};
    for (int i = 0; i < 3; ++i) {
        // The page calls this once; labels of an earlier call go, so that
        // nothing stays behind unowned.
        delete m_textLabels[i];
        m_textLabels[i] = new QLabel(this);
        m_textLabels[i]->setGeometry(kTextGeometry[i]);
        m_textLabels[i]->setStyleSheet(kTextStyle);
        m_textLabels[i]->setText(Translated(*texts[i]));
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        m_textLabels[i]->show();
    }
}

QRadioButton* LiroDirectionSelector::Radio(int index) const {
    return index >= 0 && index < 3 ? m_radios[index] : nullptr;
}

QLabel* LiroDirectionSelector::TextLabel(int index) const {
    return index >= 0 && index < 3 ? m_textLabels[index] : nullptr;
}

std::string LiroDirectionSelector::Value() const {
    for (int i = 0; i < 3; ++i)
        if (m_radios[i]->isChecked()) return m_values[i];
    // Reached only when no radio is checked.
    return {};
}

void LiroDirectionSelector::ConnectRadios() {
    for (QRadioButton* radio : m_radios)
        connect(radio, &QRadioButton::toggled, this, &LiroDirectionSelector::onRadioButtonClicked);
}

void LiroDirectionSelector::DisconnectRadios() {
    // The signal, receiver and slot must be the same as in ConnectRadios, or the connection would
    // remain and the next connect would add a second one.
    for (QRadioButton* radio : m_radios)
        disconnect(radio, &QRadioButton::toggled, this, &LiroDirectionSelector::onRadioButtonClicked);
}

void LiroDirectionSelector::setValue(std::string aValue) {
    // With the radios still connected, setChecked would run the slot, which calls setValue again,
    // and valueChanged would go out twice.
    DisconnectRadios();
    for (int i = 0; i < 3; ++i) {
        if (aValue == m_values[i]) {
            m_radios[i]->setChecked(true);
            break;
        }
    }
    // Reconnected before the signal: a listener that calls setValue would otherwise connect the
    // radios itself, and this call would then connect them a second time.
    ConnectRadios();
    // Sent on every call, also when the value was already the current one.
    emit valueChanged(aValue);
}

void LiroDirectionSelector::onRadioButtonClicked(bool checked) {
    // A change fires toggled on two radios, the one losing the mark and the one gaining it; only
    // the latter counts.
    if (!checked) return;
    for (int i = 0; i < 3; ++i) {
        if (sender() == m_radios[i]) {
            // The radio is already checked at this point, so what this call adds is the
            // valueChanged signal.
            setValue(m_values[i]);
            return;
        }
    }
}
