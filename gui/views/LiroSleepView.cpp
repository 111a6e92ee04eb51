#include "LiroSleepView.h"

#include <QLabel>
#include <QPixmap>

#include <tinyxml2.h>

#include "DeviceMaster.h"
#include "ModeSetting.h"

LiroSleepView::LiroSleepView(QWidget* parent, DeviceMaster* device, DeviceAlignment alignment, PowerState state,
                             int effectId)
    : LiroNullView(parent, device, alignment, state, effectId) {
    LiroSleepView::InitView();
}

LiroSleepView::~LiroSleepView() {
    delete m_picture;
    m_picture = nullptr;
}

void LiroSleepView::InitView() {
    LiroNullView::InitView();
    if (m_picture) return;
    m_picture = new QLabel(this);
    m_picture->setGeometry(318 - 181, 248 - PageY(), 390, 250);
    m_picture->setPixmap(QPixmap(QStringLiteral(":/Liro/Resources/s5_stop.png")));
}

std::string LiroSleepView::BuildXmlProfile() {
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* mode = BeginProfileDocument(&document);
    const int stateIndex = ProfileStateIndex(CurrentDeviceName());
    if (m_device) {
        for (DeviceLed* led : m_device->GetLeds()) {
            // An LED the status did not name in this scene has no working
            // setting: nothing is written into the model, and the document
            // carries "na" for it as for any page.
            ModeSetting* setting = led->GetSetting(stateIndex);
            if (setting) {
                setting->color = 0;
                setting->hue = 0.0f;
                setting->saturation = 0.0f;
                setting->lightness = 0.0f;
            }
            AppendLedElement(&document, mode, led, setting, false, false);
        }
    }
    return PrintDocument(&document);
}
