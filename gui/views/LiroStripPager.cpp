/*
 * Splits a strip's buttons into pages and works out which range of them to show. SetButtonCount
 * has to come before Turn, which checks the wanted page against the stored count. A click goes
 * from the strip's slot through PageAfterArrow to Turn.
 */
#include "LiroStripPager.h"

#include <algorithm>

namespace {

QString ArrowStyle(const char* picture) {
    const QString dir = QStringLiteral(":/Liro/Resources/color_area/");
    const QString name = QString::fromLatin1(picture);
    return "QPushButton{background-color:transparent;border:none;background-image:url(" + dir + name +
           "_n.png);background-repeat:no-repeat;background-position:center;}"
           "QPushButton:hover{background-image:url(" + dir + name + "_o.png);}"
           "QPushButton:pressed{background-image:url(" + dir + name + "_d.png);}"
           "QPushButton:disabled{background-image:url(" + dir + name + "_un.png);}";
}

}  // namespace

QPushButton* StripPager::BuildArrow(QWidget* strip, int x, const char* picture) {
    auto* arrow = new QPushButton(strip);
    arrow->setGeometry(x, 45, 18, 18);
    arrow->hide();
    arrow->setStyleSheet(ArrowStyle(picture));
    return arrow;
}

// Rounds up: at 4 buttons a page, 9 buttons make 2 + 1 = 3 pages and 8 make 2. The page size must
// not be 0.
void StripPager::SetButtonCount(int count) { m_pageCount = count / m_pageSize + (count % m_pageSize != 0 ? 1 : 0); }

void StripPager::Clear() {
    m_pageCount = -1;
    m_pageIndex = -1;
    m_previous->hide();
    m_next->hide();
}

bool StripPager::GetPageRange(int buttonCount, int* first, int* last) const {
    if (m_pageIndex < 0 || buttonCount <= 0) return false;
    *first = m_pageSize * m_pageIndex;
    *last = std::min(*first + m_pageSize - 1, buttonCount - 1);
    return true;
}

int StripPager::PageAfterArrow(const QObject* arrow) const {
    return arrow == m_previous ? m_pageIndex - 1 : m_pageIndex + 1;
}

bool StripPager::Turn(int page, int buttonCount, const std::function<void(int, int)>& showRange) {
    if (page < 0 || page >= m_pageCount) return false;
    // Stored before the callback, so showRange already sees the new PageIndex.
    m_pageIndex = page;
    const int first = m_pageSize * page;
    // The last page may be short: at 4 a page, page 2 of 9 buttons runs from 8 to min(11, 8) = 8.
    showRange(first, std::min(first + m_pageSize - 1, buttonCount - 1));
    m_previous->setVisible(page > 0);
    m_next->setVisible(page < m_pageCount - 1);
    return true;
}
