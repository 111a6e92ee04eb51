// A stand-in for the service on a test's private bus: the service's name,
// object and interface. SetProfile keeps the last request; the status query
// answers it back, the capability query names the last device id, and a
// request "fail" makes the capability query answer an error of its own.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QTimer>

#include <cstdlib>

class TestMediator : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "LiroServiceLib.IServiceMediator")
public slots:
    void SetProfile(const QString& deviceId, const QString& profile) {
        m_deviceId = deviceId;
        m_profile = profile;
    }
    QString GetProfile(const QString& deviceId) { return QStringLiteral("profile of ") + deviceId; }
    QString get_QueryAllDeviceStatus() { return m_profile; }
    QString get_QueryAllDeviceCap() {
        if (m_profile == QLatin1String("fail")) {
            sendErrorReply(QStringLiteral("LiroServiceLib.Error.Failed"), QStringLiteral("asked to fail"));
            return {};
        }
        return QStringLiteral("cap:") + m_deviceId;
    }

private:
    QString m_deviceId, m_profile;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const char* address = std::getenv("DBUS_STARTER_ADDRESS");
    if (!address) return 2;
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLocal8Bit(address), QStringLiteral("bus"));
    TestMediator mediator;
    if (!bus.registerObject(QStringLiteral("/ServiceMediator"), &mediator, QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("LiroService.ServiceMediator"))) {
        return 3;
    }
    // Leaves with the bus.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&]() {
        if (!bus.isConnected()) app.quit();
    });
    watch.start(200);
    return app.exec();
}

#include "TestMediatorServer.moc"
