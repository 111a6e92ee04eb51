// The page of the wave effects (11, 12, 13). In group mode: the colour dots,
// the palette and a five-stop slider for the group's effect speed; otherwise
// only a three-stop slider for the speed of every LED of the device.
#pragma once
#include <string>

#include "LiroBaseView.h"

class LabeledLiroSpeedSlider;
class LiroDeviceDotButtonGroup;
class NewLedPalette;

class LiroWaveView : public LiroBaseView {
    Q_OBJECT
public:
    LiroWaveView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state,
                 int effectId = 11);
    ~LiroWaveView() override;

    void InitView() override;
    void ResetView() override;
    void LoadFromDevice() override;
    std::string BuildXmlProfile() override;

    // In group mode shows or hides the speed slider; otherwise no effect.
    // The choice holds over the rebuilds of later showings.
    void SetSpeedSliderVisible(bool visible);

    LiroDeviceDotButtonGroup* GetDotSelector() const { return m_dots; }
    NewLedPalette* GetPalette() const { return m_palette; }
    LabeledLiroSpeedSlider* GetSpeedSlider() const { return m_speed; }

signals:
    void PaletteColorChanged(float hue, float saturation, float lightness, int triangleThumbPosX,
                             int triangleThumbPosY);

public slots:
    void OnPaletteColorChanged();

private slots:
    void OnDeviceButtonChanged();
    void OnSliderValueChanged(int aValue);
    void OnViewStateChanged();

private:
    void DestroyWidgets();

    LiroDeviceDotButtonGroup* m_dots = nullptr;
    NewLedPalette* m_palette = nullptr;
    LabeledLiroSpeedSlider* m_speed = nullptr;
    bool m_groupSliderVisible = true;
};
