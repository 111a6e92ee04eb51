// Registration of LiroService with D-Bus and systemd: the activation file,
// the bus policy with its group, the AppID record (with its LocalService
// value when the program is registered as a service) and the systemd unit.
// Every path lies below an install root ("/" or LIRO_INSTALL_ROOT); the
// per-user forms use the user's XDG folders and write no policy.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace host {

extern const char kServiceName[];  // "LiroService"
extern const char kBusName[];      // "LiroService.ServiceMediator"
extern const char kAppId[];        // "{6CD7A1D2-8046-40BE-817E-E2256FB0889C}"
extern const char kGroupName[];    // "liro": the users the policy admits besides root

struct RegistrationPaths {
    std::string serviceFile;  // D-Bus activation file
    std::string policyFile;   // empty for the per-user form
    std::string sysusersFile; // the group's sysusers.d entry (system form only)
    std::string appIdFile;    // the AppID record
    std::string unitFile;     // systemd unit (system form only)
};

// LIRO_INSTALL_ROOT, or "/".
std::string InstallRoot();
RegistrationPaths SystemPaths(const std::string& root);
// $XDG_DATA_HOME (or ~/.local/share) and $XDG_CONFIG_HOME (or ~/.config).
RegistrationPaths UserPaths();

// The record as kept on disk. `present` is false when there is none.
struct AppIdRecord {
    bool present = false;
    std::string localService;  // empty: not registered as a service
};
AppIdRecord ReadAppIdRecord(const std::string& path);

// The program's own path (/proc/self/exe).
std::string ProgramPath();

// Whether root may run the program registered at that path: the file and
// every folder up to "/" belong to root or to this user, and nobody else
// may write to them (a group may write only when it is root's). A folder
// above the program's own that others may write is fit only with its
// sticky bit, as /tmp; the program's own folder, where its libraries and
// helper lie, is not fit even then. The path must also hold no control
// character, which no registration file could carry. False, with the
// reason, otherwise.
bool ProgramLocationIsSafe(const std::string& program, std::string* why);

// How registration reaches systemd. Tests put in a recording one.
class SystemdControl {
public:
    virtual ~SystemdControl() = default;
    // Whether systemd runs on this machine.
    virtual bool Running() = 0;
    // Runs systemctl with the arguments; its exit code (-1 when it could
    // not be run).
    virtual int Systemctl(const std::vector<std::string>& args) = 0;
};
// systemd as marker (a folder that is there while systemd runs) and the
// first of the systemctl programs (absolute paths) that is there tell.
std::unique_ptr<SystemdControl> SystemdThrough(std::string marker, std::vector<std::string> systemctl);
// The machine's own: /run/systemd/system and /usr/bin/systemctl (or
// /bin/systemctl).
SystemdControl& MachineSystemd();

// How registration reaches the machine's groups. Tests put in a recording
// one.
class GroupControl {
public:
    virtual ~GroupControl() = default;
    virtual bool Exists(const std::string& group) = 0;
    // Creates a system group; groupadd's exit code (-1 when it could not be
    // run).
    virtual int AddSystemGroup(const std::string& group) = 0;
};
// The machine's group database, and the first of the groupadd programs
// (absolute paths) that is there.
std::unique_ptr<GroupControl> GroupsThrough(std::vector<std::string> groupadd);
// The machine's own: the group database and /usr/sbin/groupadd (or
// /sbin/groupadd). Neither depends on PATH.
GroupControl& MachineGroups();

// The tools that registration runs (systemctl, groupadd) are opened first,
// checked as files that only root may change, and run through that
// descriptor; what fails the check is not run, with a log line.

// Writes the AppID record (keeping a LocalService value an earlier
// "Service" left), the activation file and, for the system form, the
// group's sysusers.d entry, the group itself when it is missing, and the
// policy. The group comes before the policy: the bus drops a rule that
// names an unknown group when it reads the policy. When a step fails,
// every file written is put back as it was (a new one goes), so that the
// program is not taken as registered; a group made stays.
bool RegisterServer(const RegistrationPaths& paths, const std::string& program, GroupControl& groups);
// Stops, disables and removes an installed unit, then removes the
// activation file, the policy, the sysusers.d entry and the AppID record
// with its LocalService. The group stays: its members may be listed
// elsewhere.
bool UnregisterServer(const RegistrationPaths& paths, SystemdControl& systemd);
// The AppID record with LocalService, RegisterServer, then Install: every
// file is in place before the unit starts, so that the started service may
// own its name. When a step fails, every file is put back as it was.
bool RegisterService(const RegistrationPaths& paths, const std::string& program, SystemdControl& systemd,
                     GroupControl& groups);

// Writes the systemd unit for the program. A new unit is enabled and
// started; an existing one is rewritten, enabled and restarted, so that
// the program just registered is the one that runs. False, with a log
// line, when the unit cannot be written or systemctl fails; the unit is
// then as it was before (a new one disabled and gone). Where systemd does
// not run, the unit is written and left for it.
bool Install(const std::string& unitFile, const std::string& program, SystemdControl& systemd);

// The texts the files receive (from the templates in packaging/), the
// program's path quoted and escaped for each file's own rules.
std::string ServiceFileText(const std::string& program, bool systemdService);
std::string PolicyText();
std::string SysusersText();
// The unit gives the service a /tmp of its own unless the program lies in
// /tmp or /var/tmp.
std::string UnitText(const std::string& program);

}  // namespace host
