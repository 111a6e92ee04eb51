/*
 * Builds a paged row of toggle buttons from the children of the model's group device, and holds
 * the user's toggles back until a dialog is answered. A model change leads to Rebuild, which frees
 * the old buttons, makes new ones and shows page 0 through the pager. Accepting the dialog emits
 * the strip itself, from which SendDeviceAlignment reads the key-to-state map for the model;
 * rejecting it restores the stored states. Two flags put off a rebuild that arrives during that
 * emit.
 */
#include "LiroDeviceButtonGroup.h"

#include <QPushButton>

#include "DeviceAggregator.h"
#include "LiroAlignmentSettingDialog.h"
#include "LiroPageDotGroup.h"
#include "LiroSyncPushButton.h"

LiroDeviceButtonGroup::LiroDeviceButtonGroup(QWidget* parent, DeviceAggregator* model)
    : QGroupBox(parent), m_model(model) {
    setGeometry(183, 95, 676, 108);
    setStyleSheet("QGroupBox{border:0px;}");
    m_pager.BuildArrows(this, &LiroDeviceButtonGroup::onPageButtonClicked);

    m_confirmation = new LiroAlignmentSettingDialog(this);
    m_confirmation->hide();
    connect(m_confirmation, &LiroAlignmentSettingDialog::accepted, this,
            &LiroDeviceButtonGroup::onDialogOkButtonClicked);
    connect(m_confirmation, &LiroAlignmentSettingDialog::rejected, this,
            &LiroDeviceButtonGroup::onDialogCancelButtonClicked);

    // Page changes run both ways: a dot's signal turns the strip's page, and a page turned here,
    // by arrow or rebuild, is reported back to the dots.
    m_pageDots = new LiroPageDotGroup(this);
    connect(m_pageDots, &LiroPageDotGroup::PageIndexChanged, this, &LiroDeviceButtonGroup::onPageIndexChanged);
    connect(this, &LiroDeviceButtonGroup::PageIndexChanged, m_pageDots, &LiroPageDotGroup::onPageIndexChanged);
}

LiroDeviceButtonGroup::~LiroDeviceButtonGroup() = default;

DeviceAggregator* LiroDeviceButtonGroup::Model() const { return m_model ? m_model : DeviceAggregator::instance(); }

bool LiroDeviceButtonGroup::GetDeviceAlignment(std::map<std::string, int>& alignment) const {
    if (m_buttons.empty()) return false;
    alignment.clear();
    // The key is the map index, so if two buttons shared a key, the later one's state would stand.
    for (const LiroSyncPushButton* button : m_buttons) alignment[button->GetDeviceKey()] = button->IsSynced();
    return true;
}

bool LiroDeviceButtonGroup::GetPageRange(int* first, int* last) const {
    return m_pager.GetPageRange(GetButtonCount(), first, last);
}

bool LiroDeviceButtonGroup::HasNextPage() const { return m_pager.HasNextPage(); }

bool LiroDeviceButtonGroup::HasPreviousPage() const { return m_pager.HasPreviousPage(); }

void LiroDeviceButtonGroup::HideAllButtons() {
    for (LiroSyncPushButton* button : m_buttons) button->hide();
}

void LiroDeviceButtonGroup::ShowPageDots() {
    if (m_pager.PageCount() > 1) m_pageDots->Build(m_pager.PageCount(), 0);
}

void LiroDeviceButtonGroup::ClearButtons() {
    m_pageDots->Clear();
    for (LiroSyncPushButton* button : m_buttons) delete button;
    m_buttons.clear();
    m_inGroupValues.clear();
    m_pager.Clear();
}

void LiroDeviceButtonGroup::AddSyncButton(const std::string& key, int inGroup, int locked) {
    auto* button = new LiroSyncPushButton(this, 0, 0, key);
    button->SetSynced(inGroup);
    button->hide();
    button->SetLocked(locked);
    m_buttons.push_back(button);
    // Kept at the same index as the button, so that Cancel can restore each state without asking
    // the model, whose records may have changed since.
    m_inGroupValues.push_back(inGroup);
    connect(button, &QPushButton::clicked, this, &LiroDeviceButtonGroup::onDeviceButtonClicked);
    m_pager.SetButtonCount(GetButtonCount());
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
    // The pager learned its button count in AddSyncButton, so the page count is ready here. The
    // dots must exist before ShowPage emits the page index to them.
    ShowPageDots();
    // The first page, when there are buttons.
    ShowPage(0);
}

void LiroDeviceButtonGroup::ShowRange(int first, int last) { ShowButtonRow(m_buttons, first, last, 5); }

void LiroDeviceButtonGroup::ShowPage(int page) {
    if (m_pager.Turn(page, GetButtonCount(), [this](int first, int last) { ShowRange(first, last); }))
        emit PageIndexChanged(page);
}

void LiroDeviceButtonGroup::onPageButtonClicked() { ShowPage(m_pager.PageAfterArrow(sender())); }

void LiroDeviceButtonGroup::onPageIndexChanged(int pageIndex) { ShowPage(pageIndex); }

void LiroDeviceButtonGroup::onDeviceButtonClicked() {
    // Toggles made while the dialog is already open add no second question; one answer covers them
    // all.
    if (m_confirmation->isHidden()) m_confirmation->show();
}

void LiroDeviceButtonGroup::onDialogOkButtonClicked() {
    // The receivers send the request and reload the model, which frees every
    // record. The buttons they answered for stay until the announcement has
    // returned; then the strip is built from the new records.
    const bool nested = m_announcing;
    m_announcing = true;
    emit DeviceAlignmentChanged(this);
    // Restores the earlier value instead of clearing it: if OK is handled again inside an
    // announcement, the inner call leaves the flag set and only the outermost one rebuilds.
    m_announcing = nested;
    if (!m_announcing && m_rebuildPending) {
        m_rebuildPending = false;
        Rebuild();
    }
}

void LiroDeviceButtonGroup::onDialogCancelButtonClicked() {
    // The states are those of the last rebuild, so this undoes every toggle since then, not just
    // the last one.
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
