/*
 * Shows the device order in two forms, a summary line with a modal dialog or a row of number
 * boxes, and reports edits through SequenceSettingChanged. SetOrder fills both forms from one
 * sorted list. After that they are edited apart: the dialog replaces m_keys, while a number box
 * changes only itself. GetOrder reads the form that the mode selects, so changing the mode does
 * not carry edits from one form to the other; only another SetOrder brings them together.
 */
#include "LiroDeviceSequenceMaker.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStyledItemDelegate>

#include <algorithm>

#include "LiroDeviceSequenceDialog.h"
#include "LiroSyncPushButton.h"
#include "MakerDesktopCheck.h"

namespace {

const char* const kNameStyle =
    "QLabel{background-color:transparent;border:none;color:#8c8c8c;font-family:arial;font-size:12px;}";

const char* const kNumberBoxStyle =
    "QComboBox{background-image:url(:/Liro/Resources/component/combo_box/combo_01_n.png);"
    "background-color:transparent;border:none;outline:none;} "
    "QComboBox::enabled{color:#8c8c8c;} "
    "QComboBox::drop-down{border: 0px;} "
    "QComboBox::Hover{background-image:url(:/Liro/Resources/component/combo_box/combo_01_o.png);} "
    "QComboBox::selected{background-image:url(:/Liro/Resources/component/combo_box/combo_01_d.png);} "
    "QComboBox QAbstractItemView{border:none;outline:none;color:#8c8c8c;"
    "border-image:url(:/Liro/Resources/component/combo_box/combo_01_list.png);} "
    "QComboBox QAbstractItemView::item{height:22px;background-color:transparent;} "
    "QComboBox QAbstractItemView::item:hover{"
    "border-image:url(:/Liro/Resources/component/combo_box/combo_01_select_o.png);} "
    "QComboBox QAbstractItemView::item:selected{"
    "border-image:url(:/Liro/Resources/component/combo_box/combo_01_select_d.png);}";

}  // namespace

LiroDeviceSequenceMaker::LiroDeviceSequenceMaker(QWidget* parent, int x, int y) : QGroupBox(parent) {
    setGeometry(x, y, 630, 68);
    setStyleSheet("QGroupBox{border:0px;}");
    m_titleLabel = new QLabel(this);
    m_titleLabel->move(0, 0);
    m_titleLabel->setStyleSheet(
        "QLabel{background-color:transparent;border:none;color:#c8c8c8;font-family:arial;font-size:12px;}");

    m_dialogGroup = new QGroupBox(this);
    m_dialogGroup->setGeometry(0, 30, 620, 39);
    m_dialogGroup->setStyleSheet("QGroupBox{border:0px;}");
    m_openButton = new QPushButton(m_dialogGroup);
    m_openButton->setGeometry(0, 0, 34, 20);
    m_openButton->setStyleSheet(
        "QPushButton{background-color:transparent;border:none;"
        "background-image:url(:/Liro/Resources/component/setting_btn/setting_n.png);} "
        "QPushButton:hover{background-image:url(:/Liro/Resources/component/setting_btn/setting_o.png);} "
        "QPushButton:pressed{background-image:url(:/Liro/Resources/component/setting_btn/setting_d.png);}");
    m_summaryLabel = new QLabel(m_dialogGroup);
    m_summaryLabel->move(40, 8);
    m_summaryLabel->setFixedWidth(600);
    m_summaryLabel->setStyleSheet(kNameStyle);

    // Has no Qt parent, so the destructor must delete it.
    m_dialog = new LiroDeviceSequenceDialog(nullptr);

    m_numberBoxGroup = new QGroupBox(this);
    m_numberBoxGroup->setGeometry(9, 30, 620, 39);
    m_numberBoxGroup->setStyleSheet("QGroupBox{border:0px;}");
    // Matches the starting mode 0, in which only the dialog group is seen.
    m_numberBoxGroup->hide();

    connect(m_openButton, &QPushButton::clicked, this, &LiroDeviceSequenceMaker::OnOpenDialogClicked);
    // QDialog emits these signals before exec() returns, so the slots run while
    // OnOpenDialogClicked is still waiting.
    connect(m_dialog, &QDialog::accepted, this, &LiroDeviceSequenceMaker::OnAccepted);
    connect(m_dialog, &QDialog::rejected, this, &LiroDeviceSequenceMaker::OnRejected);
}

LiroDeviceSequenceMaker::~LiroDeviceSequenceMaker() {
    // Children go before the group that holds them. Were a group deleted first, it would delete
    // its children too, and the later deletes would work on dangling pointers. The same holds for
    // the number boxes and their group.
    delete m_openButton;
    delete m_summaryLabel;
    delete m_dialog;
    delete m_dialogGroup;
    ClearNumberBoxes();
    delete m_numberBoxGroup;
    delete m_titleLabel;
}

const MakerDesktopCheck& LiroDeviceSequenceMaker::NameCheck() const {
    return m_nameCheck ? *m_nameCheck : MakerDesktopCheck::instance();
}

std::string LiroDeviceSequenceMaker::ShownName(const std::string& deviceKey) const {
    // Only the answer 1 counts as the maker's desktop; any other value is treated as no.
    return ProductDisplayName(deviceKey, NameCheck().IsMakerDesktop() == 1);
}

// Keeps the order and the length of the keys, since the dialog pairs names and keys by position.
std::vector<std::string> LiroDeviceSequenceMaker::ShownNames(const std::vector<std::string>& deviceKeys) const {
    std::vector<std::string> names;
    for (const std::string& key : deviceKeys) names.push_back(ShownName(key));
    return names;
}

void LiroDeviceSequenceMaker::SetTitle(std::string text) { m_titleLabel->setText(QString::fromStdString(text)); }

void LiroDeviceSequenceMaker::SetMode(int mode) {
    if (mode != 0 && mode != 1) return;
    m_mode = mode;
    m_dialogGroup->setVisible(mode == 0);
    m_numberBoxGroup->setVisible(mode == 1);
}

void LiroDeviceSequenceMaker::UpdateSummary() {
    QString text;
    for (size_t k = 0; k < m_keys.size(); ++k)
        text += QString("  %1.%2").arg(k + 1).arg(QString::fromStdString(ShownName(m_keys[k])));
    m_summaryLabel->setText(text);
    // The width is fixed at 600, so this in effect fits the height.
    m_summaryLabel->adjustSize();
}

// The three vectors run in parallel, with index k meaning the same device in each, so they are
// emptied together.
void LiroDeviceSequenceMaker::ClearNumberBoxes() {
    for (QLabel* label : m_nameLabels) delete label;
    for (QComboBox* box : m_numberBoxes) delete box;
    m_nameLabels.clear();
    m_numberBoxes.clear();
    m_boxKeys.clear();
}

void LiroDeviceSequenceMaker::SetOrder(const std::vector<DeviceOrderEntry>& entries) {
    // An empty list changes nothing: the earlier order and its boxes stay.
    if (entries.empty()) return;
    std::vector<DeviceOrderEntry> sorted = entries;
    // Orders 5, 2, 5 for A, B, C become B, A, C: the stable sort keeps A before C.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const DeviceOrderEntry& a, const DeviceOrderEntry& b) { return a.order < b.order; });

    m_keys.clear();
    for (const DeviceOrderEntry& entry : sorted) m_keys.push_back(entry.device);
    UpdateSummary();

    ClearNumberBoxes();
    const int count = static_cast<int>(sorted.size());
    for (int k = 0; k < count; ++k) {
        QLabel* name = new QLabel(m_numberBoxGroup);
        name->move(85 * k, 0);
        name->setFixedWidth(70);
        name->setStyleSheet(kNameStyle);
        name->setText(QString::fromStdString(ShownName(sorted[static_cast<size_t>(k)].device)));
        name->show();
        QComboBox* box = new QComboBox(m_numberBoxGroup);
        box->setGeometry(85 * k, 15, 49, 22);
        box->setStyleSheet(kNumberBoxStyle);
        // The default delegate of a combo box does not follow the sheet's ::item rules, such as
        // the 22 pixel height; QStyledItemDelegate does. The box owns it and deletes it.
        box->setItemDelegate(new QStyledItemDelegate(box));
        for (int n = 1; n <= count; ++n) box->addItem(QString::number(n), QVariant(QString()));
        // Each box shows the place of the first entry with the same number. Orders 0, 0, 1 show 1,
        // 1, 3, and GetOrder then returns 0, 0, 2: ties survive, while the original numbers may
        // not.
        int current = k;
        for (int j = 0; j < count; ++j) {
            if (sorted[static_cast<size_t>(j)].order == sorted[static_cast<size_t>(k)].order) {
                current = j;
                break;
            }
        }
        box->setCurrentIndex(current);
        box->show();
        // Connected only after the items and the current index are set, so that filling the boxes
        // does not report a user change.
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &LiroDeviceSequenceMaker::OnComboBoxCurrentIndexChanged);
        m_nameLabels.push_back(name);
        m_numberBoxes.push_back(box);
        m_boxKeys.push_back(sorted[static_cast<size_t>(k)].device);
    }
}

void LiroDeviceSequenceMaker::GetOrder(std::vector<DeviceOrderEntry>* out) const {
    if (!out) return;
    out->clear();
    if (m_mode == 0) {
        for (size_t k = 0; k < m_keys.size(); ++k) out->push_back({static_cast<int>(k), m_keys[k]});
    } else if (m_mode == 1) {
        // The boxes show numbers from 1, so one is subtracted. Entries come in the order of the
        // boxes from left to right, not sorted by the chosen number.
        for (size_t k = 0; k < m_numberBoxes.size(); ++k)
            out->push_back({m_numberBoxes[k]->currentText().toInt() - 1, m_boxKeys[k]});
    }
}

void LiroDeviceSequenceMaker::OnOpenDialogClicked() {
    // Refilled from m_keys at every opening, which drops whatever was moved in a dialog that ended
    // as rejected.
    m_dialog->SetItems(m_keys, ShownNames(m_keys));
    // Must come before exec(), which blocks until the dialog is closed.
    emit DialogOpened();
    m_dialog->exec();
}

void LiroDeviceSequenceMaker::OnAccepted() {
    // Sent before the new order is taken over, so a listener that calls GetOrder here still gets
    // the old one. SequenceSettingChanged comes last, when m_keys and the summary are up to date;
    // it is sent even if nothing was moved.
    emit DialogClosed();
    m_dialog->GetItems(&m_keys);
    UpdateSummary();
    emit SequenceSettingChanged();
}

void LiroDeviceSequenceMaker::OnRejected() { emit DialogClosed(); }

// The other boxes are not adjusted, which is how two devices can come to share a number.
void LiroDeviceSequenceMaker::OnComboBoxCurrentIndexChanged(int /*index*/) { emit SequenceSettingChanged(); }
