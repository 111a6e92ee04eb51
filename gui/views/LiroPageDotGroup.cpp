/*
 * Draws a centred row of exclusive dots, one per page, and keeps it in step with an outside page
 * index in both directions. Build replaces the whole row; a dot that becomes checked, by a click
 * or by onPageIndexChanged, is reported through PageIndexChanged with its position in m_dots.
 */
#include "LiroPageDotGroup.h"

#include <QHBoxLayout>
#include <QPushButton>

#include <algorithm>

LiroPageDotGroup::LiroPageDotGroup(QWidget* parent) : QGroupBox(parent) { setGeometry(0, 92, 465, 14); }

LiroPageDotGroup::~LiroPageDotGroup() { Clear(); }

void LiroPageDotGroup::Build(int count, int checkedIndex) {
    Clear();
    m_layout = new QHBoxLayout();
    m_layout->setGeometry(QRect(0, 0, 465, 14));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addStretch();
    for (int i = 0; i < count; ++i) {
        auto* dot = new QPushButton(this);
        dot->setFixedSize(10, 10);
        dot->setCheckable(true);
        dot->setAutoExclusive(true);
        // Checked before toggled is connected, so building the row announces nothing. An index
        // outside 0..count-1 leaves no dot checked.
        dot->setChecked(i == checkedIndex);
        dot->setStyleSheet(
            "QPushButton{background-color:transparent;border:none;background-image:url(:/Liro/Resources/page/page_n.png);}"
            "QPushButton:hover{background-image:url(:/Liro/Resources/page/page_o.png);}"
            "QPushButton:checked{background-image:url(:/Liro/Resources/page/page_d.png);}");
        connect(dot, &QPushButton::toggled, this, &LiroPageDotGroup::toggle);
        m_dots.push_back(dot);
        m_layout->addWidget(dot);
    }
    m_layout->addStretch();
    setLayout(m_layout);
}

void LiroPageDotGroup::Clear() {
    for (QPushButton* dot : m_dots) {
        if (m_layout) m_layout->removeWidget(dot);
        delete dot;
    }
    m_dots.clear();
    // A widget that still has a layout refuses another one, so the old one has to go before Build
    // calls setLayout.
    delete m_layout;
    m_layout = nullptr;
}

void LiroPageDotGroup::toggle() {
    auto* dot = qobject_cast<QPushButton*>(sender());
    // A page change toggles two dots; the one losing its check is ignored, leaving one signal.
    if (!dot || !dot->isChecked()) return;
    const auto it = std::find(m_dots.begin(), m_dots.end(), dot);
    if (it != m_dots.end()) emit PageIndexChanged(static_cast<int>(it - m_dots.begin()));
}

void LiroPageDotGroup::onPageIndexChanged(int pageIndex) {
    if (m_dots.size() < 2 || pageIndex < 0 || pageIndex >= static_cast<int>(m_dots.size())) return;
    // Checking a dot that is already checked fires no toggled, which ends a loop between this slot
    // and PageIndexChanged.
    m_dots[static_cast<size_t>(pageIndex)]->setChecked(true);
}
