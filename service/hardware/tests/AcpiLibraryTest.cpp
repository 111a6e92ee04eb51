// The ACPI interface as another program uses it: a C program loads
// libLiroAcpi.so from beside the service, resolves the eight functions and
// calls them against the demo rig's board.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "ChildProcess.h"
#include "TempDir.h"

namespace {

const char* const kFunctions[] = {"AcpiInit", "AcpiGetItem", "AcpiGetItemEx", "AcpiSetItem",
                                  "AcpiSetItemBuffer", "AcpiMbif", "AcpiGGrp", "AcpiCallMethod"};

std::string Library() { return testsupport::BuildDir() + "/bin/libLiroAcpi.so"; }

}  // namespace

TEST(AcpiLibrary, AnotherProgramLoadsItAndReadsAnItemOfTheBoard) {
    testsupport::TempDir dir;
    ::setenv("LIRO_RIG", (testsupport::SourceDir() + "/sim/rigs/demo.json").c_str(), 1);
    ::setenv("LIRO_RIG_STATE", dir.Path().c_str(), 1);
    const std::string out = dir.File("out");
    // The demo board's CPU temperature, 45.2 degrees.
    const int code = testsupport::RunProgram(
        {testsupport::BuildDir() + "/tests/acpi_library_client", Library(), "06030001"}, out);
    ::unsetenv("LIRO_RIG");
    ::unsetenv("LIRO_RIG_STATE");
    const std::string text = testsupport::ReadFile(out);
    EXPECT_EQ(code, 0) << text;
    EXPECT_NE(text.find("resolved 8\n"), std::string::npos) << text;
    EXPECT_NE(text.find("AcpiInit 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("AcpiGetItem 1 452\n"), std::string::npos) << text;
}

// The library offers the eight functions and nothing else of what it
// holds, and its header lies beside it.
TEST(AcpiLibrary, ExportsExactlyTheEightFunctionsAndShipsItsHeader) {
    testsupport::TempDir dir;
    const std::string out = dir.File("symbols");
    ASSERT_EQ(testsupport::RunProgram({"nm", "-D", "--defined-only", Library()}, out), 0) << testsupport::ReadFile(out);
    std::set<std::string> functions;
    std::istringstream lines(testsupport::ReadFile(out));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name && (type == "T" || type == "W")) functions.insert(name);
    }
    EXPECT_EQ(functions, std::set<std::string>(std::begin(kFunctions), std::end(kFunctions)));
    EXPECT_NE(testsupport::ReadFile(testsupport::BuildDir() + "/bin/LiroAcpi.h").find("int AcpiGetItem("),
              std::string::npos);
}
