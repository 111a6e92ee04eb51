/*
 * Turns each client method into one blocking D-Bus call and sorts the reply into an Outcome. Call
 * does the transport, Query adds the rule for the out string, and ReachOf folds the outcome into
 * the ServiceReach that NoteReach hands to the observer. An argument that holds a zero character
 * is turned away before this path, so neither the bus nor the observer hears of that request. The
 * time-out and the connection counter are shared by the whole process, while the observer belongs
 * to one client object.
 */
#include "ServiceMediatorClient.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdlib>

#include "log/Log.h"

namespace {

const char kServiceName[] = "LiroService.ServiceMediator";
const char kObjectPath[] = "/ServiceMediator";
const char kInterface[] = "LiroServiceLib.IServiceMediator";
const char kSystemBusDefault[] = "unix:path=/var/run/dbus/system_bus_socket";

// Read anew by each Call, so a change takes effect with the next call and not with one that is
// already waiting.
std::atomic<int> g_callTimeoutMs{ServiceMediatorClient::kDefaultCallTimeoutMs};
std::atomic<unsigned> g_connectionCounter{0};

// Finer than ServiceReach: ServiceFailed counts as reached, yet it must stay apart from Answered
// because it empties the out string.
enum class Outcome { Answered, ServiceFailed, NotReached, Refused };

const char kAccessDenied[] = "org.freedesktop.DBus.Error.AccessDenied";

struct CallResult {
    // The paths that only log, a failed connection and most bus errors, rely on this default.
    Outcome outcome = Outcome::NotReached;
    std::wstring text;
};

void LogFailure(const char* method, const char* what, const QString& name, const QString& message) {
    plat::LogPrintf("ServiceMediatorClient: %s %s: %s: %s\n", method, what, name.toUtf8().constData(),
                    message.toUtf8().constData());
}

// Errors of the bus and of the D-Bus libraries mean that the call did not
// reach the service's implementation; any other error is the service's own.
bool IsBusError(const QString& name) {
    // A time-out, for example, arrives as org.freedesktop.DBus.Error.NoReply and so counts as not
    // reached. Only the prefix decides.
    return name.startsWith(QLatin1String("org.freedesktop.DBus.Error.")) ||
           name.startsWith(QLatin1String("org.qtproject.QtDBus.Error."));
}

// D-Bus strings end at a zero character, so a text holding one cannot
// travel whole.
bool CanTravel(const char* method, const std::wstring& text) {
    // The search covers the string's full length, so it also finds a zero in the middle.
    if (text.find(L'\0') == std::wstring::npos) return true;
    plat::LogPrintf("ServiceMediatorClient: %s not sent: an argument holds a zero character\n", method);
    return false;
}

// One call on a connection and a proxy of its own.
CallResult Call(const char* method, const QVariantList& arguments, bool returnsText) {
    CallResult result;
    // Qt hands back the existing connection when a name is used twice, so the counter gives each
    // call a new name, also when two threads call at once.
    const QString connectionName = QStringLiteral("liro-service-mediator-%1").arg(++g_connectionCounter);
    {
        // The inner scope ends this handle before disconnectFromBus below; Qt keeps a connection
        // open while a handle still refers to it.
        QDBusConnection bus =
            QDBusConnection::connectToBus(QString::fromStdString(ServiceMediatorClient::BusAddress()), connectionName);
        if (!bus.isConnected()) {
            LogFailure(method, "did not reach the service", bus.lastError().name(), bus.lastError().message());
        } else {
            QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kServiceName), QLatin1String(kObjectPath),
                                                               QLatin1String(kInterface), QLatin1String(method));
            call.setArguments(arguments);
            // QDBus::Block waits without running an event loop, so no GUI event can re-enter the
            // client during the call.
            const QDBusMessage reply = bus.call(call, QDBus::Block, g_callTimeoutMs.load());
            if (reply.type() == QDBusMessage::ReplyMessage) {
                // A call without a text result accepts any reply. The other kind needs the
                // signature to be exactly "s", which also guarantees that argument 0 exists.
                if (!returnsText) {
                    result.outcome = Outcome::Answered;
                } else if (reply.signature() == QLatin1String("s")) {
                    result.outcome = Outcome::Answered;
                    result.text = reply.arguments().at(0).toString().toStdWString();
                } else {
                    result.outcome = Outcome::ServiceFailed;
                    LogFailure(method, "got an answer that is not a string", reply.signature(), QString());
                }
            } else if (reply.type() == QDBusMessage::ErrorMessage && !IsBusError(reply.errorName())) {
                result.outcome = Outcome::ServiceFailed;
                LogFailure(method, "failed in the service", reply.errorName(), reply.errorMessage());
            } else {
                // Other bus errors keep the default NotReached.
                if (reply.errorName() == QLatin1String(kAccessDenied)) result.outcome = Outcome::Refused;
                LogFailure(method, "did not reach the service", reply.errorName(), reply.errorMessage());
            }
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return result;
}

ServiceReach ReachOf(const CallResult& result) {
    switch (result.outcome) {
        case Outcome::Answered:
        case Outcome::ServiceFailed:
            return ServiceReach::Reached;
        case Outcome::Refused:
            return ServiceReach::Refused;
        case Outcome::NotReached:
            break;
    }
    return ServiceReach::Unreachable;
}

ServiceReach Query(const char* method, const QVariantList& arguments, std::wstring& out) {
    CallResult result = Call(method, arguments, true);
    if (result.outcome == Outcome::Answered) {
        // Moving the text out is harmless to ReachOf below, which looks at the outcome alone.
        out = std::move(result.text);
    } else if (result.outcome == Outcome::ServiceFailed) {
        out.clear();
    }
    return ReachOf(result);
}

}  // namespace

ServiceMediatorClient* ServiceMediatorClient::instance() {
    static ServiceMediatorClient* client = new ServiceMediatorClient();
    return client;
}

ServiceMediatorClient::ServiceMediatorClient() = default;
ServiceMediatorClient::~ServiceMediatorClient() = default;

void ServiceMediatorClient::SetProfile(const std::wstring& deviceId, const std::wstring& xml) {
    if (!CanTravel("SetProfile", deviceId) || !CanTravel("SetProfile", xml)) return;
    NoteReach(ReachOf(Call("SetProfile", {QString::fromStdWString(deviceId), QString::fromStdWString(xml)}, false)));
}

void ServiceMediatorClient::QueryAllDeviceCap(std::wstring& out) { NoteReach(Query("get_QueryAllDeviceCap", {}, out)); }

void ServiceMediatorClient::QueryAllDeviceStatus(std::wstring& out) {
    NoteReach(Query("get_QueryAllDeviceStatus", {}, out));
}

void ServiceMediatorClient::GetProfile(const std::wstring& deviceId, std::wstring& out) {
    if (!CanTravel("GetProfile", deviceId)) return;
    NoteReach(Query("GetProfile", {QString::fromStdWString(deviceId)}, out));
}

void ServiceMediatorClient::NoteReach(ServiceReach reach) {
    // Calling an empty std::function would throw, hence the test.
    if (m_reachObserver) m_reachObserver(reach);
}

// Zero and negative values select the default: 250 stays 250, while 0 and -5 both give 30000.
void ServiceMediatorClient::SetCallTimeoutMs(int ms) { g_callTimeoutMs = ms > 0 ? ms : kDefaultCallTimeoutMs; }

int ServiceMediatorClient::CallTimeoutMs() { return g_callTimeoutMs; }

std::string ServiceMediatorClient::BusAddress() {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // A variable that is set but empty counts as not set.
    return (address && *address) ? std::string(address) : std::string(kSystemBusDefault);
}
