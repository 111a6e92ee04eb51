#include "MediatorBusObject.h"

#include <cstdlib>
#include <memory>

#include "PowerWindow.h"
#include "strings/Strings.h"

namespace host {

const char kObjectPath[] = "/ServiceMediator";
const char kMediatorInterface[] = "LiroServiceLib.IServiceMediator";
const char kEventsInterface[] = "LiroServiceLib._IServiceMediatorEvents";
const char kInvalidArgsError[] = "org.freedesktop.DBus.Error.InvalidArgs";
const char kLimitsExceededError[] = "org.freedesktop.DBus.Error.LimitsExceeded";

MediatorBusObject::MediatorBusObject(sdbus::IConnection& connection, CServiceMediator& mediator)
    : m_mediator(mediator), m_object(sdbus::createObject(connection, kObjectPath)) {
    CServiceMediator* m = &mediator;
    sdbus::IObject* self = m_object.get();
    m_object->registerMethod("SetProfile")
        .onInterface(kMediatorInterface)
        .withInputParamNames("deviceId", "profile")
        .implementedAs([m, self](sdbus::Result<>&& result, std::string deviceId, std::string profile) {
            // Refused at once, before the texts are copied again: what
            // waits for the worker holds the call until it is answered.
            if (deviceId.size() > kMaxDeviceIdBytes) {
                result.returnError(sdbus::Error(kInvalidArgsError, "the device id is longer than " +
                                                                       std::to_string(kMaxDeviceIdBytes) + " bytes"));
                return;
            }
            if (profile.size() > kMaxProfileBytes) {
                result.returnError(sdbus::Error(kInvalidArgsError, "the profile is larger than 1 MiB"));
                return;
            }
            const sdbus::Message* call = self->getCurrentlyProcessedMessage();
            const std::string caller = call ? call->getSender() : std::string();
            // Answered from the worker once the request is applied; the
            // loop goes on serving the queries meanwhile.
            auto reply = std::make_shared<sdbus::Result<>>(std::move(result));
            const CServiceMediator::Admission admission = m->PostProfile(
                caller, plat::Utf8ToWide(deviceId), plat::Utf8ToWide(profile), [reply] { reply->returnResults(); });
            if (admission == CServiceMediator::Admission::CallerBusy)
                reply->returnError(sdbus::Error(kLimitsExceededError,
                                                "this caller has " + std::to_string(kMaxPendingPerCaller) +
                                                    " requests waiting; send the next after an answer"));
            else if (admission == CServiceMediator::Admission::Full)
                reply->returnError(sdbus::Error(kLimitsExceededError, "the service has too many requests waiting"));
        });
    m_object->registerMethod("GetProfile")
        .onInterface(kMediatorInterface)
        .withInputParamNames("deviceId")
        .withOutputParamNames("pProfile")
        .implementedAs([m](const std::string& deviceId) {
            return plat::WideToUtf8(m->GetProfile(plat::Utf8ToWide(deviceId)));
        });
    m_object->registerMethod("get_QueryAllDeviceStatus")
        .onInterface(kMediatorInterface)
        .withOutputParamNames("pProfile")
        .implementedAs([m]() { return plat::WideToUtf8(m->get_QueryAllDeviceStatus()); });
    m_object->registerMethod("get_QueryAllDeviceCap")
        .onInterface(kMediatorInterface)
        .withOutputParamNames("pProfile")
        .implementedAs([m]() { return plat::WideToUtf8(m->get_QueryAllDeviceCap()); });
    m_object->registerSignal("OnCapabilityChange").onInterface(kEventsInterface).withParameters<std::string>(std::vector<std::string>{"profile"});
    m_object->finishRegistration();

    sdbus::IObject* object = m_object.get();
    mediator.SetCapabilityChangeSink([object](const std::wstring& profile) {
        object->emitSignal("OnCapabilityChange").onInterface(kEventsInterface).withArguments(plat::WideToUtf8(profile));
    });
}

MediatorBusObject::~MediatorBusObject() {
    // The worker replies and signals through the object: it ends first.
    m_mediator.StopRequests();
    m_mediator.SetCapabilityChangeSink(nullptr);
    m_object->unregister();
}

LogindWatcher::LogindWatcher(sdbus::IConnection& connection, std::function<void(uint32_t code)> post)
    : m_proxy(sdbus::createProxy(connection, "org.freedesktop.login1", "/org/freedesktop/login1")) {
    m_proxy->uponSignal("PrepareForSleep")
        .onInterface("org.freedesktop.login1.Manager")
        .call([post](bool start) { post(start ? kPbtApmSuspend : kPbtApmResumeSuspend); });
    m_proxy->finishRegistration();
}

LogindWatcher::~LogindWatcher() { m_proxy->unregister(); }

std::unique_ptr<sdbus::IConnection> OpenServiceBus() {
    const char* starter = std::getenv("DBUS_STARTER_ADDRESS");
    if (starter && *starter) return sdbus::createSessionBusConnectionWithAddress(starter);
    return sdbus::createSystemBusConnection();
}

}  // namespace host
