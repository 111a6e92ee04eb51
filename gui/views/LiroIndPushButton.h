// One device of the Independent tab's device strip.
#pragma once
#include <QPushButton>

#include <string>

class LiroIndPushButton : public QPushButton {
    Q_OBJECT
public:
    // 90 x 50 at (x, y); checkable, exclusive among its siblings, checked.
    LiroIndPushButton(QWidget* parent, int x, int y, std::string deviceId);
    ~LiroIndPushButton() override;

    std::string GetDeviceId() const { return m_deviceId; }

    static std::string BuildStyleSheet(const std::string& deviceId);

private:
    std::string m_deviceId;
};

// A button for the device at (0, 0).
LiroIndPushButton* CreateIndPushButton(QWidget* parent, std::string deviceId);
