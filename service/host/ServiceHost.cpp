#include "ServiceHost.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "GPUSurrogate.h"
#include "GpuServerProcess.h"
#include "MediatorBusObject.h"
#include "PowerWindow.h"
#include "ServiceMediator.h"
#include "log/Log.h"
#include "named/NamedMutex.h"
#include "strings/Strings.h"

namespace host {
namespace {

// Held by the running service for its whole life; one that died leaves it
// to the next.
constexpr const char* kInstanceLock = "Global\\LiroService.Instance";

}  // namespace

int RunRegistration(Command command, const std::string& program, SystemdControl& systemd) {
    const bool registers =
        command == Command::RegServer || command == Command::RegServerPerUser || command == Command::Service;
    std::string why;
    if (registers && !ProgramLocationIsSafe(program, &why)) {
        plat::LogPrintf("%s: will not register %s: %s\n", kServiceName, program.c_str(), why.c_str());
        return 1;
    }
    GroupControl& groups = MachineGroups();
    bool ok = false;
    switch (command) {
    case Command::RegServer: ok = RegisterServer(SystemPaths(InstallRoot()), program, groups); break;
    case Command::UnregServer: ok = UnregisterServer(SystemPaths(InstallRoot()), systemd); break;
    case Command::RegServerPerUser: ok = RegisterServer(UserPaths(), program, groups); break;
    case Command::UnregServerPerUser: ok = UnregisterServer(UserPaths(), systemd); break;
    case Command::Service: ok = RegisterService(SystemPaths(InstallRoot()), program, systemd, groups); break;
    default: return 2;
    }
    return ok ? 0 : 1;
}

int RunServer(const std::function<DeviceBackend&()>& openBackend) {
    // The service registered itself (as a server or as a service) before it
    // runs; the record is its AppID.
    const AppIdRecord system = ReadAppIdRecord(SystemPaths(InstallRoot()).appIdFile);
    if (!system.present && !ReadAppIdRecord(UserPaths().appIdFile).present) {
        plat::LogPrintf("%s is not registered (run it with -RegServer or -Service)\n", kServiceName);
        return 1;
    }
    // One service per machine: a second one ends here, before it touches a
    // file or the hardware.
    plat::NamedMutex instance;
    // Only a lock that another instance holds means that one runs; any
    // other failure says what it is.
    if (!instance.CreateOrOpen(kInstanceLock)) {
        plat::LogPrintf("%s cannot open its instance lock %s (%s); this one ends\n", kServiceName,
                        plat::NamedObjectFileName(kInstanceLock).c_str(), std::strerror(instance.LastError()));
        return 1;
    }
    const plat::WaitResult locked = instance.Lock(0);
    if (locked == plat::WaitResult::TimedOut) {
        plat::LogPrintf("%s runs already (another instance holds its lock); this one ends\n", kServiceName);
        return 1;
    }
    if (locked != plat::WaitResult::Signalled && locked != plat::WaitResult::Abandoned) {
        plat::LogPrintf("%s cannot take its instance lock (it is damaged); this one ends\n", kServiceName);
        return 1;
    }
    // The devices only now, for the one service that runs: the backend
    // loads the I/O driver library, which opens the machine's memory and
    // I/O ports (the hardware reports its own failures).
    DeviceBackend& backend = openBackend();

    // The stop signals are taken by one thread of their own; every thread
    // started from here on keeps them blocked.
    sigset_t stopSignals;
    ::sigemptyset(&stopSignals);
    ::sigaddset(&stopSignals, SIGTERM);
    ::sigaddset(&stopSignals, SIGINT);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Judged by its answers on the process's GPU link.
    GpuServerLink gpuLink(GPUSurrogate::Instance());
    GpuServerProcess gpuServer(GpuServerProcess::BackOff{}, &gpuLink);
    gpuServer.Start(plat::FolderOf(ProgramPath()) + "/LiroGpuDllServer");

    std::unique_ptr<sdbus::IConnection> bus;
    try {
        bus = OpenServiceBus();
    } catch (const sdbus::Error& e) {
        plat::LogPrintf("Could not reach the bus: %s\n", e.what());
        return 1;
    }

    int exitCode = 0;
    {
        CServiceMediator mediator(backend);
        MediatorBusObject object(*bus, mediator);
        PowerWindow window([&backend] { RestoreLed(backend); });
        LogindWatcher logind(*bus, [&window](uint32_t code) { window.PostPowerBroadcast(code); });
        StartupThread startup(backend, window);

        sdbus::IConnection* connection = bus.get();
        std::thread stopper([connection, stopSignals] {
            pthread_setname_np(pthread_self(), "liro-stopper");
            int signal = 0;
            ::sigwait(&stopSignals, &signal);
            connection->leaveEventLoop();
        });
        try {
            bus->requestName(kBusName);
            bus->enterEventLoop();
        } catch (const sdbus::Error& e) {
            plat::LogPrintf("The bus failed: %s\n", e.what());
            exitCode = 1;
        }
        ::pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
        startup.Stop();
    }
    return exitCode;
}

int HostMain(const std::vector<std::string>& args, const std::function<DeviceBackend&()>& openBackend,
             SystemdControl& systemd) {
    std::string bad;
    const Command command = ParseCommandLine(args, &bad);
    if (command == Command::Bad) {
        std::fprintf(stderr, "%s: unknown argument \"%s\"\n%s\n", kServiceName, bad.c_str(), UsageLine());
        return 2;
    }
    if (command != Command::Run) return RunRegistration(command, ProgramPath(), systemd);
    return RunServer(openBackend);
}

}  // namespace host
