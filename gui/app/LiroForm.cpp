/*
 * Builds the main window's fixed layout in code: widgets are created at set pixel positions, get
 * their pictures through style sheets, and are then stacked, labelled and wired by name. setupUi
 * drives it, calling the file-local helpers for repeated kinds of button and label, and the style
 * functions for the sheets, whose pictures come from Qt resources under one prefix. The two tab
 * pages live in a stack, while the buttons, tabs and masks are its siblings, so the stacking order
 * matters as much as the positions. retranslateUi sets the texts and needs the widgets to exist,
 * so it runs after they are created.
 */
#include "LiroForm.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QPalette>
#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>

#include <initializer_list>

namespace {

// The trailing slash is needed, because Url joins the relative image path straight onto this
// prefix.
const QString kRes = QStringLiteral(":/Liro/Resources/");

// For example, "tab/tab_n.png" becomes url(:/Liro/Resources/tab/tab_n.png), ready to stand as a
// style sheet value.
QString Url(const QString& image) { return QStringLiteral("url(") + kRes + image + QStringLiteral(")"); }

// Child widgets inherit this palette unless they set their own. The transparent fill roles keep
// them from painting a solid colour over the window's background picture; text is white, or grey
// (120) when disabled.
QPalette WindowPalette() {
    QPalette p;
    const QColor transparent(0, 0, 0, 0);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::WindowText, g == QPalette::Disabled ? QColor(120, 120, 120) : QColor(255, 255, 255));
        p.setColor(g, QPalette::Button, transparent);
        p.setColor(g, QPalette::Base, transparent);
        p.setColor(g, QPalette::Window, transparent);
    }
    return p;
}

// The greys repeat those of BigButtonStyle: 200 is hex c8 and 77 is hex 4d. Change both together,
// since the style sheet's colour wins wherever it names one.
QPalette BigButtonPalette() {
    QPalette p;
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor c = g == QPalette::Disabled ? QColor(77, 77, 77) : QColor(200, 200, 200);
        p.setColor(g, QPalette::WindowText, c);
        p.setColor(g, QPalette::Text, c);
        p.setColor(g, QPalette::ButtonText, c);
    }
    return p;
}

// The row is fixed at y 642, so callers choose only x. With a width of 112, the x values 476, 600
// and 724 used by setupUi leave gaps of 12 pixels.
QPushButton* BigButton(QWidget* parent, const char* name, int x) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(x, 642, 112, 26);
    b->setPalette(BigButtonPalette());
    QFont font;
    font.setFamily(QStringLiteral("arial"));
    b->setFont(font);
    b->setStyleSheet(Ui_LiroClass::BigButtonStyle());
    return b;
}

// The position is relative to the parent. Both pages fill the window from its top left corner, so
// coordinates on a page equal window coordinates.
QLabel* Label(QWidget* parent, const char* name, int x, int y, int w, int h, const QString& style) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(x, y, w, h);
    l->setStyleSheet(style);
    return l;
}

// The buttons share the row at y 8 and are 22 pixels wide; setupUi places them at x 744, 772, 800
// and 828, a step of 28 that leaves 6 pixels between neighbours.
QPushButton* SmallButton(QWidget* parent, const char* name, int x, const QString& imageSet) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(x, 8, 22, 22);
    b->setStyleSheet(Ui_LiroClass::SmallButtonStyle(imageSet));
    return b;
}

// The context "LiroClass" must match the one in the translation files. Without a matching entry,
// Qt returns the given text itself.
QString Tr(const char* text) { return QCoreApplication::translate("LiroClass", text, nullptr); }

}  // namespace

// The rules are equally specific, so a later one wins when several states hold: a pressed button
// is also hovered, and takes the pressed picture because that rule comes after hover. Moving hover
// to the end would hide the pressed look. border-image stretches the picture to the button's size.
QString Ui_LiroClass::BigButtonStyle() {
    return QStringLiteral("QPushButton{\n"
                          "border-image:%1;\n"
                          "color:#c8c8c8;\n"
                          "font-family:arial;\n"
                          "font-size:13px;\n"
                          "}\n"
                          "QPushButton:hover{\n"
                          "border-image:%2;\n"
                          "color:#c8c8c8;\n"
                          "}\n"
                          "QPushButton:pressed{\n"
                          "border-image:%3;\n"
                          "color:#ffffff;\n"
                          "}\n"
                          "QPushButton:disabled{\n"
                          "border-image:%4;\n"
                          "color:#4d4d4d;\n"
                          "}")
        .arg(Url(QStringLiteral("button/big/button_n.png")), Url(QStringLiteral("button/big/button_o.png")),
             Url(QStringLiteral("button/big/button_d.png")), Url(QStringLiteral("button/big/button_un.png")));
}

QString Ui_LiroClass::SmallButtonStyle(const QString& imageSet) {
    const QString base = QStringLiteral("component/x/") + imageSet;
    return QStringLiteral("QPushButton{\n"
                          "background-color:transparent;\n"
                          "border:none;\n"
                          "border-image:%1;\n"
                          "}\n"
                          "QPushButton:hover{\n"
                          "border-image:%2;\n"
                          "}\n"
                          "QPushButton:pressed{\n"
                          "border-image:%3;\n"
                          "}\n"
                          "QPushButton:disabled{\n"
                          "border-image:%4;\n"
                          "}")
        .arg(Url(base + QStringLiteral("_n.png")), Url(base + QStringLiteral("_o.png")),
             Url(base + QStringLiteral("_d.png")), Url(base + QStringLiteral("_un.png")));
}

// The checked rule stands after hover so that the selected tab keeps its own picture and white
// text under the mouse.
QString Ui_LiroClass::TabStyle() {
    return QStringLiteral("QPushButton{\n"
                          "background-color:transparent;\n"
                          "border:none;\n"
                          "border-image:%1;\n"
                          "color:#8c8c8c;\n"
                          "font-family:arial;\n"
                          "font-size:14px;\n"
                          "}\n"
                          "QPushButton:hover{\n"
                          "border-image:%2;\n"
                          "color:#c8c8c8;\n"
                          "}\n"
                          "QPushButton:checked{\n"
                          "border-image:%3;\n"
                          "color:#ffffff;\n"
                          "}")
        .arg(Url(QStringLiteral("tab/tab_n.png")), Url(QStringLiteral("tab/tab_o.png")),
             Url(QStringLiteral("tab/tab_d.png")));
}

// The off and on states each have a normal and a highlighted picture. %2 and %4 each appear twice,
// and one argument fills both places, so hover and pressed look the same. The rules with two
// states are more specific than plain checked, which lets the highlight show on a switched-on
// button.
QString Ui_LiroClass::SwitchStyle() {
    const QString off = QStringLiteral("component/switch/off_");
    const QString on = QStringLiteral("component/switch/on_");
    return QStringLiteral("QPushButton{\n"
                          "background-color:transparent;\n"
                          "border:none;\n"
                          "background-image:%1;\n"
                          "}\n"
                          "QPushButton:hover{\n"
                          "background-image:%2;\n"
                          "}\n"
                          "QPushButton:pressed{\n"
                          "background-image:%2;\n"
                          "}\n"
                          "QPushButton:checked{\n"
                          "background-image:%3;\n"
                          "}\n"
                          "QPushButton:checked:hover{\n"
                          "background-image:%4;\n"
                          "}\n"
                          "QPushButton:checked:pressed{\n"
                          "background-image:%4;\n"
                          "}")
        .arg(Url(off + QStringLiteral("n.png")), Url(off + QStringLiteral("o.png")), Url(on + QStringLiteral("n.png")),
             Url(on + QStringLiteral("o.png")));
}

// A background-image is not scaled, unlike a border-image: it keeps its own size and repeats by
// default where the label is larger.
QString Ui_LiroClass::LineStyle(const QString& image) {
    return QStringLiteral("QLabel{\n"
                          "background-color:transparent;\n"
                          "border:none;\n"
                          "background-image:%1;\n"
                          "}")
        .arg(Url(image));
}

QString Ui_LiroClass::MaskStyle(const QString& image) {
    return QStringLiteral("QLabel{\n"
                          "background-image:%1;\n"
                          "background-color:transparent;\n"
                          "border:none;\n"
                          "}")
        .arg(Url(image));
}

// Call it once per window, before anything uses the widget pointers. Each widget ends up in the
// window's object tree, so Qt deletes them with the window.
void Ui_LiroClass::setupUi(QMainWindow* window) {
    // A name the caller has already given is kept.
    if (window->objectName().isEmpty()) window->setObjectName(QStringLiteral("LiroClass"));
    // The layout is fixed: the window has its size and no other.
    window->setFixedSize(860, 700);
    window->setPalette(WindowPalette());
    // The QMainWindow selector limits the picture to the window; a sheet without a selector would
    // pass it on to the child widgets as well.
    window->setStyleSheet(QStringLiteral("QMainWindow{\n"
                                         "background-image:url(:/Liro/Resources/liro_bg01.png);\n"
                                         "background-repeat:no-repeat;\n"
                                         "}"));
    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));

    applyButton = BigButton(centralWidget, "applyButton", 724);
    defaultButton = BigButton(centralWidget, "defaultButton", 476);
    undoButton = BigButton(centralWidget, "undoButton", 600);

    alignmentPages = new QStackedWidget(centralWidget);
    alignmentPages->setObjectName(QStringLiteral("alignmentPages"));
    alignmentPages->setGeometry(0, 0, 860, 700);
    // The page is created without a parent; addWidget below hands it to the stack, which then owns
    // it. The order of the addWidget calls sets the indexes: pageSyn is 0 and pageInd is 1.
    pageSyn = new QWidget();
    pageSyn->setObjectName(QStringLiteral("pageSyn"));
    lblStraight_Line_Mix = Label(pageSyn, "lblStraight_Line_Mix", 181, 97, 2, 595,
                                 LineStyle(QStringLiteral("straight_line_mix.png")));
    lblLink_Line01 = Label(pageSyn, "lblLink_Line01", 181, 203, 678, 1, LineStyle(QStringLiteral("link_line01.png")));
    lblLink_Bg01 = Label(pageSyn, "lblLink_Bg01", 183, 99, 674, 103, LineStyle(QStringLiteral("link_bg01.png")));
    alignmentPages->addWidget(pageSyn);
    pageInd = new QWidget();
    pageInd->setObjectName(QStringLiteral("pageInd"));
    lblSecond_Line = Label(pageInd, "lblSecond_Line", 1, 152, 858, 1, LineStyle(QStringLiteral("second_line.png")));
    lblStraight_Line_Solo = Label(pageInd, "lblStraight_Line_Solo", 181, 155, 2, 538,
                                  LineStyle(QStringLiteral("straight_line_solo.png")));
    alignmentPages->addWidget(pageInd);

    closeButton = SmallButton(centralWidget, "closeButton", 828, QStringLiteral("close"));

    // The tabs get a parent of their own because auto-exclusive buttons act on their checkable
    // siblings. Placed directly on centralWidget, they would share that parent with the checkable
    // LED switch.
    alignmentTabGroup = new QGroupBox(centralWidget);
    alignmentTabGroup->setObjectName(QStringLiteral("alignmentTabGroup"));
    alignmentTabGroup->setGeometry(1, 69, 390, 26);
    alignmentTabGroup->setStyleSheet(QStringLiteral("QGroupBox{border:0px;}"));
    synTab = new QPushButton(alignmentTabGroup);
    synTab->setObjectName(QStringLiteral("synTab"));
    synTab->setGeometry(0, 0, 195, 26);
    synTab->setStyleSheet(TabStyle());
    // This has to come before setChecked, which does nothing on a button that is not checkable.
    synTab->setCheckable(true);
    synTab->setChecked(true);
    synTab->setAutoExclusive(true);
    indTab = new QPushButton(alignmentTabGroup);
    indTab->setObjectName(QStringLiteral("indTab"));
    // The tabs overlap: synTab covers x 0 to 194 and this one starts at 164, so 31 pixels are
    // shared. Being created later, this tab lies on top there and takes the clicks.
    indTab->setGeometry(164, 0, 195, 26);
    indTab->setStyleSheet(TabStyle());
    indTab->setCheckable(true);
    indTab->setAutoExclusive(true);

    settingButton = SmallButton(centralWidget, "settingButton", 772, QStringLiteral("setting"));

    ledSwitch = new QPushButton(centralWidget);
    ledSwitch->setObjectName(QStringLiteral("ledSwitch"));
    ledSwitch->setGeometry(750, 70, 102, 20);
    ledSwitch->setStyleSheet(SwitchStyle());
    ledSwitch->setCheckable(true);
    // The switch starts in the on state, before any handler of the window's is connected to it.
    ledSwitch->setChecked(true);
    ledSwitch->setDefault(false);
    ledSwitch->setFlat(true);

    bg_mask = Label(centralWidget, "bg_mask", 500, 10, 111, 121, MaskStyle(QStringLiteral("mask01.png")));
    refreshButton = SmallButton(centralWidget, "refreshButton", 800, QStringLiteral("refresh"));
    bg_mask2 = Label(centralWidget, "bg_mask2", 400, 10, 111, 121, MaskStyle(QStringLiteral("mask02.png")));
    infButton = SmallButton(centralWidget, "infButton", 744, QStringLiteral("inf"));
    bg_mask3 = Label(centralWidget, "bg_mask3", 580, 8, 111, 161, MaskStyle(QStringLiteral("mask03.png")));

    window->setCentralWidget(centralWidget);
    // Each raise puts the widget above its siblings, so the list runs from bottom to top.
    // alignmentPages must come first: it covers the whole 860 by 700 area and was created after
    // the three big buttons, which it would otherwise hide. The masks overlap one another, and
    // bg_mask3 ends on top.
    for (QWidget* w : std::initializer_list<QWidget*>{alignmentPages, applyButton, defaultButton, undoButton,
                                                      closeButton, alignmentTabGroup, settingButton, ledSwitch,
                                                      bg_mask, refreshButton, bg_mask2, infButton, bg_mask3}) {
        w->raise();
    }

    retranslateUi(window);
    // Page 0 matches synTab, which starts checked; the two must agree, as nothing here links the
    // tabs to the pages.
    alignmentPages->setCurrentIndex(0);
    // Qt connects slots of the window named on_objectName_signal to the matching children. It
    // therefore runs last, when the widgets are named and inside the window.
    QMetaObject::connectSlotsByName(window);
}

// Can be called again after a language change, since texts already set do not follow a new
// translator by themselves. Widgets that show just a picture get an empty text.
void Ui_LiroClass::retranslateUi(QMainWindow* window) {
    window->setWindowTitle(Tr("BRENLO LIRO"));
    applyButton->setText(Tr("APPLY"));
    defaultButton->setText(Tr("DEFAULT"));
    undoButton->setText(Tr("UNDO"));
    lblStraight_Line_Mix->setText(QString());
    lblLink_Line01->setText(QString());
    lblLink_Bg01->setText(QString());
    lblSecond_Line->setText(Tr("TextLabel"));
    lblStraight_Line_Solo->setText(Tr("TextLabel"));
    closeButton->setText(QString());
    alignmentTabGroup->setTitle(QString());
    synTab->setText(Tr("Synchronized"));
    indTab->setText(Tr("Independent"));
    settingButton->setText(QString());
    ledSwitch->setText(QString());
    bg_mask->setText(QString());
    refreshButton->setText(QString());
    bg_mask2->setText(QString());
    infButton->setText(QString());
    bg_mask3->setText(QString());
}
