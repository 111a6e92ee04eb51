/*
 * Publishes the mediator as a D-Bus object and turns logind's sleep signal into power codes.
 * SetProfile only checks and queues a request, and its reply is sent later from a callback; the
 * other methods answer within their handlers. Capability changes go the other way, from a sink set
 * on the mediator to a D-Bus signal. LogindWatcher tracks which connection owns logind's name and
 * drops sleep signals from any other sender.
 */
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

// The handlers keep bare pointers to the mediator and the object, so the mediator must outlive
// this object.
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
            // Counted in UTF-8 bytes, with the limit itself still allowed. The message states the
            // size as fixed text, so it has to change together with kMaxProfileBytes.
            if (profile.size() > kMaxProfileBytes) {
                result.returnError(sdbus::Error(kInvalidArgsError, "the profile is larger than 1 MiB"));
                return;
            }
            // The current message is there only while the handler runs, so the sender's name is
            // copied now; the limit on waiting requests is kept per caller.
            const sdbus::Message* call = self->getCurrentlyProcessedMessage();
            const std::string caller = call ? call->getSender() : std::string();
            // Answered from the worker once the request is applied; the
            // loop goes on serving the queries meanwhile.
            auto reply = std::make_shared<sdbus::Result<>>(std::move(result));
            // The callback answers an admitted request and the branches below answer a refused
            // one. A call takes one reply, so this relies on a refused request never running its
            // callback.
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
    // Makes the methods and the signal registered above available on the bus, so it comes after
    // the last of them and before the sink that emits.
    m_object->finishRegistration();

    sdbus::IObject* object = m_object.get();
    mediator.SetCapabilityChangeSink([object](const std::wstring& profile) {
        object->emitSignal("OnCapabilityChange").onInterface(kEventsInterface).withArguments(plat::WideToUtf8(profile));
    });
}

MediatorBusObject::~MediatorBusObject() {
    // The worker replies and signals through the object: it ends first.
    m_mediator.StopRequests();
    // The sink holds a bare pointer to the object, so it is cleared while the object still exists.
    m_mediator.SetCapabilityChangeSink(nullptr);
    m_object->unregister();
}

namespace {

const char kLogindName[] = "org.freedesktop.login1";
const char kBusDriver[] = "org.freedesktop.DBus";

}  // namespace

LogindWatcher::LogindWatcher(sdbus::IConnection& connection, std::function<void(uint32_t code)> post) {
    // The watch first, then the question: a change between the two is not
    // missed.
    m_ownerWatch = connection.addMatch(std::string("type='signal',sender='") + kBusDriver +
                                           "',path='/org/freedesktop/DBus',interface='" + kBusDriver +
                                           "',member='NameOwnerChanged',arg0='" + kLogindName + "'",
                                       [this](sdbus::Message& message) { OwnerChanged(message); });
    std::string owner;
    // The bus answers with an error when the name has no owner, which is normal if logind is not
    // running yet.
    try {
        auto driver = sdbus::createProxy(connection, kBusDriver, "/org/freedesktop/DBus");
        driver->callMethod("GetNameOwner").onInterface(kBusDriver).withArguments(std::string(kLogindName))
            .storeResultsTo(owner);
    } catch (const sdbus::Error&) {
        owner.clear();  // none owns it yet
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // An owner change that has already been handled is newer than this answer. If the answer
        // says ":1.5" but the handler has since stored ":1.9", ":1.9" stays.
        if (!m_ownerChanged) m_owner = owner;
    }
    m_proxy = sdbus::createProxy(connection, kLogindName, "/org/freedesktop/login1");
    m_proxy->uponSignal("PrepareForSleep")
        .onInterface("org.freedesktop.login1.Manager")
        .call([this, post](bool start) {
            // The signal carries true before the sleep and false after it, hence the two codes.
            if (FromOwner(m_proxy->getCurrentlyProcessedMessage()))
                post(start ? kPbtApmSuspend : kPbtApmResumeSuspend);
        });
    m_proxy->finishRegistration();
}

LogindWatcher::~LogindWatcher() {
    // Both callbacks use this object's members, so both are removed before the members go.
    m_proxy->unregister();
    m_ownerWatch.reset();
}

void LogindWatcher::OwnerChanged(sdbus::Message& message) {
    // Only the bus itself speaks as its driver.
    if (message.getSender() != kBusDriver) return;
    std::string name, oldOwner, newOwner;
    try {
        // Read into locals first, so that a message of another shape leaves the known owner as it
        // was.
        message >> name >> oldOwner >> newOwner;
    } catch (const sdbus::Error&) {
        return;
    }
    if (name != kLogindName) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The new owner is empty when logind leaves the bus. Owner and flag change under one lock, so
    // the constructor sees both or neither.
    m_owner = newOwner;
    m_ownerChanged = true;
}

// Both sides are unique connection names such as ":1.9", not the well-known name. With no known
// owner every message is refused.
bool LogindWatcher::FromOwner(const sdbus::Message* message) {
    if (!message) return false;
    const std::string sender = message->getSender();
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_owner.empty() && sender == m_owner;
}

// A bus daemon sets this variable for a service it starts, so the service joins the bus that
// started it. Unset or empty means the system bus.
std::unique_ptr<sdbus::IConnection> OpenServiceBus() {
    const char* starter = std::getenv("DBUS_STARTER_ADDRESS");
    if (starter && *starter) return sdbus::createSessionBusConnectionWithAddress(starter);
    return sdbus::createSystemBusConnection();
}

}  // namespace host
