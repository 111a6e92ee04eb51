// The confirmation box of the synchronized strip: "Sync/Unsync device(s)?"
// with OK and Cancel, at the strip's right end. A plain box inside the
// strip, not a window.
#pragma once
#include <QGroupBox>

#include <string>

class QLabel;
class QPushButton;

class LiroAlignmentSettingDialog : public QGroupBox {
    Q_OBJECT
public:
    explicit LiroAlignmentSettingDialog(QWidget* parent);
    ~LiroAlignmentSettingDialog() override;

    QLabel* GetQuestionLabel() const { return m_question; }
    QPushButton* GetOkButton() const { return m_ok; }
    QPushButton* GetCancelButton() const { return m_cancel; }

    static std::string AlignmentLabelStyleSheet(bool red);
    static std::string AlignmentButtonStyleSheet(bool red);

signals:
    void accepted();
    void rejected();

private slots:
    // Both hide the box first, then announce the answer.
    void accept();
    void reject();

private:
    QLabel* m_question = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
