/*
 * Checks the program folder against the build tree, and that an override holds until an empty
 * string clears it.
 */
#include "progdir/ProgramDir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

// The test program is built into <build>/tests.
TEST(ProgramDir, IsTheFolderOfTheRunningProgram) {
    std::string dir = plat::ProgramDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.front(), '/');
    EXPECT_NE(dir.back(), '/');
    // canonical() resolves symbolic links on both sides, so a build folder reached through a link
    // still compares equal.
    EXPECT_EQ(fs::canonical(dir), fs::canonical(fs::path(testsupport::BuildDir()) / "tests"));
    EXPECT_TRUE(fs::exists(fs::path(dir) / "platform_tests"));
}

TEST(ProgramDir, OverrideReplacesItUntilCleared) {
    std::string real = plat::ProgramDir();
    plat::SetProgramDirOverride("/opt/elsewhere");
    EXPECT_EQ(plat::ProgramDir(), "/opt/elsewhere");
    // The override is process-wide; left set, it would carry over into later tests.
    plat::SetProgramDirOverride("");
    EXPECT_EQ(plat::ProgramDir(), real);
}

}  // namespace
