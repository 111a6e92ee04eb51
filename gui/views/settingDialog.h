// The RGB header calibration wizard: one small frameless modal window that
// shows one of three pages at a time (an introduction with the wiring
// picture, the choice of the header, the question which colour the strip
// shows) and returns the user's choices. The page sequence and the
// requests to the service belong to ExtLedStripCalibrationHelper; an
// accepted run means Next or Finish, a rejected one Cancel or close.
#pragma once
#include <QDialog>
#include <QRect>

#include <map>
#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

class settingDialog : public QDialog {
    Q_OBJECT
public:
    // Colour answers (the same numbers as the helper's choices).
    static constexpr int kRed = 2;
    static constexpr int kGreen = 3;
    static constexpr int kBlue = 4;

    explicit settingDialog(QWidget* parent = nullptr);
    ~settingDialog() override;

    void ShowIntroPage(std::string title, std::string message);
    // headers: LED key (decimal text) to display name, in key order.
    void ShowHeaderPage(std::string title, std::string message, const std::map<std::string, std::string>* headers);
    void ShowColorPage(std::string title, std::string message, std::vector<int> choices, bool last);

    // The key of the header whose name the box shows; -1 when none matches.
    int GetSelectedHeader(const std::map<std::string, std::string>* headers) const;
    // 2 red, 3 green, else 4 blue.
    int GetSelectedColor() const;

    // The form, for tests.
    QPushButton* CloseButton() const { return m_closeButton; }
    QPushButton* CancelButton() const { return m_cancelButton; }
    QPushButton* FinishButton() const { return m_finishButton; }
    QLabel* HeaderLabel() const { return m_header; }
    QLabel* MessageLabel() const { return m_message; }
    QLabel* CalibrationPicture() const { return m_calibration; }
    QGroupBox* ColourGroup() const { return m_group; }
    QComboBox* HeaderSelector() const { return m_selector; }
    QRadioButton* RadioOf(int colour) const;

private:
    void SetTitle(const std::string& title);
    void SetMessage(const std::string& message, int heightAdd, const char* style);
    static QString Translated(const char* text);

    QPushButton* m_closeButton = nullptr;
    QLabel* m_header = nullptr;
    QLabel* m_message = nullptr;
    QGroupBox* m_group = nullptr;
    QRadioButton* m_red = nullptr;
    QRadioButton* m_green = nullptr;
    QRadioButton* m_blue = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_finishButton = nullptr;
    QLabel* m_calibration = nullptr;
    QComboBox* m_selector = nullptr;
    // The message label as the form lays it out; pages change its height.
    QRect m_messageRect;
};
