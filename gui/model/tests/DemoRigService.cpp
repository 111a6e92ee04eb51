/*
 * Installs a copy of the service in a temporary folder, starts a private bus for it and lets tests
 * watch the rig through the JSON files it saves. The constructor's order matters: the copy comes
 * before registration, and the rig variables are set before the bus starts. From then on Device
 * reads one saved file, the static helpers interpret it, and the Await methods repeat that through
 * Poll until the expected state shows or time runs out.
 */
#include "DemoRigService.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "ChildProcess.h"
#include "ProgramFolder.h"

namespace guitest {
namespace fs = std::filesystem;

namespace {

// execl returns only when it fails, so 127 marks a program that could not be started and any other
// code is the program's own.
int RunWith(const std::string& program, const char* argument) {
    testsupport::ChildProcess child([&] {
        ::execl(program.c_str(), program.c_str(), argument, static_cast<char*>(nullptr));
        return 127;
    });
    return child.Wait();
}

// Asks `done` every 50 ms for at most 30 s (the rig's state is written
// from the service's process); true as soon as it answers true.
template <class F>
bool Poll(F done) {
    // 600 rounds of 50 ms make the 30 s; the time that `done` itself takes comes on top.
    for (int i = 0; i < 600; ++i) {
        if (done()) return true;
        ::usleep(50 * 1000);
    }
    return false;
}

}  // namespace

bool DemoRigService::Available() { return fs::exists(testsupport::BuildDir() + "/bin/LiroService"); }

DemoRigService::DemoRigService(const std::string& rigFile) {
    testsupport::CopyServiceFolder(m_programs.File("bin"));
    const std::string program = m_programs.File("bin/LiroService");
    ::setenv("LIRO_INSTALL_ROOT", m_programs.File("root").c_str(), 1);
    // The child inherits LIRO_INSTALL_ROOT, so that variable has to be set before this run.
    if (RunWith(program, "-RegServer") != 0) throw std::runtime_error("LiroService -RegServer failed");
    // The activated service inherits the bus's environment.
    const std::string rig = rigFile.empty() ? testsupport::SourceDir() + "/sim/rigs/demo.json" : rigFile;
    ::setenv("LIRO_RIG", rig.c_str(), 1);
    ::setenv("LIRO_RIG_STATE", m_state.Path().c_str(), 1);
    m_bus = std::make_unique<PrivateBus>();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_bus->Address().c_str(), 1);
    m_bus->AddService(kName, program);
}

DemoRigService::~DemoRigService() {
    if (m_bus) {
        // The pid has to be asked for while the bus still runs, thus before the reset below.
        const pid_t service = m_bus->OwnerPid(kName);
        // The test keeps 0 and -1 away from kill, which would signal whole groups of processes.
        // SIGCONT goes first because a stopped process acts on SIGTERM only once it continues.
        if (service > 0) {
            ::kill(service, SIGCONT);
            ::kill(service, SIGTERM);
        }
        m_bus.reset();
    }
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ::unsetenv("LIRO_RIG");
    ::unsetenv("LIRO_RIG_STATE");
    ::unsetenv("LIRO_INSTALL_ROOT");
}

pid_t DemoRigService::ServicePid() const { return m_bus ? m_bus->OwnerPid(kName) : -1; }

nlohmann::json DemoRigService::Device(const std::string& key) const {
    const std::string path = m_state.File(key + ".json");
    if (!fs::exists(path)) return nullptr;
    try {
        return nlohmann::json::parse(testsupport::ReadFile(path));
    } catch (const nlohmann::json::exception&) {
        return nullptr;  // written while we read it
    }
}

uint8_t DemoRigService::Register(const nlohmann::json& chip, int reg) {
    const std::string hex = chip["chip"]["registers"].get<std::string>();
    // Each register takes two hex digits: register 0x10 is read from offset 32.
    return static_cast<uint8_t>(std::stoul(hex.substr(2 * reg, 2), nullptr, 16));
}

bool DemoRigService::ShowsStatic(const nlohmann::json& chip, uint32_t rgb) {
    if (chip.is_null()) return false;
    char text[16];
    // The comparison is by text, so padding and capitals count: 0xff gives "#0000FF".
    std::snprintf(text, sizeof text, "#%06X", rgb);
    for (const nlohmann::json& led : chip["leds"])
        if (led["mode"] != "static" || led["rgb"] != text) return false;
    return true;
}

bool DemoRigService::AwaitStatic(uint32_t rgb) const {
    return Poll([&] { return ShowsStatic(Device("ledchip-mb-master"), rgb); });
}

std::string DemoRigService::EffectColour::Text() const {
    return std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
}

DemoRigService::EffectColour DemoRigService::BoardEffectColour(int n) const {
    const nlohmann::json chip = Device("ledchip-mb-master");
    if (chip.is_null()) return {};
    // For LED 2 this reads R at 0x16, G at 0x18 and B at 0x17.
    return {Register(chip, 0x10 + 3 * n), Register(chip, 0x12 + 3 * n), Register(chip, 0x11 + 3 * n)};
}

bool DemoRigService::AwaitBoardEffectColour(int n, int r, int g, int b) const {
    return Poll([&] {
        const EffectColour c = BoardEffectColour(n);
        // The -1 of a missing state equals no register value, so it is not mistaken for black.
        return c.r == r && c.g == g && c.b == b;
    });
}

nlohmann::json DemoRigService::AwaitBoardMode(const std::string& mode) const {
    // Kept outside the lambda so that the very state that passed the check is returned, not a
    // later read.
    nlohmann::json chip;
    const bool all = Poll([&] {
        chip = Device("ledchip-mb-master");
        // An empty list would pass the loop below with nothing compared, so it counts as not
        // ready.
        if (chip.is_null() || chip["leds"].empty()) return false;
        for (const nlohmann::json& led : chip["leds"])
            if (led["mode"] != mode) return false;
        return true;
    });
    return all ? chip : nlohmann::json(nullptr);
}

}  // namespace guitest
