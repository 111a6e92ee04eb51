// The mediator's bus object on a private dbus-daemon, with a backend that
// records the requests and answers set texts.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <mutex>

#include "MediatorBusObject.h"
#include "PrivateBus.h"
#include "Registration.h"
#include "TempDir.h"

namespace {

struct ScriptedBackend : host::DeviceBackend {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::wstring> requests;
    std::wstring status = L"<root><devicestatus>état</devicestatus></root>";
    std::wstring cap = L"<root><ledcap/></root>";
    // A request whose text holds "hold" waits here until released.
    bool held = false;
    bool release = false;
    void SetProfile(const std::wstring& id, const std::wstring& request) override {
        std::unique_lock<std::mutex> lock(mutex);
        if (request.find(L"hold") != std::wstring::npos) {
            held = true;
            changed.notify_all();
            changed.wait(lock, [this] { return release; });
        }
        requests.push_back(id + L"|" + request);
        changed.notify_all();
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    }
    bool AwaitHeld() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return held; });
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
