// Registration against a temporary install root, with a systemd that
// records what it is asked.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "ChildProcess.h"
#include "PrivateMachine.h"
#include "Registration.h"
#include "TempDir.h"
#include "log/Log.h"

namespace {

struct RecordingSystemd : host::SystemdControl {
    bool running = true;
    // The exit code for a call whose first argument matches; 0 otherwise.
    std::string failOn;
    std::vector<std::string> calls;
    // Called with each call's line before it is answered.
    std::function<void(const std::string&)> onCall;
    bool Running() override { return running; }
    int Systemctl(const std::vector<std::string>& args) override {
        std::string line;
        for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
        calls.push_back(line);
        if (onCall) onCall(line);
        return (!failOn.empty() && line.rfind(failOn, 0) == 0) ? 1 : 0;
    }
};

struct RecordingGroups : host::GroupControl {
    std::set<std::string> groups{host::kGroupName};
    bool addFails = false;
    std::vector<std::string> added;
    bool Exists(const std::string& group) override { return groups.count(group) != 0; }
    int AddSystemGroup(const std::string& group) override {
        added.push_back(group);
        if (addFails) return 10;
        groups.insert(group);
        return 0;
    }
};

class Registration : public ::testing::Test {
protected:
    testsupport::TempDir m_root;
    host::RegistrationPaths m_paths = host::SystemPaths(m_root.Path());
    RecordingSystemd m_systemd;
    RecordingGroups m_groups;
    const std::string m_program = "/opt/liro bin/LiroService";
    bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }
};

}  // namespace

TEST_F(Registration, PathsLieBelowTheRoot) {
    for (const std::string& p :
         {m_paths.serviceFile, m_paths.policyFile, m_paths.sysusersFile, m_paths.appIdFile, m_paths.unitFile})
        EXPECT_EQ(p.rfind(m_root.Path() + "/", 0), 0u) << p;
}

TEST_F(Registration, InstallNewUnitIsEnabledAndStarted) {
    ASSERT_TRUE(host::Install(m_paths.unitFile, m_program, m_systemd));
    const std::string unit = testsupport::ReadFile(m_paths.unitFile);
    EXPECT_NE(unit.find("ExecStart=:\"/opt/liro bin/LiroService\"\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("BusName=LiroService.ServiceMediator"), std::string::npos);
    // A crash or a kill brings it back.
    EXPECT_NE(unit.find("Restart=on-failure\n"), std::string::npos);
    EXPECT_EQ(m_systemd.calls, (std::vector<std::string>{"daemon-reload", "enable --now LiroService.service"}));
    EXPECT_FALSE(Exists(m_paths.unitFile + ".tmp"));
}

// A stopped service, or one that still runs the program registered
// before, runs the program just registered.
TEST_F(Registration, InstallExistingUnitIsRewrittenEnabledAndRestarted) {
    std::filesystem::create_directories(std::filesystem::path(m_paths.unitFile).parent_path());
    testsupport::WriteFile(m_paths.unitFile, "[Service]\nExecStart=/old/path\n");
    ASSERT_TRUE(host::Install(m_paths.unitFile, m_program, m_systemd));
    EXPECT_EQ(testsupport::ReadFile(m_paths.unitFile), host::UnitText(m_program));
    EXPECT_EQ(m_systemd.calls, (std::vector<std::string>{"daemon-reload", "enable LiroService.service",
                                                         "restart LiroService.service"}));
}

// A unit that systemd does not take or start is taken back: an old one
// returns, a new one is disabled and goes, and systemd reads that.
TEST_F(Registration, InstallReportsFailuresOfSystemdAndTakesTheUnitBack) {
    struct Case {
        bool existing;
        std::string failOn;
        const char* logged;
        std::vector<std::string> calls;
    } cases[] = {
        {false, "enable", "Could not start service",
         {"daemon-reload", "enable --now LiroService.service", "disable --now LiroService.service", "daemon-reload"}},
        {false, "daemon-reload", "Could not reload", {"daemon-reload"}},
        {true, "enable", "Could not change the service configuration",
         {"daemon-reload", "enable LiroService.service", "daemon-reload"}},
        {true, "restart", "Could not start service",
         {"daemon-reload", "enable LiroService.service", "restart LiroService.service", "daemon-reload"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.existing ? "existing unit, " : "new unit, ") << c.failOn << " fails");
        testsupport::TempDir root;
        const auto paths = host::SystemPaths(root.Path());
        if (c.existing) {
            std::filesystem::create_directories(std::filesystem::path(paths.unitFile).parent_path());
            testsupport::WriteFile(paths.unitFile, "old");
        }
        RecordingSystemd systemd;
        systemd.failOn = c.failOn;
        plat::CapturingLogSink log;
        EXPECT_FALSE(host::Install(paths.unitFile, m_program, systemd));
        EXPECT_TRUE(log.Contains(c.logged));
        EXPECT_EQ(systemd.calls, c.calls);
        if (c.existing)
            EXPECT_EQ(testsupport::ReadFile(paths.unitFile), "old");
        else
            EXPECT_FALSE(Exists(paths.unitFile));
    }
}

TEST_F(Registration, InstallWithoutSystemdWritesTheUnitOnly) {
    m_systemd.running = false;
    EXPECT_TRUE(host::Install(m_paths.unitFile, m_program, m_systemd));
    EXPECT_TRUE(Exists(m_paths.unitFile));
    EXPECT_TRUE(m_systemd.calls.empty());
}

TEST_F(Registration, InstallFailsWhenTheUnitFolderCannotBeMade) {
    // A file where the folder should be.
    std::filesystem::create_directories(m_root.File("etc/systemd"));
    testsupport::WriteFile(m_root.File("etc/systemd/system"), "");
    plat::CapturingLogSink log;
    EXPECT_FALSE(host::Install(m_paths.unitFile, m_program, m_systemd));
    EXPECT_TRUE(log.Contains("Could not open Service Manager"));
    EXPECT_TRUE(m_systemd.calls.empty());
}

TEST_F(Registration, RegServerWritesActivationPolicyAndRecord) {
    ASSERT_TRUE(host::RegisterServer(m_paths, m_program, m_groups));
    const std::string service = testsupport::ReadFile(m_paths.serviceFile);
    EXPECT_NE(service.find("Name=LiroService.ServiceMediator\n"), std::string::npos);
    EXPECT_NE(service.find("Exec=\"/opt/liro bin/LiroService\"\n"), std::string::npos);
    EXPECT_EQ(service.find("SystemdService"), std::string::npos);
    EXPECT_EQ(testsupport::ReadFile(m_paths.policyFile), host::PolicyText());
    EXPECT_NE(testsupport::ReadFile(m_paths.sysusersFile).find("\ng liro -\n"), std::string::npos);
    const auto record = host::ReadAppIdRecord(m_paths.appIdFile);
    EXPECT_TRUE(record.present);
    EXPECT_EQ(record.localService, "");
    EXPECT_FALSE(Exists(m_paths.unitFile));
    struct stat st;
    ASSERT_EQ(::stat(m_paths.policyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(Registration, RegServerAfterServiceKeepsLocalService) {
    ASSERT_TRUE(host::RegisterService(m_paths, m_program, m_systemd, m_groups));
    EXPECT_EQ(host::ReadAppIdRecord(m_paths.appIdFile).localService, "LiroService");
    ASSERT_TRUE(host::RegisterServer(m_paths, m_program, m_groups));
    EXPECT_EQ(host::ReadAppIdRecord(m_paths.appIdFile).localService, "LiroService");
    EXPECT_NE(testsupport::ReadFile(m_paths.serviceFile).find("SystemdService=LiroService.service"), std::string::npos);
}

// The started service owns its name under the policy and is found through
// the activation file: both are there before systemd starts it.
TEST_F(Registration, ServiceWritesEveryFileBeforeItStartsTheUnit) {
    std::vector<std::string> missingAtStart;
    m_systemd.onCall = [&](const std::string& line) {
        if (line.rfind("enable --now", 0) != 0) return;
        for (const std::string& p :
             {m_paths.serviceFile, m_paths.policyFile, m_paths.sysusersFile, m_paths.appIdFile, m_paths.unitFile})
            if (!Exists(p)) missingAtStart.push_back(p);
    };
    ASSERT_TRUE(host::RegisterService(m_paths, m_program, m_systemd, m_groups));
    EXPECT_EQ(m_systemd.calls, (std::vector<std::string>{"daemon-reload", "enable --now LiroService.service"}));
    EXPECT_TRUE(missingAtStart.empty()) << missingAtStart.front();
    EXPECT_NE(testsupport::ReadFile(m_paths.serviceFile).find("SystemdService=LiroService.service"), std::string::npos);
}

// A registration that fails part way leaves every file as it found it, so
// that the program is not taken as registered: a new file goes, one that
// an earlier registration wrote gets its old text back.
TEST_F(Registration, AFailurePartWayPutsBackWhatWasWritten) {
    enum Failure { kGroupadd, kPolicy, kUnitStart };
    struct Case {
        const char* what;
        bool registeredBefore;  // as a server, by an earlier -RegServer
        bool asService;
        Failure failure;
    } cases[] = {
        {"-RegServer, groupadd fails", false, false, kGroupadd},
        {"-RegServer, the policy cannot be written", false, false, kPolicy},
        {"-Service, groupadd fails", false, true, kGroupadd},
        {"-Service, the unit does not start", false, true, kUnitStart},
        {"-Service over a server, the unit does not start", true, true, kUnitStart},
        {"-Service over a server, the policy cannot be written", true, true, kPolicy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir root;
        const auto paths = host::SystemPaths(root.Path());
        const std::vector<std::string> files{paths.appIdFile, paths.sysusersFile, paths.serviceFile, paths.policyFile,
                                             paths.unitFile};
        RecordingGroups groups;
        RecordingSystemd systemd;
        if (c.registeredBefore) {
            ASSERT_TRUE(host::RegisterServer(paths, "/opt/old/LiroService", groups));
        }
        if (c.failure == kGroupadd) {
            groups.groups.clear();
            groups.addFails = true;
        }
        // A folder in the place of the policy's temporary file.
        if (c.failure == kPolicy) std::filesystem::create_directories(paths.policyFile + ".tmp");
        if (c.failure == kUnitStart) systemd.failOn = "enable";
        std::vector<std::string> before;
        for (const std::string& f : files) before.push_back(Exists(f) ? testsupport::ReadFile(f) : "(none)");
        plat::CapturingLogSink log;
        EXPECT_FALSE(c.asService ? host::RegisterService(paths, m_program, systemd, groups)
                                 : host::RegisterServer(paths, m_program, groups));
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(Exists(files[i]) ? testsupport::ReadFile(files[i]) : "(none)", before[i]) << files[i];
        EXPECT_EQ(host::ReadAppIdRecord(paths.appIdFile).present, c.registeredBefore);
    }
}

TEST_F(Registration, TheSystemFormMakesTheGroupBeforeThePolicyNamesIt) {
    struct Case {
        const char* what;
        bool exists;
        bool addFails;
        bool registered;
        std::vector<std::string> added;
    } cases[] = {
        {"group there", true, false, true, {}},
        {"group missing", false, false, true, {"liro"}},
        {"groupadd fails", false, true, false, {"liro"}},
    };
    for (const Case& c : cases) {
        testsupport::TempDir root;
        const auto paths = host::SystemPaths(root.Path());
        RecordingGroups groups;
        if (!c.exists) groups.groups.clear();
        groups.addFails = c.addFails;
        plat::CapturingLogSink log;
        EXPECT_EQ(host::RegisterServer(paths, m_program, groups), c.registered) << c.what;
        EXPECT_EQ(groups.added, c.added) << c.what;
        // No policy names a group that is not there.
        EXPECT_EQ(Exists(paths.policyFile), c.registered) << c.what;
        EXPECT_EQ(log.Contains("Could not create the system group liro"), c.addFails) << c.what;
    }
}

// The machine's group database, with a group whose entry is larger than
// a first buffer: it is there all the same. The child sees its own
// /etc/group, bound over the machine's in a mount namespace of its own.
TEST(MachineGroups, AGroupWithManyMembersIsFound) {
    constexpr int kNoNamespace = 2;
    testsupport::TempDir root;
    const std::string file = root.File("group");
    std::string members;
    for (int i = 0; i < 1000; ++i) members += (i ? "," : "") + std::string(60, 'm') + std::to_string(i);
    testsupport::WriteFile(file, "root:x:0:\nliro-crowd:x:4242:" + members + "\n");
    testsupport::ChildProcess child([&] {
        if (::unshare(CLONE_NEWNS) != 0) return kNoNamespace;
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kNoNamespace;
        if (::mount(file.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0) return kNoNamespace;
        auto& groups = host::MachineGroups();
        return groups.Exists("liro-crowd") && groups.Exists("root") && !groups.Exists("liro-nobody") ? 0 : 1;
    });
    const int code = child.Wait();
    if (code == kNoNamespace) GTEST_SKIP() << "needs a mount namespace of its own (root)";
    EXPECT_EQ(code, 0);
}

// Registration runs the machine's groupadd by its path, not through PATH,
// which after su without "-" may lack the sbin folders. The group lands in
// this test's own /etc.
TEST(MachineGroups, GroupaddIsFoundWithoutPath) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to add a group";
    if (!testsupport::InPrivateMachine()) GTEST_SKIP() << "adds a group: runs only in a machine of its own";
    const std::string group = "liro-pathless";
    testsupport::ChildProcess child([&] {
        ::setenv("PATH", "/nonexistent", 1);
        auto& groups = host::MachineGroups();
        if (groups.Exists(group)) return 2;
        const int code = groups.AddSystemGroup(group);
        return code == 0 && groups.Exists(group) ? 0 : 1;
    });
    EXPECT_EQ(child.Wait(), 0);
}

// The tools are run by absolute path, the first of the candidates that is
// there, with the arguments given; a tool that others may change is not
// run.
TEST(RegistrationTools, TheFirstToolThereRunsByItsPath) {
    testsupport::TempDir dir;
    const std::string record = dir.File("record");
    auto tool = [&](const std::string& name, int code) {
        const std::string path = dir.File(name);
        testsupport::WriteFile(path, "#!/bin/sh\necho \"" + name + " $*\" >>\"" + record + "\"\nexit " +
                                         std::to_string(code) + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    };
    const std::string usr = tool("usr-groupadd", 0), sbin = tool("sbin-groupadd", 9), open = tool("open-groupadd", 0);
    ::chmod(open.c_str(), 0777);
    // Another user puts a program of its own in the place of the tool that
    // it may write.
    if (testsupport::CanBecomeNobody()) {
        ::chmod(dir.Path().c_str(), 0755);
        testsupport::ChildProcess nobody([&] {
            if (!testsupport::BecomeNobody()) return 1;
            testsupport::WriteFile(open, "#!/bin/sh\necho planted >>\"" + record + "\"\n");
            return testsupport::ReadFile(open).find("planted") != std::string::npos ? 0 : 2;
        });
        ASSERT_EQ(nobody.Wait(), 0);
    }
    const std::string missing = dir.File("missing");
    struct Case {
        std::vector<std::string> candidates;
        int code;
        std::string ran;
        const char* logged;
    } cases[] = {
        {{usr, sbin}, 0, "usr-groupadd --system liro\n", nullptr},
        {{missing, sbin}, 9, "sbin-groupadd --system liro\n", nullptr},
        {{missing, missing}, -1, "", "none of"},
        {{open, usr}, -1, "", "others may write"},
    };
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", "/nonexistent", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.candidates.front());
        ::unlink(record.c_str());
        plat::CapturingLogSink log;
        EXPECT_EQ(host::GroupsThrough(c.candidates)->AddSystemGroup("liro"), c.code);
        EXPECT_EQ(testsupport::ReadFile(record), c.ran);
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged));
        }
    }
    // systemctl the same way, and only while systemd runs.
    ::unlink(record.c_str());
    const std::string systemctl = tool("systemctl", 0);
    auto systemd = host::SystemdThrough(dir.File("systemd-runs"), {missing, systemctl});
    EXPECT_FALSE(systemd->Running());
    std::filesystem::create_directory(dir.File("systemd-runs"));
    EXPECT_TRUE(systemd->Running());
    EXPECT_EQ(systemd->Systemctl({"restart", "LiroService.service"}), 0);
    EXPECT_EQ(testsupport::ReadFile(record), "systemctl restart LiroService.service\n");
    ::setenv("PATH", path.c_str(), 1);
}

TEST_F(Registration, UnregServerRemovesEverything) {
    ASSERT_TRUE(host::RegisterService(m_paths, m_program, m_systemd, m_groups));
    m_systemd.calls.clear();
    ASSERT_TRUE(host::UnregisterServer(m_paths, m_systemd));
    for (const std::string& p :
         {m_paths.serviceFile, m_paths.policyFile, m_paths.sysusersFile, m_paths.appIdFile, m_paths.unitFile})
        EXPECT_FALSE(Exists(p)) << p;
    EXPECT_EQ(m_systemd.calls, (std::vector<std::string>{"disable --now LiroService.service", "daemon-reload"}));
    // Nothing left to remove is no failure.
    EXPECT_TRUE(host::UnregisterServer(m_paths, m_systemd));
}

TEST_F(Registration, PerUserFormsUseTheXdgFolders) {
    ::setenv("XDG_DATA_HOME", m_root.File("data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", m_root.File("config").c_str(), 1);
    const auto paths = host::UserPaths();
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(paths.serviceFile, m_root.File("data/dbus-1/services/LiroService.ServiceMediator.service"));
    EXPECT_TRUE(paths.policyFile.empty());
    m_groups.groups.clear();
    ASSERT_TRUE(host::RegisterServer(paths, m_program, m_groups));
    // The session bus has no policy and needs no group.
    EXPECT_TRUE(m_groups.added.empty());
    EXPECT_TRUE(Exists(paths.serviceFile));
    EXPECT_TRUE(host::UnregisterServer(paths, m_systemd));
    EXPECT_FALSE(Exists(paths.appIdFile));
}

// A space, "%" and "$" in the program's path reach each file as the path
// itself: quoted where a space would split it, "%%" where "%" starts a
// systemd specifier, and escaped as the activation file's key-file and
// shell rules want. systemd runs no program whose path holds a quote or a
// backslash. (The bus's own reading is ServiceProcess.*, whose program
// lies in such a folder.)
TEST(RegistrationText, ProgramPathsAreQuotedForEachFile) {
    struct Case {
        std::string program;
        std::vector<std::string> unitLines;  // empty: no unit can start it
        std::string execLine;
    } cases[] = {
        {"/opt/a b%h$HOME/LiroService",
         {"ExecStart=:\"/opt/a b%%h$HOME/LiroService\"\n", "WorkingDirectory=/opt/a b%%h$HOME\n",
          "ReadWritePaths=\"/opt/a b%%h$HOME\"\n"},
         "Exec=\"/opt/a b%h$HOME/LiroService\"\n"},
        {"/opt/q\"u\\o`te/LiroService", {}, R"(Exec="/opt/q\\"u\\\\o`te/LiroService")" "\n"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(host::ServiceFileText(c.program, false).find(c.execLine), std::string::npos) << c.program;
        const std::string unit = host::UnitText(c.program);
        for (const std::string& line : c.unitLines) EXPECT_NE(unit.find(line), std::string::npos) << line << unit;
        testsupport::TempDir root;
        RecordingSystemd systemd;
        plat::CapturingLogSink log;
        const std::string unitFile = root.File("LiroService.service");
        EXPECT_EQ(host::Install(unitFile, c.program, systemd), !c.unitLines.empty()) << c.program;
        if (c.unitLines.empty()) {
            EXPECT_TRUE(log.Contains("its path holds a quote or a backslash")) << c.program;
            EXPECT_NE(::access(unitFile.c_str(), F_OK), 0) << c.program;
        }
    }
}

namespace {

// A setting's value as systemd's unit reader takes it: the blanks at both
// ends stripped, then "%%" and "%i" (the instance name, empty for a unit
// that is no template) expanded. The units here use no other specifier.
std::string SystemdValue(const std::string& unit, const std::string& key) {
    std::istringstream lines(unit);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + "=", 0) != 0) continue;
        std::string raw = line.substr(key.size() + 1);
        const size_t first = raw.find_first_not_of(" \t"), last = raw.find_last_not_of(" \t");
        raw = first == std::string::npos ? "" : raw.substr(first, last - first + 1);
        std::string value;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '%' && i + 1 < raw.size()) {
                if (raw[i + 1] == '%') value += '%';
                ++i;  // "%i": nothing
            } else {
                value += raw[i];
            }
        }
        return value;
    }
    return "(no " + key + ")";
}

}  // namespace

// The service runs in its program's folder, whatever its name: systemd
// takes no quotes in WorkingDirectory= and strips the blanks at the end.
TEST(RegistrationText, TheWorkingDirectoryIsTheProgramFolderAsSystemdReadsIt) {
    for (const std::string folder : {"/opt/liro bin", "/opt/a b%h$HOME", "/opt/ends in a space ", "/opt/two  "}) {
        const std::string unit = host::UnitText(folder + "/LiroService");
        EXPECT_EQ(SystemdValue(unit, "WorkingDirectory"), folder) << unit;
    }
}

// A private /tmp hides what lies in the machine's /tmp and /var/tmp; a
// program there keeps the machine's.
TEST(RegistrationText, TheUnitHasATmpOfItsOwnUnlessTheProgramLiesInOne) {
    struct Case {
        const char* program;
        const char* line;
    } cases[] = {
        {"/opt/liro/LiroService", "PrivateTmp=yes\n"},
        {"/tmp/liro/LiroService", "PrivateTmp=no\n"},
        {"/var/tmp/b/LiroService", "PrivateTmp=no\n"},
        {"/tmpfiles/LiroService", "PrivateTmp=yes\n"},
        {"/opt/tmp/LiroService", "PrivateTmp=yes\n"},
    };
    for (const Case& c : cases) {
        const std::string unit = host::UnitText(c.program);
        EXPECT_NE(unit.find(c.line), std::string::npos) << c.program << "\n" << unit;
    }
}

// systemd's own reading of the unit for a program in such a folder (whose
// name ends in a space): it finds the program and takes every setting
// without a word, and it rates the confinement as good (exposure 5.0 or
// less of 10; an unconfined unit that runs as root rates 9.6).
TEST(RegistrationText, SystemdTakesTheUnitAsWrittenAndRatesItConfined) {
    testsupport::TempDir root;
    const std::string folder = std::filesystem::canonical(root.Path()).string() + "/a b%h$HOME ";
    std::filesystem::create_directories(folder);
    const std::string program = folder + "/LiroService";
    std::filesystem::copy_file("/bin/true", program);
    const std::string unitFile = root.File("LiroService.service");
    testsupport::WriteFile(unitFile, host::UnitText(program));
    const std::string out = root.File("analyze.out");
    const int verified = testsupport::RunProgram({"systemd-analyze", "verify", unitFile}, out);
    if (verified == 127) GTEST_SKIP() << "systemd-analyze is not installed";
    EXPECT_EQ(verified, 0) << testsupport::ReadFile(out);
    EXPECT_EQ(testsupport::ReadFile(out), "");
    EXPECT_EQ(testsupport::RunProgram({"systemd-analyze", "security", "--offline=yes", "--threshold=50", unitFile}, out), 0)
        << testsupport::ReadFile(out);
}

// Root runs the registered program: nobody but root and the registering
// user may be able to change it, its folder or any folder above.
TEST(ProgramLocation, RefusesWhatAnotherUserCouldChange) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    constexpr uid_t kOther = 65534;  // nobody, and its group nogroup
    enum Culprit { kNone, kFile, kFolder, kAbove };
    struct Case {
        const char* what;
        std::function<void(const std::string& above, const std::string& folder, const std::string& file)> change;
        Culprit culprit;
        const char* reason;
    } cases[] = {
        {"root's own", [](auto&, auto&, auto&) {}, kNone, ""},
        {"the program is another user's", [](auto&, auto&, auto& f) { ASSERT_EQ(::chown(f.c_str(), kOther, -1), 0); },
         kFile, "belongs to another user"},
        {"all may write the program", [](auto&, auto&, auto& f) { ::chmod(f.c_str(), 0777); }, kFile, "others may write"},
        {"another group may write the program",
         [](auto&, auto&, auto& f) {
             ASSERT_EQ(::chown(f.c_str(), -1, kOther), 0);
             ::chmod(f.c_str(), 0775);
         },
         kFile, "others may write"},
        {"root's group may write its folder", [](auto&, auto& d, auto&) { ::chmod(d.c_str(), 0775); }, kNone, ""},
        {"all may write its folder", [](auto&, auto& d, auto&) { ::chmod(d.c_str(), 0777); }, kFolder,
         "others may write"},
        // Others may not replace the program, but they may add a library or
        // a helper of their own beside it.
        {"its folder is sticky, and all may write it", [](auto&, auto& d, auto&) { ::chmod(d.c_str(), 01777); },
         kFolder, "others may write"},
        {"a folder above is sticky, and all may write it", [](auto& a, auto&, auto&) { ::chmod(a.c_str(), 01777); },
         kNone, ""},
        {"all may write a folder above", [](auto& a, auto&, auto&) { ::chmod(a.c_str(), 0777); }, kAbove,
         "others may write"},
        {"a folder above is another user's",
         [](auto& a, auto&, auto&) { ASSERT_EQ(::chown(a.c_str(), kOther, -1), 0); }, kAbove,
         "belongs to another user"},
        {"its folder is a link",
         [](auto& a, auto& d, auto&) {
             std::filesystem::rename(d, a + "/real");
             std::filesystem::create_directory_symlink(a + "/real", d);
         },
         kFolder, "symbolic link"},
    };
    for (const Case& c : cases) {
        testsupport::TempDir root;
        const std::string above = std::filesystem::canonical(root.Path()).string() + "/opt";
        const std::string folder = above + "/liro";
        const std::string file = folder + "/LiroService";
        std::filesystem::create_directories(folder);
        ::chmod(above.c_str(), 0755);
        ::chmod(folder.c_str(), 0755);
        testsupport::WriteFile(file, "");
        ::chmod(file.c_str(), 0755);
        c.change(above, folder, file);
        std::string why;
        const bool safe = host::ProgramLocationIsSafe(file, &why);
        EXPECT_EQ(safe, c.culprit == kNone) << c.what << ": " << why;
        if (c.culprit == kNone) continue;
        const std::string& named = c.culprit == kFile ? file : c.culprit == kFolder ? folder : above;
        EXPECT_NE(why.find(named), std::string::npos) << c.what << ": " << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    }
    std::string why;
    EXPECT_FALSE(host::ProgramLocationIsSafe("bin/LiroService", &why));
    EXPECT_FALSE(host::ProgramLocationIsSafe("/usr/bin/Liro\nService", &why));
    EXPECT_NE(why.find("control character"), std::string::npos) << why;
}
