// The COLOR area of the colour pages: one dot per LED of the device, six a
// page, the colour-span buttons, the two colour-type radios and the Reverse
// check box.
#pragma once
#include <QGroupBox>

#include <cstdint>
#include <string>
#include <vector>

#include "LiroBaseView.h"  // PowerState

class DeviceLed;
class DeviceMaster;
class LiroDeviceDotPushButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

// 0 the first radio, 1 the second.
using ColorGradient = int32_t;
// 1 Reverse checked, else 0.
using ColorSequence = int32_t;

class LiroDeviceDotButtonGroup : public QGroupBox {
    Q_OBJECT
public:
    static constexpr int kDotsPerPage = 6;

    LiroDeviceDotButtonGroup(QWidget* parent, PowerState powerState);
    ~LiroDeviceDotButtonGroup() override;

    // Rebuilds the dots for the device's LEDs and restores the selection.
    void LoadFromDevice(DeviceMaster* device);
    // Second radio when the device's working setting is of colour type 1.
    void LoadGradientFromDevice(DeviceMaster* device);
    void LoadReverseFromDevice(DeviceMaster* device);

    // The selected dot's colour for the power state. False, outputs
    // untouched, when no dot is selected or its LED has no setting for the
    // state: the caller skips.
    bool GetSelectedColor(float* hue, float* saturation, float* lightness) const;
    // The selected dot's palette thumb position (-1, -1 when none is stored).
    // False, outputs untouched, when no dot is selected.
    bool GetSelectedThumbPos(int* x, int* y) const;
    ColorGradient GetColorGradient() const;

    void SetGradientOptionsVisible(bool visible);
    void SetAllDevicesButtonVisible(bool visible);
    void SetMotherboardOnlyButtonVisible(bool visible);
    void SetReverseMode(bool on);
    void SetDotsEnabled(bool enabled);

    void SetFirstRadioText(const std::string& text);
    void SetSecondRadioText(const std::string& text);
    void SetAllDevicesToolTip(const std::string& text);
    void SetMotherboardOnlyToolTip(const std::string& text);

    int GetDotCount() const { return static_cast<int>(m_dots.size()); }
    // First and last dot index of the page shown; both -1 when none.
    void GetPageRange(int* first, int* last) const;
    bool HasNextPage() const { return m_pageIndex < m_pageCount - 1; }
    bool HasPreviousPage() const { return m_pageIndex > 0; }
    bool IsMasked() const;
    bool IsReverseChecked() const;
    void HideAllDots();

    // For the pages' tests and the screenshots.
    int GetPageCount() const { return m_pageCount; }
    int GetPageIndex() const { return m_pageIndex; }
    const std::vector<LiroDeviceDotPushButton*>& GetDots() const { return m_dots; }
    LiroDeviceDotPushButton* GetCurrentDot() const { return m_currentDot; }
    QGroupBox* GetDotBox() const { return m_dotBox; }
    QLabel* GetMask() const { return m_mask; }
    QPushButton* GetPreviousPageButton() const { return m_previousPage; }
    QPushButton* GetNextPageButton() const { return m_nextPage; }
    QPushButton* GetAllDevicesButton() const { return m_allDevices; }
    QPushButton* GetMotherboardOnlyButton() const { return m_motherboardOnly; }
    QRadioButton* GetFirstRadio() const { return m_firstRadio; }
    QRadioButton* GetSecondRadio() const { return m_secondRadio; }
    QCheckBox* GetReverseCheckBox() const { return m_reverse; }

signals:
    void PageIndexChanged(int pageIndex);
    void RadioButtonChecked(ColorGradient cg);
    void ReverseCheckBoxChecked(ColorSequence cs);
    void ColorSpanButtonClicked();
    // Declared for the pages to connect; the selector never emits it.
    void DotColorChanged();
    void DeviceButtonChanged();

public slots:
    // Colours the selected dot and stores the thumb position; emits nothing.
    void OnPaletteColorChanged(float hue, float saturation, float lightness, int triangleThumbPosX,
                               int triangleThumbPosY);

private slots:
    void onPageButtonClicked();
    void onPageIndexChanged(int pageIndex);
    void onDeviceButtonClicked();
    void OnRadioButtonChecked(bool checked);
    void OnColorSpanButtonClicked();
    void OnReverseCheckBoxChecked(bool checked);

private:
    int StateIndex() const { return m_powerState == 1 ? 0 : 1; }
    void AddDot(DeviceLed* led);
    void ClearDots();
    void ShowRange(int first, int last);
    void ShowPage(int page);
    void RememberSelectedDot();
    int FindSelectedDotPage() const;
    void RestoreSelection();
    // Colour and thumb of the selected dot onto every other dot, or only
    // onto the motherboard's (LED type >= 0).
    void SpanSelectedColor(bool motherboardOnly);

    DeviceMaster* m_device = nullptr;
    std::vector<LiroDeviceDotPushButton*> m_dots;
    QLabel* m_caption = nullptr;
    QGroupBox* m_dotBox = nullptr;
    QLabel* m_mask = nullptr;
    QPushButton* m_previousPage = nullptr;
    QPushButton* m_nextPage = nullptr;
    QPushButton* m_allDevices = nullptr;
    QPushButton* m_motherboardOnly = nullptr;
    QButtonGroup* m_radioGroup = nullptr;
    QRadioButton* m_firstRadio = nullptr;
    QRadioButton* m_secondRadio = nullptr;
    QCheckBox* m_reverse = nullptr;
    int32_t m_pageCount = -1;
    int32_t m_pageIndex = -1;
    LiroDeviceDotPushButton* m_currentDot = nullptr;
    std::string m_rememberedName;
    std::string m_rememberedKey;
    std::string m_rememberedLocation;
    bool m_reverseMode = false;
    bool m_gradientOptionsVisible = true;
    bool m_allDevicesVisible = true;
    bool m_motherboardOnlyVisible = true;
    PowerState m_powerState;
};
