// The desktop program's way to the service: the four operations of the
// service's D-Bus interface, each on a fresh connection and proxy, so that
// nothing survives a call and the program keeps working when the service
// restarts between two calls.
//
// Calls block the calling (GUI) thread, bounded by a call time-out (30 s by
// default) so that a hung service cannot freeze the program for ever. A call
// that does not reach the service (no bus, name not activatable, access
// refused, time-out) sends nothing and leaves an out string as the caller
// passed it; an error that the service itself answers reads as an empty
// answer. Either way a log line names the D-Bus error, and the reach
// observer hears whether the service could be reached.
#pragma once
#include <functional>
#include <string>

// How a call went: it reached the service (whatever the service answered);
// it did not (no bus, no service to start, no answer in time); or the bus
// refused this user the call (org.freedesktop.DBus.Error.AccessDenied: the
// user is not one the bus policy lets call the service).
enum class ServiceReach { Reached, Unreachable, Refused };

class ServiceMediatorClient {
public:
    static constexpr int kDefaultCallTimeoutMs = 30000;

    // The process-wide client, created on first use and never destroyed.
    static ServiceMediatorClient* instance();

    ServiceMediatorClient();
    virtual ~ServiceMediatorClient();

    virtual void SetProfile(const std::wstring& deviceId, const std::wstring& xml);
    virtual void QueryAllDeviceCap(std::wstring& out);
    virtual void QueryAllDeviceStatus(std::wstring& out);
    virtual void GetProfile(const std::wstring& deviceId, std::wstring& out);

    // Told how every call went, after the call; empty: nobody is told.
    void SetReachObserver(std::function<void(ServiceReach)> observer) { m_reachObserver = std::move(observer); }

    // The bound of every call, in milliseconds; tests shorten it.
    static void SetCallTimeoutMs(int ms);
    static int CallTimeoutMs();

    // The bus: DBUS_SYSTEM_BUS_ADDRESS when set, else the system bus's
    // standard socket.
    static std::string BusAddress();

protected:
    // Tells the observer how a call went.
    void NoteReach(ServiceReach reach);

private:
    std::function<void(ServiceReach)> m_reachObserver;
};
