/*
 * Lets the user reorder a list of keys in a frameless pop-up. SetItems stores each key inside its
 * list item beside the shown text, the move buttons shift the items themselves, and GetItems reads
 * the keys back row by row. The list widget is the only store of the order, and rejecting does not
 * restore the earlier one. A caller therefore fills the list before each showing and reads it
 * after QDialog's accepted signal.
 */
#include "LiroDeviceSequenceDialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

#include "LiroEffectButtonGroup.h"

namespace {

// The context string is the key under which the translation files hold these texts; without a
// matching entry Qt returns the text itself.
QString Translated(const char* text) { return QCoreApplication::translate("LiroDeviceSequenceDialog", text); }

QString ButtonStyle(bool red) {
    const char* normal = red ? "#b72f28" : "#dedede";
    const char* hover = red ? "#ff3326" : "#ffffff";
    const char* pressed = red ? "#ffffff" : "#908f8f";
    // The three colours fill %1 for normal, %2 for hover and %3 for pressed. Without the red
    // scheme these are #dedede, #ffffff and #908f8f; the background pictures are the same in both
    // schemes.
    return QString(
               "QPushButton{background-color:transparent;border:none;"
               "background-image:url(:/Liro/Resources/popup/small_01/n.png);color:%1;font-family:arial;"
               "font-size:13px;} "
               "QPushButton:hover{background-image:url(:/Liro/Resources/popup/small_01/o.png);color:%2;} "
               "QPushButton:pressed{background-image:url(:/Liro/Resources/popup/small_01/d.png);color:%3;}")
        .arg(normal, hover, pressed);
}

QString ArrowStyle(const char* name) {
    // One arg() call replaces every %1, so "up" yields up_n, up_o, up_d and up_un for the normal,
    // hover, pressed and disabled states.
    return QString(
               "QPushButton{background-color:transparent;border:none;"
               "background-image:url(:/Liro/Resources/arow/%1_n.png);background-repeat:no-repeat;"
               "background-position:center;} "
               "QPushButton:hover{background-image:url(:/Liro/Resources/arow/%1_o.png);} "
               "QPushButton:pressed{background-image:url(:/Liro/Resources/arow/%1_d.png);} "
               "QPushButton:disabled{background-image:url(:/Liro/Resources/arow/%1_un.png);}")
        .arg(name);
}

// The list's scroll bar in the skin's pictures, without step buttons.
QString SequenceScrollBarStyle() {
    // The minimum height keeps the handle large enough to grab when a long list would shrink it.
    return QStringLiteral(
        "QScrollBar:vertical{width:8px;margin:0px;border:none;"
        "border-image:url(:/Liro/Resources/component/scroll_bar/groove.png);} "
        "QScrollBar::handle:vertical{min-height:24px;"
        "border-image:url(:/Liro/Resources/component/scroll_bar/handle_n.png);} "
        "QScrollBar::handle:vertical:hover{border-image:url(:/Liro/Resources/component/scroll_bar/handle_o.png);} "
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;border:none;background:none;} "
        "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:none;}");
}

}  // namespace

// As the parent is dropped, no Qt parent deletes this dialog: whoever creates it must do so. The
// widgets made below are its children and go with it.
LiroDeviceSequenceDialog::LiroDeviceSequenceDialog(QWidget* /*parent*/) : QDialog(nullptr) {
    setObjectName("LiroDeviceSequenceDialog");
    resize(389, 311);
    setWindowTitle(Translated("Device Sequence"));

    m_okButton = new QPushButton(this);
    m_okButton->setObjectName("okButton");
    m_okButton->setGeometry(151, 273, 103, 20);
    m_okButton->setText(Translated("OK"));
    m_cancelButton = new QPushButton(this);
    m_cancelButton->setObjectName("cancelButton");
    m_cancelButton->setGeometry(266, 273, 103, 20);
    m_cancelButton->setText(Translated("Cancel"));
    m_label = new QLabel(this);
    m_label->setObjectName("label");
    m_label->setGeometry(17, 12, 361, 16);
    m_label->setText(Translated("SEQUENCE SETTING"));
    m_label->setStyleSheet(
        "QLabel{background-color:transparent;border:none;color:#ffffff;font-family:arial;font-size:14px;}");
    m_closeButton = new QPushButton(this);
    m_closeButton->setObjectName("closeButton");
    m_closeButton->setGeometry(357, 8, 22, 22);
    m_closeButton->setStyleSheet(
        "QPushButton{background-color:transparent;border:none;"
        "border-image:url(:/Liro/Resources/component/x/close_n.png);} "
        "QPushButton:hover{border-image:url(:/Liro/Resources/component/x/close_o.png);} "
        "QPushButton:pressed{border-image:url(:/Liro/Resources/component/x/close_d.png);}");
    m_deviceListWidget = new QListWidget(this);
    m_deviceListWidget->setObjectName("deviceListWidget");
    m_deviceListWidget->setGeometry(92, 52, 178, 192);
    m_moveUpButton = new QPushButton(this);
    m_moveUpButton->setObjectName("moveUpButton");
    m_moveUpButton->setGeometry(280, 126, 18, 18);
    m_moveDownButton = new QPushButton(this);
    m_moveDownButton->setObjectName("moveDownButton");
    m_moveDownButton->setGeometry(280, 152, 18, 18);

    setStyleSheet(
        "QDialog{background-image:url(:/Liro/Resources/popup/sequence/sequence_bg02.png);"
        "background-repeat:no-repeat;}");
    // The frameless window has no system title bar to close or name it, which is why the dialog
    // draws its own close button and heading.
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
    m_deviceListWidget->setStyleSheet(
        "QListWidget{background-color:transparent;outline:none;} "
        "QListWidget::item{max-height:22px;min-height:22px;color:#8c8c8c;border:none;} "
        "QListWidget::item:selected{background-image:url(:/Liro/Resources/popup/sequence/select_d.png);"
        "color:#ffffff;} "
        "QListWidget::item:!selected:hover{background-image:url(:/Liro/Resources/popup/sequence/select_o.png);"
        "color:#8c8c8c;}");
    // On the bar itself: the list's sheet does not reach the bar of a list
    // whose dialog had a sheet first.
    m_deviceListWidget->verticalScrollBar()->setStyleSheet(SequenceScrollBarStyle());
    // Read once during construction, so a dialog that already exists keeps its text colours if the
    // scheme changes later.
    const bool red = IsRedColorScheme();
    m_okButton->setStyleSheet(ButtonStyle(red));
    m_cancelButton->setStyleSheet(ButtonStyle(red));
    m_moveUpButton->setStyleSheet(ArrowStyle("up"));
    m_moveDownButton->setStyleSheet(ArrowStyle("down"));

    connect(m_moveUpButton, &QPushButton::clicked, this, &LiroDeviceSequenceDialog::OnMoveUpClicked);
    connect(m_moveDownButton, &QPushButton::clicked, this, &LiroDeviceSequenceDialog::OnMoveDownClicked);
    // The close and cancel buttons share one slot, so both end the dialog as rejected.
    connect(m_closeButton, &QPushButton::clicked, this, &LiroDeviceSequenceDialog::OnRejected);
    connect(m_cancelButton, &QPushButton::clicked, this, &LiroDeviceSequenceDialog::OnRejected);
    connect(m_okButton, &QPushButton::clicked, this, &LiroDeviceSequenceDialog::OnAccepted);
}

// The list is still alive here, because Qt deletes child widgets only after this body has run.
LiroDeviceSequenceDialog::~LiroDeviceSequenceDialog() { ClearItems(); }

void LiroDeviceSequenceDialog::ClearItems() {
    // takeItem hands the item over to the caller, so it has to be deleted here. Going from the
    // last row to the first keeps the numbers of the remaining rows valid.
    for (int row = m_deviceListWidget->count() - 1; row >= 0; --row) delete m_deviceListWidget->takeItem(row);
}

void LiroDeviceSequenceDialog::SetItems(const std::vector<std::string>& keys, const std::vector<std::string>& texts) {
    ClearItems();
    for (size_t k = 0; k < keys.size(); ++k) {
        // Keys decide the number of rows. Keys {"A", "B"} with texts {"X"} show "X" and "B";
        // surplus texts are ignored.
        auto* item = new QListWidgetItem(QString::fromStdString(k < texts.size() ? texts[k] : keys[k]));
        // The key travels with its item through every move, so GetItems does not depend on the
        // shown text, which may be translated or occur twice.
        item->setData(Qt::UserRole, QString::fromStdString(keys[k]));
        m_deviceListWidget->addItem(item);
    }
    // Without a current row currentRow() is -1 and both move buttons do nothing, so a filled list
    // starts with one chosen.
    if (m_deviceListWidget->count() > 0) m_deviceListWidget->setCurrentRow(0);
}

void LiroDeviceSequenceDialog::GetItems(std::vector<std::string>* out) const {
    // A null target is ignored; otherwise its former content is replaced, and an empty list gives
    // an empty vector.
    if (!out) return;
    out->clear();
    for (int row = 0; row < m_deviceListWidget->count(); ++row)
        out->push_back(m_deviceListWidget->item(row)->data(Qt::UserRole).toString().toStdString());
}

void LiroDeviceSequenceDialog::OnMoveUpClicked() {
    const int row = m_deviceListWidget->currentRow();
    // Covers both the top row and -1, which means that no row is current.
    if (row <= 0) return;
    // Between takeItem and insertItem the item belongs to this function; insertItem gives it back
    // to the list.
    QListWidgetItem* item = m_deviceListWidget->takeItem(row);
    m_deviceListWidget->insertItem(row - 1, item);
    // Taking the item out moved the current row elsewhere. Setting it again keeps the moved item
    // selected, so that repeated clicks carry the same one further.
    m_deviceListWidget->setCurrentRow(row - 1);
}

void LiroDeviceSequenceDialog::OnMoveDownClicked() {
    const int row = m_deviceListWidget->currentRow();
    // Stops when no row is current and at the last row, which has nothing below it to change
    // places with.
    if (row < 0 || row >= m_deviceListWidget->count() - 1) return;
    QListWidgetItem* item = m_deviceListWidget->takeItem(row);
    // The rows below have already moved up by one, so row + 1 lands just after the former
    // neighbour. With A, B, C and row 0, taking A leaves B, C, and inserting at 1 gives B, A, C.
    m_deviceListWidget->insertItem(row + 1, item);
    m_deviceListWidget->setCurrentRow(row + 1);
}

// Hides the dialog, emits rejected and ends a running exec().
void LiroDeviceSequenceDialog::OnRejected() { reject(); }

void LiroDeviceSequenceDialog::OnAccepted() { accept(); }
