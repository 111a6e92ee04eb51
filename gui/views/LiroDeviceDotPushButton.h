// One LED dot of the dot selector: an icon that tells where the LED sits,
// the LED's name under it and a hue spot. It edits the LED's working setting.
#pragma once
#include <QPushButton>

#include <cstdint>
#include <string>

#include "LiroBaseView.h"  // PowerState

class DeviceLed;
class LiroColorDotLabel;

// The dot's style sheet for an LED location, with the board type and the
// maker-PC check asked afresh.
std::string DotStyleSheetForLocation(const std::string& location);
// The same with the board type (0..3, -1 unknown) and the maker-PC check
// (1 on the maker's own desktop PCs) given.
std::string DotStyleSheetForLocation(const std::string& location, int boardType, int isMakerDesktop);

// Where the dots and the selector ask for the board type and the maker-PC
// check. Tests put their own answers here; null restores the probes.
struct DotPlatformProbes {
    int (*boardType)() = nullptr;
    int (*isMakerDesktop)() = nullptr;
};
void SetDotPlatformProbes(DotPlatformProbes probes);
int DotBoardType();
int DotIsMakerDesktop();

class LiroDeviceDotPushButton : public QPushButton {
    Q_OBJECT
public:
    LiroDeviceDotPushButton(QWidget* parent, int x, int y, DeviceLed* led);
    ~LiroDeviceDotPushButton() override;

    // The LED's working colour for the power state's index. False, and the
    // outputs untouched, when the LED has no working setting for it.
    bool GetColor(float* hue, float* saturation, float* lightness, PowerState state) const;
    // Shows the hue on the spot and writes the three values into the LED's
    // working setting for the state index; the packed colour is not touched.
    // Without a setting only the spot changes.
    void SetColor(float hue, float saturation, float lightness, PowerState state);
    // The LED's palette thumb position; an LED without one takes the dot's.
    void GetThumbPos(int* x, int* y);
    void SetThumbPos(int x, int y);

    DeviceLed* GetDeviceLed() const { return m_led; }
    float GetHue() const;
    std::string GetKey() const;
    std::string GetName() const;
    LiroColorDotLabel* GetColorSpot() const { return m_spot; }

public slots:
    void setVisible(bool visible) override;

private:
    LiroColorDotLabel* m_spot;
    DeviceLed* m_led;
    int32_t m_thumbX = -1;
    int32_t m_thumbY = -1;
};
