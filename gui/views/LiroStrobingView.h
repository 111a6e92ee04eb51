// The page of the strobing effects (3 and 17): the colour dots and the
// palette of the static page; in group mode also the device sequence and a
// five-stop speed slider for the group's effect speed.
#pragma once
#include <string>

#include "LiroBaseView.h"

class LabeledLiroSpeedSlider;
class LiroDeviceDotButtonGroup;
class LiroDeviceSequenceMaker;
class NewLedPalette;

class LiroStrobingView : public LiroBaseView {
    Q_OBJECT
public:
    LiroStrobingView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state,
                     int effectId = 3);
    ~LiroStrobingView() override;

    void InitView() override;
    void ResetView() override;
    void LoadFromDevice() override;
    std::string BuildXmlProfile() override;

    LiroDeviceDotButtonGroup* GetDotSelector() const { return m_dots; }
    NewLedPalette* GetPalette() const { return m_palette; }
    LiroDeviceSequenceMaker* GetSequenceMaker() const { return m_sequence; }
    LabeledLiroSpeedSlider* GetSpeedSlider() const { return m_speed; }

signals:
    void PaletteColorChanged(float hue, float saturation, float lightness, int triangleThumbPosX,
                             int triangleThumbPosY);

public slots:
    void OnPaletteColorChanged();

private slots:
    void OnDeviceButtonChanged();
    void OnSequenceSettingChanged();
    void OnSliderValueChanged(int aValue);
    void OnViewStateChanged();

private:
    void DestroyWidgets();

    LiroDeviceDotButtonGroup* m_dots = nullptr;
    NewLedPalette* m_palette = nullptr;
    LiroDeviceSequenceMaker* m_sequence = nullptr;
    LabeledLiroSpeedSlider* m_speed = nullptr;
};
