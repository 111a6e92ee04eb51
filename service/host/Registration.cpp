#include "Registration.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "PackagingTemplates.h"
#include "log/Log.h"
#include "module/TrustedFile.h"
#include "paths/Ancestors.h"
#include "strings/Strings.h"

namespace host {

const char kServiceName[] = "LiroService";
const char kBusName[] = "LiroService.ServiceMediator";
const char kAppId[] = "{6CD7A1D2-8046-40BE-817E-E2256FB0889C}";
const char kGroupName[] = "liro";

namespace fs = std::filesystem;

namespace {

std::string Join(const std::string& root, const char* rel) { return (fs::path(root) / rel).lexically_normal().string(); }

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// Through a temporary file and a rename, so that no half-written file is
// ever seen.
bool WriteFileAtomically(const std::string& path, const std::string& text) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    const std::string temp = path + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        plat::LogPrintf("Could not write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = ::fchmod(fd, 0644) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        plat::LogPrintf("Could not write %s: %s\n", path.c_str(), std::strerror(errno));
        ::unlink(temp.c_str());
    }
    return ok;
}

bool RemoveFile(const std::string& path) {
    if (path.empty()) return true;
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    plat::LogPrintf("Could not remove %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
}

std::string AppIdRecordText(const std::string& localService) {
    std::string text = std::string("AppID=") + kAppId + "\n";
    if (!localService.empty()) text += "LocalService=" + localService + "\n";
    return text;
}

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

// Runs the first of the candidates (absolute paths) that is there: opened,
// checked as a file that only root may change, and run through that
// descriptor. Its exit code; -1, with a log line, when it could not be run.
int RunTool(const std::vector<std::string>& candidates, std::vector<std::string> args) {
    std::string program;
    for (const std::string& candidate : candidates) {
        struct stat st;
        if (::lstat(candidate.c_str(), &st) == 0) {
            program = candidate;
            break;
        }
    }
    if (program.empty()) {
        std::string listed;
        for (const std::string& candidate : candidates) listed += (listed.empty() ? "" : ", ") + candidate;
        plat::LogPrintf("Could not run %s: none of %s is there\n", args.empty() ? "" : args[0].c_str(),
                        listed.c_str());
        return -1;
    }
    std::string why;
    const int fd = plat::OpenTrustedFile(program, &why);
    if (fd < 0) {
        plat::LogPrintf("Will not run %s\n", why.c_str());
        return -1;
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        plat::ExecTrusted(fd, argv.data(), environ);
        ::_exit(127);
    }
    ::close(fd);
    if (pid < 0) {
        plat::LogPrintf("Could not run %s: %s\n", program.c_str(), std::strerror(errno));
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) {
        plat::LogPrintf("Could not run %s\n", program.c_str());
        return -1;
    }
    return WEXITSTATUS(status);
}

class ToolSystemd final : public SystemdControl {
public:
    ToolSystemd(std::string marker, std::vector<std::string> systemctl)
        : m_marker(std::move(marker)), m_systemctl(std::move(systemctl)) {}
    bool Running() override { return ::access(m_marker.c_str(), F_OK) == 0; }
    int Systemctl(const std::vector<std::string>& args) override {
        std::vector<std::string> line{"systemctl"};
        line.insert(line.end(), args.begin(), args.end());
        return RunTool(m_systemctl, std::move(line));
    }

private:
    std::string m_marker;
    std::vector<std::string> m_systemctl;
};

class ToolGroups final : public GroupControl {
public:
    explicit ToolGroups(std::vector<std::string> groupadd) : m_groupadd(std::move(groupadd)) {}
    bool Exists(const std::string& group) override {
        struct group entry;
        struct group* found = nullptr;
        // A group with many members needs more room than a first guess.
        std::vector<char> buffer(16384);
        int error;
        while ((error = ::getgrnam_r(group.c_str(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
            buffer.resize(buffer.size() * 2);
        return error == 0 && found;
    }
    int AddSystemGroup(const std::string& group) override { return RunTool(m_groupadd, {"groupadd", "--system", group}); }

private:
    std::vector<std::string> m_groupadd;
};

// What a registration wrote, to be put back as it was when a later step
// fails: a file that was there gets its old text again, a new one goes.
class Rollback {
public:
    Rollback() = default;
    Rollback(const Rollback&) = delete;
    Rollback& operator=(const Rollback&) = delete;
    ~Rollback() { Restore(); }
    // Puts back every file noted, the last first.
    void Restore() {
        for (auto it = m_files.rbegin(); it != m_files.rend(); ++it) {
            if (it->existed)
                WriteFileAtomically(it->path, it->text);
            else
                RemoveFile(it->path);
        }
        m_files.clear();
    }
    // Notes what path holds, before it is written. The first note of a
    // path counts.
    void Before(const std::string& path) {
        if (path.empty()) return;
        for (const File& f : m_files)
            if (f.path == path) return;
        File f{path, false, {}};
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            f.existed = true;
            f.text = text.str();
        }
        m_files.push_back(std::move(f));
    }
    bool Write(const std::string& path, const std::string& text) {
        Before(path);
        return WriteFileAtomically(path, text);
    }
    // Everything stays as written.
    void Keep() { m_files.clear(); }

private:
    struct File {
        std::string path;
        bool existed;
        std::string text;
    };
    std::vector<File> m_files;
};

// The group first, so that the policy written after it names a known one.
bool EnsureGroup(GroupControl& groups) {
    if (groups.Exists(kGroupName)) return true;
    const int code = groups.AddSystemGroup(kGroupName);
    // Made meanwhile by someone else is as good.
    if (groups.Exists(kGroupName)) {
        plat::LogPrintf("Created the system group %s\n", kGroupName);
        return true;
    }
    plat::LogPrintf("Could not create the system group %s (groupadd exit code %d)\n", kGroupName, code);
    return false;
}

// systemd runs no program whose path holds a quote or a backslash.
bool UnitCanStart(const std::string& program) {
    if (program.find_first_of("\"'\\") == std::string::npos) return true;
    plat::LogPrintf("systemd cannot start %s: its path holds a quote or a backslash\n", program.c_str());
    return false;
}

// A path in a unit, where "%" starts a specifier. Quoted where a space
// would end it (a unit never names a path with a quote or a backslash:
// UnitCanStart). WorkingDirectory= takes no quotes, and systemd strips the
// blanks at the end of every value: a trailing space is kept by "%i" after
// it, the instance name, which is empty for a unit that is no template.
std::string UnitPath(const std::string& path, bool quoted) {
    const std::string text = Replace(path, "%", "%%");
    if (quoted) return "\"" + text + "\"";
    return !text.empty() && (text.back() == ' ' || text.back() == '\t') ? text + "%i" : text;
}

// Exec= of an activation file is read twice: as a key file, where "\\"
// stands for a backslash, then split as a shell would (with no expansion),
// where inside double quotes a backslash keeps a quote or a backslash
// literal.
std::string ActivationExec(const std::string& path) {
    std::string shell;
    for (char c : path) {
        if (c == '\\' || c == '"') shell += '\\';
        shell += c;
    }
    return "\"" + Replace(shell, "\\", "\\\\") + "\"";
}

}  // namespace

std::string InstallRoot() { return EnvOr("LIRO_INSTALL_ROOT", "/"); }

RegistrationPaths SystemPaths(const std::string& root) {
    RegistrationPaths p;
    p.serviceFile = Join(root, "usr/share/dbus-1/system-services/LiroService.ServiceMediator.service");
    p.policyFile = Join(root, "usr/share/dbus-1/system.d/LiroService.ServiceMediator.conf");
    p.sysusersFile = Join(root, "usr/lib/sysusers.d/liro.conf");
    p.appIdFile = Join(root, "etc/liro/LiroService.appid");
    p.unitFile = Join(root, "etc/systemd/system/LiroService.service");
    return p;
}

RegistrationPaths UserPaths() {
    const std::string home = EnvOr("HOME", "/");
    const std::string data = EnvOr("XDG_DATA_HOME", home + "/.local/share");
    const std::string config = EnvOr("XDG_CONFIG_HOME", home + "/.config");
    RegistrationPaths p;
    p.serviceFile = Join(data, "dbus-1/services/LiroService.ServiceMediator.service");
    p.appIdFile = Join(config, "liro/LiroService.appid");
    return p;
}

AppIdRecord ReadAppIdRecord(const std::string& path) {
    AppIdRecord r;
    std::ifstream in(path);
    if (!in) return r;
    r.present = true;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("LocalService=", 0) == 0) r.localService = line.substr(std::strlen("LocalService="));
    }
    return r;
}

std::string ProgramPath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

bool ProgramLocationIsSafe(const std::string& program, std::string* why) {
    auto refuse = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    for (unsigned char c : program)
        if (c < 0x20 || c == 0x7F) return refuse("its path holds a control character");
    if (program.empty() || program[0] != '/') return refuse("its path is not absolute");
    const uid_t self = ::geteuid();
    const std::string path = fs::path(program).lexically_normal().string();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return refuse(path + ": " + std::strerror(errno));
    if (S_ISLNK(st.st_mode)) return refuse(path + " is a symbolic link; register the program by its real path");
    if (!S_ISREG(st.st_mode)) return refuse(path + " is not a regular file");
    // Root's own group counts as root. The program's folder, which also
    // holds the libraries and the helper it loads and runs, must be the
    // owner's alone, sticky or not; a sticky folder further up is fine.
    constexpr plat::GroupWriters kRule = plat::GroupWriters::RootsGroupIsRoot;
    return plat::OnlyOwnerMayWrite(st, path, self, kRule, why) && plat::HoldingFolderIsSafe(path, self, kRule, why);
}

std::unique_ptr<SystemdControl> SystemdThrough(std::string marker, std::vector<std::string> systemctl) {
    return std::make_unique<ToolSystemd>(std::move(marker), std::move(systemctl));
}

std::unique_ptr<GroupControl> GroupsThrough(std::vector<std::string> groupadd) {
    return std::make_unique<ToolGroups>(std::move(groupadd));
}

SystemdControl& MachineSystemd() {
    static const std::unique_ptr<SystemdControl> machine =
        SystemdThrough("/run/systemd/system", {"/usr/bin/systemctl", "/bin/systemctl"});
    return *machine;
}

GroupControl& MachineGroups() {
    static const std::unique_ptr<GroupControl> groups = GroupsThrough({"/usr/sbin/groupadd", "/sbin/groupadd"});
    return *groups;
}

std::string ServiceFileText(const std::string& program, bool systemdService) {
    std::string text = Replace(kServiceFileTemplate, "@EXEC@", ActivationExec(program));
    if (systemdService) text += "SystemdService=LiroService.service\n";
    return text;
}

std::string PolicyText() { return kPolicyTemplate; }

std::string SysusersText() { return kSysusersTemplate; }

std::string UnitText(const std::string& program) {
    const std::string folder = plat::FolderOf(program);
    const bool inTmp = program.rfind("/tmp/", 0) == 0 || program.rfind("/var/tmp/", 0) == 0;
    std::string text = Replace(kUnitTemplate, "@PRIVATETMP@", inTmp ? "no" : "yes");
    text = Replace(text, "@EXEC@", UnitPath(program, true));
    text = Replace(text, "@WORKDIR@", UnitPath(folder, false));
    return Replace(text, "@RWPATH@", UnitPath(folder, true));
}

namespace {

bool RegisterServerWith(Rollback& written, const RegistrationPaths& paths, const std::string& program,
                        GroupControl& groups) {
    if (program.empty()) return false;
    const AppIdRecord before = ReadAppIdRecord(paths.appIdFile);
    if (!written.Write(paths.appIdFile, AppIdRecordText(before.localService))) return false;
    if (!paths.sysusersFile.empty()) {
        if (!written.Write(paths.sysusersFile, SysusersText()) || !EnsureGroup(groups)) return false;
    }
    if (!written.Write(paths.serviceFile, ServiceFileText(program, !before.localService.empty()))) return false;
    if (!paths.policyFile.empty() && !written.Write(paths.policyFile, PolicyText())) return false;
    return true;
}

}  // namespace

bool RegisterServer(const RegistrationPaths& paths, const std::string& program, GroupControl& groups) {
    Rollback written;
    if (!RegisterServerWith(written, paths, program, groups)) return false;
    written.Keep();
    return true;
}

bool UnregisterServer(const RegistrationPaths& paths, SystemdControl& systemd) {
    bool ok = true;
    if (!paths.unitFile.empty() && ::access(paths.unitFile.c_str(), F_OK) == 0) {
        if (systemd.Running() && systemd.Systemctl({"disable", "--now", "LiroService.service"}) != 0) {
            plat::LogWrite("Could not stop service\n");
            ok = false;
        }
        if (!RemoveFile(paths.unitFile)) {
            plat::LogWrite("Could not delete service\n");
            ok = false;
        } else if (systemd.Running()) {
            systemd.Systemctl({"daemon-reload"});
        }
    }
    ok = RemoveFile(paths.serviceFile) && ok;
    ok = RemoveFile(paths.policyFile) && ok;
    ok = RemoveFile(paths.sysusersFile) && ok;
    ok = RemoveFile(paths.appIdFile) && ok;
    return ok;
}

bool RegisterService(const RegistrationPaths& paths, const std::string& program, SystemdControl& systemd,
                     GroupControl& groups) {
    if (program.empty() || !UnitCanStart(program)) return false;
    Rollback written;
    if (!written.Write(paths.appIdFile, AppIdRecordText(kServiceName))) return false;
    if (!RegisterServerWith(written, paths, program, groups)) return false;
    if (!Install(paths.unitFile, program, systemd)) return false;
    written.Keep();
    return true;
}

bool Install(const std::string& unitFile, const std::string& program, SystemdControl& systemd) {
    if (program.empty() || program.size() >= 4096) return false;
    if (!UnitCanStart(program)) return false;
    std::error_code ec;
    fs::create_directories(fs::path(unitFile).parent_path(), ec);
    if (ec || !fs::is_directory(fs::path(unitFile).parent_path())) {
        plat::LogPrintf("Could not open Service Manager (%s)\n", kServiceName);
        return false;
    }
    const bool existed = ::access(unitFile.c_str(), F_OK) == 0;
    Rollback written;
    if (!written.Write(unitFile, UnitText(program))) {
        plat::LogPrintf("Could not start service (%s)\n", kServiceName);
        return false;
    }
    if (!systemd.Running()) {
        plat::LogPrintf("systemd does not run here: %s is written, not enabled\n", unitFile.c_str());
        written.Keep();
        return true;
    }
    const char* failed = nullptr;
    bool reloaded = false;
    if (systemd.Systemctl({"daemon-reload"}) != 0) {
        failed = "Could not reload the systemd configuration";
    } else {
        reloaded = true;
        // An existing unit may be stopped, or run the program it named
        // before: enabled, then started or restarted with the new one.
        if (!existed) {
            if (systemd.Systemctl({"enable", "--now", "LiroService.service"}) != 0) failed = "Could not start service";
        } else if (systemd.Systemctl({"enable", "LiroService.service"}) != 0) {
            failed = "Could not change the service configuration";
        } else if (systemd.Systemctl({"restart", "LiroService.service"}) != 0) {
            failed = "Could not start service";
        }
    }
    if (!failed) {
        written.Keep();
        return true;
    }
    // A unit that does not run as written is taken back: a new one is
    // disabled and goes, an old one returns, and systemd reads that.
    plat::LogPrintf("%s (%s)\n", failed, kServiceName);
    if (reloaded && !existed) systemd.Systemctl({"disable", "--now", "LiroService.service"});
    written.Restore();
    if (reloaded) systemd.Systemctl({"daemon-reload"});
    return false;
}

}  // namespace host
