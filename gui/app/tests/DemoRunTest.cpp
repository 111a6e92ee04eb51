// The demo's run script (tools/demo-run) on the built programs, without a
// display: two runs side by side, each with a service and a rig of its own;
// the run's folder under any umask; a run that leaves the machine as it
// was; a music effect that follows a tone; and runs whose steps fail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "PrivateMachine.h"
#include "PulsePlayer.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// A bound on every run, however it goes wrong.
constexpr unsigned kRunLimitSeconds = 150;

// tools/demo-run on the build folder, as a user without a display starts
// it, its output (stdout and stderr) into the file given; with a command
// to run in Liro's place, and under the umask given.
std::unique_ptr<testsupport::ChildProcess> StartDemo(const std::string& build, const std::string& output,
                                                     std::vector<std::string> command = {}, mode_t mask = 022) {
    const std::string script = testsupport::SourceDir() + "/tools/demo-run";
    return std::make_unique<testsupport::ChildProcess>([script, build, output, command, mask] {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "LIRO_OBJECT_NAMESPACE",
                                 "LIRO_RIG_STATE", "DBUS_SYSTEM_BUS_ADDRESS"})
            ::unsetenv(name);
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) return 126;
        ::umask(mask);
        ::alarm(kRunLimitSeconds);  // kept across exec: a hung run dies
        std::vector<std::string> args = {"bash", script, build};
        args.insert(args.end(), command.begin(), command.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv("/bin/bash", argv.data());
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

// A stand-in service that registers itself as the real one does, for the
// bus to start it, and runs `started` when the bus starts it.
std::string RegisteringService(const std::string& started) {
    return "#!/bin/sh\n"
           "if [ \"$1\" = -RegServer ]; then\n"
           "  d=\"$LIRO_INSTALL_ROOT/usr/share/dbus-1/system-services\"\n"
           "  mkdir -p \"$d\"\n"
           "  printf '[D-BUS Service]\\nName=LiroService.ServiceMediator\\nExec=%s\\nUser=root\\n' \"$0\" "
           ">\"$d/LiroService.ServiceMediator.service\"\n"
           "  exit 0\n"
           "fi\n" +
           started;
}

// A build of stand-ins in the folder: the service's folder as the build
// lists it (programs.list), the service given and programs that do
// nothing; `missing` is listed but left out.
void WriteStandInBuild(const std::string& build, const std::string& service, const std::string& missing = "") {
    fs::create_directories(build + "/bin");
    std::string list = "# stand-ins\n";
    for (const std::string program : {"bin/LiroService", "bin/LiroGpuDllServer", "bin/LiroCaptureHelper"}) {
        list += "service " + program + "\n";
        if (program == missing) continue;
        testsupport::WriteFile(build + "/" + program, program == "bin/LiroService" ? service : "#!/bin/sh\nexit 0\n");
        fs::permissions(build + "/" + program, fs::perms::owner_all);
    }
    testsupport::WriteFile(build + "/programs.list", list);
}

// As root a run takes a mount namespace of its own: where the machine
// gives this test none, it gives the run none either.
class DemoRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() == 0 && !testsupport::InPrivateMachine())
            GTEST_SKIP() << "as root the demo runs in a mount namespace of its own, which this machine does not allow";
    }
};

// The second demo starts while the first still runs (held stopped once its
// service has lit its rig): each has a folder, a service and a rig of its
// own, and both end well.
TEST_F(DemoRun, TwoRunsSideBySideLightTheirOwnRigs) {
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
TEST_F(DemoRun, AServiceThatCannotStartIsToldInOneLine) {
    testsupport::TempDir build;
    // Registers itself as the real one does, for the bus to start it; then
    // ends with its reason.
    WriteStandInBuild(build.Path(), RegisteringService("echo \"LiroService cannot have its rig: the test's own reason\" >&2\n"
                                                       "exit 1\n"));

    const std::string output = build.File("out.txt");
    const int code = StartDemo(build.Path(), output)->Wait();
    const std::string text = testsupport::ReadFile(output);
    EXPECT_NE(code, 0) << text;
    const std::vector<std::string> why = LinesWith(text, "tools/demo:");
    ASSERT_EQ(why.size(), 1u) << text;
    EXPECT_NE(why[0].find("LiroService cannot have its rig: the test's own reason"), std::string::npos) << text;
}

// The files of the build's program folders (programs.list) that a run
// copies: the service's and the desktop program's.
std::vector<std::string> RunFolderFiles(const std::string& build) {
    std::vector<std::string> files;
    std::istringstream list(testsupport::ReadFile(build + "/programs.list"));
    for (std::string line; std::getline(list, line);) {
        for (const char* folder : {"service ", "desktop "})
            if (line.rfind(folder, 0) == 0) files.push_back(line.substr(std::strlen(folder)));
    }
    return files;
}

// The rest of the first line that starts with the prefix; "" when none.
std::string After(const std::string& text, const std::string& prefix) {
    const std::vector<std::string> lines = LinesWith(text, prefix);
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return {};
}

// Whatever the umask, the run registers: its folders are their owner's
// alone to change, as registration wants them. The run's folder holds the
// service's and the desktop program's folders as the build lists them,
// the same files as the build's, the programs the service starts among
// them.
TEST_F(DemoRun, UnderAnyUmaskTheRunsFolderHoldsWhatItsProgramsStartAndLoad) {
    const std::string build = testsupport::BuildDir();
    const std::vector<std::string> files = RunFolderFiles(build);
    ASSERT_FALSE(files.empty()) << "the build lists no program folder";
    for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        testsupport::TempDir out;
        const std::string output = out.File("out.txt");
        const int code =
            StartDemo(build, output, {"/bin/sh", "-c", "echo \"run folder: ${LIRO_RIG_STATE%/rig-state}\""}, mask)
                ->Wait();
        const std::string text = testsupport::ReadFile(output);
        ASSERT_EQ(code, 0) << text;
        const std::string folder = After(text, "run folder: ");
        ASSERT_FALSE(folder.empty()) << text;
        for (const std::string& file : files) {
            const std::string copy = folder + "/bin/" + fs::path(file).filename().string();
            ASSERT_TRUE(fs::is_regular_file(copy)) << file << " is not in " << folder << "/bin";
            EXPECT_EQ(fs::file_size(copy), fs::file_size(build + "/" + file)) << file;
        }
        for (const std::string& made : {folder, folder + "/bin", folder + "/root"}) {
            const fs::perms perms = fs::status(made).permissions();
            EXPECT_EQ(perms & (fs::perms::group_write | fs::perms::others_write), fs::perms::none) << made;
        }
    }
}

// The names in /run.
std::set<std::string> RunEntries() {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator("/run")) names.insert(entry.path().filename());
    return names;
}

// A whole run, its service registered and Liro's screenshot taken, leaves
// what tools/machine-state shows as it was: the users and groups, /etc,
// /run/liro and the systemd units; and it adds nothing to /run.
TEST_F(DemoRun, ARunLeavesTheMachineAsItWas) {
    const std::string state = testsupport::SourceDir() + "/tools/machine-state";
    testsupport::TempDir out;
    ASSERT_EQ(testsupport::RunProgram({state}, out.File("before.txt")), 0);
    const std::set<std::string> run = RunEntries();
    const int code = StartDemo(testsupport::BuildDir(), out.File("run.txt"))->Wait();
    ASSERT_EQ(testsupport::RunProgram({state}, out.File("after.txt")), 0);
    const std::string text = testsupport::ReadFile(out.File("run.txt"));
    EXPECT_EQ(code, 0) << text;
    EXPECT_NE(text.find("A screenshot of Liro's main window: "), std::string::npos) << text;
    EXPECT_EQ(testsupport::ReadFile(out.File("after.txt")), testsupport::ReadFile(out.File("before.txt")));
    EXPECT_EQ(RunEntries(), run);
}

// Each step of a run that can fail says why in one line, and the run ends
// with an error: the build has nothing built, lacks a program of its
// list, or the service will not register; and a build folder so deep that
// the bus's socket cannot be named there.
TEST_F(DemoRun, EveryStepThatFailsSaysWhyInOneLine) {
    const std::string registers = RegisteringService("exit 1\n");
    // A folder name long enough that no socket can be named in a run's
    // folder below it.
    const std::string deep(110, 'b');
    struct Case {
        const char* what;
        std::string folder;
        std::function<void(const std::string& build)> make;
        const char* why;
    } const cases[] = {
        {"nothing built", "build", [](const std::string& build) { fs::create_directories(build + "/bin"); },
         "holds no built programs"},
        {"a program missing", "build",
         [&](const std::string& build) { WriteStandInBuild(build, registers, "bin/LiroCaptureHelper"); },
         "the build has no bin/LiroCaptureHelper"},
        {"registration refused", "build",
         [](const std::string& build) {
             WriteStandInBuild(build, "#!/bin/sh\necho \"LiroService: the test's own refusal\" >&2\nexit 1\n");
         },
         "the service did not register: LiroService: the test's own refusal"},
        {"no room for the bus's socket", deep, [&](const std::string& build) { WriteStandInBuild(build, registers); },
         "the demo's bus did not start: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const std::string build = dir.File(c.folder);
        c.make(build);
        const std::string output = dir.File("out.txt");
        const int code = StartDemo(build, output)->Wait();
        const std::string text = testsupport::ReadFile(output);
        EXPECT_NE(code, 0) << text;
        const std::vector<std::string> why = LinesWith(text, "tools/demo:");
        ASSERT_EQ(why.size(), 1u) << text;
        EXPECT_NE(why[0].find(c.why), std::string::npos) << text;
    }
}

// The board chip's first LED as the rig saved it: its colour (0xRRGGBB)
// and mode; -1 and "" while it has saved none, or is writing it.
struct BoardLed {
    long rgb = -1;
    std::string mode;
};
BoardLed FirstBoardLed(const std::string& state) {
    try {
        const nlohmann::json chip = nlohmann::json::parse(testsupport::ReadFile(state + "/ledchip-mb-master.json"));
        const nlohmann::json& led = chip.at("leds").at(0);
        return {std::stol(led.at("rgb").get<std::string>().substr(1), nullptr, 16), led.at("mode").get<std::string>()};
    } catch (const std::exception&) {
        return {};
    }
}

// The colours the board's first LED showed, looked at every 50 ms for the
// time, or until `enough` holds for them.
std::set<long> ColoursOver(const std::string& state, std::chrono::milliseconds time,
                           const std::function<bool(const std::set<long>&)>& enough = nullptr) {
    std::set<long> seen;
    for (auto end = std::chrono::steady_clock::now() + time; std::chrono::steady_clock::now() < end;) {
        if (const long colour = FirstBoardLed(state).rgb; colour >= 0) seen.insert(colour);
        if (enough && enough(seen)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return seen;
}

// "#RRGGBB #RRGGBB ..." for a message.
std::string ColourText(const std::set<long>& colours) {
    std::string text;
    for (const long colour : colours) {
        char one[16];
        std::snprintf(one, sizeof one, "#%06lX ", colour);
        text += one;
    }
    return text;
}

// Whether one channel of the two colours is at least half the range apart.
bool FarApart(long a, long b) {
    for (int shift : {16, 8, 0})
        if (std::abs((a >> shift & 0xFF) - (b >> shift & 0xFF)) >= 0x80) return true;
    return false;
}

// The colours of `seen` that are far from every one of `quiet`.
std::set<long> FarFrom(const std::set<long>& seen, const std::set<long>& quiet) {
    std::set<long> far;
    for (const long colour : seen) {
        bool apart = true;
        for (const long q : quiet) apart = apart && FarApart(colour, q);
        if (apart) far.insert(colour);
    }
    return far;
}

// A 220 Hz tone, loud for a quarter of a second, then soft for one.
int16_t PulsingTone(uint64_t n) {
    const double t = static_cast<double>(n) / 48000.0;
    const double level = static_cast<uint64_t>(t * 4) % 2 == 0 ? 0.6 : 0.1;
    return static_cast<int16_t>(std::lround(level * std::sin(2 * std::numbers::pi * 220.0 * t) * 32767.0));
}

// The demo's service with the music effect on the group hears the sound
// server that PULSE_SERVER names: the board's LEDs show the effect's quiet
// colours in silence, and follow a tone played into the default output
// with colours far from those.
TEST_F(DemoRun, AMusicEffectFollowsATone) {
    const char* server = std::getenv("PULSE_SERVER");
    if (!server || !*server)
        GTEST_SKIP() << "PULSE_SERVER is not set, so there is no PulseAudio daemon for this test (tools/test starts one)";
    testsupport::TempDir out;
    const std::string ready = out.File("ready"), done = out.File("done");
    // In Liro's place: the music effect (mode 19) on the group through the
    // demo's bus, then the run's rig state for the test, then a wait until
    // the test is done.
    const std::string command =
        "leds=''\n"
        "for i in $(seq 0 19); do\n"
        "  leds+=\"<led key=\\\"$i\\\"><hue>0.5</hue><saturation>1.0</saturation><lightness>0.5</lightness>"
        "<speed>0</speed><direction>0</direction></led>\"\n"
        "done\n"
        "request=\"<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>4</funcid><device key=\\\"Group\\\">"
        "<isenabled>1</isenabled><scene key=\\\"S0\\\"><state>S0</state><mode key=\\\"19\\\">"
        "<iscolorsynced>0</iscolorsynced>$leds</mode></scene></device></root>\"\n"
        "dbus-send --bus=\"$DBUS_SYSTEM_BUS_ADDRESS\" --print-reply --reply-timeout=60000 "
        "--dest=LiroService.ServiceMediator /ServiceMediator LiroServiceLib.IServiceMediator.SetProfile "
        "string:Group \"string:$request\" >/dev/null || exit 3\n"
        "echo \"$LIRO_RIG_STATE\" >'" + ready + ".new' && mv '" + ready + ".new' '" + ready + "'\n"
        "for _ in $(seq 1200); do [ -e '" + done + "' ] && exit 0; sleep 0.1; done\n"
        "exit 4\n";
    testsupport::WriteFile(out.File("music.sh"), command);
    auto run = StartDemo(testsupport::BuildDir(), out.File("run.txt"), {"/bin/bash", out.File("music.sh")});
    const bool started = WaitForText(ready, "\n");
    std::set<long> silent, playing;
    if (started) {
        std::string state = testsupport::ReadFile(ready);
        state.erase(state.find('\n'));
        // Once the effect paints the board (its colours are the service's
        // own, in direct mode): silence, then the tone.
        for (int i = 0; i < 1200 && FirstBoardLed(state).mode != "direct"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        silent = ColoursOver(state, std::chrono::seconds(3));
        testsupport::PulsePlayer tone("liro-demo-test-tone", "", 0, PulsingTone);
        EXPECT_TRUE(tone.Ok());
        // Until the tone's pulses showed twice, a bounded while.
        playing = ColoursOver(state, std::chrono::seconds(30),
                              [&](const std::set<long>& seen) { return FarFrom(seen, silent).size() >= 2; });
    }
    testsupport::WriteFile(done, "");
    const int code = run->Wait();
    const std::string text = testsupport::ReadFile(out.File("run.txt"));
    ASSERT_TRUE(started) << text;
    EXPECT_EQ(code, 0) << text;
    ASSERT_FALSE(silent.empty()) << "the rig saved no colour of the board";
    // The tone's pulses light colours far from every one that silence
    // showed.
    EXPECT_GE(FarFrom(playing, silent).size(), 2u)
        << "silence: " << ColourText(silent) << "; the tone: " << ColourText(playing);
}

}  // namespace
