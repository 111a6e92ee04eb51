// The few objects of logind that the capture reads, served on a private
// bus: seat0 with its active session, one session (its type, class, state
// and user) and that user (ids and runtime folder). The test changes them
// and logind's change signals go out.
#pragma once
#include <sdbus-c++/sdbus-c++.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace testsupport {

class FakeLogind {
public:
    static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/c1";

    struct Session {
        bool onSeat = true;  // seat0's active session; else the seat has none
        std::string type = "wayland";
        std::string sessionClass = "user";
        bool active = true;
        uint32_t uid = 0;
        uint32_t gid = 0;
        std::string runtimePath;
    };

    FakeLogind(const std::string& busAddress, Session session)
        : m_session(std::move(session)), m_bus(sdbus::createSessionBusConnectionWithAddress(busAddress)) {
        const std::string userPath = "/org/freedesktop/login1/user/_" + std::to_string(m_session.uid);
        m_seat = sdbus::createObject(*m_bus, "/org/freedesktop/login1/seat/seat0");
        m_seat->registerProperty("ActiveSession").onInterface(kSeat).withGetter([this] {
            using Active = sdbus::Struct<std::string, sdbus::ObjectPath>;
            return Get().onSeat ? Active{"c1", sdbus::ObjectPath(kSessionPath)} : Active{"", sdbus::ObjectPath("/")};
        });
        m_seat->finishRegistration();

        m_sessionObject = sdbus::createObject(*m_bus, kSessionPath);
        m_sessionObject->registerProperty("Type").onInterface(kSession).withGetter([this] { return Get().type; });
        m_sessionObject->registerProperty("Class").onInterface(kSession).withGetter([this] {
            return Get().sessionClass;
        });
        m_sessionObject->registerProperty("Active").onInterface(kSession).withGetter([this] { return Get().active; });
        m_sessionObject->registerProperty("User").onInterface(kSession).withGetter([this, userPath] {
            return sdbus::Struct<uint32_t, sdbus::ObjectPath>{Get().uid, sdbus::ObjectPath(userPath)};
        });
        m_sessionObject->finishRegistration();

        m_user = sdbus::createObject(*m_bus, userPath);
        m_user->registerProperty("UID").onInterface(kUser).withGetter([this] { return Get().uid; });
        m_user->registerProperty("GID").onInterface(kUser).withGetter([this] { return Get().gid; });
        m_user->registerProperty("RuntimePath").onInterface(kUser).withGetter([this] { return Get().runtimePath; });
        m_user->finishRegistration();

        m_bus->requestName("org.freedesktop.login1");
        m_bus->enterEventLoopAsync();
    }
    ~FakeLogind() {
        m_bus->leaveEventLoop();
        m_user->unregister();
        m_sessionObject->unregister();
        m_seat->unregister();
    }

    // Replaces the session and sends the change signals of the seat and
    // the session, as logind does.
    void Change(Session session) {
        {
            std::lock_guard<std::mutex> l(m_mutex);
            m_session = std::move(session);
        }
        m_sessionObject->emitPropertiesChangedSignal(kSession, {"Type", "Class", "Active"});
        m_seat->emitPropertiesChangedSignal(kSeat, {"ActiveSession"});
    }
    Session Get() {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_session;
    }

private:
    static constexpr const char* kSeat = "org.freedesktop.login1.Seat";
    static constexpr const char* kSession = "org.freedesktop.login1.Session";
    static constexpr const char* kUser = "org.freedesktop.login1.User";

    std::mutex m_mutex;
    Session m_session;
    std::unique_ptr<sdbus::IConnection> m_bus;
    std::unique_ptr<sdbus::IObject> m_seat;
    std::unique_ptr<sdbus::IObject> m_sessionObject;
    std::unique_ptr<sdbus::IObject> m_user;
};

}  // namespace testsupport
