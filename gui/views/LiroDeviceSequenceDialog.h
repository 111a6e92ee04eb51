// The small modal dialog in which the user moves device names up and down
// a list to set the order of a sequence effect.
#pragma once
#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

class LiroDeviceSequenceDialog : public QDialog {
    Q_OBJECT
public:
    // Created without a parent, whatever is passed: a pop-up of its own.
    explicit LiroDeviceSequenceDialog(QWidget* parent = nullptr);
    ~LiroDeviceSequenceDialog() override;

    // One item per key in the given order, showing the text of the same
    // place (the key itself without one); the first becomes current.
    void SetItems(const std::vector<std::string>& keys, const std::vector<std::string>& texts = {});
    // The keys in the list's order.
    void GetItems(std::vector<std::string>* out) const;

private slots:
    void OnMoveUpClicked();
    void OnMoveDownClicked();
    void OnRejected();
    void OnAccepted();

private:
    void ClearItems();

    QPushButton* m_okButton;
    QPushButton* m_cancelButton;
    QLabel* m_label;
    QPushButton* m_closeButton;
    QListWidget* m_deviceListWidget;
    QPushButton* m_moveUpButton;
    QPushButton* m_moveDownButton;
};
