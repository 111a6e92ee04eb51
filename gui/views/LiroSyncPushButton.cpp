/*
 * Maps device keys to pictures and names, and keeps a strip button's checked state, synced flag
 * and link icon in step. A click changes the checked state, and toggle carries it over to the flag
 * and the icon. SetSynced goes the other way, from a value to the button.
 */
#include "LiroSyncPushButton.h"

#include <utility>

#include "LiroSyncLabel.h"
#include "MakerDesktopCheck.h"
#include "PictureTable.h"

namespace {

// The pictures of the devices other than the motherboard; null for a key
// without pictures of its own.
const char* OwnPictureName(const std::string& deviceKey) {
    static const std::pair<const char*, const char*> kPictures[] = {
        {"Vga", "vga"},
        {"Keyboard", "glaivor"},
        {"Mouse", "sicor"},
        {"GSkillDram", "dram"},
        {"KyvAudioDevices_Headset", "headphone"},
        {"KyvAudioDevices_Microphone", "mic"},
        {"KyvDisplay", "display"},
    };
    for (const auto& [key, picture] : kPictures) {
        if (deviceKey == key) return picture;
    }
    return nullptr;
}

}  // namespace

std::string ProductPictureName(const std::string& deviceKey, bool makerDesktop) {
    if (const char* picture = OwnPictureName(deviceKey)) return picture;
    return makerDesktop ? "dt" : "ulvan_x99";
}

std::string ProductDisplayName(const std::string& deviceKey, bool makerDesktop) {
    // An unknown key must leave here, since ProductPictureName would give it the motherboard's
    // picture and so the motherboard's label.
    if (deviceKey != "Mainboard" && !OwnPictureName(deviceKey)) return deviceKey;
    return artwork::ProductLabel(QString::fromStdString(ProductPictureName(deviceKey, makerDesktop))).toStdString();
}

std::string ProductPictureName(const std::string& deviceKey) {
    return ProductPictureName(deviceKey, MakerDesktopCheck::instance().IsMakerDesktop() == 1);
}

LiroSyncPushButton::LiroSyncPushButton(QWidget* parent, int x, int y, std::string deviceKey)
    : QPushButton(parent), m_deviceKey(std::move(deviceKey)) {
    setGeometry(x, y, 90, 90);
    setCheckable(true);
    setChecked(true);
    setStyleSheet(QString::fromStdString(BuildStyleSheet(m_deviceKey)));
    m_linkIcon = new LiroSyncLabel(this);
    m_synced = 1;
    m_locked = 0;
    // Connected after setChecked(true), so toggle does not run during construction and the icon
    // has no style until the first SetSynced or click.
    connect(this, &QAbstractButton::toggled, this, &LiroSyncPushButton::toggle);
}

LiroSyncPushButton::~LiroSyncPushButton() {
    // Deleting the child here also takes it off the button's child list, so Qt does not delete it
    // again.
    delete m_linkIcon;
    m_linkIcon = nullptr;
}

std::string LiroSyncPushButton::BuildStyleSheet(const std::string& deviceKey) {
    const std::string name = ProductPictureName(deviceKey);
    const std::string dir = ":/Liro/Resources/synchronized/product/";
    return "QPushButton{background-color:transparent;border:none;background-image:url(" + dir + "unlink/" + name +
           "_un.png);}"
           "QPushButton:checked{background-color:transparent;border:none;background-image:url(" + dir + "link/" +
           name + "_n.png);}";
}

void LiroSyncPushButton::SetSynced(int value) {
    m_synced = value;
    setChecked(value == 1);
    // Qt emits toggled on a change only. SetSynced(1) on a fresh, already checked button does not
    // reach toggle, so the icon is set here.
    m_linkIcon->SetState(value);
}

void LiroSyncPushButton::SetLocked(int value) {
    m_locked = value;
    setEnabled(value == 0);
}

void LiroSyncPushButton::toggle() {
    m_synced = isChecked() ? 1 : 0;
    // The state is already the one asked for, so no second toggled signal and no recursion follow.
    setChecked(m_synced == 1);
    m_linkIcon->SetState(m_synced);
}

void LiroSyncPushButton::setVisible(bool visible) {
    if (m_linkIcon) m_linkIcon->setVisible(visible);
    QPushButton::setVisible(visible);
}
