// The plain colour pages: the LED dots on the left, the palette on the
// right. The static page (effect 1) and the breathing page (effect 2) differ
// only in the tool tip of the Motherboard-only button.
#pragma once
#include <string>

#include "LiroBaseView.h"

class LiroDeviceDotButtonGroup;
class NewLedPalette;

class LiroStaticView : public LiroBaseView {
    Q_OBJECT
public:
    LiroStaticView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state,
                   int effectId = 1);
    ~LiroStaticView() override;

    void InitView() override;
    void ResetView() override;
    void LoadFromDevice() override;
    std::string BuildXmlProfile() override;

    LiroDeviceDotButtonGroup* GetDotSelector() const { return m_dots; }
    NewLedPalette* GetPalette() const { return m_palette; }

signals:
    void PaletteColorChanged(float hue, float saturation, float lightness, int triangleThumbPosX,
                             int triangleThumbPosY);

public slots:
    void OnPaletteColorChanged();

private slots:
    void OnDeviceButtonChanged();
    void OnViewStateChanged();

protected:
    // The breathing page differs only in the Motherboard-only tool tip.
    LiroStaticView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state, int effectId,
                   bool breathingToolTip);

private:
    bool m_breathingToolTip = false;
    LiroDeviceDotButtonGroup* m_dots = nullptr;
    NewLedPalette* m_palette = nullptr;
};

// The breathing page: the static page with its own tool tip.
class LiroBreathingView : public LiroStaticView {
    Q_OBJECT
public:
    LiroBreathingView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state,
                      int effectId = 2);
};
