// The real LiroService on a private bus: registered into a temporary
// install root, started by the bus on the first call, and guarded by the
// bus policy it installs.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sdbus-c++/sdbus-c++.h>

#include "ChildProcess.h"
#include "MediatorBusObject.h"
#include "PrivateBus.h"
#include "Registration.h"
#include "ScopedObjectNamespace.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// Runs a program and returns its exit code.
int RunProgram(const std::vector<std::string>& args) {
    testsupport::ChildProcess child([args] {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        return 127;
    });
    return child.Wait();
}

class ServiceProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // The program and the GPU server in a folder of their own, so that
        // LastProfile.xml lands beside this test's copy.
        fs::create_directories(m_dir.File("bin"));
        for (const char* p : {"LiroService", "LiroGpuDllServer"})
            fs::copy_file(testsupport::BuildDir() + "/bin/" + p, m_dir.File(std::string("bin/") + p));
        m_program = m_dir.File("bin/LiroService");
        ::setenv("LIRO_INSTALL_ROOT", m_dir.File("root").c_str(), 1);
        ::setenv("LIRO_RIG", (testsupport::SourceDir() + "/sim/rigs/demo.json").c_str(), 1);
        ::setenv("LIRO_RIG_STATE", m_dir.File("state").c_str(), 1);
        ASSERT_EQ(RunProgram({m_program, "-RegServer"}), 0);
        m_bus = std::make_unique<testsupport::PrivateBus>(m_dir.File("root"));
        ASSERT_TRUE(m_bus->Running()) << testsupport::ReadFile(m_bus->Log());
    }
    void TearDown() override {
        if (m_bus) m_bus->EndOwner(host::kBusName);
        m_bus.reset();
        ::unsetenv("LIRO_INSTALL_ROOT");
        ::unsetenv("LIRO_RIG");
        ::unsetenv("LIRO_RIG_STATE");
    }
    std::string Call(const char* method) {
        auto conn = sdbus::createSessionBusConnectionWithAddress(m_bus->Address());
        auto proxy = sdbus::createProxy(*conn, host::kBusName, host::kObjectPath);
        std::string out;
        proxy->callMethod(method).onInterface(host::kMediatorInterface).withTimeout(std::chrono::seconds(60)).storeResultsTo(out);
        return out;
    }

    testsupport::ScopedObjectNamespace m_scope;
    testsupport::TempDir m_dir;
    std::string m_program;
    std::unique_ptr<testsupport::PrivateBus> m_bus;
};

}  // namespace

TEST(ServiceCommandLine, BadLineGetsUsageAndNonzeroExit) {
    testsupport::TempDir dir;
    const std::string program = testsupport::BuildDir() + "/bin/LiroService";
    const std::string err = dir.File("err");
    testsupport::ChildProcess child([&] {
        ::freopen(err.c_str(), "w", stderr);
        ::execl(program.c_str(), program.c_str(), "-Bogus", static_cast<char*>(nullptr));
        return 127;
    });
    EXPECT_EQ(child.Wait(), 2);
    EXPECT_NE(testsupport::ReadFile(err).find("usage: LiroService"), std::string::npos) << testsupport::ReadFile(err);
}

TEST(ServiceCommandLine, UnregisteredServiceDoesNotRun) {
    testsupport::TempDir root;
    ::setenv("LIRO_INSTALL_ROOT", root.Path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", root.File("config").c_str(), 1);
    EXPECT_EQ(RunProgram({testsupport::BuildDir() + "/bin/LiroService"}), 1);
    ::unsetenv("LIRO_INSTALL_ROOT");
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(ServiceProcess, FirstCallActivatesTheService) {
    EXPECT_EQ(m_bus->OwnerPid(host::kBusName), -1);
    EXPECT_NO_THROW(Call("get_QueryAllDeviceStatus"));
    const pid_t pid = m_bus->OwnerPid(host::kBusName);
    ASSERT_GT(pid, 0);
    // The owner is our copy of the program.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe").string(), m_program);
    std::string out = "unset";
    auto conn = sdbus::createSessionBusConnectionWithAddress(m_bus->Address());
    auto proxy = sdbus::createProxy(*conn, host::kBusName, host::kObjectPath);
    proxy->callMethod("GetProfile").onInterface(host::kMediatorInterface).withArguments(std::string("Group")).storeResultsTo(out);
    EXPECT_EQ(out, "");
}

TEST_F(ServiceProcess, PolicyRefusesAnUnprivilegedCaller) {
    struct passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody to switch to";
    // Root's call goes through (and starts the service).
    ASSERT_NO_THROW(Call("get_QueryAllDeviceCap"));
    const std::string address = m_bus->Address();
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    testsupport::ChildProcess child([address, uid, gid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) return 3;
        try {
            auto conn = sdbus::createSessionBusConnectionWithAddress(address);
            auto proxy = sdbus::createProxy(*conn, host::kBusName, host::kObjectPath);
            std::string out;
            proxy->callMethod("get_QueryAllDeviceStatus").onInterface(host::kMediatorInterface).storeResultsTo(out);
            return 0;
        } catch (const sdbus::Error& e) {
            return e.getName() == "org.freedesktop.DBus.Error.AccessDenied" ? 1 : 2;
        }
    });
    EXPECT_EQ(child.Wait(), 1) << "0: the call went through; 2: another error";
}
