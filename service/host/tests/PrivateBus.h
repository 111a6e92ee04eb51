// A private dbus-daemon of the test's own: a system-type bus with an allow-
// all default policy (or the one a Debian system bus has), the activation
// files and the bus policy of an install root, and its socket in a temp
// folder. DBUS_SYSTEM_BUS_ADDRESS points at
// it while it runs, so the service (which serves the system bus) and
// activated children find it.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>

#include "ChildProcess.h"
#include "TempDir.h"

namespace sdbus {
class IConnection;
}

namespace testsupport {

class PrivateBus {
public:
    enum class Defaults {
        AllowAll,
        // Debian's system bus: nobody may own a name or call a method
        // unless a policy of the install root lets them; signals and
        // replies go everywhere.
        SystemBus,
    };
    // `installRoot` holds usr/share/dbus-1/{system-services,system.d}.
    explicit PrivateBus(const std::string& installRoot, Defaults defaults = Defaults::AllowAll);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // The daemon takes connections (its socket file comes a moment before
    // it listens on it).
    bool Running() const { return m_running; }
    const std::string& Address() const { return m_address; }
    const std::string& Log() const { return m_log; }
    // The folder of the socket (world-readable, for other users' calls).
    const std::string& Folder() const { return m_dir.Path(); }

    // A connection to this bus. The library's connection to an address
    // keeps what it allocated when the connect fails; this one frees it.
    std::unique_ptr<sdbus::IConnection> Connect() const;

    pid_t DaemonPid() const { return m_daemon ? m_daemon->Pid() : -1; }
    // The pid of the name's owner on this bus, or -1.
    pid_t OwnerPid(const std::string& name) const;
    // Ends the owner of the name (SIGTERM, then SIGKILL) and waits until
    // it is gone; a process that is not this one's child is polled.
    void EndOwner(const std::string& name) const;

private:
    TempDir m_dir;
    std::string m_address;
    std::string m_log;
    std::string m_previousAddress;
    bool m_hadPrevious = false;
    bool m_running = false;
    std::unique_ptr<ChildProcess> m_daemon;
};

// Ends a process that is not our child and waits for it to go.
void EndProcess(pid_t pid);

// The child of `parent` (of any of its threads) that runs a program of
// that file name, or -1.
pid_t ChildRunning(pid_t parent, const std::string& fileName);

}  // namespace testsupport
