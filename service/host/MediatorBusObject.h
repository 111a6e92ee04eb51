// The mediator on D-Bus: object "/ServiceMediator", interface
// "LiroServiceLib.IServiceMediator", and the signal OnCapabilityChange on
// "LiroServiceLib._IServiceMediatorEvents". Strings are UTF-8 on the bus.
// The methods run on the connection's event loop; SetProfile hands its
// request to the mediator's worker and is answered from there once the
// request is applied (its OnCapabilityChange, if any, before the answer),
// so that a client that asks the status after the answer sees its request,
// while the loop goes on answering the queries of others. A request whose
// device id or profile is too long, or that the mediator's queue has no
// room for, is answered with an error at once.
#pragma once
#include <sdbus-c++/sdbus-c++.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ServiceMediator.h"

namespace host {

extern const char kObjectPath[];        // "/ServiceMediator"
extern const char kMediatorInterface[]; // "LiroServiceLib.IServiceMediator"
extern const char kEventsInterface[];   // "LiroServiceLib._IServiceMediatorEvents"
// The errors of a SetProfile that is refused at once.
extern const char kInvalidArgsError[];    // a device id or a profile too long
extern const char kLimitsExceededError[]; // over a bound of the mediator's queue

// The longest device id (the protocol's are short words) and profile (as
// the documents' parser takes them) that SetProfile takes, in bytes of
// UTF-8.
constexpr size_t kMaxDeviceIdBytes = 64;
constexpr size_t kMaxProfileBytes = 1024 * 1024;

class MediatorBusObject {
public:
    // Registers the object and points the mediator's event at the signal.
    MediatorBusObject(sdbus::IConnection& connection, CServiceMediator& mediator);
    ~MediatorBusObject();
    MediatorBusObject(const MediatorBusObject&) = delete;
    MediatorBusObject& operator=(const MediatorBusObject&) = delete;

private:
    CServiceMediator& m_mediator;
    std::unique_ptr<sdbus::IObject> m_object;
};

// Follows logind's PrepareForSleep on the connection and hands on power
// broadcast codes: 4 before sleep, 7 after it. Only the signal of the
// connection that owns logind's name counts: any caller may send the
// service a signal of that name and path. The owner is asked once and then
// followed through the bus's NameOwnerChanged.
class LogindWatcher {
public:
    LogindWatcher(sdbus::IConnection& connection, std::function<void(uint32_t code)> post);
    ~LogindWatcher();
    LogindWatcher(const LogindWatcher&) = delete;
    LogindWatcher& operator=(const LogindWatcher&) = delete;

private:
    void OwnerChanged(sdbus::Message& message);
    bool FromOwner(const sdbus::Message* message);

    std::mutex m_mutex;
    std::string m_owner;          // unique name; empty while none owns it
    bool m_ownerChanged = false;  // a change came before the first answer
    sdbus::Slot m_ownerWatch;
    std::unique_ptr<sdbus::IProxy> m_proxy;
};

// The bus the service serves: the one that started it (DBUS_STARTER_ADDRESS)
// or else the system bus (DBUS_SYSTEM_BUS_ADDRESS when set). Throws
// sdbus::Error when it cannot be reached.
std::unique_ptr<sdbus::IConnection> OpenServiceBus();

}  // namespace host
