// The desktop program Liro.
//
// For the demo and the tests: with LIRO_SCREENSHOT=<file.png> in the
// environment, the program saves a picture of its main window to that file
// once the window has loaded the model (its first status load is part of
// its start) and then quits, with exit code 0 when the picture was
// written and 1 when not.
#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <cstdlib>
#include <string>

#include "CrashKit.h"
#include "GuiEntry.h"
#include "Liro.h"
#include "LiroResources.h"
#include "SingleInstance.h"
#include "log/Log.h"

namespace {

// Saves the window's picture and quits.
void SaveScreenshotAndQuit(QWidget* window, const QString& path) {
    const bool saved = window->grab().save(path, "PNG");
    if (saved)
        plat::LogPrintf("Screenshot of the main window: %s\n", path.toLocal8Bit().constData());
    else
        plat::LogPrintf("Liro: cannot write the screenshot %s\n", path.toLocal8Bit().constData());
    QCoreApplication::exit(saved ? 0 : 1);
}

}  // namespace

int main(int argc, char* argv[]) {
    // The crash-report kit comes first and goes last: it is asked at exit,
    // after everything else has been torn down, whether it is done.
    static CrashKit crashKit;

    // The pictures built into the program; the skin adds the others.
    InitLiroBuiltInResources();
    const std::string folder = ProgramFolder();
    RegisterSkin(folder, ChooseSkinFile());

    QApplication app(argc, argv);

    // Held until the process ends; the kernel lets go of it then.
    static SingleInstance instance;
    switch (instance.GetState()) {
        case SingleInstance::State::First: break;
        case SingleInstance::State::AlreadyRunning: return 0;
        default: plat::LogWrite(instance.Message()); return 1;
    }

    const LiroOptions options = ProcessOptions(QCoreApplication::arguments());

    Liro window(nullptr, options.capXml, options.statusXml);
    window.Start();

    const char* screenshot = std::getenv("LIRO_SCREENSHOT");
    if (screenshot && *screenshot) {
        const QString path = QString::fromLocal8Bit(screenshot);
        QTimer::singleShot(0, &window, [&window, path] { SaveScreenshotAndQuit(&window, path); });
    }
    return app.exec();
}
