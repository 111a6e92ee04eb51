#include "LiroSyncLabel.h"

LiroSyncLabel::LiroSyncLabel(QWidget* parent) : QLabel(parent), m_styleSheets(BuildStyleSheets()) {
    setGeometry(35, 54, 21, 22);
}

LiroSyncLabel::~LiroSyncLabel() = default;

std::vector<std::string> LiroSyncLabel::BuildStyleSheets() {
    const std::string dir = ":/Liro/Resources/synchronized/product/";
    return {
        "QLabel{background-color:transparent;border:none;background-image:url(" + dir + "link_icon_d.png);}"
        "QLabel:hover{background-image:url(" + dir + "link_icon_d_o.png);}",
        "QLabel{background-color:transparent;border:none;background-image:url(" + dir + "link_icon_n.png);}"
        "QLabel:hover{background-image:url(" + dir + "link_icon_o.png);}"
        "QLabel:disabled{background-image:url(" + dir + "link_icon_un.png);}",
    };
}

void LiroSyncLabel::SetState(int index) {
    // The in-group value comes from the service's document; a value other
    // than 0 or 1 must not pick a style past the list.
    if (index < 0 || index >= static_cast<int>(m_styleSheets.size())) return;
    m_state = index;
    setStyleSheet(QString::fromStdString(m_styleSheets[index]));
}
