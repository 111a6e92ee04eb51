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
// answer. Either way a log line names the D-Bus error.
#pragma once
#include <string>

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

    // The bound of every call, in milliseconds; tests shorten it.
    static void SetCallTimeoutMs(int ms);
    static int CallTimeoutMs();

    // The bus: DBUS_SYSTEM_BUS_ADDRESS when set, else the system bus's
    // standard socket.
    static std::string BusAddress();
};
