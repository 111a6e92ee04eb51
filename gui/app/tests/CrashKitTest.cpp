// The program's binding of the crash-report kit, against the kit of the
// program folder and kits that misbehave.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "CrashKit.h"
#include "TempDir.h"
#include "clock/Clock.h"
#include "log/Log.h"
#include "progdir/ProgramDir.h"

namespace {

std::string StandInFolder() { return std::filesystem::path(LIRO_CRASHKIT_STANDIN).parent_path().string(); }
std::string VariantFolder(const char* variant) { return std::string(LIRO_CRASHKIT_VARIANTS) + "/" + variant; }

// Runs each test on a fake clock, so the kit's waits are recorded as sleeps, and with a log sink
// whose lines can be searched. The clock is declared before the ScopedClock that refers to it, so
// it is built first and destroyed last.
class CrashKitBinding : public ::testing::Test {
protected:
    // The override outlives a single test, so it is reset here; otherwise the next test would
    // start with this one's program folder.
    void TearDown() override { plat::SetProgramDirOverride(""); }

    plat::FakeClock clock;
    plat::ScopedClock scopedClock{clock};
    plat::CapturingLogSink log;
};

TEST_F(CrashKitBinding, TheKitOfTheProgramFolderIsInstalledWithTheProgramsRecord) {
    plat::SetProgramDirOverride(StandInFolder());
    CrashKit kit;
    EXPECT_TRUE(kit.IsReady());
    EXPECT_TRUE(kit.IsInstalled());
    EXPECT_FALSE(kit.FallbackInstalled());
    const CrashKit::AppRecord& record = kit.Record();
    EXPECT_EQ(record.size, 36u);
    EXPECT_STREQ(record.appId, "2a6e19f0-7d3c-4e8a-b1f5-c09d47e3a2b6");
    EXPECT_EQ(record.prefix, nullptr);
    EXPECT_STREQ(record.appName, "BRENLO LIRO");
    EXPECT_STREQ(record.company, "Brenlotec COMPUTER INC.");
    // The kit finds no version for the program, so it is 1.0.0.0.
    EXPECT_EQ(record.version[0], 1);
    EXPECT_EQ(record.version[1], 0);
    EXPECT_EQ(record.version[2], 0);
    EXPECT_EQ(record.version[3], 0);

    EXPECT_TRUE(kit.WaitUntilReadyToExit());
    // No sleep at all means that the kit was ready when first asked.
    EXPECT_TRUE(clock.Sleeps().empty());
    EXPECT_FALSE(log.Contains("GetProc fault"));
}

TEST_F(CrashKitBinding, WithoutTheKitTheProgramRunsOnWithoutCrashReports) {
    testsupport::TempDir empty;
    CrashKit kit(empty.Path());
    EXPECT_FALSE(kit.IsReady());
    EXPECT_FALSE(kit.IsInstalled());
    EXPECT_TRUE(kit.FallbackInstalled());
    // With no kit loaded there is nothing to wait for, so the answer is true at once and no sleep
    // is recorded.
    EXPECT_TRUE(kit.WaitUntilReadyToExit());
    EXPECT_TRUE(clock.Sleeps().empty());
}

TEST_F(CrashKitBinding, AKitWithoutAllTenEntryPointsIsNotUsed) {
    CrashKit kit(VariantFolder("incomplete"));
    EXPECT_FALSE(kit.IsReady());
    EXPECT_FALSE(kit.IsInstalled());
    EXPECT_TRUE(kit.FallbackInstalled());
    EXPECT_TRUE(log.Contains("GetProc fault:GetVersionFromFile"));
    int faults = 0;
    // The comparison adds 1 for a line with a fault and 0 for any other. A total of 1 shows that
    // GetVersionFromFile is the only entry point reported.
    for (const std::string& line : log.Lines()) faults += line.find("GetProc fault") != std::string::npos;
    EXPECT_EQ(faults, 1);
    // Nothing of it is called at exit.
    EXPECT_TRUE(kit.WaitUntilReadyToExit());
    EXPECT_TRUE(clock.Sleeps().empty());
}

TEST_F(CrashKitBinding, AKitThatNeverBecomesReadyHoldsTheExitForAFewSecondsOnly) {
    {
        CrashKit kit(VariantFolder("never-ready"));
        ASSERT_TRUE(kit.IsReady());
        EXPECT_FALSE(kit.WaitUntilReadyToExit());
        EXPECT_EQ(clock.TotalSlept(), CrashKit::kExitWaitMs);
        // Sleeps of kPollMs each must add up to exactly kExitWaitMs, so the limit has to stay a
        // whole multiple of the poll step.
        for (uint32_t ms : clock.Sleeps()) EXPECT_EQ(ms, CrashKit::kPollMs);
        EXPECT_TRUE(log.Contains("not ready to exit"));
        // Forgets the sleeps of the explicit wait, so the total checked after the block comes from
        // the destructor alone.
        clock.ClearSleeps();
    }
    // Letting go of the kit waits the same bounded time.
    EXPECT_EQ(clock.TotalSlept(), CrashKit::kExitWaitMs);
}

// The kit comes from the program folder alone: one in the working folder
// is never loaded, one in the program folder is.
TEST_F(CrashKitBinding, OnlyTheProgramFoldersKitIsLoaded) {
    testsupport::TempDir empty;
    testsupport::TempDir marks;
    // The path handed to the marking kit through the environment; a file there is the sign that
    // the kit was loaded.
    const std::string mark = marks.File("loaded");
    ::setenv("LIRO_CRASHRPT_LOADED_MARK", mark.c_str(), 1);
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The working folder now holds a loadable kit while the program folder is empty, so a search
    // by bare name would find it and leave the mark.
    ASSERT_EQ(::chdir(VariantFolder("marking").c_str()), 0);
    plat::SetProgramDirOverride(empty.Path());
    {
        CrashKit kit;
        EXPECT_FALSE(kit.IsReady());
        // Also shows that the mark is still absent before the second half, so the file found there
        // can only come from the second load.
        EXPECT_FALSE(std::filesystem::exists(mark));
    }
    plat::SetProgramDirOverride(VariantFolder("marking"));
    {
        CrashKit kit;
        EXPECT_TRUE(kit.IsInstalled());
        EXPECT_TRUE(std::filesystem::exists(mark));
    }
    // The working folder belongs to the whole process, so it is put back for the tests that
    // follow.
    ASSERT_EQ(::chdir(cwd), 0);
    ::unsetenv("LIRO_CRASHRPT_LOADED_MARK");
}

}  // namespace
