// The speed control of the animated effect pages: a slider of three or five
// stops, each stop with its own groove picture, and a titled box holding the
// slider between two end labels. The highest value sits at the left end.
#pragma once
#include <QGroupBox>
#include <QSlider>

#include <string>
#include <vector>

class QLabel;

class LiroSpeedSlider : public QSlider {
    Q_OBJECT
public:
    // type 0: three stops, minimum..minimum + 2; type 1: five stops,
    // minimum..minimum + 4. Any other type sets neither geometry nor range.
    LiroSpeedSlider(QWidget* parent, int x, int y, int type, int minimum);

    virtual void AddStyleSheet(std::string sheet);
    virtual void BuildStyleSheets();

    // The slider position last set or seen.
    int Position() const { return m_position; }
    // The range lies on both sides of zero; the value is then the negated
    // position.
    bool RangeStraddlesZero() const;
    int Type() const { return m_type; }
    // The sheet of the current stop; empty where the stop has none.
    std::string CurrentStyleSheet() const;

public slots:
    // Moves the slider to the stop of the value (bounded by the range); at
    // the same stop the style is applied again and nothing is emitted.
    void setValue(int aValue);

protected:
    void sliderChange(SliderChange change) override;

private:
    int StyleIndex() const { return m_position - minimum(); }
    void ApplyStyle();

    int m_type;
    std::vector<std::string> m_styleSheets;
    int m_position = 0;
};

class LabeledLiroSpeedSlider : public QGroupBox {
    Q_OBJECT
public:
    LabeledLiroSpeedSlider(QWidget* parent, int x, int y, int type, int minimum);
    ~LabeledLiroSpeedSlider() override;

    virtual void SetLeftLabel(std::string text);
    virtual void SetRightLabel(std::string text);

    // The texts are translated in the context "LiroClass".
    void SetTitle(std::string text);
    void SetEndLabels(std::string left, std::string right);

    LiroSpeedSlider* Slider() const { return m_slider; }
    QLabel* TitleLabel() const { return m_titleLabel; }
    QLabel* LeftLabel() const { return m_leftLabel; }
    QLabel* RightLabel() const { return m_rightLabel; }
    // The logical value of the slider's position.
    int Value() const;

public slots:
    void setValue(int aValue);

signals:
    // After every change of the slider's value, by the user or by setValue.
    void valueChanged(int aValue);

private slots:
    void sliderPositionChanged(int pos);

private:
    LiroSpeedSlider* m_slider;
    QLabel* m_titleLabel;
    QLabel* m_leftLabel;
    QLabel* m_rightLabel;
};
