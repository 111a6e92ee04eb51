/*
 * Works out which sound server to connect to and as which user. One source always answers with
 * libpulse's own lookup; the other builds the address, ids and cookie path from the user of
 * seat0's active session. In that one a logind signal leads through Refresh to Ask, and a
 * different answer is stored under a mutex before the owner's callback runs. Current only hands
 * out the stored answer, so it does not wait for the bus. The factory at the end picks one of the
 * two once, when the source is made.
 */
#include "SoundServer.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <sdbus-c++/sdbus-c++.h>
#include <vector>

#include "log/Log.h"

namespace {

constexpr const char kLogind[] = "org.freedesktop.login1";
constexpr const char kSeatPath[] = "/org/freedesktop/login1/seat/seat0";
constexpr const char kSeatInterface[] = "org.freedesktop.login1.Seat";
constexpr const char kSessionInterface[] = "org.freedesktop.login1.Session";
constexpr const char kUserInterface[] = "org.freedesktop.login1.User";
// Longest wait for one answer of logind.
constexpr auto kLogindTimeout = std::chrono::seconds(2);

class OwnSoundServer final : public SoundServerSource {
public:
    std::optional<SoundServer> Current(std::string*) override { return SoundServer{}; }
};

// The home folder of a user, empty when the user is unknown.
std::string HomeOf(uid_t uid) {
    // getpwuid_r puts the strings that entry points to into this buffer, so pw_dir has to be
    // copied into the returned string before the buffer goes out of scope.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // An unknown user is no error for getpwuid_r: it returns 0 and leaves found null, hence both
    // tests.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) return {};
    return found->pw_dir;
}

bool IsGraphical(const std::string& type) { return type == "x11" || type == "wayland" || type == "mir"; }

// Follows the active session of seat0: logind's signals arrive on the bus
// thread, which asks logind again and keeps the answer.
class SessionSoundServer final : public SoundServerSource {
public:
    SessionSoundServer(std::unique_ptr<sdbus::IConnection> bus, std::function<void()> changed)
        : m_bus(std::move(bus)), m_changed(std::move(changed)) {
        m_bus->setMethodCallTimeout(kLogindTimeout);
        // Any signal of logind may come with another active session (the
        // seat's, the session's and the manager's); asking again is cheap.
        m_match = m_bus->addMatch(std::string("type='signal',sender='") + kLogind + "'",
                                  [this](sdbus::Message&) { Refresh(); });
        // The match is in place before this first question, so a session change meanwhile waits as
        // a signal and leads to another Refresh once the loop runs. This call is made on the
        // constructing thread and already reports through m_changed, because a server or a reason
        // differs from the empty start values.
        Refresh();
        m_bus->enterEventLoopAsync();
    }
    ~SessionSoundServer() override {
        // Leaving the loop joins the bus thread, so no Refresh is still running when the match and
        // the members it uses go away.
        m_bus->leaveEventLoop();
        m_match.reset();
    }

    std::optional<SoundServer> Current(std::string* why) override {
        std::lock_guard<std::mutex> l(m_mutex);
        if (!m_server && why) *why = m_why;
        return m_server;
    }

private:
    void Refresh() {
        std::string why;
        // Asked without the lock: each property read may take up to kLogindTimeout, and Current
        // would have to wait that long.
        std::optional<SoundServer> server = Ask(&why);
        {
            std::lock_guard<std::mutex> l(m_mutex);
            // A new reason counts only while there is no server, so signals that leave the answer
            // as it was do not reach the callback.
            if (server == m_server && (server || why == m_why)) return;
            m_server = std::move(server);
            m_why = std::move(why);
        }
        // Called after the lock is released, so that the callback can call Current without a
        // deadlock.
        if (m_changed) m_changed();
    }

    std::optional<SoundServer> Ask(std::string* why) {
        try {
            auto seat = sdbus::createProxy(*m_bus, kLogind, kSeatPath);
            const auto active = seat->getProperty("ActiveSession")
                                    .onInterface(kSeatInterface)
                                    .get<sdbus::Struct<std::string, sdbus::ObjectPath>>();
            const std::string& id = active.get<0>();
            if (id.empty()) {
                *why = "no session is active on seat0";
                return std::nullopt;
            }
            auto session = sdbus::createProxy(*m_bus, kLogind, active.get<1>());
            const std::string type = session->getProperty("Type").onInterface(kSessionInterface).get<std::string>();
            const std::string cls = session->getProperty("Class").onInterface(kSessionInterface).get<std::string>();
            const bool isActive = session->getProperty("Active").onInterface(kSessionInterface).get<bool>();
            // This turns away a login screen (class "greeter") and a text console (type "tty"), as
            // well as a session that stopped being active since the seat was read.
            if (!IsGraphical(type) || cls != "user" || !isActive) {
                *why = "the active session " + id + " of seat0 is no graphical user session (" + type + ", " + cls +
                       ")";
                return std::nullopt;
            }
            const auto owner = session->getProperty("User")
                                   .onInterface(kSessionInterface)
                                   .get<sdbus::Struct<uint32_t, sdbus::ObjectPath>>();
            auto user = sdbus::createProxy(*m_bus, kLogind, owner.get<1>());
            const std::string runtime = user->getProperty("RuntimePath").onInterface(kUserInterface).get<std::string>();
            SoundServer s;
            s.uid = owner.get<0>();
            s.gid = user->getProperty("GID").onInterface(kUserInterface).get<uint32_t>();
            s.address = "unix:" + runtime + "/pulse/native";
            const std::string home = HomeOf(*s.uid);
            // Without a home folder cookieFile stays empty, but the address and ids are still
            // returned.
            if (!home.empty()) s.cookieFile = home + "/.config/pulse/cookie";
            return s;
        } catch (const sdbus::Error& e) {
            *why = "logind does not name the active session of seat0 (" + e.getMessage() + ")";
            return std::nullopt;
        }
    }

    std::unique_ptr<sdbus::IConnection> m_bus;
    std::function<void()> m_changed;
    sdbus::Slot m_match;
    std::mutex m_mutex;  // the answer, written by the bus thread
    std::optional<SoundServer> m_server;
    std::string m_why;
};

}  // namespace

std::string SoundServer::Describe() const {
    std::string who = uid ? "the sound server of user " + std::to_string(*uid) : std::string("the sound server");
    return who + " (" + (address.empty() ? std::string("libpulse's default") : address) + ")";
}

std::unique_ptr<SoundServerSource> MakeOwnSoundServer() { return std::make_unique<OwnSoundServer>(); }

std::unique_ptr<SoundServerSource> MakeDesktopSoundServer(std::function<void()> changed) {
    const char* named = std::getenv("PULSE_SERVER");
    // An empty PULSE_SERVER counts as unset and goes on to logind.
    if (named && *named) return MakeOwnSoundServer();
    try {
        std::unique_ptr<sdbus::IConnection> bus = sdbus::createSystemBusConnection();
        auto daemon = sdbus::createProxy(*bus, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        bool logind = false;
        // The bus daemon itself answers this, so asking does not start logind where it is not
        // running.
        daemon->callMethod("NameHasOwner")
            .onInterface("org.freedesktop.DBus")
            .withArguments(std::string(kLogind))
            .storeResultsTo(logind);
        // The source takes over the connection. An sdbus error thrown while it is being made ends
        // in the catch below and so in libpulse's own lookup.
        if (logind) return std::make_unique<SessionSoundServer>(std::move(bus), std::move(changed));
    } catch (const sdbus::Error& e) {
        plat::LogPrintf("AudioCapture: no system bus (%s)\n", e.getMessage().c_str());
    }
    return MakeOwnSoundServer();
}
