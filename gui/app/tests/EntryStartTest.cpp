// The built program started from a folder of its own, on the offscreen
// platform: it starts without the crash kit and the board library, stays a
// single instance, reads its options, loads the crash kit only from its own
// folder, and saves its options' documents against the service on the demo
// rig. LIRO_SCREENSHOT makes each start end once the window is up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DemoRigService.h"
#include "ScopedObjectNamespace.h"
#include "SingleInstance.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// A bound on every start, however it goes wrong.
constexpr unsigned kStartLimitSeconds = 90;

struct Outcome {
    int exitCode = -1;
    std::string errors;  // what the program wrote to stderr
};

class ProgramFolderStart : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(LIRO_ENTRY_PROGRAM, folder.File("Liro"));
        fs::create_directories(runtime.File("run"));
        fs::permissions(runtime.File("run"), fs::perms::owner_all, fs::perm_options::replace);
        env["QT_QPA_PLATFORM"] = "offscreen";
        env["XDG_RUNTIME_DIR"] = runtime.File("run");
        env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + runtime.File("no-bus");
        env["LIRO_SCREENSHOT"] = Screenshot();
        // The sanitizer build's leak check needs whole stacks to tell the
        // platform plugin's own leftovers (tools/lsan.supp) from ours.
        if (const char* lsan = std::getenv("LSAN_OPTIONS"))
            env["LSAN_OPTIONS"] = std::string(lsan) + ":fast_unwind_on_malloc=0";
    }

    std::string Screenshot() const { return folder.File("shot.png"); }

    // Runs the program of the folder with the fixture's environment (an
    // empty value unsets the variable) in the working folder `cwd`.
    Outcome Start(const std::vector<std::string>& arguments = {}, const std::string& cwd = {}) {
        const std::string errors = runtime.File("stderr.txt");
        testsupport::ChildProcess child([&] {
            for (const auto& [name, value] : env) {
                if (value.empty())
                    ::unsetenv(name.c_str());
                else
                    ::setenv(name.c_str(), value.c_str(), 1);
            }
            if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) return 126;
            const int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || ::dup2(fd, 2) < 0) return 126;
            std::vector<std::string> args{folder.File("Liro")};
            args.insert(args.end(), arguments.begin(), arguments.end());
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::alarm(kStartLimitSeconds);  // kept across exec: a hung start dies
            ::execv(argv[0], argv.data());
            return 127;
        });
        Outcome run;
        run.exitCode = child.Wait();
        run.errors = testsupport::ReadFile(errors);
        return run;
    }

    testsupport::ScopedObjectNamespace ns;
    testsupport::TempDir folder;
    testsupport::TempDir runtime;
    std::map<std::string, std::string> env;
};

TEST_F(ProgramFolderStart, StartsWithoutTheCrashKitAndTheBoardLibrary) {
    ASSERT_FALSE(fs::exists(folder.File("crashrpt.so")));
    ASSERT_FALSE(fs::exists(folder.File("ACPIWMI.so")));
    const Outcome run = Start();
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // The board type is unknown, so the skin would be "yb.rcc"; there is
    // none here either.
    EXPECT_NE(run.errors.find("Error: ACPIWMI.dll can not found!"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("Screenshot of the main window: " + Screenshot()), std::string::npos) << run.errors;
    QImage shot(QString::fromStdString(Screenshot()));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.width(), 860);
    EXPECT_EQ(shot.height(), 700);
}

TEST_F(ProgramFolderStart, ASecondInstanceEndsAtOnceWithCodeZero) {
    ::setenv("XDG_RUNTIME_DIR", env["XDG_RUNTIME_DIR"].c_str(), 1);
    auto running = std::make_unique<SingleInstance>();
    ASSERT_EQ(running->GetState(), SingleInstance::State::First) << running->Message();

    Outcome run = Start();
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_FALSE(fs::exists(Screenshot())) << "no window is shown";

    running.reset();  // the running instance has gone
    run = Start();
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(fs::exists(Screenshot()));
    ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(ProgramFolderStart, WithoutTheSessionsRuntimeFolderItSaysSoAndEnds) {
    env["XDG_RUNTIME_DIR"] = "";
    const Outcome run = Start();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("XDG_RUNTIME_DIR"), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(Screenshot()));
}

TEST_F(ProgramFolderStart, AnUnknownOptionEndsTheProgramWithTheParsersReport) {
    const Outcome run = Start({"-capXml", "-bogus"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.errors.find("Unknown option 'bogus'"), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(Screenshot()));
}

// A kit on the library search path or in the working folder is not
// loaded; the one in the program folder is.
TEST_F(ProgramFolderStart, TheCrashKitComesFromTheProgramFolderOnly) {
    const std::string planted = std::string(LIRO_CRASHKIT_VARIANTS) + "/marking";
    const std::string mark = runtime.File("kit-loaded");
    env["LIRO_CRASHRPT_LOADED_MARK"] = mark;
    env["LD_LIBRARY_PATH"] = planted;
    Outcome run = Start({}, planted);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_FALSE(fs::exists(mark));

    fs::copy_file(planted + "/crashrpt.so", folder.File("crashrpt.so"));
    run = Start();
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_TRUE(fs::exists(mark));
}

// With the service on the demo rig, the options save the documents the
// program receives into its folder, written with one dash or with two.
TEST_F(ProgramFolderStart, TheOptionsSaveTheServicesDocumentsIntoTheProgramFolder) {
    if (!guitest::DemoRigService::Available()) GTEST_SKIP() << "LiroService is not built";
    guitest::DemoRigService service;
    env["DBUS_SYSTEM_BUS_ADDRESS"] = service.Bus().Address();

    Outcome run = Start();
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_FALSE(fs::exists(folder.File("CapabilityModel.xml")));
    EXPECT_FALSE(fs::exists(folder.File("Status.xml")));

    run = Start({"-capXml", "--statusXml"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(testsupport::ReadFile(folder.File("CapabilityModel.xml")).find("Mainboard"), std::string::npos);
    EXPECT_NE(testsupport::ReadFile(folder.File("Status.xml")).find("<root"), std::string::npos);
    // The program's own picture of its window on the demo rig, for review.
    const std::string review = testsupport::BuildDir() + "/screenshots";
    fs::create_directories(review);
    fs::copy_file(Screenshot(), review + "/entry-main-window-demo-rig.png", fs::copy_options::overwrite_existing);
}

}  // namespace
