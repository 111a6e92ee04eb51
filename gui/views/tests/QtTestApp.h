// Widget tests run inside one QApplication on the offscreen platform,
// created before the first test by a test environment. Link the object
// library liro_gui_qt_test_app into the test program.
#pragma once
#include <QImage>
#include <QWidget>

#include <string>

namespace guitest {

// Writes a picture of the widget for review into the build folder
// (screenshots/<name>.png) and answers the path; empty when it failed.
std::string SaveScreenshot(QWidget* widget, const std::string& name);

}  // namespace guitest
