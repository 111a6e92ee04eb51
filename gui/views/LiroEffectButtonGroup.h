// The effect list of a tab: one button per effect the device offers, in
// ascending effect id. A choice is announced with the tab, the power state
// and the effect. The Independent tab's list carries a POWER ON / POWER OFF
// caption.
#pragma once
#include <QGroupBox>

#include <string>
#include <vector>

#include "LiroBaseView.h"

class DeviceMaster;
class LiroEffectButton;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The red texts are used on the maker's own desktop PCs and on boards of
// type 0 or 1, the others get their grey or blue ones.
bool IsRedColorScheme(int makerDesktop, int boardType);
// The same on this PC.
bool IsRedColorScheme();

class LiroEffectButtonGroup : public QGroupBox {
    Q_OBJECT
public:
    LiroEffectButtonGroup(QWidget* parent, DeviceAlignment alignment);
    ~LiroEffectButtonGroup() override;

    // Lists the device's effects for the power state; a null device, or one
    // without a mode list, gives an empty list. No entry is checked after.
    void Rebuild(DeviceMaster* device, PowerState ps);
    // Rebuilds, or only takes the device and the power state.
    void SetDevice(DeviceMaster* device, PowerState ps, bool rebuild);
    // Chooses the entry with the id as the user would, and announces it even
    // when it was chosen already. An id not listed changes nothing.
    void SelectEffect(std::string effectId);
    // On the Independent tab the caption follows: 1 "POWER ON", 2 "POWER OFF".
    void SetPowerState(PowerState ps);

    // Valid until the next capability reload.
    DeviceMaster* GetDeviceMaster() const { return m_device; }
    // The name of the device of the last rebuild or SetDevice, kept by
    // value: it can be compared after the record has been freed. Empty
    // without a device.
    std::string GetDeviceName() const { return m_deviceName; }
    DeviceAlignment GetAlignment() const { return m_alignment; }
    PowerState GetPowerState() const { return m_powerState; }
    const std::vector<LiroEffectButton*>& GetButtons() const { return m_buttons; }
    LiroEffectButton* GetCurrentButton() const { return m_currentButton; }
    // Null on the Synchronized tab.
    QPushButton* GetCaptionButton() const { return m_captionButton; }

    static std::string EffectHeaderStyleSheet(bool red);

signals:
    void EffectSelected(DeviceAlignment alignment, PowerState ps, std::string effectId, std::string effectName);

public slots:
    void OnDeviceChanged(DeviceMaster* deviceMaster, PowerState state);

private slots:
    void OnEffectButtonClicked();

private:
    void ClearButtons();
    void AddEffectButton(std::string effectId, std::string effectName);
    void TakeDevice(DeviceMaster* device);

    QPushButton* m_captionButton = nullptr;
    QLabel* m_lightBar = nullptr;
    std::vector<LiroEffectButton*> m_buttons;
    DeviceAlignment m_alignment;
    PowerState m_powerState = 0;
    DeviceMaster* m_device = nullptr;
    std::string m_deviceName;
    QGroupBox* m_captionBox = nullptr;
    QVBoxLayout* m_layout = nullptr;
    LiroEffectButton* m_currentButton = nullptr;
};
