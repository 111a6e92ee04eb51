// The main window's form on a bare window: the widget table, the palettes,
// the style families, the raise order and the texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QStackedWidget>

#include <string>
#include <vector>

#include "LiroForm.h"
#include "MainWindowFixture.h"

namespace {

using mainwintest::Child;

// One expected widget of the form. The name is the objectName it is looked up by, and parent is
// the objectName of its direct parent, not of some ancestor. The geometry is relative to that
// parent: synTab at (0, 0) inside alignmentTabGroup at (1, 69) therefore sits at (1, 69) of the
// central widget.
struct WidgetRow {
    const char* name;
    const char* className;
    const char* parent;
    QRect geometry;
};

// The rectangles are x, y, width, height. The order of the rows is not checked against the form;
// stacking is the business of the RaiseOrder test.
const WidgetRow kTable[] = {
    {"applyButton", "QPushButton", "centralWidget", {724, 642, 112, 26}},
    {"defaultButton", "QPushButton", "centralWidget", {476, 642, 112, 26}},
    {"undoButton", "QPushButton", "centralWidget", {600, 642, 112, 26}},
    {"alignmentPages", "QStackedWidget", "centralWidget", {0, 0, 860, 700}},
    {"lblStraight_Line_Mix", "QLabel", "pageSyn", {181, 97, 2, 595}},
    {"lblLink_Line01", "QLabel", "pageSyn", {181, 203, 678, 1}},
    {"lblLink_Bg01", "QLabel", "pageSyn", {183, 99, 674, 103}},
    {"lblSecond_Line", "QLabel", "pageInd", {1, 152, 858, 1}},
    {"lblStraight_Line_Solo", "QLabel", "pageInd", {181, 155, 2, 538}},
    {"closeButton", "QPushButton", "centralWidget", {828, 8, 22, 22}},
    {"alignmentTabGroup", "QGroupBox", "centralWidget", {1, 69, 390, 26}},
    {"synTab", "QPushButton", "alignmentTabGroup", {0, 0, 195, 26}},
    {"indTab", "QPushButton", "alignmentTabGroup", {164, 0, 195, 26}},
    {"settingButton", "QPushButton", "centralWidget", {772, 8, 22, 22}},
    {"ledSwitch", "QPushButton", "centralWidget", {750, 70, 102, 20}},
    {"bg_mask", "QLabel", "centralWidget", {500, 10, 111, 121}},
    {"refreshButton", "QPushButton", "centralWidget", {800, 8, 22, 22}},
    {"bg_mask2", "QLabel", "centralWidget", {400, 10, 111, 121}},
    {"infButton", "QPushButton", "centralWidget", {744, 8, 22, 22}},
    {"bg_mask3", "QLabel", "centralWidget", {580, 8, 111, 161}},
};

// Each test gets a window of its own with the form already set up. The form holds pointers to
// widgets that live under the window, so they may be read only after setupUi() and while the
// window exists.
class FormTest : public ::testing::Test {
protected:
    void SetUp() override { form.setupUi(&window); }
    QMainWindow window;
    Ui_LiroClass form;
};

TEST_F(FormTest, WidgetTable) {
    // The window had no name before setupUi(), so this one comes from the form.
    // AnObjectNameOfTheWindowStays covers the window that already had one.
    EXPECT_EQ(window.objectName(), "LiroClass");
    EXPECT_EQ(window.size(), QSize(860, 700));
    EXPECT_EQ(window.centralWidget(), form.centralWidget);
    EXPECT_EQ(form.centralWidget->objectName(), "centralWidget");
    for (const WidgetRow& row : kTable) {
        SCOPED_TRACE(row.name);
        // The search is recursive, so labels deep inside the stacked pages are found too. Where a
        // widget really hangs is settled by the parent check below.
        QWidget* w = Child<QWidget>(&window, row.name);
        ASSERT_NE(w, nullptr);
        // The meta-object gives the exact class, so a promoted subclass with its own meta-object
        // would fail here, where a cast would let it through.
        EXPECT_STREQ(w->metaObject()->className(), row.className);
        ASSERT_NE(w->parentWidget(), nullptr);
        EXPECT_EQ(w->parentWidget()->objectName().toStdString(), row.parent);
        EXPECT_EQ(w->geometry(), row.geometry);
    }
    EXPECT_EQ(form.alignmentPages->count(), 2);
    EXPECT_EQ(form.alignmentPages->widget(0), form.pageSyn);
    EXPECT_EQ(form.alignmentPages->widget(1), form.pageInd);
    // The first page is pageSyn, which must agree with synTab being the checked tab at the start.
    EXPECT_EQ(form.alignmentPages->currentIndex(), 0);

    EXPECT_TRUE(form.synTab->isCheckable() && form.synTab->isChecked() && form.synTab->autoExclusive());
    EXPECT_TRUE(form.indTab->isCheckable() && !form.indTab->isChecked() && form.indTab->autoExclusive());
    EXPECT_TRUE(form.ledSwitch->isCheckable() && form.ledSwitch->isChecked());
    EXPECT_TRUE(form.ledSwitch->isFlat());
    EXPECT_FALSE(form.ledSwitch->isDefault());

    // The tabs overlap, yet stay exclusive inside their group.
    form.indTab->click();
    // The tabs share the pixels from x 164 to 194 (synTab ends at 194, indTab starts at 164).
    // click() carries no position, so the overlap cannot decide which tab is hit. It is
    // autoExclusive among the buttons of one parent that unchecks the other.
    EXPECT_TRUE(form.indTab->isChecked());
    EXPECT_FALSE(form.synTab->isChecked());
    form.synTab->click();
    EXPECT_TRUE(form.synTab->isChecked());
    EXPECT_FALSE(form.indTab->isChecked());
}

TEST_F(FormTest, AnObjectNameOfTheWindowStays) {
    // A second window is needed because the fixture's own has already been through setupUi().
    QMainWindow named;
    named.setObjectName(QStringLiteral("mine"));
    Ui_LiroClass other;
    other.setupUi(&named);
    EXPECT_EQ(named.objectName(), "mine");
}

TEST_F(FormTest, RaiseOrder) {
    std::vector<std::string> order;
    // Qt keeps a parent's widget children in stacking order, bottom first, and raise() moves a
    // widget to the end. The list thus starts with alignmentPages, which fills the window beneath
    // the rest, and ends with the topmost bg_mask3. Only direct children count, so the tabs and
    // the labels on the pages are absent.
    for (QObject* o : form.centralWidget->children())
        if (o->isWidgetType()) order.push_back(o->objectName().toStdString());
    EXPECT_EQ(order, (std::vector<std::string>{"alignmentPages", "applyButton", "defaultButton", "undoButton",
                                               "closeButton", "alignmentTabGroup", "settingButton", "ledSwitch",
                                               "bg_mask", "refreshButton", "bg_mask2", "infButton", "bg_mask3"}));
}

TEST_F(FormTest, Palettes) {
    const QPalette p = window.palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        SCOPED_TRACE(static_cast<int>(g));
        EXPECT_EQ(p.color(g, QPalette::WindowText),
                  g == QPalette::Disabled ? QColor(120, 120, 120) : QColor(255, 255, 255));
        // QColor compares alpha as well, so these backgrounds must be fully transparent; opaque
        // black would fail.
        for (QPalette::ColorRole r : {QPalette::Button, QPalette::Base, QPalette::Window})
            EXPECT_EQ(p.color(g, r), QColor(0, 0, 0, 0));
    }
    for (QPushButton* b : {form.applyButton, form.defaultButton, form.undoButton}) {
        SCOPED_TRACE(b->objectName().toStdString());
        // A child inherits the window's palette for whatever it does not set itself. The window's
        // text is 255 white and the buttons expect 200 grey, so an inherited colour would show up
        // here. The disabled 77 is the 4d of the #4d4d4d that StyleFamilies looks for in the style
        // sheet.
        const QPalette bp = b->palette();
        for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            const QColor c = g == QPalette::Disabled ? QColor(77, 77, 77) : QColor(200, 200, 200);
            for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                EXPECT_EQ(bp.color(g, r), c);
        }
        EXPECT_EQ(b->font().family(), "arial");
    }
}

// The images of each style family, in the order of its rule blocks.
std::vector<std::string> Images(const QString& sheet) {
    // Each path is what stands between "url(" and the next ")". For "url(a.png)" the match is at 0
    // and the bracket at 9, so 9 - 0 - 4 = 5 characters are taken from position 4: "a.png".
    // Repeated images are kept, since callers compare order and count.
    std::vector<std::string> out;
    const std::string s = sheet.toStdString();
    for (size_t at = s.find("url("); at != std::string::npos; at = s.find("url(", at + 1))
        out.push_back(s.substr(at + 4, s.find(')', at) - at - 4));
    return out;
}

TEST_F(FormTest, StyleFamilies) {
    // The sheets are compared as text and no image is loaded, so a path that is right here may
    // still name a resource that does not exist.
    const std::string r = ":/Liro/Resources/";
    EXPECT_EQ(Images(window.styleSheet()), (std::vector<std::string>{r + "liro_bg01.png"}));
    EXPECT_TRUE(window.styleSheet().contains("no-repeat"));
    for (QPushButton* b : {form.applyButton, form.defaultButton, form.undoButton}) {
        EXPECT_EQ(Images(b->styleSheet()),
                  (std::vector<std::string>{r + "button/big/button_n.png", r + "button/big/button_o.png",
                                            r + "button/big/button_d.png", r + "button/big/button_un.png"}));
        EXPECT_TRUE(b->styleSheet().contains("font-size:13px;\n"));
        // The whole block is matched with its line breaks, because the image list alone cannot
        // tell which selector or text colour an image belongs to.
        EXPECT_TRUE(b->styleSheet().contains("QPushButton:disabled{\nborder-image:url(" + QString::fromStdString(r) +
                                             "button/big/button_un.png);\ncolor:#4d4d4d;\n}"));
    }
    const std::pair<QPushButton*, std::string> small[] = {{form.closeButton, "close"},
                                                          {form.settingButton, "setting"},
                                                          {form.refreshButton, "refresh"},
                                                          {form.infButton, "inf"}};
    for (const auto& [button, set] : small) {
        // For closeButton the base becomes ":/Liro/Resources/component/x/close", and the four
        // suffixes follow in rule order.
        const std::string base = r + "component/x/" + set;
        EXPECT_EQ(Images(button->styleSheet()),
                  (std::vector<std::string>{base + "_n.png", base + "_o.png", base + "_d.png", base + "_un.png"}));
    }
    for (QPushButton* tab : {form.synTab, form.indTab}) {
        // The tabs have no "_un" image, unlike the push buttons above.
        EXPECT_EQ(Images(tab->styleSheet()),
                  (std::vector<std::string>{r + "tab/tab_n.png", r + "tab/tab_o.png", r + "tab/tab_d.png"}));
        EXPECT_TRUE(tab->styleSheet().contains("QPushButton:checked{\n"));
    }
    const std::string sw = r + "component/switch/";
    // The sheet names six images but only four different ones: off_o and on_o each serve two rules
    // in a row.
    EXPECT_EQ(Images(form.ledSwitch->styleSheet()),
              (std::vector<std::string>{sw + "off_n.png", sw + "off_o.png", sw + "off_o.png", sw + "on_n.png",
                                        sw + "on_o.png", sw + "on_o.png"}));
    const std::pair<QLabel*, std::string> images[] = {
        {form.lblStraight_Line_Mix, "straight_line_mix.png"}, {form.lblLink_Line01, "link_line01.png"},
        {form.lblLink_Bg01, "link_bg01.png"},                 {form.lblSecond_Line, "second_line.png"},
        {form.lblStraight_Line_Solo, "straight_line_solo.png"}, {form.bg_mask, "mask01.png"},
        {form.bg_mask2, "mask02.png"},                        {form.bg_mask3, "mask03.png"}};
    for (const auto& [label, image] : images) {
        EXPECT_EQ(Images(label->styleSheet()), (std::vector<std::string>{r + image}));
        // Any mention of "repeat" would fail, "no-repeat" included. Without one, Qt tiles a
        // background image, whereas the window's own sheet must say "no-repeat".
        EXPECT_FALSE(label->styleSheet().contains("repeat")) << image;  // tiled
    }
    EXPECT_EQ(form.alignmentTabGroup->styleSheet(), "QGroupBox{border:0px;}");
}

// This does not use FormTest, whose SetUp() would fill in the texts before the translator is
// installed. A "~" in front of a text proves that it was looked up in the context "LiroClass".
TEST(FormTexts, TranslatedInTheFormsContext) {
    mainwintest::MarkingTranslator marking;
    QCoreApplication::installTranslator(&marking);
    QMainWindow window;
    Ui_LiroClass form;
    form.setupUi(&window);
    QCoreApplication::removeTranslator(&marking);

    // The texts were stored during setupUi(), so they stay marked after the translator is gone.
    EXPECT_EQ(window.windowTitle(), "~BRENLO LIRO");
    // An empty text has nothing to translate and stays empty: the image-only buttons must show no
    // "~" either.
    const std::pair<QAbstractButton*, const char*> buttons[] = {
        {form.applyButton, "~APPLY"},   {form.defaultButton, "~DEFAULT"}, {form.undoButton, "~UNDO"},
        {form.synTab, "~Synchronized"}, {form.indTab, "~Independent"},    {form.closeButton, ""},
        {form.settingButton, ""},       {form.ledSwitch, ""},             {form.refreshButton, ""},
        {form.infButton, ""}};
    for (const auto& [button, text] : buttons) EXPECT_EQ(button->text(), text) << button->objectName().toStdString();
    // The two labels with "~TextLabel" really carry that text; the others must have none.
    const std::pair<QLabel*, const char*> labels[] = {
        {form.lblStraight_Line_Mix, ""}, {form.lblLink_Line01, ""}, {form.lblLink_Bg01, ""},
        {form.lblSecond_Line, "~TextLabel"}, {form.lblStraight_Line_Solo, "~TextLabel"},
        {form.bg_mask, ""}, {form.bg_mask2, ""}, {form.bg_mask3, ""}};
    for (const auto& [label, text] : labels) EXPECT_EQ(label->text(), text) << label->objectName().toStdString();
    EXPECT_EQ(form.alignmentTabGroup->title(), "");
}

}  // namespace
