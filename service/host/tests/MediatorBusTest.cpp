// The mediator's bus object on a private dbus-daemon, with a backend that
// records the requests and answers set texts.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "MediatorBusObject.h"
#include "PrivateBus.h"
#include "Registration.h"
#include "TempDir.h"

namespace {

struct ScriptedBackend : host::DeviceBackend {
    std::mutex mutex;
    std::vector<std::wstring> requests;
    std::wstring status = L"<root><devicestatus>état</devicestatus></root>";
    std::wstring cap = L"<root><ledcap/></root>";
    void SetProfile(const std::wstring& id, const std::wstring& request) override {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(id + L"|" + request);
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
