// The row of page dots under the synchronized strip: one dot per page, the
// dot of the page shown checked.
#pragma once
#include <QGroupBox>

#include <vector>

class QHBoxLayout;
class QPushButton;

class LiroPageDotGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit LiroPageDotGroup(QWidget* parent);
    ~LiroPageDotGroup() override;

    // count dots, centred, the one at checkedIndex checked; dot i stands for
    // page i.
    void Build(int count, int checkedIndex);
    void Clear();

    const std::vector<QPushButton*>& GetDots() const { return m_dots; }

signals:
    void PageIndexChanged(int pageIndex);

public slots:
    // Checks the page's dot; nothing with fewer than two dots or for a page
    // without a dot.
    void onPageIndexChanged(int pageIndex);

private slots:
    void toggle();

private:
    QHBoxLayout* m_layout = nullptr;
    std::vector<QPushButton*> m_dots;
};
