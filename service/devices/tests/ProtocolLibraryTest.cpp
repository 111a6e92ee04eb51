// Where the mouse and keyboard protocol libraries come from: the program or
// the system folder, whatever folder the service was started in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "KeyBoardController.h"
#include "MouseController.h"
#include "TempDir.h"
#include "log/Log.h"

namespace {

// Fresh helpers, each binding its libraries anew.
struct Bindings {
    bool sicor, morpho, kyvNew, keyboard;
    bool operator==(const Bindings& o) const {
        return sicor == o.sicor && morpho == o.morpho && kyvNew == o.kyvNew && keyboard == o.keyboard;
    }
};

std::ostream& operator<<(std::ostream& out, const Bindings& b) {
    return out << "sicor " << b.sicor << ", morpho " << b.morpho << ", kyvnew " << b.kyvNew << ", keyboard "
               << b.keyboard;
}

Bindings Bind() {
    SicorMouseHelp sicor;
    MorphoMouseHelp morpho;
    KyvNewMouseHelp kyvNew;
    TarnelKbHelp keyboard;
    const bool sicorBound = sicor.Load_Library() && sicor.Load_SyncLibrary();
    return {sicorBound, morpho.Load_Library(), kyvNew.Bound(), keyboard.Bound()};
}

}  // namespace

TEST(ProtocolLibraries, ComeFromTheSystemFolderNeverFromTheWorkingDirectory) {
    const char* installed = std::getenv("LIRO_SYSTEM_DIR");
    ASSERT_NE(installed, nullptr);
    const std::string system = installed;
    const std::string here = std::filesystem::current_path().string();
    testsupport::TempDir empty;
    struct Case {
        const char* what;
        std::string systemDir, workingDir;
        Bindings expected;
    } cases[] = {
        {"installed, started elsewhere", system, empty.Path(), {true, true, true, true}},
        // Root would run whatever lies in the folder the admin is in.
        {"only in the working directory", empty.Path(), system, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        ::setenv("LIRO_SYSTEM_DIR", c.systemDir.c_str(), 1);
        ASSERT_EQ(::chdir(c.workingDir.c_str()), 0);
        plat::CapturingLogSink quiet;
        const Bindings bound = Bind();
        ASSERT_EQ(::chdir(here.c_str()), 0);
        ::setenv("LIRO_SYSTEM_DIR", system.c_str(), 1);
        EXPECT_EQ(bound, c.expected) << c.what;
    }
}
