// The demo's run script (tools/demo-run) on the built programs, without a
// display: two runs side by side, each with a service and a rig of its own,
// and a run whose service cannot start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// A bound on every run, however it goes wrong.
constexpr unsigned kRunLimitSeconds = 150;

// tools/demo-run on the build folder, as a user without a display starts
// it, its output (stdout and stderr) into the file given.
std::unique_ptr<testsupport::ChildProcess> StartDemo(const std::string& build, const std::string& output) {
    const std::string script = testsupport::SourceDir() + "/tools/demo-run";
    return std::make_unique<testsupport::ChildProcess>([script, build, output] {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "LIRO_OBJECT_NAMESPACE",
                                 "LIRO_RIG_STATE", "DBUS_SYSTEM_BUS_ADDRESS"})
            ::unsetenv(name);
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) return 126;
        ::alarm(kRunLimitSeconds);  // kept across exec: a hung run dies
        ::execl("/bin/bash", "bash", script.c_str(), build.c_str(), static_cast<char*>(nullptr));
        return 127;
    });
}

// Waits, a bounded time, until the file holds the text.
bool WaitForText(const std::string& file, const std::string& text) {
    for (int i = 0; i < 1200; ++i) {
        if (testsupport::ReadFile(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The lines of the text that hold the word.
std::vector<std::string> LinesWith(const std::string& text, const std::string& word) {
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find(word) != std::string::npos) out.push_back(line);
    return out;
}

// The rig viewer's saved-state section that a run printed once its
// service had lit the rig.
std::string RigAfterTheService(const std::string& output) {
    const size_t start = output.find("== Static orange");
    const size_t end = output.find("== Liro", start);
    return start == std::string::npos ? std::string() : output.substr(start, end - start);
}

// The second demo starts while the first still runs (held stopped once its
// service has lit its rig): each has a folder, a service and a rig of its
// own, and both end well.
TEST(DemoRun, TwoRunsSideBySideLightTheirOwnRigs) {
    const std::string build = testsupport::BuildDir();
    testsupport::TempDir out;
    const std::string first = out.File("first.txt"), second = out.File("second.txt");

    auto one = StartDemo(build, first);
    ASSERT_TRUE(WaitForText(first, "== Liro")) << testsupport::ReadFile(first);
    ASSERT_EQ(::kill(one->Pid(), SIGSTOP), 0);

    auto two = StartDemo(build, second);
    const int secondCode = two->Wait();
    ::kill(one->Pid(), SIGCONT);
    const int firstCode = one->Wait();

    const std::string a = testsupport::ReadFile(first), b = testsupport::ReadFile(second);
    EXPECT_EQ(firstCode, 0) << a;
    EXPECT_EQ(secondCode, 0) << b;
    EXPECT_NE(a.find("A screenshot of Liro's main window: " + build + "/demo/liro.png"), std::string::npos) << a;
    EXPECT_NE(b.find("A screenshot of Liro's main window: " + build + "/demo-2/liro.png"), std::string::npos) << b;
    // Each rig, as its own service left it: the group's orange on the
    // board's LED chip.
    for (const std::string* output : {&a, &b}) {
        const std::string rig = RigAfterTheService(*output);
        EXPECT_NE(rig.find("ledchip-mb-master"), std::string::npos) << *output;
        EXPECT_NE(rig.find("[#FF6600] CPU"), std::string::npos) << *output;
    }
    EXPECT_EQ(LinesWith(a, "LIRO_RIG_STATE=" + build + "/demo/rig-state").size(), 1u) << a;
    EXPECT_EQ(LinesWith(b, "LIRO_RIG_STATE=" + build + "/demo-2/rig-state").size(), 1u) << b;
    EXPECT_TRUE(fs::is_directory(build + "/demo/rig-state"));
    EXPECT_TRUE(fs::is_directory(build + "/demo-2/rig-state"));
}

// A build whose service ends at once with a reason: the run says why in
// one line and ends with an error.
TEST(DemoRun, AServiceThatCannotStartIsToldInOneLine) {
    testsupport::TempDir build;
    fs::create_directories(build.File("bin"));
    // Registers itself as the real one does, for the bus to start it; then
    // ends with its reason.
    const std::string service =
        "#!/bin/sh\n"
        "if [ \"$1\" = -RegServer ]; then\n"
        "  d=\"$LIRO_INSTALL_ROOT/usr/share/dbus-1/system-services\"\n"
        "  mkdir -p \"$d\"\n"
        "  printf '[D-BUS Service]\\nName=LiroService.ServiceMediator\\nExec=%s\\nUser=root\\n' \"$0\" "
        ">\"$d/LiroService.ServiceMediator.service\"\n"
        "  exit 0\n"
        "fi\n"
        "echo \"LiroService cannot have its rig: the test's own reason\" >&2\n"
        "exit 1\n";
    testsupport::WriteFile(build.File("bin/LiroService"), service);
    testsupport::WriteFile(build.File("bin/LiroGpuDllServer"), "#!/bin/sh\nexit 0\n");
    for (const char* program : {"bin/LiroService", "bin/LiroGpuDllServer"})
        fs::permissions(build.File(program), fs::perms::owner_all);

    const std::string output = build.File("out.txt");
    const int code = StartDemo(build.Path(), output)->Wait();
    const std::string text = testsupport::ReadFile(output);
    EXPECT_NE(code, 0) << text;
    const std::vector<std::string> why = LinesWith(text, "tools/demo:");
    ASSERT_EQ(why.size(), 1u) << text;
    EXPECT_NE(why[0].find("LiroService cannot have its rig: the test's own reason"), std::string::npos) << text;
}

}  // namespace
