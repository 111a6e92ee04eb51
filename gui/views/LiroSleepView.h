// The sleep page (effect 101): its description and a picture; APPLY turns
// every LED of the page's scene black.
#pragma once
#include <string>

#include "LiroNullView.h"

class LiroSleepView : public LiroNullView {
    Q_OBJECT
public:
    LiroSleepView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state, int effectId);
    ~LiroSleepView() override;

    void InitView() override;
    // Sets each LED's working colour of the scene to black, then writes it.
    std::string BuildXmlProfile() override;

    QLabel* GetPictureLabel() const { return m_picture; }

private:
    QLabel* m_picture = nullptr;
};
