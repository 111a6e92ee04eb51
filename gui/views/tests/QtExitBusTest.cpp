// A widget test program that used the bus ends with Qt's bus thread gone
// before the leak check: the manager of Qt's connections ends that thread
// at exit, and the system thread outlives Qt's wait by a moment, in which
// the check finds the thread's data held by no thread it looks at.
#include <gtest/gtest.h>

#include <string>

#include "ChildProcess.h"
#include "PrivateBus.h"
#include "TempDir.h"

namespace {

// Several runs: the thread lingers for a moment only.
TEST(QtExitOnTheBus, NoBusThreadIsLeftForTheLeakCheck) {
    guitest::PrivateBus bus;
    testsupport::TempDir dir;
    for (int run = 0; run < 5; ++run) {
        const std::string output = dir.File("probe" + std::to_string(run));
        ASSERT_EQ(testsupport::RunProgram({LIRO_TEST_QT_EXIT_PROBE, bus.Address()}, output), 0)
            << testsupport::ReadFile(output);
        EXPECT_NE(testsupport::ReadFile(output).find("bus threads at exit: 0\n"), std::string::npos)
            << "run " << run << ": " << testsupport::ReadFile(output);
    }
}

}  // namespace
