// The page of the comet effects (8 and 10). In group mode: the colour dots
// with the Plain/Gradient choice, the palette, the device sequence in dialog
// mode and a five-stop slider for the group's effect speed; otherwise a
// three-stop speed slider and a direction selector for every LED of the
// device. The sequence dialog's open and close are passed on, so that the
// main window can mask itself meanwhile.
#pragma once
#include <string>

#include "LiroBaseView.h"
#include "LiroDeviceDotButtonGroup.h"

class LabeledLiroSpeedSlider;
class LiroDeviceSequenceMaker;
class LiroDirectionSelector;
class NewLedPalette;

class LiroCometView : public LiroBaseView {
    Q_OBJECT
public:
    LiroCometView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state,
                  int effectId = 8);
    ~LiroCometView() override;

    void InitView() override;
    void ResetView() override;
    void LoadFromDevice() override;
    std::string BuildXmlProfile() override;

    LiroDeviceDotButtonGroup* GetDotSelector() const { return m_dots; }
    NewLedPalette* GetPalette() const { return m_palette; }
    LiroDeviceSequenceMaker* GetSequenceMaker() const { return m_sequence; }
    LabeledLiroSpeedSlider* GetSpeedSlider() const { return m_speed; }
    LiroDirectionSelector* GetDirectionSelector() const { return m_direction; }

signals:
    void PaletteColorChanged(float hue, float saturation, float lightness, int triangleThumbPosX,
                             int triangleThumbPosY);
    void DialogOpened();
    void DialogClosed();

public slots:
    void OnPaletteColorChanged();
    void OnRadioButtonChecked(ColorGradient cg);

private slots:
    void OnDeviceButtonChanged();
    void OnSequenceSettingChanged();
    void OnSliderValueChanged(int aValue);
    void OnSelectorValueChanged(std::string aValue);
    void OnViewStateChanged();
    void OnDialogOpened();
    void OnDialogClosed();

private:
    void DestroyWidgets();

    LiroDeviceDotButtonGroup* m_dots = nullptr;
    NewLedPalette* m_palette = nullptr;
    LiroDeviceSequenceMaker* m_sequence = nullptr;
    LabeledLiroSpeedSlider* m_speed = nullptr;
    LiroDirectionSelector* m_direction = nullptr;
};
