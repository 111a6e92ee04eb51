// The order in which the devices take part in a sequence effect. Dialog mode
// shows the order as one line of text with a button that opens the sequence
// dialog; number-box mode shows one name and one number box per device.
#pragma once
#include <QGroupBox>

#include <string>
#include <vector>

class LiroDeviceSequenceDialog;
class MakerDesktopCheck;
class QComboBox;
class QLabel;
class QPushButton;

struct DeviceOrderEntry {
    int order = 0;
    std::string device;  // the model's name, "Mainboard", "Vga", ...
};

class LiroDeviceSequenceMaker : public QGroupBox {
    Q_OBJECT
public:
    LiroDeviceSequenceMaker(QWidget* parent, int x, int y);
    ~LiroDeviceSequenceMaker() override;

    // Shown unchanged (the page passes a translated text).
    void SetTitle(std::string text);
    // 0 dialog mode, 1 number-box mode; any other value changes nothing.
    void SetMode(int mode);
    int Mode() const { return m_mode; }
    // Only the ascending order of the numbers counts; equal numbers keep
    // their given order.
    void SetOrder(const std::vector<DeviceOrderEntry>& entries);
    // 0-based positions, keyed by the model's device names. In number-box
    // mode two devices may share a number.
    void GetOrder(std::vector<DeviceOrderEntry>* out) const;

    // Every device shows the name that the device strip shows ("Mic",
    // "Board" or "Desktop"...). Tests put in the check that names the
    // motherboard; null restores the process-wide one.
    void SetNameCheck(const MakerDesktopCheck* check) { m_nameCheck = check; }

    QLabel* TitleLabel() const { return m_titleLabel; }
    QLabel* SummaryLabel() const { return m_summaryLabel; }
    QPushButton* OpenButton() const { return m_openButton; }
    QGroupBox* DialogGroup() const { return m_dialogGroup; }
    QGroupBox* NumberBoxGroup() const { return m_numberBoxGroup; }
    LiroDeviceSequenceDialog* Dialog() const { return m_dialog; }
    const std::vector<QLabel*>& NameLabels() const { return m_nameLabels; }
    const std::vector<QComboBox*>& NumberBoxes() const { return m_numberBoxes; }

signals:
    void DialogOpened();
    void DialogClosed();
    void SequenceSettingChanged();

private slots:
    void OnOpenDialogClicked();
    void OnAccepted();
    void OnRejected();
    void OnComboBoxCurrentIndexChanged(int index);

private:
    const MakerDesktopCheck& NameCheck() const;
    std::string ShownName(const std::string& deviceKey) const;
    std::vector<std::string> ShownNames(const std::vector<std::string>& deviceKeys) const;
    void UpdateSummary();
    void ClearNumberBoxes();

    int m_mode = 0;  // dialog mode until the page says otherwise
    QLabel* m_titleLabel;
    QGroupBox* m_dialogGroup;
    QPushButton* m_openButton;
    QLabel* m_summaryLabel;
    std::vector<std::string> m_keys;  // the dialog's order
    LiroDeviceSequenceDialog* m_dialog;
    QGroupBox* m_numberBoxGroup;
    std::vector<QLabel*> m_nameLabels;
    std::vector<QComboBox*> m_numberBoxes;
    std::vector<std::string> m_boxKeys;  // the device of each number box
    const MakerDesktopCheck* m_nameCheck = nullptr;
};
