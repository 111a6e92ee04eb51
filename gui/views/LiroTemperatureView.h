// The temperature page (effect 18): the service colours the LEDs by the CPU
// temperature. A five-stop speed slider from "Static" to "Fast" and the
// colour scale from "<40" to ">60" degrees. The speed stays in the page
// until the service reports the applied profile back.
#pragma once
#include <string>

#include "LiroBaseView.h"

class LabeledLiroSpeedSlider;
class QLabel;

class LiroTemperatureView : public LiroBaseView {
    Q_OBJECT
public:
    static constexpr int kDefaultSpeed = -2;

    LiroTemperatureView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state,
                        int effectId);
    ~LiroTemperatureView() override;

    void InitView() override;
    // Speed -2, the "Fast" end.
    void ResetView() override;
    // The effect speed last applied; a device without a loaded setting
    // leaves the slider as it is.
    void LoadFromDevice() override;
    // effect_speed and every LED "na"; nothing without a device.
    std::string BuildXmlProfile() override;

    int GetSpeed() const { return m_speed; }
    LabeledLiroSpeedSlider* GetSpeedSlider() const { return m_slider; }
    QLabel* GetColorScale() const { return m_scale; }
    QLabel* GetLowMark() const { return m_low; }
    QLabel* GetHighMark() const { return m_high; }

private slots:
    void OnSliderValueChanged(int aValue);

private:
    LabeledLiroSpeedSlider* m_slider = nullptr;
    QLabel* m_scale = nullptr;
    QLabel* m_low = nullptr;
    QLabel* m_high = nullptr;
    int m_speed = kDefaultSpeed;
};
