// A Qt program that connects to the bus at argv[1] and exits, as a widget
// test program does. The last exit handler before the leak check prints
// how many of Qt's bus threads the process still has then.
#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>
#include <cstdlib>

#include "QtThreads.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    // Registered first of all, so run last.
    std::atexit([] { std::printf("bus threads at exit: %d\n", testsupport::ThreadsNamed(testsupport::kBusThreadName)); });
    // Kept to the end of the process, as the tests keep theirs.
    new QCoreApplication(argc, argv);
    testsupport::AwaitQtThreadsAtExit();
    const QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(argv[1]), "probe");
    return bus.isConnected() ? 0 : 3;
}
