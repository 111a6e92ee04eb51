// The LiroService program itself, before any bus: what it exports and which
// locations it registers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "ChildProcess.h"
#include "PrivateMachine.h"
#include "Registration.h"
#include "ScopedObjectNamespace.h"
#include "TempDir.h"
#include "named/NamedMutex.h"

namespace fs = std::filesystem;
using testsupport::RunProgram;

namespace {

// The program in a folder of its own, registered by hand below a
// temporary install root, with no bus to reach: a run of the service ends
// at the bus. The I/O driver library that it finds in the system folder
// notes in a file that it was loaded.
class ServiceStart : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::MayChangeTheMachine()) GTEST_SKIP() << "makes /run/liro: runs only in a machine of its own";
        fs::create_directories(m_dir.File("bin"));
        fs::create_directories(m_dir.File("system"));
        ::chmod(m_dir.File("bin").c_str(), 0755);
        m_program = m_dir.File("bin/LiroService");
        fs::copy_file(testsupport::BuildDir() + "/bin/LiroService", m_program);
        fs::copy_file(LIRO_PLANTED_MODULE, m_dir.File("system/QeIO.so"));
        const std::string record = host::SystemPaths(m_dir.File("root")).appIdFile;
        fs::create_directories(fs::path(record).parent_path());
        testsupport::WriteFile(record, std::string("AppID=") + host::kAppId + "\n");
        m_env = {{"LIRO_INSTALL_ROOT", m_dir.File("root")},
                 {"XDG_CONFIG_HOME", m_dir.File("config")},
                 {"XDG_DATA_HOME", m_dir.File("data")},
                 {"LIRO_SYSTEM_DIR", m_dir.File("system")},
                 {"LIRO_PLANTED_MARKER", m_dir.File("loaded")},
                 {"DBUS_STARTER_ADDRESS", "unix:path=" + m_dir.File("no-bus")},
                 {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + m_dir.File("no-bus")},
                 // The named objects' folder of a user other than root.
                 {"XDG_RUNTIME_DIR", m_dir.File("runtime")}};
        fs::create_directories(m_dir.File("runtime"));
        for (const auto& [name, value] : m_env) ::setenv(name.c_str(), value.c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : m_env) ::unsetenv(name.c_str());
    }
    // The exit code; the output in m_output.
    int Run(const std::vector<std::string>& args) {
        std::vector<std::string> line{m_program};
        line.insert(line.end(), args.begin(), args.end());
        const int code = RunProgram(line, m_dir.File("out"));
        m_output = testsupport::ReadFile(m_dir.File("out"));
        return code;
    }
    bool DriverLoaded() const { return fs::exists(m_dir.File("loaded")); }

    testsupport::ScopedObjectNamespace m_scope;
    testsupport::TempDir m_dir;
    std::string m_program;
    std::string m_output;
    std::vector<std::pair<std::string, std::string>> m_env;
};

}  // namespace

// The I/O driver library opens the machine's memory and raises the I/O
// privilege level: only the one service that runs loads it, after it holds
// the instance lock; registration and a bad line never do.
TEST_F(ServiceStart, OnlyTheRunningServiceLoadsTheDriverLibrary) {
    plat::NamedMutex held;
    struct Case {
        std::vector<std::string> args;
        bool lockHeld;
        int code;
        bool loaded;
        const char* says;
    } cases[] = {
        {{"-Bogus"}, false, 2, false, "usage: LiroService"},
        {{"-RegServer"}, false, ::geteuid() == 0 ? 0 : 1, false, ""},
        {{"-RegServerPerUser"}, false, 0, false, ""},
        {{"-UnregServer"}, false, 0, false, ""},
        {{}, true, 1, false, "runs already"},
        {{}, false, 1, true, "Could not reach the bus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.args.empty() ? "no argument" : c.args.front())
                                        << (c.lockHeld ? ", while another holds the lock" : ""));
        fs::remove(m_dir.File("loaded"));
        if (c.lockHeld) {
            ASSERT_TRUE(held.CreateOrOpenAndLock("Global\\LiroService.Instance", 0));
        }
        EXPECT_EQ(Run(c.args), c.code) << m_output;
        if (c.lockHeld) held.Close();
        EXPECT_EQ(DriverLoaded(), c.loaded) << m_output;
        EXPECT_NE(m_output.find(c.says), std::string::npos) << m_output;
    }
}

// "Runs already" is said only when another instance holds the lock; a
// lock that cannot be had at all says why.
TEST_F(ServiceStart, AnUnusableLockFolderIsNamedNotTakenForARunningService) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, whose named objects lie in /run/liro";
    const std::string folder = plat::kMachineObjectFolder;
    fs::create_directories(folder);
    struct stat before {};
    ::stat(folder.c_str(), &before);
    ::chmod(folder.c_str(), 0777);
    const int code = Run({});
    ::chmod(folder.c_str(), before.st_mode & 07777);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(m_output.find("runs already"), std::string::npos) << m_output;
    EXPECT_NE(m_output.find("cannot open its instance lock"), std::string::npos) << m_output;
    EXPECT_NE(m_output.find("others may write to it"), std::string::npos) << m_output;
    EXPECT_FALSE(DriverLoaded());
}

// Other programs reach the board's ACPI interface through the service's
// own dynamic symbols.
TEST(ServiceProgram, ExportsTheEightAcpiFunctions) {
    testsupport::TempDir dir;
    const std::string program = testsupport::BuildDir() + "/bin/LiroService";
    const std::string out = dir.File("symbols");
    ASSERT_EQ(RunProgram({"nm", "-D", "--defined-only", program}, out), 0) << testsupport::ReadFile(out);
    std::set<std::string> functions;
    std::istringstream lines(testsupport::ReadFile(out));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name && type == "T") functions.insert(name);
    }
    for (const char* name : {"AcpiInit", "AcpiGetItem", "AcpiGetItemEx", "AcpiSetItem", "AcpiSetItemBuffer", "AcpiMbif",
                             "AcpiGGrp", "AcpiCallMethod"})
        EXPECT_EQ(functions.count(name), 1u) << name;
}

// Root would run whatever another user put in the program's place, or
// beside it: a folder that all may write is refused, sticky or not, and
// nothing is written: no registration file and no group. What another
// user dropped beside the program (a library under a protocol library's
// name, a GPU server of its own) is neither loaded nor run.
TEST(ServiceCommandLine, RegistrationRefusesAFolderOthersMayWrite) {
    const std::string groups = testsupport::ReadFile("/etc/group");
    for (mode_t mode : {0777, 01777}) {
        testsupport::TempDir dir;
        ::chmod(dir.Path().c_str(), 0755);
        const std::string folder = dir.File("open");
        fs::create_directories(folder);
        ::chmod(folder.c_str(), mode);
        const std::string program = folder + "/LiroService";
        fs::copy_file(testsupport::BuildDir() + "/bin/LiroService", program);
        const std::string marker = dir.File("planted");
        if (testsupport::CanBecomeNobody()) {
            testsupport::ChildProcess nobody([&] {
                if (!testsupport::BecomeNobody()) return 1;
                std::error_code ec;
                fs::copy_file(LIRO_PLANTED_MODULE, folder + "/KyvNewmouseProtocol.so", ec);
                if (ec) return 2;
                testsupport::WriteFile(folder + "/LiroGpuDllServer", "#!/bin/sh\necho ran >>" + marker + "\n");
                return ::chmod((folder + "/LiroGpuDllServer").c_str(), 0755) == 0 ? 0 : 3;
            });
            ASSERT_EQ(nobody.Wait(), 0);
        }
        ::setenv("LIRO_PLANTED_MARKER", marker.c_str(), 1);
        ::setenv("LIRO_INSTALL_ROOT", dir.File("root").c_str(), 1);
        ::setenv("XDG_DATA_HOME", dir.File("root/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", dir.File("root/config").c_str(), 1);
        for (const char* command : {"-RegServer", "-RegServerPerUser", "-Service"}) {
            SCOPED_TRACE(testing::Message() << command << " in a folder of mode " << std::oct << mode);
            const std::string err = dir.File("err");
            EXPECT_EQ(RunProgram({program, command}, err), 1);
            EXPECT_NE(testsupport::ReadFile(err).find("will not register " + program + ": others may write to " + folder),
                      std::string::npos)
                << testsupport::ReadFile(err);
            EXPECT_FALSE(fs::exists(dir.File("root"))) << "registration files were written";
            EXPECT_EQ(testsupport::ReadFile("/etc/group"), groups) << "the group database changed";
            EXPECT_FALSE(fs::exists(marker)) << testsupport::ReadFile(marker);
        }
        ::unsetenv("LIRO_PLANTED_MARKER");
        ::unsetenv("LIRO_INSTALL_ROOT");
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
    }
}
