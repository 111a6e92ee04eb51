// The real LiroService on the demo rig, for the benchmarks that time it
// through the bus: its programs copied into a folder of its own, registered
// into a temp install root, with named objects and a rig state of its own,
// and a private bus that starts it on the first call; as root in a mount
// namespace whose /etc and /run are the benchmark's own. Each process on
// the rig keeps the time it spent in the rig's models in a file of the
// folder "rigcpu" (sim/RigCpu.h).
#pragma once
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "ChildProcess.h"
#include "MediatorBusObject.h"
#include "PrivateBus.h"
#include "PrivateMachine.h"
#include "ProgramFolder.h"
#include "Registration.h"
#include "RigCpu.h"
#include "ScopedObjectNamespace.h"
#include "TempDir.h"

namespace bench {

// A static colour on the whole group (its first seven LEDs).
inline std::string StaticGroupRequest(const char* hue) {
    std::string leds;
    for (int i = 0; i < 7; ++i)
        leds += "<led key=\"" + std::to_string(i) + "\"><hue>" + hue +
                "</hue><saturation>1.0</saturation><lightness>0.5</lightness><speed>0</speed><direction>0</direction></led>";
    return "<root><header>BRENLO_LIRO</header><version>1.1</version><funcid>4</funcid><device key=\"Group\">"
           "<isenabled>1</isenabled><scene key=\"S0\"><state>S0</state><mode key=\"1\"><iscolorsynced>0</iscolorsynced>" +
           leds + "</mode></scene></device></root>";
}

struct RigService {
    // Before anything of the benchmark's touches /run or /etc: what
    // registration writes as root (the system group among it), and the
    // folder of the named objects, stay in a machine of the benchmark's own.
    struct PrivateMachineFirst {
        PrivateMachineFirst() {
            if (::geteuid() == 0) testsupport::MakePrivateMachine();
        }
    } machine;
    // Named objects of our own, apart from any other service on the machine.
    testsupport::ScopedObjectNamespace scope;
    testsupport::TempDir dir;
    std::unique_ptr<testsupport::PrivateBus> bus;

    // The demo rig, or the rig file named.
    explicit RigService(const std::string& rigFile = "") {
        namespace fs = std::filesystem;
        fs::create_directories(dir.File("state"));
        fs::create_directories(dir.File("rigcpu"));
        testsupport::CopyServiceFolder(dir.File("bin"));
        ::setenv("LIRO_INSTALL_ROOT", dir.File("root").c_str(), 1);
        ::setenv("LIRO_RIG", rigFile.empty() ? (testsupport::SourceDir() + "/sim/rigs/demo.json").c_str() : rigFile.c_str(),
                 1);
        ::setenv("LIRO_RIG_STATE", dir.File("state").c_str(), 1);
        ::setenv("LIRO_RIG_CPU_DIR", dir.File("rigcpu").c_str(), 1);
        if (!std::getenv("LIRO_SYSTEM_DIR")) ::setenv("LIRO_SYSTEM_DIR", (testsupport::BuildDir() + "/rigsys").c_str(), 1);
        const std::string program = dir.File("bin/LiroService");
        testsupport::ChildProcess reg([program] {
            ::execl(program.c_str(), program.c_str(), "-RegServer", static_cast<char*>(nullptr));
            return 127;
        });
        reg.Wait();
        bus = std::make_unique<testsupport::PrivateBus>(dir.File("root"));
    }
    ~RigService() {
        if (bus) bus->EndOwner(host::kBusName);
        ::unsetenv("LIRO_INSTALL_ROOT");
        ::unsetenv("LIRO_RIG");
        ::unsetenv("LIRO_RIG_STATE");
        ::unsetenv("LIRO_RIG_CPU_DIR");
    }
    // What a process of the service's spent in the rig so far.
    sim::RigCpuTotals RigCpu(pid_t pid) const { return sim::ReadRigCpuFile(dir.File("rigcpu/" + std::to_string(pid))); }
    RigService(const RigService&) = delete;
    RigService& operator=(const RigService&) = delete;
};

}  // namespace bench
