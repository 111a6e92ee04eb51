// The device strip of the Synchronized tab: one toggle per device that can
// join the synchronized group, four to a page, with arrows and page dots.
// Toggling asks for confirmation; OK announces the strip so that its
// alignment is sent, Cancel puts every button back as the model had it.
#pragma once
#include <QGroupBox>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "LiroStripPager.h"

class DeviceAggregator;
class LiroAlignmentSettingDialog;
class LiroPageDotGroup;
class LiroSyncPushButton;
class QPushButton;

class LiroDeviceButtonGroup : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int kPageSize = 4;

    // The strip reads the Group device from the model (the process-wide one
    // when null).
    explicit LiroDeviceButtonGroup(QWidget* parent, DeviceAggregator* model = nullptr);
    ~LiroDeviceButtonGroup() override;

    // Device key to 1 (follows the group) or 0 for every button; false, the
    // map untouched, without buttons.
    bool GetDeviceAlignment(std::map<std::string, int>& alignment) const;

    int GetButtonCount() const { return static_cast<int>(m_buttons.size()); }
    // The buttons of the page shown; false when no page is shown.
    bool GetPageRange(int* first, int* last) const;
    bool HasNextPage() const;
    bool HasPreviousPage() const;
    void HideAllButtons();
    // The page dots, the first checked, when there are two pages or more.
    void ShowPageDots();

    int GetPageCount() const { return m_pager.PageCount(); }
    int GetPageIndex() const { return m_pager.PageIndex(); }
    const std::vector<LiroSyncPushButton*>& GetButtons() const { return m_buttons; }
    QPushButton* GetPreviousPageButton() const { return m_pager.PreviousArrow(); }
    QPushButton* GetNextPageButton() const { return m_pager.NextArrow(); }
    LiroPageDotGroup* GetPageDots() const { return m_pageDots; }
    LiroAlignmentSettingDialog* GetConfirmationBox() const { return m_confirmation; }

signals:
    void PageIndexChanged(int pageIndex);
    void DeviceAlignmentChanged(LiroDeviceButtonGroup* deviceButtonGroup);

public slots:
    void OnCapabilityModelChanged();

private slots:
    void onPageButtonClicked();
    void onPageIndexChanged(int pageIndex);
    void onDeviceButtonClicked();
    void onDialogOkButtonClicked();
    void onDialogCancelButtonClicked();

private:
    void Rebuild();
    void ClearButtons();
    void AddSyncButton(const std::string& key, int inGroup, int locked);
    void ShowRange(int first, int last);
    void ShowPage(int page);
    DeviceAggregator* Model() const;

    std::vector<LiroSyncPushButton*> m_buttons;
    std::vector<int32_t> m_inGroupValues;
    LiroPageDotGroup* m_pageDots = nullptr;
    StripPager m_pager{kPageSize};
    LiroAlignmentSettingDialog* m_confirmation = nullptr;
    DeviceAggregator* m_model;
    // While OK's announcement runs, a reload only marks the rebuild, which
    // follows when the announcement has returned.
    bool m_announcing = false;
    bool m_rebuildPending = false;
};

// What the main window does with an announced strip: the strip's alignment,
// taken by value, is sent to the service and the model reloaded (the
// process-wide model when null). The reload frees every record and rebuilds
// the strip's buttons; nothing of either is used after it. False, nothing
// sent, for a strip without buttons.
bool SendDeviceAlignment(LiroDeviceButtonGroup* strip, DeviceAggregator* model = nullptr);
