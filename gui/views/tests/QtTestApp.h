// Widget tests run inside one QApplication on the offscreen platform,
// created before the first test by a test environment. Link the object
// library liro_gui_qt_test_app into the test program.
#pragma once
#include <QColor>
#include <QImage>
#include <QWidget>

#include <chrono>
#include <functional>
#include <string>

class QComboBox;
class QDialog;

namespace guitest {

// Ends the threads of Qt's global thread pool and waits, at most `bound`,
// until the system has none of them left (see QtThreads.h); false when one
// is still there.
// Run at the end of every widget test program, before the leak check.
bool EndQtPoolThreads(std::chrono::milliseconds bound = std::chrono::seconds(30));

// Writes a picture of the widget for review into the build folder
// (screenshots/<name>.png) and answers the path; empty when it failed.
std::string SaveScreenshot(QWidget* widget, const std::string& name);

// Opens the box's list as a user would, saves its picture (as
// SaveScreenshot does), and answers the colour the list shows beside the
// text of the row's item; the list is closed again. An invalid colour when
// the list did not open.
QColor ListItemBackground(QComboBox* box, int row, const std::string& screenshot);

// Runs act on the modal dialog once it shows and its loop runs; until then
// the check is queued again, a bounded number of times. A dialog act leaves
// open is rejected, so the loop never keeps running.
void WhenModal(const std::function<void(QDialog*)>& act, int triesLeft = 1000);

}  // namespace guitest
