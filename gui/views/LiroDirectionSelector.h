// Three radios on a slider-like track, each with a text beneath it; the value
// is "0", "1" or "2", left to right. The page gives the meaning.
#pragma once
#include <QGroupBox>

#include <string>

class QLabel;
class QRadioButton;

class LiroDirectionSelector : public QGroupBox {
    Q_OBJECT
public:
    LiroDirectionSelector(QWidget* parent, int x, int y);
    ~LiroDirectionSelector() override;

    // The texts are translated in the context "LiroClass".
    void SetTitle(std::string text);
    // Creates the three text labels, first under the left radio.
    void SetLabels(std::string first, std::string second, std::string third);

    QLabel* TitleLabel() const { return m_titleLabel; }
    QRadioButton* Radio(int index) const;
    QLabel* TextLabel(int index) const;
    // The value of the checked radio; empty when none is checked.
    std::string Value() const;

public slots:
    // Checks the radio of the value, if any, and emits valueChanged(aValue)
    // in every case.
    void setValue(std::string aValue);

signals:
    void valueChanged(std::string aValue);

private slots:
    void onRadioButtonClicked(bool checked);

private:
    void ConnectRadios();
    void DisconnectRadios();

    QLabel* m_titleLabel;
    QLabel* m_trackLabel;
    QRadioButton* m_radios[3];
    QLabel* m_textLabels[3] = {nullptr, nullptr, nullptr};
    std::string m_values[3] = {"0", "1", "2"};
};
