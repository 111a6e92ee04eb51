/*
 * Shows a modal box or writes a log line; the cast sends a plain QCoreApplication, which cannot
 * show widgets, to the log as well.
 */
#include "ShellMessage.h"

#include <QApplication>
#include <QMessageBox>

#include "log/Log.h"

void ShowShellMessage(const std::string& text, const std::string& caption) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text),
                        QMessageBox::Ok);
        box.exec();
        return;
    }
    plat::LogWrite(caption + ": " + text + "\n");
}
