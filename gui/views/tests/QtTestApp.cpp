#include "QtTestApp.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPixmap>
#include <QResource>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "LiroResources.h"
#include "QtThreads.h"
#include "TempDir.h"

namespace guitest {
namespace {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "liro_gui_tests";
        static char* argv[] = {name, nullptr};
        testsupport::AwaitQtThreadsAtExit();
        if (!QApplication::instance()) m_app = new QApplication(argc, argv);
        // The pictures as the program has them: built in, and one skin.
        InitLiroBuiltInResources();
        m_skin = QString::fromStdString(testsupport::BuildDir() + "/bin/kyv.rcc");
        m_skinRegistered = QResource::registerResource(m_skin);
    }
    void TearDown() override {
        if (m_skinRegistered) QResource::unregisterResource(m_skin);
        // Qt's global thread pool, whose threads QImage starts for large
        // conversions, is ended by the application's destructor, which never
        // runs here: its threads are ended and freed now, before the process
        // exits, so that none is left running or half ended when the leak
        // check looks at the process.
        EXPECT_TRUE(EndQtPoolThreads()) << "a thread of Qt's pool did not end";
    }
    // The application lives to the end of the process: widgets that tests
    // keep in statics are destroyed after it otherwise.

private:
    QApplication* m_app = nullptr;
    QString m_skin;
    bool m_skinRegistered = false;
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace

bool EndQtPoolThreads(std::chrono::milliseconds bound) {
    QThreadPool::globalInstance()->waitForDone();
    // Returns once each thread has left Qt's code (see QtThreads.h).
    return testsupport::AwaitNoThreadNamed(testsupport::kPoolThreadName, bound);
}

std::string SaveScreenshot(QWidget* widget, const std::string& name) {
    const std::string dir = testsupport::BuildDir() + "/screenshots";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + name + ".png";
    return widget->grab().save(QString::fromStdString(path), "PNG") ? path : std::string();
}

QColor ListItemBackground(QComboBox* box, int row, const std::string& screenshot) {
    box->showPopup();
    QAbstractItemView* view = box->view();
    QColor shown;
    const QRect item = view->visualRect(box->model()->index(row, 0));
    if (view->isVisible() && item.isValid()) {
        QWidget* popup = view->window();
        SaveScreenshot(popup, screenshot);
        const QPoint empty = view->viewport()->mapTo(popup, QPoint(item.right() - 4, item.center().y()));
        shown = popup->grab().toImage().pixelColor(empty);
    }
    box->hidePopup();
    return shown;
}

void WhenModal(const std::function<void(QDialog*)>& act, int triesLeft) {
    QTimer::singleShot(0, [act, triesLeft] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Timers may run while the dialog shows itself, before its own loop
        // runs; a dialog closed then would never leave that loop.
        if (!dialog || QThread::currentThread()->loopLevel() < 1) {
            if (triesLeft > 0) WhenModal(act, triesLeft - 1);
            return;
        }
        act(dialog);
        if (dialog->isVisible()) dialog->reject();  // never leave the loop running
    });
}

}  // namespace guitest
