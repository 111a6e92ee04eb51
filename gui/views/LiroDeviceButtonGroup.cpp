#include "LiroDeviceButtonGroup.h"

#include <QPushButton>

#include <algorithm>

#include "DeviceAggregator.h"
#include "LiroAlignmentSettingDialog.h"
#include "LiroPageDotGroup.h"
#include "LiroSyncPushButton.h"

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

LiroDeviceButtonGroup::LiroDeviceButtonGroup(QWidget* parent, DeviceAggregator* model)
    : QGroupBox(parent), m_model(model) {
    setGeometry(183, 95, 676, 108);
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
    connect(m_previousPage, &QPushButton::clicked, this, &LiroDeviceButtonGroup::onPageButtonClicked);
    connect(m_nextPage, &QPushButton::clicked, this, &LiroDeviceButtonGroup::onPageButtonClicked);

    m_confirmation = new LiroAlignmentSettingDialog(this);
    m_confirmation->hide();
    connect(m_confirmation, &LiroAlignmentSettingDialog::accepted, this,
            &LiroDeviceButtonGroup::onDialogOkButtonClicked);
    connect(m_confirmation, &LiroAlignmentSettingDialog::rejected, this,
            &LiroDeviceButtonGroup::onDialogCancelButtonClicked);

    m_pageDots = new LiroPageDotGroup(this);
    connect(m_pageDots, &LiroPageDotGroup::PageIndexChanged, this, &LiroDeviceButtonGroup::onPageIndexChanged);
    connect(this, &LiroDeviceButtonGroup::PageIndexChanged, m_pageDots, &LiroPageDotGroup::onPageIndexChanged);
}

LiroDeviceButtonGroup::~LiroDeviceButtonGroup() = default;

DeviceAggregator* LiroDeviceButtonGroup::Model() const { return m_model ? m_model : DeviceAggregator::instance(); }

bool LiroDeviceButtonGroup::GetDeviceAlignment(std::map<std::string, int>& alignment) const {
    if (m_buttons.empty()) return false;
    alignment.clear();
    for (const LiroSyncPushButton* button : m_buttons) alignment[button->GetDeviceKey()] = button->IsSynced();
    return true;
}

bool LiroDeviceButtonGroup::GetPageRange(int* first, int* last) const {
    if (m_pageIndex < 0 || m_buttons.empty()) return false;
    *first = kPageSize * m_pageIndex;
    *last = std::min(*first + kPageSize - 1, GetButtonCount() - 1);
    return true;
}

bool LiroDeviceButtonGroup::HasNextPage() const { return m_pageIndex >= 0 && m_pageIndex < m_pageCount - 1; }

bool LiroDeviceButtonGroup::HasPreviousPage() const { return m_pageIndex > 0; }

void LiroDeviceButtonGroup::HideAllButtons() {
    for (LiroSyncPushButton* button : m_buttons) button->hide();
}

void LiroDeviceButtonGroup::ShowPageDots() {
    if (m_pageCount > 1) m_pageDots->Build(m_pageCount, 0);
}

void LiroDeviceButtonGroup::ClearButtons() {
    m_pageDots->Clear();
    for (LiroSyncPushButton* button : m_buttons) delete button;
    m_buttons.clear();
    m_inGroupValues.clear();
    m_pageCount = -1;
    m_pageIndex = -1;
    m_previousPage->hide();
    m_nextPage->hide();
}

void LiroDeviceButtonGroup::AddSyncButton(const std::string& key, int inGroup, int locked) {
    auto* button = new LiroSyncPushButton(this, 0, 0, key);
    button->SetSynced(inGroup);
    button->hide();
    button->SetLocked(locked);
    m_buttons.push_back(button);
    m_inGroupValues.push_back(inGroup);
    connect(button, &QPushButton::clicked, this, &LiroDeviceButtonGroup::onDeviceButtonClicked);
    const int count = GetButtonCount();
    m_pageCount = count / kPageSize + (count % kPageSize != 0 ? 1 : 0);
}

void LiroDeviceButtonGroup::OnCapabilityModelChanged() {
    if (m_announcing) {
        m_rebuildPending = true;
        return;
    }
    Rebuild();
}

void LiroDeviceButtonGroup::Rebuild() {
    ClearButtons();
    const DeviceMaster* group = Model()->GetGroupDevice();
    if (group) {
        for (const DeviceMaster* child : group->GetChildren()) {
            if (child) AddSyncButton(child->GetKey(), child->GetInGroup(), child->IsGroupLocked());
        }
    }
    ShowPageDots();
    if (m_pageCount <= 0) return;
    m_pageIndex = 0;
    ShowRange(0, std::min(kPageSize, GetButtonCount()) - 1);
    m_previousPage->hide();
    m_nextPage->setVisible(m_pageCount > 1);
    emit PageIndexChanged(0);
}

void LiroDeviceButtonGroup::ShowRange(int first, int last) {
    HideAllButtons();
    int shown = 0;
    for (int i = 0; i < GetButtonCount(); ++i) {
        if (i < first || i > last) continue;
        m_buttons[i]->move(31 + 106 * shown, 5);
        m_buttons[i]->show();
        ++shown;
    }
}

void LiroDeviceButtonGroup::ShowPage(int page) {
    if (page < 0 || page >= m_pageCount) return;
    m_pageIndex = page;
    const int first = kPageSize * page;
    ShowRange(first, std::min(first + kPageSize - 1, GetButtonCount() - 1));
    m_previousPage->setVisible(page > 0);
    m_nextPage->setVisible(page < m_pageCount - 1);
    emit PageIndexChanged(page);
}

void LiroDeviceButtonGroup::onPageButtonClicked() {
    ShowPage(sender() == m_previousPage ? m_pageIndex - 1 : m_pageIndex + 1);
}

void LiroDeviceButtonGroup::onPageIndexChanged(int pageIndex) { ShowPage(pageIndex); }

void LiroDeviceButtonGroup::onDeviceButtonClicked() {
    if (m_confirmation->isHidden()) m_confirmation->show();
}

void LiroDeviceButtonGroup::onDialogOkButtonClicked() {
    // The receivers send the request and reload the model, which frees every
    // record. The buttons they answered for stay until the announcement has
    // returned; then the strip is built from the new records.
    const bool nested = m_announcing;
    m_announcing = true;
    emit DeviceAlignmentChanged(this);
    m_announcing = nested;
    if (!m_announcing && m_rebuildPending) {
        m_rebuildPending = false;
        Rebuild();
    }
}

void LiroDeviceButtonGroup::onDialogCancelButtonClicked() {
    for (size_t i = 0; i < m_buttons.size() && i < m_inGroupValues.size(); ++i) {
        m_buttons[i]->SetSynced(m_inGroupValues[i]);
    }
}

bool SendDeviceAlignment(LiroDeviceButtonGroup* strip, DeviceAggregator* model) {
    std::map<std::string, int> alignment;
    if (!strip || !strip->GetDeviceAlignment(alignment)) return false;
    DeviceAggregator* target = model ? model : DeviceAggregator::instance();
    target->OnDeviceAlignmentChanged(alignment);
    return true;
}
