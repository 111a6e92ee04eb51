/*
 * Lays out the wizard's widgets once, at fixed pixel positions, and turns them into a page by
 * showing, hiding and retexting them. The constructor's texts are only initial ones; a Show method
 * sets title, message, visibility and button texts afresh, so pages can follow each other in any
 * order. The answers live nowhere but in the selector and the radio buttons, so the getters must
 * be called before the next Show call refills or resets them. Accept and reject hide the dialog
 * and set its result, which leaves the widgets readable after a run.
 */
#include "settingDialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>

#include "LanguageHelper.h"
#include "ModelText.h"

namespace {

// The Qt translation context of all texts here; with another name the lookups find no entry and
// yield the source text.
const char* const kContext = "settingDialog";

// Used by the intro page and the colour page; the header page takes the lighter grey below.
const char* const kIntroMessageStyle =
    "QLabel{background-color:transparent;border:none;color:#8c8c8c;font-family:arial;font-size:12px;}";
const char* const kHeaderMessageStyle =
    "QLabel{background-color:transparent;border:none;color:#c8c8c8;font-family:arial;font-size:12px;}";

// The negative spacing takes back the width of the 22 px indicator, so that the text sits under
// the picture instead of being pushed to its right.
const char* const kRadioStyle =
    "QRadioButton{spacing:-25px;font-family:arial;font-size:12px;text-align:center;}"
    "QRadioButton::indicator{width:22px;height:22px;background-repeat:no-repeat;"
    "subcontrol-origin:content;subcontrol-position:top center;}"
    "QRadioButton::indicator:unchecked{image:url(:/Liro/Resources/component/radio_button/radio_n.png);}"
    "QRadioButton::indicator:unchecked:hover{image:url(:/Liro/Resources/component/radio_button/radio_o.png);}"
    "QRadioButton::indicator:unchecked:pressed{image:url(:/Liro/Resources/component/radio_button/radio_o.png);}"
    "QRadioButton::indicator:unchecked:disabled{image:url(:/Liro/Resources/component/radio_button/radio_un.png);}"
    "QRadioButton::indicator:checked{image:url(:/Liro/Resources/component/radio_button/radio_d.png);}"
    "QRadioButton::indicator:checked:hover{image:url(:/Liro/Resources/component/radio_button/radio_d_o.png);}"
    "QRadioButton::indicator:checked:pressed{image:url(:/Liro/Resources/component/radio_button/radio_d_o.png);}"
    "QRadioButton::indicator:checked:disabled{image:url(:/Liro/Resources/component/radio_button/radio_un02.png);}";

// The :on state is the box with its list open. The ::item rules depend on the delegate that
// ShowHeaderPage installs.
const char* const kComboStyle =
    "QComboBox{background-color:transparent;border:none;outline:none;color:#8c8c8c;"
    "border-image:url(:/Liro/Resources/component/combo_box/combo_02_n.png);}"
    "QComboBox:hover{border-image:url(:/Liro/Resources/component/combo_box/combo_02_o.png);}"
    "QComboBox:on{border-image:url(:/Liro/Resources/component/combo_box/combo_02_d.png);}"
    "QComboBox::drop-down{border:0px;}"
    "QComboBox QAbstractItemView{border:none;outline:none;color:#8c8c8c;"
    "border-image:url(:/Liro/Resources/component/combo_box/combo_02_list.png);}"
    "QComboBox QAbstractItemView::item{height:22px;background-color:transparent;}"
    "QComboBox QAbstractItemView::item:hover{"
    "border-image:url(:/Liro/Resources/component/combo_box/combo_02_select_o.png);}"
    "QComboBox QAbstractItemView::item:selected{"
    "border-image:url(:/Liro/Resources/component/combo_box/combo_02_select_d.png);}";

const char* const kButtonStyle =
    "QPushButton{border-image:url(:/Liro/Resources/popup/small_01/n.png);color:rgb(228,228,228);"
    "font-family:arial;font-size:13px;}"
    "QPushButton:hover{border-image:url(:/Liro/Resources/popup/small_01/o.png);}"
    "QPushButton:pressed{border-image:url(:/Liro/Resources/popup/small_01/d.png);color:rgb(255,255,255);}";

const char* const kCloseStyle =
    "QPushButton{border-image:url(:/Liro/Resources/component/x/close_n.png);background:transparent;border:none;}"
    "QPushButton:hover{border-image:url(:/Liro/Resources/component/x/close_o.png);}"
    "QPushButton:pressed{border-image:url(:/Liro/Resources/component/x/close_d.png);}";

// Works on a copy of the palette, since a change takes effect only through setPalette. Without a
// colour group, setColor covers the active, inactive and disabled states alike.
void SetTextColour(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(role, colour);
    w->setPalette(p);
}

// The group as parent does two jobs: hiding it hides the radios, and Qt's auto-exclusivity works
// among buttons of one parent. Positions are relative to the group, so x = 53 lies at 63 in the
// dialog.
QRadioButton* MakeRadio(QGroupBox* group, const char* name, int x, const char* text) {
    auto* radio = new QRadioButton(group);
    radio->setObjectName(name);
    radio->setGeometry(x, 20, 41, 61);
    radio->setFont(QFont("arial"));
    radio->setStyleSheet(kRadioStyle);
    radio->setText(QCoreApplication::translate(kContext, text));
    QPalette p = radio->palette();
    // Set per colour group, unlike SetTextColour, so that a colour ShowColorPage does not offer
    // appears with a darker label.
    p.setColor(QPalette::Active, QPalette::WindowText, QColor(210, 222, 210));
    p.setColor(QPalette::Inactive, QPalette::WindowText, QColor(210, 222, 210));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    radio->setPalette(p);
    radio->setChecked(false);
    return radio;
}

// Both bottom buttons share row and size, only x differs: 101 + 103 ends at 204, which leaves 12
// px before the next one at 216.
QPushButton* MakeButton(QWidget* parent, const char* name, int x, const char* text) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setGeometry(x, 187, 103, 20);
    button->setFont(QFont("arial"));
    button->setStyleSheet(kButtonStyle);
    button->setText(QCoreApplication::translate(kContext, text));
    SetTextColour(button, QPalette::ButtonText, QColor(228, 228, 228));
    return button;
}

}  // namespace

// Children are created in stacking order, later ones on top, and several areas overlap: the group
// covers y 70 to 140, the selector starts at 67 and the picture at 100. The pages therefore have
// to hide what they do not use.
settingDialog::settingDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("settingDialog");
    resize(339, 225);
    setWindowTitle(QCoreApplication::translate(kContext, "Settings"));

    m_closeButton = new QPushButton(this);
    m_closeButton->setObjectName("closeButton");
    m_closeButton->setGeometry(307, 8, 22, 22);
    m_closeButton->setFlat(true);
    m_closeButton->setAutoFillBackground(false);
    m_closeButton->setStyleSheet(kCloseStyle);

    m_header = new QLabel(this);
    m_header->setObjectName("lbl_Header");
    m_header->setGeometry(14, 6, 281, 21);
    m_header->setFont(QFont("arial"));
    m_header->setText(QCoreApplication::translate(kContext, "Header1 RGB Calibration"));
    m_header->setStyleSheet(
        "QLabel{background-color:transparent;border:none;color:#ffffff;font-family:arial;font-size:12px;}");
    SetTextColour(m_header, QPalette::WindowText, Qt::white);

    m_message = new QLabel(this);
    m_message->setObjectName("lbl_Message");
    m_message->setGeometry(23, 46, 293, 41);
    m_message->setFont(QFont("arial"));
    m_message->setText(QCoreApplication::translate(kContext, "Which color shows on header1 LED Strip now?"));
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_message->setWordWrap(true);
    SetTextColour(m_message, QPalette::WindowText, QColor(140, 140, 140));

    m_group = new QGroupBox(this);
    m_group->setObjectName("groupBox");
    m_group->setGeometry(10, 70, 311, 71);
    m_group->setTitle(QString());
    m_group->setStyleSheet("QGroupBox{border:0px;}");
    m_red = MakeRadio(m_group, "radioRed", 53, "Red");
    m_green = MakeRadio(m_group, "radioGreen", 133, "Green");
    m_blue = MakeRadio(m_group, "radioBlue", 213, "Blue");

    m_cancelButton = MakeButton(this, "cancelButton", 101, "Cancel");
    m_finishButton = MakeButton(this, "finishButton", 216, "Next");

    m_calibration = new QLabel(this);
    m_calibration->setObjectName("lbl_Calibration");
    m_calibration->setGeometry(30, 100, 279, 77);
    m_calibration->setStyleSheet(
        "QLabel{background-image:url(:/Liro/Resources/popup/calibration/calibration_pic.png);"
        "background-repeat:no-repeat;}");

    m_selector = new QComboBox(this);
    m_selector->setObjectName("comboSelector");
    m_selector->setGeometry(23, 67, 134, 22);
    m_selector->setStyleSheet(kComboStyle);

    // Kept so that a page computes the label's height from the form's rectangle and not from what
    // the previous page left.
    m_messageRect = m_message->geometry();

    // The QDialog selector keeps the background picture from being inherited by the child widgets.
    setStyleSheet(
        "QDialog{background-image: url(:/Liro/Resources/popup/calibration/calibration_bg01.png); "
        "background-repeat:no-repeat;}");
    // 0x80F is Qt::SplashScreen (0xF) with Qt::FramelessWindowHint (0x800). Changing the flags of
    // a visible window hides it, so this belongs before the first show.
    setWindowFlags(Qt::WindowFlags(0x80F));
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_finishButton, &QPushButton::clicked, this, &QDialog::accept);
}

settingDialog::~settingDialog() = default;

// First the language files, then the Qt translator of the dialog's context.
QString settingDialog::Translated(const char* text) {
    // QCoreApplication::translate returns its source text when it finds no entry, so a text
    // already translated by the first step passes through unless the context has an entry for it.
    // The local string must outlive the c_str() pointer.
    const std::string utf8 = Utf8TextHelper::instance().TranslateUtf8(liro_model::WidenBytes(text));
    return QCoreApplication::translate(kContext, utf8.c_str());
}

// Null for a number that is no colour; ShowColorPage relies on this to skip such choices.
QRadioButton* settingDialog::RadioOf(int colour) const {
    switch (colour) {
        case kRed: return m_red;
        case kGreen: return m_green;
        case kBlue: return m_blue;
        default: return nullptr;
    }
}

void settingDialog::SetTitle(const std::string& title) { m_header->setText(QString::fromStdString(title)); }

// Despite its name, heightAdd is the distance from the top to the last pixel row, as QRect's
// bottom is top + height - 1. With top 46, 49 gives bottom 95 and height 50, and 40 gives 86 and
// 41, the form's own height.
void settingDialog::SetMessage(const std::string& message, int heightAdd, const char* style) {
    m_message->setText(QString::fromStdString(message));
    m_message->setStyleSheet(style);
    QRect r = m_messageRect;
    r.setBottom(r.top() + heightAdd);
    m_message->setGeometry(r);
    // Set here because all three pages pass through this method, so the button follows the
    // language in use when a page is shown.
    m_cancelButton->setText(Translated("Cancel"));
}

void settingDialog::ShowIntroPage(std::string title, std::string message) {
    SetTitle(title);
    SetMessage(message, 49, kIntroMessageStyle);
    m_group->hide();
    m_calibration->show();
    m_selector->hide();
    m_finishButton->setText(Translated("Next"));
}

// A null map gives an empty selector, for which GetSelectedHeader answers -1.
void settingDialog::ShowHeaderPage(std::string title, std::string message,
                                   const std::map<std::string, std::string>* headers) {
    SetTitle(title);
    SetMessage(message, 49, kHeaderMessageStyle);
    m_group->hide();
    m_calibration->hide();
    m_selector->show();
    m_finishButton->setText(Translated("Next"));

    m_selector->clear();
    // The style sheet reaches the list items only through a styled delegate.
    // (Some Qt versions delete the old delegate themselves.)
    QPointer<QAbstractItemDelegate> old = m_selector->itemDelegate();
    m_selector->setItemDelegate(new QStyledItemDelegate(m_selector));
    // The guarded pointer is null if Qt has already deleted the old delegate. Otherwise it is
    // released only when the selector owns it, so that repeated page calls do not pile up
    // delegates.
    if (old && old != m_selector->itemDelegate() && old->parent() == m_selector) old->deleteLater();
    // Only the names go into the box; GetSelectedHeader finds the key again by name and so needs
    // the same map.
    if (headers)
        for (const auto& [key, name] : *headers) m_selector->addItem(QString::fromStdString(name));
    if (m_selector->count() > 0) m_selector->setCurrentIndex(0);
}

void settingDialog::ShowColorPage(std::string title, std::string message, std::vector<int> choices, bool last) {
    SetTitle(title);
    // The smaller height ends the message at y 86, above the radios, which start at 70 + 20 = 90;
    // the 49 of the other pages would reach 95.
    SetMessage(message, 40, kIntroMessageStyle);
    m_group->show();
    m_calibration->hide();
    m_selector->hide();
    m_finishButton->setText(Translated(last ? "Finish" : "Next"));

    // Unchecking one radio of an exclusive group needs the group's
    // exclusivity lifted for a moment.
    for (QRadioButton* r : {m_red, m_green, m_blue}) {
        r->setEnabled(false);
        r->setAutoExclusive(false);
        r->setChecked(false);
        r->setAutoExclusive(true);
    }
    // The offered colours are enabled, the first of them checked.
    QRadioButton* first = nullptr;
    // The order of the choices decides the preselection, not the order on screen: {4, 2} enables
    // blue and red and checks blue. Duplicates change nothing.
    for (int c : choices) {
        if (QRadioButton* r = RadioOf(c)) {
            r->setEnabled(true);
            if (!first) first = r;
        }
    }
    // Without a usable choice all three stay disabled and unchecked, and GetSelectedColor then
    // answers blue.
    if (first) first->setChecked(true);
    m_red->setText(Translated("Red"));
    m_green->setText(Translated("Green"));
    m_blue->setText(Translated("Blue"));
}

int settingDialog::GetSelectedHeader(const std::map<std::string, std::string>* headers) const {
    // An empty box has an empty current text, which would otherwise match a header with an empty
    // name.
    if (!headers || m_selector->count() == 0) return -1;
    const std::string current = m_selector->currentText().toStdString();
    for (const auto& [key, name] : *headers) {
        // The first matching name ends the search, even if its key is not a number: key "3" gives
        // 3, an unparsable key gives -1. If names repeat, the first key in map order wins.
        if (name != current) continue;
        int32_t value = -1;
        return liro_model::ParseDecimalInt(key, &value) ? value : -1;
    }
    return -1;
}

// Blue is the fallback and is not tested, so the result is also 4 when nothing is checked.
int settingDialog::GetSelectedColor() const {
    if (m_red->isChecked()) return kRed;
    if (m_green->isChecked()) return kGreen;
    return kBlue;
}
