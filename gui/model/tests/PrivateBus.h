// A private dbus-daemon for a test, with a configuration of ours: a socket
// and a service folder in a temporary folder, every name ownable and every
// call allowed unless a bus policy file is given (then its rules hold on
// top, and other users may reach the socket). Services written into the
// folder are started by the bus on the first call to their name, with the
// test's environment.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>

#include "ChildProcess.h"
#include "TempDir.h"

namespace guitest {

class PrivateBus {
public:
    explicit PrivateBus(const std::string& policyFile = std::string());
    ~PrivateBus();

    // Writes a service file that activates `name` by running `exec`.
    void AddService(const std::string& name, const std::string& exec);
    void RemoveService(const std::string& name);
    const std::string& Address() const { return m_address; }
    // The process that owns a name on the bus; -1 when none does.
    pid_t OwnerPid(const std::string& name) const;
    void Stop();

private:
    testsupport::TempDir m_dir;
    std::unique_ptr<testsupport::ChildProcess> m_daemon;
    std::string m_address;
};

}  // namespace guitest
