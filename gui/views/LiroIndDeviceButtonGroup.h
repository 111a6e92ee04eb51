// The device strip of the Independent tab: one button per top-level device,
// eight to a page, exactly one chosen. The first device of every page that
// is laid out is chosen and announced.
#pragma once
#include <QGroupBox>

#include <cstdint>
#include <string>
#include <vector>

#include "LiroStripPager.h"

class DeviceAggregator;
class LiroIndPushButton;
class QPushButton;

class LiroIndDeviceButtonGroup : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int kPageSize = 8;

    // The strip reads its devices from the model (the process-wide one when
    // null).
    explicit LiroIndDeviceButtonGroup(QWidget* parent, DeviceAggregator* model = nullptr);
    ~LiroIndDeviceButtonGroup() override;

    int GetButtonCount() const { return static_cast<int>(m_buttons.size()); }
    // The buttons of the page shown; false when no page is shown.
    bool GetPageRange(int* first, int* last) const;
    bool HasNextPage() const;
    bool HasPreviousPage() const;
    void ClearButtons();
    void HideAllButtons();

    int GetPageCount() const { return m_pager.PageCount(); }
    int GetPageIndex() const { return m_pager.PageIndex(); }
    const std::vector<LiroIndPushButton*>& GetButtons() const { return m_buttons; }
    LiroIndPushButton* GetCurrentButton() const { return m_currentButton; }
    QPushButton* GetPreviousPageButton() const { return m_pager.PreviousArrow(); }
    QPushButton* GetNextPageButton() const { return m_pager.NextArrow(); }

signals:
    void PageIndexChanged(int pageIndex);
    void DeviceChanged(std::string deviceMasterId);

public slots:
    void OnCapabilityModelChanged();

private slots:
    void onPageButtonClicked();
    void onPageIndexChanged(int pageIndex);
    void onDeviceButtonClicked();

private:
    void AddDeviceButton(const std::string& deviceId);
    void ShowRange(int first, int last);
    void ShowPage(int page);
    DeviceAggregator* Model() const;

    std::vector<LiroIndPushButton*> m_buttons;
    StripPager m_pager{kPageSize};
    LiroIndPushButton* m_currentButton = nullptr;
    DeviceAggregator* m_model;
};
