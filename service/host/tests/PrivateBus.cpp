/*
 * Runs a dbus-daemon as a child of the test and lets the test connect to it, look up who owns a
 * name and end that owner. The constructor writes the configuration, points
 * DBUS_SYSTEM_BUS_ADDRESS at the new socket, starts the daemon and blocks until it reports its
 * address or the bound passes. A failed start does not throw for that reason but leaves the bus
 * marked as not running. The environment variable is shared by the whole process, so buses that
 * overlap must be destroyed in the reverse order of their making.
 */
#include "PrivateBus.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sdbus-c++/sdbus-c++.h>
#include <thread>

namespace testsupport {

namespace {

const char kAllowAll[] =
    "  <policy context=\"default\">\n"
    "    <allow user=\"*\"/>\n"
    "    <allow own=\"*\"/>\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow receive_sender=\"*\"/>\n"
    "  </policy>\n";

// As /usr/share/dbus-1/system.conf has it.
const char kSystemBus[] =
    "  <policy context=\"default\">\n"
    "    <allow user=\"*\"/>\n"
    "    <deny own=\"*\"/>\n"
    "    <deny send_type=\"method_call\"/>\n"
    "    <allow send_type=\"signal\"/>\n"
    "    <allow send_requested_reply=\"true\" send_type=\"method_return\"/>\n"
    "    <allow send_requested_reply=\"true\" send_type=\"error\"/>\n"
    "    <allow receive_type=\"method_call\"/>\n"
    "    <allow receive_type=\"method_return\"/>\n"
    "    <allow receive_type=\"error\"/>\n"
    "    <allow receive_type=\"signal\"/>\n"
    "    <allow send_destination=\"org.freedesktop.DBus\" send_interface=\"org.freedesktop.DBus\"/>\n"
    "    <allow send_destination=\"org.freedesktop.DBus\" send_interface=\"org.freedesktop.DBus.Introspectable\"/>\n"
    "    <allow send_destination=\"org.freedesktop.DBus\" send_interface=\"org.freedesktop.DBus.Properties\"/>\n"
    "    <deny send_destination=\"org.freedesktop.DBus\" send_interface=\"org.freedesktop.DBus\"\n"
    "          send_member=\"UpdateActivationEnvironment\"/>\n"
    "  </policy>\n";

// How long the daemon may take to listen on a machine loaded to twice its
// cores.
constexpr std::chrono::seconds kStartBound{60};

// Reads a line from the descriptor within the bound; false on end of file
// (the writer is gone) or when the bound passed first.
bool ReadLine(int fd, std::chrono::milliseconds bound) {
    // The end is fixed once, so neither an interrupted call nor a further byte extends the bound.
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the bound passed with nothing to read; a negative value here is an error
        // other than an interruption.
        if (n <= 0) return false;
        char c = 0;
        // Read byte by byte and thrown away: the caller needs to know that a line came, not what
        // it says. A closed writer also wakes poll, and the read then returns 0.
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got != 1) return false;
        if (c == '\n') return true;
    }
}

}  // namespace

PrivateBus::PrivateBus(const std::string& installRoot, Defaults defaults) {
    ::chmod(m_dir.Path().c_str(), 0755);
    const std::string socket = m_dir.File("bus");
    m_address = "unix:path=" + socket;
    m_log = m_dir.File("daemon.log");
    std::filesystem::create_directories(installRoot + "/usr/share/dbus-1/system-services");
    std::filesystem::create_directories(installRoot + "/usr/share/dbus-1/system.d");
    const std::string config = m_dir.File("bus.conf");
    // The included policies come after the default one because a later matching rule wins in
    // D-Bus: a package's allow can then lift a deny of the system bus defaults.
    WriteFile(config,
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n"
              "  <type>system</type>\n"
              "  <listen>" + m_address + "</listen>\n"
              "  <auth>EXTERNAL</auth>\n"
              "  <servicedir>" + installRoot + "/usr/share/dbus-1/system-services</servicedir>\n" +
              (defaults == Defaults::SystemBus ? kSystemBus : kAllowAll) +
              "  <includedir>" + installRoot + "/usr/share/dbus-1/system.d</includedir>\n"
              "</busconfig>\n");
    // An unset variable is remembered apart from an empty one, so the destructor knows whether to
    // restore or to unset.
    if (const char* prev = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
        m_hadPrevious = true;
        m_previousAddress = prev;
    }
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str(), 1);
    const std::string log = m_log;
    // Taken before the child exists; inside the child, getpid would give the child's own pid.
    const pid_t test = ::getpid();
    // The daemon writes its address into the pipe once it listens: a
    // socket file alone may be bound and not listening yet.
    int ready[2];
    // Without a pipe no daemon is started and the bus stays not running; the destructor still puts
    // the environment back.
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    m_daemon = std::make_unique<ChildProcess>([config, log, test, ready] {
        EndWithTheTest(test);
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        // The copy survives the exec, and its number tells the daemon where to print. The original
        // closes at the exec, so a daemon that dies leaves no writer behind.
        const int address = ::dup(ready[1]);  // without close-on-exec
        ::execlp("dbus-daemon", "dbus-daemon", ("--config-file=" + config).c_str(), "--nofork", "--nopidfile",
                 ("--print-address=" + std::to_string(address)).c_str(), static_cast<char*>(nullptr));
        // Reached when the exec fails. The child's end closes its side of the pipe, so the test
        // sees end of file and does not sit out the 60 seconds.
        return 127;
    });
    ::close(ready[1]);
    // This works because the parent has just closed its own write end; with that open, end of file
    // would never come. The socket is looked at only after the address line has arrived.
    m_running = ReadLine(ready[0], kStartBound) && [&] {
        struct stat st;
        return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    }();
    ::close(ready[0]);
    // Connecting to a Unix socket takes write permission on it, which other users get here.
    if (m_running) ::chmod(socket.c_str(), 0777);
    m_running = m_running && SocketListens(socket);
}

PrivateBus::~PrivateBus() {
    // The daemon goes first, while its folder still exists: the members are destroyed after this
    // body.
    m_daemon.reset();
    if (m_hadPrevious)
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_previousAddress.c_str(), 1);
    else
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

std::unique_ptr<sdbus::IConnection> PrivateBus::Connect() const {
    // The system bus connection is opened by sd-bus itself, which frees
    // the connection it fails to start; DBUS_SYSTEM_BUS_ADDRESS points
    // here while this bus is the last one made.
    const char* current = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // When a bus made later has taken over the variable, the addresses differ and the connection
    // is opened by explicit address.
    if (current && m_address == current) return sdbus::createSystemBusConnection();
    return sdbus::createSessionBusConnectionWithAddress(m_address);
}

pid_t PrivateBus::OwnerPid(const std::string& name) const {
    // A failed connect and a name without an owner both raise sdbus::Error, so the caller gets -1
    // for either.
    try {
        auto conn = Connect();
        auto proxy = sdbus::createProxy(*conn, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        uint32_t pid = 0;
        proxy->callMethod("GetConnectionUnixProcessID").onInterface("org.freedesktop.DBus").withArguments(name).storeResultsTo(pid);
        return static_cast<pid_t>(pid);
    } catch (const sdbus::Error&) {
        return -1;
    }
}

void PrivateBus::EndOwner(const std::string& name) const {
    pid_t pid = OwnerPid(name);
    if (pid > 0) EndProcess(pid);
}

void EndProcess(pid_t pid) {
    // To kill, pid 0 means the caller's own process group and -1 every process it may signal, so a
    // failed lookup must not get through.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        // Signal 0 delivers nothing and just tests for the process. An ended child that nobody has
        // reaped still counts as there, so this suits processes reaped elsewhere. The loop gives
        // 500 times 10 ms, about five seconds, before SIGKILL.
        if (::kill(pid, 0) != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    // Bounded to about five seconds as well, so a process that will not go cannot hang the test.
    for (int i = 0; i < 500 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

pid_t ChildRunning(pid_t parent, const std::string& fileName) {
    for (const auto& [child, program] : RunningChildren(parent)) {
        // Compares the last path component in full, so "/usr/bin/foo" matches "foo" but not "fo";
        // the first match is returned.
        if (std::filesystem::path(program).filename() == fileName) return child;
    }
    return -1;
}

}  // namespace testsupport
