// The paging of the device strips above the pages: a fixed number of
// buttons a page, the arrows to the pages before and after, and the page
// shown. The strip keeps its buttons and its signals; the pager keeps the
// page count, the page index and the arrows.
#pragma once
#include <QObject>
#include <QPushButton>

#include <cstdint>
#include <functional>
#include <vector>

class StripPager {
public:
    explicit StripPager(int pageSize) : m_pageSize(pageSize) {}

    // The two arrows of the strip, hidden; their clicks reach the strip's
    // slot, which asks PageAfterArrow for the page to show.
    template <class Strip>
    void BuildArrows(Strip* strip, void (Strip::*onArrowClicked)()) {
        m_previous = BuildArrow(strip, 3, "go_left");
        m_next = BuildArrow(strip, 450, "go_right");
        QObject::connect(m_previous, &QPushButton::clicked, strip, onArrowClicked);
        QObject::connect(m_next, &QPushButton::clicked, strip, onArrowClicked);
    }

    int PageCount() const { return m_pageCount; }
    int PageIndex() const { return m_pageIndex; }
    QPushButton* PreviousArrow() const { return m_previous; }
    QPushButton* NextArrow() const { return m_next; }

    // The page count for the strip's number of buttons.
    void SetButtonCount(int count);
    // No page: count and index -1, both arrows hidden.
    void Clear();
    // The buttons of the page shown; false when no page is shown.
    bool GetPageRange(int buttonCount, int* first, int* last) const;
    bool HasNextPage() const { return m_pageIndex >= 0 && m_pageIndex < m_pageCount - 1; }
    bool HasPreviousPage() const { return m_pageIndex > 0; }
    // The page the clicked arrow asks for: the one before for the left
    // arrow, otherwise the one after.
    int PageAfterArrow(const QObject* arrow) const;

    // Takes the page: its index, then `showRange` with its first and last
    // button, then the arrows for its place. False, nothing changed, for a
    // page the strip does not have.
    bool Turn(int page, int buttonCount, const std::function<void(int first, int last)>& showRange);

private:
    static QPushButton* BuildArrow(QWidget* strip, int x, const char* picture);

    int m_pageSize;
    int32_t m_pageCount = -1;
    int32_t m_pageIndex = -1;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
};

// Hides every button of a strip and lays out those from first to last in a
// row at height y, 106 apart.
template <class Button>
void ShowButtonRow(const std::vector<Button*>& buttons, int first, int last, int y) {
    for (Button* button : buttons) button->hide();
    int shown = 0;
    for (int i = 0; i < static_cast<int>(buttons.size()); ++i) {
        if (i < first || i > last) continue;
        buttons[i]->move(31 + 106 * shown, y);
        buttons[i]->show();
        ++shown;
    }
}
