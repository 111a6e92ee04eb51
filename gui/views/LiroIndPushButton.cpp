/*
 * Builds a checkable picture button for a device, with its pictures derived from the device id.
 */
#include "LiroIndPushButton.h"

#include <utility>

#include "LiroSyncPushButton.h"

LiroIndPushButton::LiroIndPushButton(QWidget* parent, int x, int y, std::string deviceId)
    : QPushButton(parent), m_deviceId(std::move(deviceId)) {
    setGeometry(x, y, 90, 50);
    setCheckable(true);
    setAutoExclusive(true);
    // Has an effect because setCheckable came first; being exclusive, it also unchecks the
    // siblings.
    setChecked(true);
    // Reads the member, as the parameter has been moved from.
    setStyleSheet(QString::fromStdString(BuildStyleSheet(m_deviceId)));
}

LiroIndPushButton::~LiroIndPushButton() = default;

std::string LiroIndPushButton::BuildStyleSheet(const std::string& deviceId) {
    const std::string path = ":/Liro/Resources/independent/product/" + ProductPictureName(deviceId);
    // One base path gives two pictures: "_n" at rest and "_d" while checked.
    return "QPushButton{background-color:transparent;border:none;background-image:url(" + path + "_n.png);}"
           "QPushButton:checked{background-color:transparent;border:none;background-image:url(" + path + "_d.png);}";
}

LiroIndPushButton* CreateIndPushButton(QWidget* parent, std::string deviceId) {
    return new LiroIndPushButton(parent, 0, 0, std::move(deviceId));
}
