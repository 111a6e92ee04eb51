// The capture looks for its helper in the program folder: for these tests,
// the build's folder of programs rather than the tests' own.
#include <gtest/gtest.h>

#include "TempDir.h"
#include "progdir/ProgramDir.h"

namespace {

class HelperProgramFolder : public ::testing::Environment {
public:
    void SetUp() override { plat::SetProgramDirOverride(testsupport::BuildDir() + "/bin"); }
    void TearDown() override { plat::SetProgramDirOverride(""); }
};

const auto* const kFolder = ::testing::AddGlobalTestEnvironment(new HelperProgramFolder);

}  // namespace
