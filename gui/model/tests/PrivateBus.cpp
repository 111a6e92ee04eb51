/*
 * Runs a dbus-daemon as a child process on a socket in a temporary folder and answers who owns a
 * name on it. The constructor writes the configuration, starts the daemon and blocks until the
 * daemon has reported its address through a pipe, so a constructed object can be connected to at
 * once. Service files may come and go while the daemon runs. Stop ends it and may be called again,
 * as the destructor does after a test has already stopped the bus.
 */
#include "PrivateBus.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "QtThreads.h"

namespace guitest {

PrivateBus::PrivateBus(const std::string& policyFile) {
    // Before the first connection to it starts Qt's bus thread.
    testsupport::AwaitQtThreadsAtExit();
    std::filesystem::create_directories(m_dir.File("services"));
    // With a policy file, other users connect too, and they need search permission on the folder
    // to get to the socket inside.
    if (!policyFile.empty()) ::chmod(m_dir.Path().c_str(), 0755);
    // The optional include stands after the allow-all policy because, within one policy context, a
    // later matching rule overrides an earlier one.
    testsupport::WriteFile(m_dir.File("bus.conf"),
                           "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n"
                           "  <type>system</type>\n"
                           "  <listen>unix:path=" + m_dir.File("bus") + "</listen>\n"
                           "  <auth>EXTERNAL</auth>\n"
                           "  <servicedir>" + m_dir.File("services") + "</servicedir>\n"
                           "  <policy context=\"default\">\n"
                           "    <allow user=\"*\"/>\n"
                           "    <allow own=\"*\"/>\n"
                           "    <allow send_destination=\"*\"/>\n"
                           "    <allow receive_sender=\"*\"/>\n"
                           "  </policy>\n" +
                           (policyFile.empty() ? std::string() : "  <include>" + policyFile + "</include>\n") +
                           "</busconfig>\n");
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const std::string config = "--config-file=" + m_dir.File("bus.conf");
    const std::string print = "--print-address=" + std::to_string(fds[1]);
    // Taken before the child starts, since getpid() inside the lambda would return the child's own
    // id.
    const pid_t test = ::getpid();
    m_daemon = std::make_unique<testsupport::ChildProcess>([&]() {
        testsupport::EndWithTheTest(test);
        ::close(fds[0]);
        ::execlp("dbus-daemon", "dbus-daemon", config.c_str(), "--nofork", "--nopidfile", print.c_str(),
                 static_cast<char*>(nullptr));
        return 127;
    });
    ::close(fds[1]);
    // The daemon writes its address once it listens; on a loaded machine
    // that may take long.
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Reads byte by byte up to the newline, with the time left recomputed for each poll. If the
    // daemon exits early, read returns 0, because this process has closed its own write end; the
    // empty line then leads to the exception below.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        line.push_back(c);
    }
    ::close(fds[0]);
    if (line.empty()) throw std::runtime_error("dbus-daemon did not start");
    m_address = line;
    // Connecting to a Unix socket needs write permission on it. The socket file exists only once
    // the daemon listens, so this has to follow the wait.
    if (!policyFile.empty()) ::chmod(m_dir.File("bus").c_str(), 0777);
}

PrivateBus::~PrivateBus() { Stop(); }

void PrivateBus::AddService(const std::string& name, const std::string& exec) {
    testsupport::WriteFile(m_dir.File("services/" + name + ".service"),
                           "[D-BUS Service]\nName=" + name + "\nExec=" + exec + "\n");
}

void PrivateBus::RemoveService(const std::string& name) {
    std::filesystem::remove(m_dir.File("services/" + name + ".service"));
}

pid_t PrivateBus::OwnerPid(const std::string& name) const {
    pid_t pid = -1;
    const QString connectionName = QStringLiteral("private-bus-query");
    {
        // The call goes to the bus daemon itself, so asking about a name does not activate its
        // service. An error reply, as for a name without an owner, leaves pid at -1.
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(m_address), connectionName);
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                           "org.freedesktop.DBus", "GetConnectionUnixProcessID");
        call << QString::fromStdString(name);
        const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage) pid = static_cast<pid_t>(reply.arguments().at(0).toUInt());
    }
    // Qt keeps connections by name, so without this the next query would get the old one back. The
    // QDBusConnection object has to be out of scope first, hence the inner block.
    QDBusConnection::disconnectFromBus(connectionName);
    return pid;
}

void PrivateBus::Stop() {
    if (!m_daemon) return;
    m_daemon->Kill(SIGTERM);
    m_daemon->Wait();
    m_daemon.reset();
}

}  // namespace guitest
