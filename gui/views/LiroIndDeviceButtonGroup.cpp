/*
 * Mirrors the model's devices as a paged row of buttons and announces the chosen one by its key.
 * OnCapabilityModelChanged deletes the row, recreates it hidden and opens page 0; arrow clicks and
 * outside page requests go through the same ShowPage. The pager keeps the page state and calls
 * back into ShowRange with the buttons to lay out, so DeviceChanged for a page's first device is
 * emitted ahead of PageIndexChanged.
 */
#include "LiroIndDeviceButtonGroup.h"

#include <QPushButton>

#include "DeviceAggregator.h"
#include "LiroIndPushButton.h"

LiroIndDeviceButtonGroup::LiroIndDeviceButtonGroup(QWidget* parent, DeviceAggregator* model)
    : QGroupBox(parent), m_model(model) {
    setGeometry(0, 95, 860, 56);
    setStyleSheet("QGroupBox{border:0px;}");
    m_pager.BuildArrows(this, &LiroIndDeviceButtonGroup::onPageButtonClicked);
}

LiroIndDeviceButtonGroup::~LiroIndDeviceButtonGroup() = default;

DeviceAggregator* LiroIndDeviceButtonGroup::Model() const {
    // Resolved at each call, so a strip built without a model does not touch the process-wide one
    // until it is needed.
    return m_model ? m_model : DeviceAggregator::instance();
}

bool LiroIndDeviceButtonGroup::GetPageRange(int* first, int* last) const {
    return m_pager.GetPageRange(GetButtonCount(), first, last);
}

bool LiroIndDeviceButtonGroup::HasNextPage() const { return m_pager.HasNextPage(); }

bool LiroIndDeviceButtonGroup::HasPreviousPage() const { return m_pager.HasPreviousPage(); }

void LiroIndDeviceButtonGroup::HideAllButtons() {
    for (LiroIndPushButton* button : m_buttons) button->hide();
}

void LiroIndDeviceButtonGroup::ClearButtons() {
    for (LiroIndPushButton* button : m_buttons) delete button;
    m_buttons.clear();
    m_currentButton = nullptr;
    m_pager.Clear();
}

void LiroIndDeviceButtonGroup::AddDeviceButton(const std::string& deviceId) {
    // The new button comes checked and, being exclusive, takes the check from the one before;
    // ShowRange settles the choice later.
    LiroIndPushButton* button = CreateIndPushButton(this, deviceId);
    button->hide();
    m_buttons.push_back(button);
    connect(button, &QPushButton::clicked, this, &LiroIndDeviceButtonGroup::onDeviceButtonClicked);
    m_pager.SetButtonCount(GetButtonCount());
}

void LiroIndDeviceButtonGroup::OnCapabilityModelChanged() {
    ClearButtons();
    // Keys by value: the records belong to the model.
    for (const DeviceMaster* device : Model()->GetDevices()) {
        if (device) AddDeviceButton(device->GetKey());
    }
    // The first page, when there are buttons.
    ShowPage(0);
}

void LiroIndDeviceButtonGroup::ShowRange(int first, int last) {
    ShowButtonRow(m_buttons, first, last, 8);
    // With an empty strip nothing is chosen or announced; the test also keeps the index below in
    // bounds.
    if (first < 0 || first >= GetButtonCount()) return;
    m_currentButton = m_buttons[first];
    m_currentButton->setChecked(true);
    emit DeviceChanged(m_currentButton->GetDeviceId());
}

void LiroIndDeviceButtonGroup::ShowPage(int page) {
    // The page's first device is chosen and announced while its buttons
    // are laid out.
    if (m_pager.Turn(page, GetButtonCount(), [this](int first, int last) { ShowRange(first, last); }))
        emit PageIndexChanged(page);
}

void LiroIndDeviceButtonGroup::onPageButtonClicked() { ShowPage(m_pager.PageAfterArrow(sender())); }

void LiroIndDeviceButtonGroup::onPageIndexChanged(int pageIndex) { ShowPage(pageIndex); }

void LiroIndDeviceButtonGroup::onDeviceButtonClicked() {
    auto* button = qobject_cast<LiroIndPushButton*>(sender());
    if (!button) return;
    // Qt lets a click uncheck an exclusive button that has no exclusive siblings, so the current
    // one is checked again and nothing is emitted.
    if (button == m_currentButton) {
        button->setChecked(true);
        return;
    }
    m_currentButton = button;
    emit DeviceChanged(button->GetDeviceId());
}
