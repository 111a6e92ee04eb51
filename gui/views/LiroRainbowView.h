// The page of the rainbow effect (5). In group mode: the Cycle/Gradient
// choice with the Reverse check box, the palette for the arc of a gradient,
// the device sequence in number-box mode and a five-stop slider for the
// group's effect speed; otherwise only a three-stop slider for the speed of
// every LED of the device.
#pragma once
#include <string>

#include "LiroBaseView.h"
#include "LiroDeviceDotButtonGroup.h"

class LabeledLiroSpeedSlider;
class LiroDeviceSequenceMaker;
class NewLedPalette;

class LiroRainbowView : public LiroBaseView {
    Q_OBJECT
public:
    LiroRainbowView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state,
                    int effectId = 5);
    ~LiroRainbowView() override;

    void InitView() override;
    void ResetView() override;
    void LoadFromDevice() override;
    std::string BuildXmlProfile() override;

    LiroDeviceDotButtonGroup* GetDotSelector() const { return m_dots; }
    NewLedPalette* GetPalette() const { return m_palette; }
    LiroDeviceSequenceMaker* GetSequenceMaker() const { return m_sequence; }
    LabeledLiroSpeedSlider* GetSpeedSlider() const { return m_speed; }

public slots:
    void OnPaletteColorChanged();

private slots:
    void OnRadioButtonChecked(ColorGradient cg);
    void OnReverseCheckBoxChecked(ColorSequence cs);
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
