// The mediator's bus object on a private dbus-daemon, with a backend that
// records the requests and answers set texts.
#include <grp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "ChildProcess.h"
#include "MediatorBusObject.h"
#include "PrivateBus.h"
#include "PrivateMachine.h"
#include "Registration.h"
#include "TempDir.h"

namespace {

struct ScriptedBackend : host::DeviceBackend {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::wstring> requests;
    std::wstring status = L"<root><devicestatus>état</devicestatus></root>";
    std::wstring cap = L"<root><ledcap/></root>";
    // A request whose text holds "hold" waits here until a release after
    // it came (or until all are let through).
    int holds = 0;
    int releases = 0;
    bool open = false;
    void SetProfile(const std::wstring& id, const std::wstring& request) override {
        std::unique_lock<std::mutex> lock(mutex);
        if (request.find(L"hold") != std::wstring::npos) {
            const int mine = ++holds;
            changed.notify_all();
            changed.wait(lock, [this, mine] { return open || releases >= mine; });
        }
        requests.push_back(id + L"|" + request);
        changed.notify_all();
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        ++releases;
        changed.notify_all();
    }
    void ReleaseAll() {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
    // Until the n-th hold is at work.
    bool AwaitHeld(int n = 1) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [this, n] { return holds >= n; });
    }
    // Until n requests are applied.
    bool AwaitRequests(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), [this, n] { return requests.size() >= n; });
    }
    std::wstring QueryAllDeviceStatus() override { return status; }
    std::wstring QueryAllDeviceCap() override { return cap; }
    void RestoreAll() override {}
    void StopAllAndRedetect() override {}
};

class MediatorBusThreads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_bus.Running()) << testsupport::ReadFile(m_bus.Log());
        m_serviceConn = sdbus::createSessionBusConnectionWithAddress(m_bus.Address());
        m_object = std::make_unique<host::MediatorBusObject>(*m_serviceConn, m_mediator);
        m_serviceConn->requestName(host::kBusName);
        m_serviceConn->enterEventLoopAsync();

        m_clientConn = sdbus::createSessionBusConnectionWithAddress(m_bus.Address());
        m_proxy = sdbus::createProxy(*m_clientConn, host::kBusName, host::kObjectPath);
        m_proxy->uponSignal("OnCapabilityChange").onInterface(host::kEventsInterface).call([this](const std::string& p) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_signals.push_back(p);
            }
            m_cv.notify_all();
        });
        m_proxy->finishRegistration();
        m_clientConn->enterEventLoopAsync();
    }
    void TearDown() override {
        if (m_clientConn) m_clientConn->leaveEventLoop();
        m_proxy.reset();
        if (m_serviceConn) m_serviceConn->leaveEventLoop();
        m_object.reset();
    }
    void SetProfile(const std::string& id, const std::string& value) {
        m_proxy->callMethod("SetProfile").onInterface(host::kMediatorInterface).withArguments(id, value);
    }
    std::string Get(const char* method) {
        std::string out;
        m_proxy->callMethod(method).onInterface(host::kMediatorInterface).storeResultsTo(out);
        return out;
    }
    // Waits (bounded, in real time: the signal crosses the daemon) for n
    // signals.
    std::vector<std::string> Signals(size_t n) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_signals.size() >= n; });
        return m_signals;
    }

    testsupport::TempDir m_root;
    testsupport::PrivateBus m_bus{m_root.Path()};
    ScriptedBackend m_backend;
    host::CServiceMediator m_mediator{m_backend};
    std::unique_ptr<sdbus::IConnection> m_serviceConn;
    std::unique_ptr<host::MediatorBusObject> m_object;
    std::unique_ptr<sdbus::IConnection> m_clientConn;
    std::unique_ptr<sdbus::IProxy> m_proxy;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::string> m_signals;
};

std::string Request(const std::string& funcid) {
    return "<?xml version=\"1.0\"?>\n<root><version>1.0</version><funcid>" + funcid + "</funcid></root>";
}

}  // namespace

TEST_F(MediatorBusThreads, CapabilityChangeOnlyForFuncIds5To8ExceptSix) {
    // Each request that must not fire is followed by one that must, so the
    // first signal shows that the earlier ones fired nothing.
    const std::string marker = Request("8") + "<!-- marker ü -->";
    struct Case {
        std::string request;
        bool fires;
    } cases[] = {
        {Request("4"), false}, {Request("5"), true},  {Request("6"), false},
        {Request("7"), true},  {Request("0x8"), true}, {"no xml at all", false},
        {"<root><nofuncid/></root>", false}, {"<root><funcid></funcid></root>", false}, {"", false},
    };
    size_t expected = 0;
    for (const Case& c : cases) {
        SetProfile("dev", c.request);
        SetProfile("dev", marker);
        auto got = Signals(expected + (c.fires ? 2 : 1));
        ASSERT_EQ(got.size(), expected + (c.fires ? 2 : 1)) << c.request;
        if (c.fires) {
            EXPECT_EQ(got[expected], c.request);
        }
        EXPECT_EQ(got.back(), marker) << c.request;
        expected = got.size();
    }
    // Every request reached the device manager, device id and text intact.
    std::lock_guard<std::mutex> lock(m_backend.mutex);
    ASSERT_EQ(m_backend.requests.size(), 2 * std::size(cases));
    const std::string first = Request("4");
    EXPECT_EQ(m_backend.requests[0], L"dev|" + std::wstring(first.begin(), first.end()));
}

TEST_F(MediatorBusThreads, QueriesCarryTheManagersDocumentsAsUtf8) {
    EXPECT_EQ(Get("get_QueryAllDeviceStatus"), "<root><devicestatus>\xC3\xA9tat</devicestatus></root>");
    EXPECT_EQ(Get("get_QueryAllDeviceCap"), "<root><ledcap/></root>");
}

TEST_F(MediatorBusThreads, GetProfileAnswersAnEmptyString) {
    std::string out = "unset";
    m_proxy->callMethod("GetProfile").onInterface(host::kMediatorInterface).withArguments(std::string("Group")).storeResultsTo(out);
    EXPECT_EQ(out, "");
}

TEST_F(MediatorBusThreads, UnknownMethodIsAnError) {
    EXPECT_THROW(m_proxy->callMethod("Nothing").onInterface(host::kMediatorInterface), sdbus::Error);
}

// While a request is at work, the queries are answered; the requests run in
// the order they came, and each is answered once it was applied.
TEST_F(MediatorBusThreads, QueriesAreAnsweredWhileRequestsWaitTheirTurn) {
    // The replies may come after a failed check has ended the test.
    auto answered = std::make_shared<std::atomic<int>>(0);
    struct Releaser {
        ScriptedBackend& backend;
        ~Releaser() { backend.Release(); }
    } releaser{m_backend};
    std::vector<std::string> sent;
    for (int i = 0; i < 6; ++i) sent.push_back(i == 0 ? "hold" : "request " + std::to_string(i));
    for (const std::string& r : sent) {
        m_proxy->callMethodAsync("SetProfile").onInterface(host::kMediatorInterface).withArguments(std::string("dev"), r)
            .uponReplyInvoke([answered](const sdbus::Error* e) {
                if (!e) ++*answered;
            });
    }
    ASSERT_TRUE(m_backend.AwaitHeld());
    for (int i = 0; i < 5; ++i) {
        std::string out;
        const auto start = std::chrono::steady_clock::now();
        m_proxy->callMethod("get_QueryAllDeviceStatus").onInterface(host::kMediatorInterface)
            .withTimeout(std::chrono::seconds(5)).storeResultsTo(out);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_FALSE(out.empty());
    }
    EXPECT_EQ(answered->load(), 0);
    m_backend.Release();
    for (int i = 0; i < 1000 && answered->load() < 6; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(answered->load(), 6);
    std::lock_guard<std::mutex> lock(m_backend.mutex);
    ASSERT_EQ(m_backend.requests.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(m_backend.requests[i], L"dev|" + std::wstring(sent[i].begin(), sent[i].end()));
}

// --- members of the group as strangers ----------------------------------------

namespace {

const char kLogindName[] = "org.freedesktop.login1";
const char kLogindPath[] = "/org/freedesktop/login1";
const char kLogindInterface[] = "org.freedesktop.login1.Manager";

// As logind's own bus policy has it: only root owns the name.
const char kLogindPolicy[] =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <policy user=\"root\"><allow own=\"org.freedesktop.login1\"/></policy>\n"
    "</busconfig>\n";

// How long the test waits for an answer of the member.
constexpr int kMemberBoundMs = 60000;

// The mediator's object (and the logind watcher, where a test makes one) on
// a connection of root's that owns the service's name, on a bus with the
// defaults of a Debian system bus, the policy that registration installs
// (and the group that it makes) and logind's rule. The member is a child as
// nobody in the group, forked before this process starts any thread: each
// byte the test sends it runs one step of the member's part, whose answer
// (a few bytes) comes back; the byte 0 ends it.
class MediatorMemberThreads : public ::testing::Test {
protected:
    using Step = std::function<std::vector<uint8_t>(int step, const std::string& address)>;

    void SetUp() override {
        if (!testsupport::MayChangeTheMachine()) GTEST_SKIP() << "registers as root: runs only in a machine of its own";
        if (!testsupport::CanBecomeNobody()) GTEST_SKIP() << "needs root and the user nobody to switch to";
        ASSERT_TRUE(host::RegisterServer(host::SystemPaths(m_root.Path()), m_root.File("LiroService"),
                                         host::MachineGroups()));
        testsupport::WriteFile(m_root.File("usr/share/dbus-1/system.d/org.freedesktop.login1.conf"), kLogindPolicy);
        const struct group* liro = ::getgrnam(host::kGroupName);
        ASSERT_NE(liro, nullptr) << "registration made no group " << host::kGroupName;
        m_memberGroup = liro->gr_gid;
        m_bus = std::make_unique<testsupport::PrivateBus>(m_root.Path(), testsupport::PrivateBus::Defaults::SystemBus);
        ASSERT_TRUE(m_bus->Running()) << testsupport::ReadFile(m_bus->Log());
    }
    void TearDown() override {
        // The member ends on the byte 0, or is killed.
        m_toMember.Send(0);
        m_member.reset();
        m_backend.ReleaseAll();
        if (m_serviceConn) m_serviceConn->leaveEventLoop();
        m_watcher.reset();
        m_object.reset();
    }

    // Before StartService: forks the member.
    void StartMember(Step step) {
        const std::string address = m_bus->Address();
        const gid_t group = m_memberGroup;
        m_member = std::make_unique<testsupport::ChildProcess>([this, address, group, step] {
            if (!testsupport::BecomeNobody({group})) return 3;
            for (;;) {
                char what = 0;
                if (!m_toMember.Receive(&what) || what == 0) return 0;
                for (uint8_t byte : step(what, address)) m_fromMember.Send(static_cast<char>(byte));
            }
        });
    }
    // The member's answer to the step: `n` bytes, or fewer when it failed.
    std::vector<int> Ask(int step, size_t n) {
        std::vector<int> answer;
        m_toMember.Send(static_cast<char>(step));
        char byte = 0;
        while (answer.size() < n && m_fromMember.Receive(&byte, kMemberBoundMs))
            answer.push_back(static_cast<uint8_t>(byte));
        return answer;
    }
    void StartService() {
        m_serviceConn = m_bus->Connect();
        m_object = std::make_unique<host::MediatorBusObject>(*m_serviceConn, m_mediator);
        m_serviceConn->requestName(host::kBusName);
        m_serviceConn->enterEventLoopAsync();
    }
    // Holds the worker with a request of root's, the n-th hold so far.
    void HoldTheWorker(std::unique_ptr<sdbus::IConnection>& conn, int n) {
        if (!conn) conn = m_bus->Connect();
        auto proxy = sdbus::createProxy(*conn, host::kBusName, host::kObjectPath);
        auto call = proxy->createMethodCall(host::kMediatorInterface, "SetProfile");
        call << std::string("dev") << std::string("hold");
        call.dontExpectReply();
        proxy->callMethod(call);
        ASSERT_TRUE(m_backend.AwaitHeld(n));
    }

    testsupport::TempDir m_root;
    std::unique_ptr<testsupport::PrivateBus> m_bus;
    gid_t m_memberGroup = 0;
    testsupport::Pipe m_toMember, m_fromMember;
    std::unique_ptr<testsupport::ChildProcess> m_member;
    ScriptedBackend m_backend;
    host::CServiceMediator m_mediator{m_backend};
    std::unique_ptr<sdbus::IConnection> m_serviceConn;
    std::unique_ptr<host::MediatorBusObject> m_object;
    std::unique_ptr<host::LogindWatcher> m_watcher;
};

// Waits until the service's connection has handled every message that this
// connection sent it before.
void Sync(sdbus::IConnection& conn) {
    auto peer = sdbus::createProxy(conn, host::kBusName, host::kObjectPath);
    peer->callMethod("Ping").onInterface("org.freedesktop.DBus.Peer").withTimeout(std::chrono::seconds(30));
}

// A batch of SetProfile requests that the member sends on one of its
// connections, none waiting for the one before.
struct Batch {
    int connection;
    int count;
    size_t idBytes = 3;
    size_t profileBytes = 64;
};

// How the requests of a batch were answered so far.
struct Answers {
    int limits = 0;   // refused: a bound of the queue
    int invalid = 0;  // refused: a text too long
    int other = 0;    // another error
};

}  // namespace

// Requests of members wait for the worker only within bounds: a caller's
// own, the bound in all and the text that all hold; a device id or a
// profile that is too long is refused as it comes. Each request over a
// bound is answered with an error at once (while the worker is still held
// by the request before them), and the status is answered meanwhile.
TEST_F(MediatorMemberThreads, RequestsPastABoundAreRefusedAtOnceAndTheStatusIsAnswered) {
    const size_t big = 900 * 1024;
    struct Case {
        const char* what;
        std::vector<Batch> batches;
        std::vector<std::pair<int, int>> refused;  // per batch: {limits, invalid}
    } cases[] = {
        {"one caller past its own bound", {{0, 10}}, {{2, 0}}},
        {"the same caller once its requests were answered", {{0, 10}}, {{2, 0}}},
        {"callers past the bound in all (root's request holds the worker)",
         {{1, 8}, {2, 8}, {3, 8}, {4, 8}},
         {{0, 0}, {0, 0}, {0, 0}, {1, 0}}},
        {"large requests past the bound of the text they hold",
         {{5, 1, 3, big}, {6, 1, 3, big}, {7, 1, 3, big}, {8, 1, 3, big}, {9, 1, 3, big}},
         {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 0}}},
        {"texts too long",
         {{0, 1, 24u << 20}, {0, 1, host::kMaxDeviceIdBytes + 1}, {0, 1, host::kMaxDeviceIdBytes},
          {0, 1, 3, host::kMaxProfileBytes + 1}, {0, 1, 3, host::kMaxProfileBytes}},
         {{0, 1}, {0, 1}, {0, 0}, {0, 1}, {0, 0}}},
    };

    // The member's part: a case's batches, then the status. Its answer:
    // per batch the requests refused for a bound, for a text and for
    // another reason, then 1 when the status came within 2 s.
    std::map<int, std::unique_ptr<sdbus::IConnection>> connections;
    StartMember([&](int step, const std::string& address) {
        std::vector<uint8_t> out;
        const Case& c = cases[step - 1];
        std::vector<std::shared_ptr<Answers>> answers;
        for (const Batch& b : c.batches) {
            auto& conn = connections[b.connection];
            if (!conn) conn = sdbus::createSessionBusConnectionWithAddress(address);
            auto proxy = sdbus::createProxy(*conn, host::kBusName, host::kObjectPath);
            auto answer = std::make_shared<Answers>();
            answers.push_back(answer);
            const std::string id(b.idBytes, 'i'), profile(b.profileBytes, 'p');
            for (int i = 0; i < b.count; ++i) {
                proxy->callMethodAsync("SetProfile").onInterface(host::kMediatorInterface).withArguments(id, profile)
                    .uponReplyInvoke([answer](const sdbus::Error* e) {
                        if (!e) return;
                        if (e->getName() == host::kLimitsExceededError)
                            ++answer->limits;
                        else if (e->getName() == host::kInvalidArgsError)
                            ++answer->invalid;
                        else
                            ++answer->other;
                    });
            }
            Sync(*conn);
            while (conn->processPendingRequest()) {
            }
        }
        for (const auto& a : answers) out.insert(out.end(), {uint8_t(a->limits), uint8_t(a->invalid), uint8_t(a->other)});
        auto proxy = sdbus::createProxy(*connections[c.batches.back().connection], host::kBusName, host::kObjectPath);
        std::string status;
        const auto start = std::chrono::steady_clock::now();
        proxy->callMethod("get_QueryAllDeviceStatus").onInterface(host::kMediatorInterface)
            .withTimeout(std::chrono::seconds(30)).storeResultsTo(status);
        out.push_back(!status.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(2));
        return out;
    });
    StartService();

    std::unique_ptr<sdbus::IConnection> root;
    size_t applied = 0;
    int hold = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        HoldTheWorker(root, ++hold);
        std::vector<int> expected;
        size_t accepted = 1;
        for (size_t b = 0; b < c.batches.size(); ++b) {
            expected.insert(expected.end(), {c.refused[b].first, c.refused[b].second, 0});
            accepted += c.batches[b].count - c.refused[b].first - c.refused[b].second;
        }
        expected.push_back(1);
        EXPECT_EQ(Ask(static_cast<int>(i + 1), expected.size()), expected)
            << c.what << " (per batch: refused for a bound, for a text, for another reason; then the status in time)";
        // Nothing of the member's was applied while the worker was held.
        {
            std::lock_guard<std::mutex> lock(m_backend.mutex);
            EXPECT_EQ(m_backend.requests.size(), applied) << c.what;
        }
        m_backend.Release();
        applied += accepted;
        ASSERT_TRUE(m_backend.AwaitRequests(applied)) << c.what;
    }
    // The requests within the bounds came through whole.
    std::lock_guard<std::mutex> lock(m_backend.mutex);
    EXPECT_EQ(m_backend.requests.size(), applied);
    const std::wstring longestId(host::kMaxDeviceIdBytes, L'i');
    EXPECT_EQ(std::count_if(m_backend.requests.begin(), m_backend.requests.end(),
                            [&](const std::wstring& r) { return r.rfind(longestId + L"|", 0) == 0; }),
              1);
}

// The sleep notices count only from the connection that owns logind's name,
// which may change: a member's, to the service or to all, and one of a
// former owner are not acted on.
TEST_F(MediatorMemberThreads, OnlyTheOwnerOfLogindsNameIsHeardOnSleep) {
    // The member's part: a notice pair to the service's connection, then
    // one to all. Its answer: 1 once the service has had them.
    StartMember([](int, const std::string& address) -> std::vector<uint8_t> {
        auto conn = sdbus::createSessionBusConnectionWithAddress(address);
        auto driver = sdbus::createProxy(*conn, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        std::string service;
        driver->callMethod("GetNameOwner").onInterface("org.freedesktop.DBus").withArguments(std::string(host::kBusName))
            .storeResultsTo(service);
        auto fake = sdbus::createObject(*conn, kLogindPath);
        for (const char* to : {service.c_str(), ""}) {
            for (bool start : {true, false}) {
                auto signal = fake->createSignal(kLogindInterface, "PrepareForSleep");
                signal << start;
                if (*to) signal.setDestination(to);
                fake->emitSignal(signal);
            }
        }
        Sync(*conn);
        return {1};
    });
    StartService();

    std::mutex mutex;
    std::vector<uint32_t> posted;
    auto Posted = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return posted;
    };
    const std::string service = m_serviceConn->getUniqueName();
    // A logind of root's, with its sleep notices to all or to the service.
    struct Logind {
        std::unique_ptr<sdbus::IConnection> conn;
        std::unique_ptr<sdbus::IObject> manager;
        void Notify(const std::string& to) {
            for (bool start : {true, false}) {
                auto signal = manager->createSignal(kLogindInterface, "PrepareForSleep");
                signal << start;
                if (!to.empty()) signal.setDestination(to);
                manager->emitSignal(signal);
            }
            Sync(*conn);
        }
    };
    auto MakeLogind = [&] {
        Logind l{m_bus->Connect(), nullptr};
        l.conn->requestName(kLogindName);
        l.manager = sdbus::createObject(*l.conn, kLogindPath);
        return l;
    };
    Logind first = MakeLogind();
    // The watcher comes after logind, as at a service start.
    m_watcher = std::make_unique<host::LogindWatcher>(*m_serviceConn, [&](uint32_t code) {
        std::lock_guard<std::mutex> lock(mutex);
        posted.push_back(code);
    });

    EXPECT_EQ(Ask(1, 1), (std::vector<int>{1}));
    EXPECT_EQ(Posted(), (std::vector<uint32_t>{})) << "a member's notices were acted on";
    first.Notify("");
    EXPECT_EQ(Posted(), (std::vector<uint32_t>{4, 7})) << "logind's own notices were not acted on";

    // logind starts again on another connection.
    first.conn->releaseName(kLogindName);
    Logind second = MakeLogind();
    first.Notify(service);
    EXPECT_EQ(Posted(), (std::vector<uint32_t>{4, 7})) << "the former owner's notices were acted on";
    second.Notify("");
    EXPECT_EQ(Posted(), (std::vector<uint32_t>{4, 7, 4, 7})) << "the new owner's notices were not acted on";
}
