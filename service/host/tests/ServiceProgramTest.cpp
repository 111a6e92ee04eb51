// The LiroService program itself, before any bus: what it exports and which
// locations it registers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "ChildProcess.h"
#include "TempDir.h"

namespace fs = std::filesystem;
using testsupport::RunProgram;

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
// nothing is written.
TEST(ServiceCommandLine, RegistrationRefusesAFolderOthersMayWrite) {
    for (mode_t mode : {0777, 01777}) {
        testsupport::TempDir dir;
        const std::string folder = dir.File("open");
        fs::create_directories(folder);
        ::chmod(folder.c_str(), mode);
        const std::string program = folder + "/LiroService";
        fs::copy_file(testsupport::BuildDir() + "/bin/LiroService", program);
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
        }
        ::unsetenv("LIRO_INSTALL_ROOT");
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
    }
}
