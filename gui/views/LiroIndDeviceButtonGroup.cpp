#include "LiroIndDeviceButtonGroup.h"

#include <QPushButton>

#include <algorithm>

#include "DeviceAggregator.h"
#include "LiroIndPushButton.h"

namespace {

QString PageButtonStyle(const char* picture) {
    const QString dir = QStringLiteral(":/Liro/Resources/color_area/");
    const QString name = QString::fromLatin1(picture);
    return "QPushButton{background-color:transparent;border:none;background-image:url(" + dir + name +
           "_n.png);background-repeat:no-repeat;background-position:center;}"
           "QPushButton:hover{background-image:url(" + dir + name + "_o.png);}"
           "QPushButton:pressed{background-image:url(" + dir + name + "_d.png);}"
           "QPushButton:disabled{background-image:url(" + dir + name + "_un.png);}";
}

}  // namespace

LiroIndDeviceButtonGroup::LiroIndDeviceButtonGroup(QWidget* parent, DeviceAggregator* model)
    : QGroupBox(parent), m_model(model) {
    setGeometry(0, 95, 860, 56);
    setStyleSheet("QGroupBox{border:0px;}");
    m_previousPage = new QPushButton(this);
    m_previousPage->setGeometry(3, 45, 18, 18);
    m_previousPage->hide();
    m_previousPage->setStyleSheet(PageButtonStyle("go_left"));
    m_nextPage = new QPushButton(this);
    m_nextPage->setGeometry(450, 45, 18, 18);
    m_nextPage->hide();
    m_nextPage->setStyleSheet(PageButtonStyle("go_right"));
    m_pageCount = -1;
    m_pageIndex = -1;
    connect(m_previousPage, &QPushButton::clicked, this, &LiroIndDeviceButtonGroup::onPageButtonClicked);
    connect(m_nextPage, &QPushButton::clicked, this, &LiroIndDeviceButtonGroup::onPageButtonClicked);
}

LiroIndDeviceButtonGroup::~LiroIndDeviceButtonGroup() = default;

DeviceAggregator* LiroIndDeviceButtonGroup::Model() const {
    return m_model ? m_model : DeviceAggregator::instance();
}

bool LiroIndDeviceButtonGroup::GetPageRange(int* first, int* last) const {
    if (m_pageIndex < 0 || m_buttons.empty()) return false;
    *first = kPageSize * m_pageIndex;
    *last = std::min(*first + kPageSize - 1, GetButtonCount() - 1);
    return true;
}

bool LiroIndDeviceButtonGroup::HasNextPage() const { return m_pageIndex >= 0 && m_pageIndex < m_pageCount - 1; }

bool LiroIndDeviceButtonGroup::HasPreviousPage() const { return m_pageIndex > 0; }

void LiroIndDeviceButtonGroup::HideAllButtons() {
    for (LiroIndPushButton* button : m_buttons) button->hide();
}

void LiroIndDeviceButtonGroup::ClearButtons() {
    for (LiroIndPushButton* button : m_buttons) delete button;
    m_buttons.clear();
    m_pageCount = -1;
    m_pageIndex = -1;
    m_currentButton = nullptr;
    m_previousPage->hide();
    m_nextPage->hide();
}

void LiroIndDeviceButtonGroup::AddDeviceButton(const std::string& deviceId) {
    LiroIndPushButton* button = CreateIndPushButton(this, deviceId);
    button->hide();
    m_buttons.push_back(button);
    connect(button, &QPushButton::clicked, this, &LiroIndDeviceButtonGroup::onDeviceButtonClicked);
    const int count = GetButtonCount();
    m_pageCount = count / kPageSize + (count % kPageSize != 0 ? 1 : 0);
}

void LiroIndDeviceButtonGroup::OnCapabilityModelChanged() {
    ClearButtons();
    // Keys by value: the records belong to the model.
    for (const DeviceMaster* device : Model()->GetDevices()) {
        if (device) AddDeviceButton(device->GetKey());
    }
    if (m_pageCount <= 0) return;
    m_pageIndex = 0;
    ShowRange(0, std::min(kPageSize, GetButtonCount()) - 1);
    m_previousPage->hide();
    m_nextPage->setVisible(m_pageCount > 1);
    emit PageIndexChanged(0);
}

void LiroIndDeviceButtonGroup::ShowRange(int first, int last) {
    HideAllButtons();
    int shown = 0;
    for (int i = 0; i < GetButtonCount(); ++i) {
        if (i < first || i > last) continue;
        LiroIndPushButton* button = m_buttons[i];
        button->move(31 + 106 * shown, 8);
        button->show();
        ++shown;
    }
    if (first < 0 || first >= GetButtonCount()) return;
    m_currentButton = m_buttons[first];
    m_currentButton->setChecked(true);
    emit DeviceChanged(m_currentButton->GetDeviceId());
}

void LiroIndDeviceButtonGroup::ShowPage(int page) {
    if (page < 0 || page >= m_pageCount) return;
    m_pageIndex = page;
    const int first = kPageSize * page;
    ShowRange(first, std::min(first + kPageSize - 1, GetButtonCount() - 1));
    m_previousPage->setVisible(page > 0);
    m_nextPage->setVisible(page < m_pageCount - 1);
    emit PageIndexChanged(page);
}

void LiroIndDeviceButtonGroup::onPageButtonClicked() {
    ShowPage(sender() == m_previousPage ? m_pageIndex - 1 : m_pageIndex + 1);
}

void LiroIndDeviceButtonGroup::onPageIndexChanged(int pageIndex) { ShowPage(pageIndex); }

void LiroIndDeviceButtonGroup::onDeviceButtonClicked() {
    auto* button = qobject_cast<LiroIndPushButton*>(sender());
    if (!button) return;
    if (button == m_currentButton) {
        button->setChecked(true);
        return;
    }
    m_currentButton = button;
    emit DeviceChanged(button->GetDeviceId());
}
