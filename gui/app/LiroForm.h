// The fixed widget tree of the main window: title-bar buttons, the LED
// switch, the two alignment tabs, the stacked pages of the tabs with their
// lines, the APPLY, DEFAULT and UNDO buttons and the three masks. Its texts
// are translated in the context "LiroClass".
#pragma once
#include <QString>

class QGroupBox;
class QLabel;
class QMainWindow;
class QPushButton;
class QStackedWidget;
class QWidget;

class Ui_LiroClass {
public:
    QWidget* centralWidget = nullptr;
    QPushButton* applyButton = nullptr;
    QPushButton* defaultButton = nullptr;
    QPushButton* undoButton = nullptr;
    QStackedWidget* alignmentPages = nullptr;
    QWidget* pageSyn = nullptr;
    QLabel* lblStraight_Line_Mix = nullptr;
    QLabel* lblLink_Line01 = nullptr;
    QLabel* lblLink_Bg01 = nullptr;
    QWidget* pageInd = nullptr;
    QLabel* lblSecond_Line = nullptr;
    QLabel* lblStraight_Line_Solo = nullptr;
    QPushButton* closeButton = nullptr;
    QGroupBox* alignmentTabGroup = nullptr;
    QPushButton* synTab = nullptr;
    QPushButton* indTab = nullptr;
    QPushButton* settingButton = nullptr;
    QPushButton* ledSwitch = nullptr;
    QLabel* bg_mask = nullptr;
    QPushButton* refreshButton = nullptr;
    QLabel* bg_mask2 = nullptr;
    QPushButton* infButton = nullptr;
    QLabel* bg_mask3 = nullptr;

    // Builds the tree on the window and ends with retranslateUi.
    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);

    // The form's style sheets.
    static QString BigButtonStyle();
    // One of "close", "setting", "refresh", "inf".
    static QString SmallButtonStyle(const QString& imageSet);
    static QString TabStyle();
    static QString SwitchStyle();
    static QString LineStyle(const QString& image);
    static QString MaskStyle(const QString& image);
};

namespace Ui {
class LiroClass : public Ui_LiroClass {};
}  // namespace Ui
