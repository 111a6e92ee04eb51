// Registration against a temporary install root, with a systemd that
// records what it is asked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Registration.h"
#include "TempDir.h"
#include "log/Log.h"

namespace {

struct RecordingSystemd : host::SystemdControl {
    bool running = true;
    // The exit code for a call whose first argument matches; 0 otherwise.
    std::string failOn;
    std::vector<std::string> calls;
    bool Running() override { return running; }
    int Systemctl(const std::vector<std::string>& args) override {
        std::string line;
        for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
        calls.push_back(line);
        return (!failOn.empty() && line.rfind(failOn, 0) == 0) ? 1 : 0;
    }
};

class Registration : public ::testing::Test {
protected:
    testsupport::TempDir m_root;
    host::RegistrationPaths m_paths = host::SystemPaths(m_root.Path());
    RecordingSystemd m_systemd;
    const std::string m_program = "/opt/liro bin/LiroService";
    bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }
};

}  // namespace

TEST_F(Registration, PathsLieBelowTheRoot) {
    for (const std::string& p : {m_paths.serviceFile, m_paths.policyFile, m_paths.appIdFile, m_paths.unitFile})
        EXPECT_EQ(p.rfind(m_root.Path() + "/", 0), 0u) << p;
}

TEST_F(Registration, InstallNewUnitIsEnabledAndStarted) {
    ASSERT_TRUE(host::Install(m_paths.unitFile, m_program, m_systemd));
    const std::string unit = testsupport::ReadFile(m_paths.unitFile);
    EXPECT_NE(unit.find("ExecStart=\"/opt/liro bin/LiroService\""), std::string::npos) << unit;
    EXPECT_NE(unit.find("WorkingDirectory=/opt/liro bin\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("BusName=LiroService.ServiceMediator"), std::string::npos);
    EXPECT_EQ(m_systemd.calls, (std::vector<std::string>{"daemon-reload", "enable --now LiroService.service"}));
    EXPECT_FALSE(Exists(m_paths.unitFile + ".tmp"));
}

TEST_F(Registration, InstallExistingUnitIsRewrittenNotStarted) {
    std::filesystem::create_directories(std::filesystem::path(m_paths.unitFile).parent_path());
    testsupport::WriteFile(m_paths.unitFile, "[Service]\nExecStart=/old/path\n");
    ASSERT_TRUE(host::Install(m_paths.unitFile, m_program, m_systemd));
    EXPECT_EQ(testsupport::ReadFile(m_paths.unitFile), host::UnitText(m_program));
    EXPECT_EQ(m_systemd.calls, (std::vector<std::string>{"daemon-reload", "enable LiroService.service"}));
}

TEST_F(Registration, InstallReportsFailuresOfSystemd) {
    struct Case {
        bool existing;
        std::string failOn;
        const char* logged;
    } cases[] = {
        {false, "enable", "Could not start service"},
        {false, "daemon-reload", "Could not reload"},
        {true, "enable", "Could not change the service configuration"},
    };
    for (const Case& c : cases) {
        testsupport::TempDir root;
        const auto paths = host::SystemPaths(root.Path());
        if (c.existing) {
            std::filesystem::create_directories(std::filesystem::path(paths.unitFile).parent_path());
            testsupport::WriteFile(paths.unitFile, "old");
        }
        RecordingSystemd systemd;
        systemd.failOn = c.failOn;
        plat::CapturingLogSink log;
        EXPECT_FALSE(host::Install(paths.unitFile, m_program, systemd)) << c.failOn;
        EXPECT_TRUE(log.Contains(c.logged)) << c.failOn;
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
    ASSERT_TRUE(host::RegisterServer(m_paths, m_program));
    const std::string service = testsupport::ReadFile(m_paths.serviceFile);
    EXPECT_NE(service.find("Name=LiroService.ServiceMediator\n"), std::string::npos);
    EXPECT_NE(service.find("Exec=\"/opt/liro bin/LiroService\"\n"), std::string::npos);
    EXPECT_EQ(service.find("SystemdService"), std::string::npos);
    EXPECT_EQ(testsupport::ReadFile(m_paths.policyFile), host::PolicyText());
    const auto record = host::ReadAppIdRecord(m_paths.appIdFile);
    EXPECT_TRUE(record.present);
    EXPECT_EQ(record.localService, "");
    EXPECT_FALSE(Exists(m_paths.unitFile));
    struct stat st;
    ASSERT_EQ(::stat(m_paths.policyFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(Registration, RegServerAfterServiceKeepsLocalService) {
    ASSERT_TRUE(host::RegisterService(m_paths, m_program, m_systemd));
    EXPECT_EQ(host::ReadAppIdRecord(m_paths.appIdFile).localService, "LiroService");
    ASSERT_TRUE(host::RegisterServer(m_paths, m_program));
    EXPECT_EQ(host::ReadAppIdRecord(m_paths.appIdFile).localService, "LiroService");
    EXPECT_NE(testsupport::ReadFile(m_paths.serviceFile).find("SystemdService=LiroService.service"), std::string::npos);
}

TEST_F(Registration, ServiceStopsWhenInstallFails) {
    m_systemd.failOn = "enable";
    EXPECT_FALSE(host::RegisterService(m_paths, m_program, m_systemd));
    EXPECT_FALSE(Exists(m_paths.serviceFile));
}

TEST_F(Registration, UnregServerRemovesEverything) {
    ASSERT_TRUE(host::RegisterService(m_paths, m_program, m_systemd));
    m_systemd.calls.clear();
    ASSERT_TRUE(host::UnregisterServer(m_paths, m_systemd));
    for (const std::string& p : {m_paths.serviceFile, m_paths.policyFile, m_paths.appIdFile, m_paths.unitFile})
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
    ASSERT_TRUE(host::RegisterServer(paths, m_program));
    EXPECT_TRUE(Exists(paths.serviceFile));
    EXPECT_TRUE(host::UnregisterServer(paths, m_systemd));
    EXPECT_FALSE(Exists(paths.appIdFile));
}
