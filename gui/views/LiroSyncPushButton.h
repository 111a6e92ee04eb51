// One device of the synchronized strip: a large checkable picture of the
// device, checked while the device follows the group's effect, with the
// link icon on it.
#pragma once
#include <QPushButton>

#include <cstdint>
#include <string>

class LiroSyncLabel;

// The base name of a device's pictures: "vga" for "Vga", and so on; the
// motherboard's ("dt" on the maker's own desktop PCs, else "ulvan_x99")
// for "Mainboard" and for any key not known.
std::string ProductPictureName(const std::string& deviceKey, bool makerDesktop);
// The same on this PC.
std::string ProductPictureName(const std::string& deviceKey);
// The name that the strip's pictures show for a device ("Mic" for
// "KyvAudioDevices_Microphone", "Desktop" or "Board" for "Mainboard"); a
// key the strip has no pictures of keeps its own name.
std::string ProductDisplayName(const std::string& deviceKey, bool makerDesktop);

class LiroSyncPushButton : public QPushButton {
    Q_OBJECT
public:
    LiroSyncPushButton(QWidget* parent, int x, int y, std::string deviceKey);
    ~LiroSyncPushButton() override;

    // Checked exactly when value is 1; the link icon follows.
    void SetSynced(int value);
    // A locked button is disabled: the device may not leave the group.
    void SetLocked(int value);
    int IsSynced() const { return m_synced; }
    int IsLocked() const { return m_locked; }
    std::string GetDeviceKey() const { return m_deviceKey; }
    LiroSyncLabel* GetLinkIcon() const { return m_linkIcon; }

    static std::string BuildStyleSheet(const std::string& deviceKey);

public slots:
    // The link icon first, then the button.
    void setVisible(bool visible) override;
    // Follows the checked state: synced flag and link icon.
    virtual void toggle();

private:
    std::string m_deviceKey;
    LiroSyncLabel* m_linkIcon = nullptr;
    int32_t m_synced = 1;
    int32_t m_locked = 0;
};
