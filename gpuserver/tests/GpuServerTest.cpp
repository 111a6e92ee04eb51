// The GPU link in one process: the service's client against the server's
// request handling on a thread of its own, over the same named objects, with
// the rig's cards behind the stand-in library.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "GPUSurrogate.h"
#include "GpuDllSurrogate.h"
#include "GpuLink.h"
#include "LinkDownChecks.h"
#include "Rig.h"
#include "ScopedObjectNamespace.h"
#include "log/Log.h"
#include "models/GraphicsCards.h"
#include "named/NamedSharedMemory.h"

namespace {

using testsupport::ScopedObjectNamespace;

constexpr uint8_t kFill = 0xEE;

std::shared_ptr<sim::Rig> CardsRig(const std::string& extra = "") {
    std::string text = R"({ "graphicsCards": { )" + extra + R"( "cards": [
        { "name": "GPU A", "temperature": 80, "defaultMode": 4, "defaultRgb": "#00FF00" },
        { "name": "GPU B", "vendor": "0x10DE", "device": "0x2484", "temperature": 30 } ] } })";
    auto rig = sim::Rig::FromJson(sim::json::parse(text));
    sim::Rig::Install(rig);
    return rig;
}

// A server on its own thread, serving until the fixture ends.
class ServerThread {
public:
    ServerThread() : m_server(std::make_unique<GpuDllSurrogate>()) {
        m_ok = m_server->IsSharedMemoryReady() && InitEventObjects(m_ready, m_read);
        if (m_ok)
            m_thread = std::thread([this] {
                while (!m_stop.load()) {
                    const bool paused = m_paused.load();
                    m_pauseSeen.store(paused);
                    if (paused)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    else
                        ServeOneRequest(*m_server, m_ready, m_read, 10);
                }
            });
    }
    ~ServerThread() {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
    }
    bool Ok() const { return m_ok; }
    GpuDllSurrogate& Server() { return *m_server; }
    // Takes up no request while paused, as a stopped process would;
    // returns once the serving thread has seen it.
    void Pause(bool paused) {
        m_paused.store(paused);
        while (m_pauseSeen.load() != paused) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    std::unique_ptr<GpuDllSurrogate> m_server;
    plat::NamedEvent m_ready, m_read;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_pauseSeen{false};
    std::thread m_thread;
};

class GpuLinkInProcess : public ::testing::Test {
protected:
    void SetUp() override {
        m_rig = CardsRig(RigExtra());
        m_cards = sim::GraphicsCards::Find(*m_rig);
        m_server = std::make_unique<ServerThread>();
        ASSERT_TRUE(m_server->Ok());
        m_client = std::make_unique<GPUSurrogate>(GPUSurrogate::Timing{2000, 2000});
        ASSERT_TRUE(m_client->IsValid());
        // The test looks at the block through a view of its own, as a third
        // process would.
        ASSERT_TRUE(m_view.Open(gpulink::kBlockName));
    }
    void TearDown() override {
        m_client.reset();
        m_server.reset();
        sim::Rig::Uninstall();
    }
    virtual std::string RigExtra() { return ""; }

    uint8_t* Block() { return static_cast<uint8_t*>(m_view.Data()); }
    void Fill() { std::memset(Block(), kFill, gpulink::kBlockSize); }
    // The block from byte `from` on still holds the fill.
    bool UntouchedFrom(size_t from) {
        for (size_t i = from; i < gpulink::kBlockSize; ++i)
            if (Block()[i] != kFill) return false;
        return true;
    }
    std::vector<uint8_t> Head(size_t n) { return {Block(), Block() + n}; }

    ScopedObjectNamespace m_scope;
    std::shared_ptr<sim::Rig> m_rig;
    sim::GraphicsCards* m_cards = nullptr;
    std::unique_ptr<ServerThread> m_server;
    std::unique_ptr<GPUSurrogate> m_client;
    plat::NamedSharedMemory m_view;
};

TEST_F(GpuLinkInProcess, QueriesAreAnsweredInBytesZeroToTwoOnly) {
    ASSERT_TRUE(m_cards->SetFrame(0, 0x1FE));  // the reply holds the low byte
    struct Case {
        uint8_t id;
        uint8_t value;
    } cases[] = {{QueryGpuExisted, 1}, {QueryDeviceCount, 2}, {GetFrame, 0xFE}};
    for (const Case& c : cases) {
        Fill();
        EXPECT_EQ(m_client->QueryFunction(c.id), c.value) << int(c.id);
        EXPECT_EQ(Head(3), (std::vector<uint8_t>{2, c.id, c.value})) << int(c.id);
        EXPECT_TRUE(UntouchedFrom(3)) << int(c.id);
    }
}

// A query of an id that gets no reply yields 0; the block keeps the
// request. Id 6 is carried out all the same.
TEST_F(GpuLinkInProcess, QueriesWithoutAReplyGiveZero) {
    m_cards->SetEffect(0, 1);
    for (uint8_t id : {1, 2, 4, 5, 6, 8, 9, 200}) {
        Fill();
        EXPECT_EQ(m_client->QueryFunction(id), 0) << int(id);
        EXPECT_EQ(Head(2), (std::vector<uint8_t>{1, id})) << int(id);
        EXPECT_TRUE(UntouchedFrom(2)) << int(id);
    }
    EXPECT_EQ(m_cards->Card(0).mode, 4u);  // back to its default
}

TEST_F(GpuLinkInProcess, CommandsReachEveryCardAndLeaveTheBlockAsWritten) {
    const uint32_t hot = sim::GraphicsCards::TemperatureRgb(80), cool = sim::GraphicsCards::TemperatureRgb(30);
    struct Case {
        const char* what;
        uint8_t id;
        std::vector<uint8_t> payload;
        std::function<void()> check;
    } cases[] = {
        {"colour", SetColor, {10, 20, 30}, [&] {
             EXPECT_EQ(m_cards->Card(0).rgb, 0x0A141Eu);
             EXPECT_EQ(m_cards->Card(1).rgb, 0x0A141Eu);
         }},
        {"effect", SetEffect, {3}, [&] {
             EXPECT_EQ(m_cards->Card(0).mode, 3u);
             EXPECT_EQ(m_cards->Card(1).mode, 3u);
         }},
        {"frame", SetFrame, {5}, [&] {
             EXPECT_EQ(m_cards->Card(0).frame, 5u);
             EXPECT_EQ(m_cards->Card(1).frame, 5u);
         }},
        {"frame to all", SetFrameToAll, {6}, [&] {
             EXPECT_EQ(m_cards->Card(0).frame, 6u);
             EXPECT_EQ(m_cards->Card(1).frame, 6u);
         }},
        {"temperature colour", SetTemperatureColor, {1, 2, 3}, [&] {
             EXPECT_EQ(m_cards->Card(0).rgb, hot);
             EXPECT_EQ(m_cards->Card(1).rgb, cool);
             EXPECT_EQ(m_cards->Card(0).mode, 1u);
             EXPECT_EQ(m_cards->Card(1).mode, 1u);
         }},
        {"default", LoadDefaultSetting, {}, [&] {
             EXPECT_EQ(m_cards->Card(0).rgb, 0x00FF00u);
             EXPECT_EQ(m_cards->Card(0).mode, 4u);
             EXPECT_EQ(m_cards->Card(1).rgb, 0xFF0000u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fill();
        m_client->ExecuteFunction(c.id, c.payload.data(), static_cast<uint32_t>(c.payload.size()));
        std::vector<uint8_t> request{static_cast<uint8_t>(c.payload.size() + 1), c.id};
        request.insert(request.end(), c.payload.begin(), c.payload.end());
        EXPECT_EQ(Head(request.size()), request);
        EXPECT_TRUE(UntouchedFrom(request.size()));
        c.check();
    }
}

// A command leaves the bytes behind its payload as an earlier reply left
// them; the next reply overwrites bytes 0 to 2 only.
TEST_F(GpuLinkInProcess, CommandAfterReplyKeepsTheReplyTail) {
    Fill();
    ASSERT_EQ(m_client->QueryFunction(QueryDeviceCount), 2);
    const uint8_t frame = 5;
    m_client->ExecuteFunction(SetFrame, &frame, 1);
    EXPECT_EQ(Head(3), (std::vector<uint8_t>{2, SetFrame, 5}));
    EXPECT_TRUE(UntouchedFrom(3));
    EXPECT_EQ(m_client->QueryFunction(GetFrame), 5);
    EXPECT_TRUE(UntouchedFrom(3));
}

TEST_F(GpuLinkInProcess, ShortPayloadsAndUnknownIdsChangeNothing) {
    m_cards->SetColor(0, 1, 2, 3);
    const sim::GraphicsCardState before0 = m_cards->Card(0), before1 = m_cards->Card(1);
    const uint8_t bytes[] = {9, 9, 9};
    struct Case {
        uint8_t id;
        uint32_t length;
    } cases[] = {{SetColor, 2}, {SetColor, 0}, {SetTemperatureColor, 2}, {SetEffect, 0},
                 {SetFrame, 0}, {SetFrameToAll, 0}, {9, 3}, {255, 1}};
    plat::CapturingLogSink log;
    for (const Case& c : cases) {
        Fill();
        m_client->ExecuteFunction(c.id, bytes, c.length);
        EXPECT_EQ(Head(2), (std::vector<uint8_t>{static_cast<uint8_t>(c.length + 1), c.id})) << int(c.id);
        EXPECT_TRUE(UntouchedFrom(2 + c.length)) << int(c.id);
    }
    // Each one was served (and so not timed out), and changed nothing.
    EXPECT_FALSE(log.Contains("No reply"));
    EXPECT_EQ(m_cards->Card(0).rgb, before0.rgb);
    EXPECT_EQ(m_cards->Card(0).frame, before0.frame);
    EXPECT_EQ(m_cards->Card(1).mode, before1.mode);
    EXPECT_EQ(m_cards->Calls("fnSetLEDColor"), 0);
    EXPECT_EQ(m_cards->Calls("fnSetLEDEFFECT"), 0);
    EXPECT_EQ(m_cards->Calls("fnSetLEDFrame"), 0);
}

// The lines that each request brings, on both ends of the link, come with
// every frame of an effect: they are written only while the debug switch
// is on.
TEST_F(GpuLinkInProcess, RequestLinesAreWrittenOnlyWithTheDebugSwitch) {
    const char* lines[] = {"In GPUSurrogate::ExecuteFunction().\n", "--- data = 3\n", "--- SetEvent(m_dataReadyEvent)",
                           "In GPUSurrogate::QueryFunction().\n", "In GpuDllSurrogate::ReceiveData().\n",
                           "In GpuDllSurrogate::SendData().\n"};
    const uint8_t bytes[] = {1, 2, 3};
    for (const bool debug : {false, true}) {
        ::setenv("LIRO_DEBUG", debug ? "1" : "0", 1);
        plat::RereadDebugSwitch();
        plat::CapturingLogSink log;
        m_client->ExecuteFunction(SetColor, bytes, 3);
        EXPECT_EQ(m_client->QueryFunction(QueryDeviceCount), 2);
        for (const char* line : lines) EXPECT_EQ(log.Contains(line), debug) << line << " debug " << debug;
    }
    ::unsetenv("LIRO_DEBUG");
    plat::RereadDebugSwitch();
}

// A payload that does not fit behind byte 1 is refused before anything is
// written: byte 0 would wrap and the copy run past the block.
TEST_F(GpuLinkInProcess, OverlongPayloadIsRefused) {
    std::vector<uint8_t> big(300, 7);
    Fill();
    m_client->ExecuteFunction(SetColor, big.data(), 255);
    m_client->ExecuteFunction(SetColor, big.data(), 300);
    EXPECT_TRUE(UntouchedFrom(0));
    EXPECT_EQ(m_cards->Calls("fnSetLEDColor"), 0);
    // The largest payload that fits still goes through.
    m_client->ExecuteFunction(SetColor, big.data(), 254);
    EXPECT_EQ(Head(2), (std::vector<uint8_t>{255, SetColor}));
    EXPECT_EQ(m_cards->Card(1).rgb, 0x070707u);
}

// The server reads a request of L = 0 as one without payload.
TEST_F(GpuLinkInProcess, ZeroLengthRequestIsServedAsNoPayload) {
    plat::NamedEvent ready, read;
    ASSERT_TRUE(ready.Open(gpulink::kDataReadyEvent) && read.Open(gpulink::kDataReadEvent));
    Fill();
    Block()[0] = 0;
    Block()[1] = QueryDeviceCount;
    read.Reset();
    ready.Set();
    ASSERT_EQ(read.Wait(2000), plat::WaitResult::Signalled);
    EXPECT_EQ(Head(3), (std::vector<uint8_t>{2, QueryDeviceCount, 2}));
    EXPECT_TRUE(UntouchedFrom(3));
}

// A client whose objects someone else made stays invalid for good: it
// writes nothing and every query gives 0.
TEST(GpuLinkClient, InvalidClientDoesNothing) {
    ScopedObjectNamespace scope;
    plat::NamedSharedMemory squatted;
    ASSERT_TRUE(squatted.CreateOrOpen(gpulink::kBlockName, 256, 0666));
    std::memset(squatted.Data(), kFill, 256);
    GPUSurrogate client(GPUSurrogate::Timing{50, 50});
    EXPECT_FALSE(client.IsValid());
    const uint8_t rgb[] = {1, 2, 3};
    client.ExecuteFunction(SetColor, rgb, 3);
    EXPECT_EQ(client.QueryFunction(QueryDeviceCount), 0);
    for (size_t i = 0; i < 256; ++i) ASSERT_EQ(static_cast<uint8_t*>(squatted.Data())[i], kFill);

    // Its events are refused the same way.
    ScopedObjectNamespace other;
    plat::NamedEvent foreign;
    ASSERT_TRUE(foreign.CreateOrOpen(gpulink::kDataReadEvent, false, false, 0660));
    GPUSurrogate second(GPUSurrogate::Timing{50, 50});
    EXPECT_FALSE(second.IsValid());
}

// A server whose request handling stalls past the bound: the query gets 0,
// and the late completion is waited out before the next request, so the
// next answer is its own.
class GpuLinkStalledServer : public GpuLinkInProcess {
protected:
    void SetUp() override {
        GpuLinkInProcess::SetUp();
        m_client = std::make_unique<GPUSurrogate>(GPUSurrogate::Timing{50, 2000});
    }
    std::string RigExtra() override { return R"("stallMs": { "fnGetLEDFrame": 300 },)"; }
};

TEST_F(GpuLinkStalledServer, LateCompletionIsNotTakenForTheNextRequest) {
    m_cards->SetFrame(0, 77);
    EXPECT_EQ(m_client->QueryFunction(GetFrame), 0);
    // The link is down until the server answers the client's own query,
    // which waits the late completion out first.
    EXPECT_FALSE(m_client->IsUp());
    ASSERT_TRUE(testsupport::Eventually([&] { return m_client->IsUp(); }, std::chrono::seconds(10)));
    EXPECT_EQ(m_client->QueryFunction(QueryDeviceCount), 2);
    EXPECT_EQ(m_client->QueryFunction(QueryGpuExisted), 1);
    const uint8_t rgb[] = {4, 5, 6};
    m_client->ExecuteFunction(SetColor, rgb, 3);
    EXPECT_EQ(m_cards->Card(1).rgb, 0x040506u);
}

// A server that stops taking up requests: one request finds it out after
// the bound, the requests after it answer at once, and the link is up
// again once the server answers the client's own query. The subscribers
// hear of both changes, or of the coming up only, as they asked.
TEST(GpuLinkProberThreads, AServerThatStopsServingCostsOneBoundUntilItAnswersAgain) {
    ScopedObjectNamespace scope;
    auto rig = CardsRig();
    {
        ServerThread server;
        ASSERT_TRUE(server.Ok());
        GPUSurrogate client(GPUSurrogate::Timing{100, 100, 10});
        std::mutex mutex;
        std::vector<bool> both, upOnly;
        const int a = client.Subscribe([&](bool up) { std::lock_guard<std::mutex> l(mutex); both.push_back(up); },
                                       GPUSurrogate::Changes::UpAndDown);
        const int b = client.Subscribe([&](bool up) { std::lock_guard<std::mutex> l(mutex); upOnly.push_back(up); },
                                       GPUSurrogate::Changes::UpOnly);
        EXPECT_EQ(client.QueryFunction(QueryDeviceCount), 2);

        server.Pause(true);
        testsupport::ExpectOneBoundThenNoWait(client, 100);
        EXPECT_NE(sim::GraphicsCards::Find(*rig)->Card(1).rgb, 0x010203u);

        server.Pause(false);
        ASSERT_TRUE(testsupport::Eventually([&] { return client.IsUp(); }, std::chrono::seconds(10)));
        EXPECT_EQ(client.QueryFunction(QueryDeviceCount), 2);
        const uint8_t blue[] = {0, 0, 255};
        client.ExecuteFunction(SetColor, blue, 3);
        EXPECT_EQ(sim::GraphicsCards::Find(*rig)->Card(1).rgb, 0x0000FFu);
        // The link is up before the prober has told its subscribers so.
        EXPECT_TRUE(testsupport::Eventually(
            [&] {
                std::lock_guard<std::mutex> l(mutex);
                return both.size() >= 2 && !upOnly.empty();
            },
            std::chrono::seconds(10)));
        client.Unsubscribe(a);
        client.Unsubscribe(b);
        std::lock_guard<std::mutex> l(mutex);
        EXPECT_EQ(both, (std::vector<bool>{false, true}));
        EXPECT_EQ(upOnly, std::vector<bool>{true});
    }
    sim::Rig::Uninstall();
}

// Without a server a request is withdrawn when the bound passes: a server
// that starts later does not carry out the stale request.
TEST(GpuLinkClient, UnservedRequestIsWithdrawn) {
    ScopedObjectNamespace scope;
    auto rig = CardsRig();
    // No query of the client's own in the test's time.
    GPUSurrogate client(GPUSurrogate::Timing{30, 30, 60000});
    ASSERT_TRUE(client.IsValid());
    EXPECT_EQ(client.QueryFunction(QueryDeviceCount), 0);
    const uint8_t rgb[] = {1, 2, 3};
    client.ExecuteFunction(SetColor, rgb, 3);
    plat::NamedEvent ready;
    ASSERT_TRUE(ready.Open(gpulink::kDataReadyEvent));
    EXPECT_EQ(ready.Wait(0), plat::WaitResult::TimedOut);
    {
        ServerThread server;
        ASSERT_TRUE(server.Ok());
        GPUSurrogate patient(GPUSurrogate::Timing{2000, 2000});
        EXPECT_EQ(patient.QueryFunction(QueryDeviceCount), 2);
    }
    EXPECT_EQ(sim::GraphicsCards::Find(*rig)->Calls("fnSetLEDColor"), 0);
    sim::Rig::Uninstall();
}

// The server's start without a block: it creates it, and a client that
// comes later opens the same one.
TEST(GpuLinkServer, ServerFirstCreatesTheBlockAndServesALaterClient) {
    ScopedObjectNamespace scope;
    auto rig = CardsRig();
    ServerThread server;
    ASSERT_TRUE(server.Ok());
    GPUSurrogate client(GPUSurrogate::Timing{2000, 2000});
    ASSERT_TRUE(client.IsValid());
    EXPECT_EQ(client.QueryFunction(QueryDeviceCount), 2);
    plat::NamedSharedMemory view;
    ASSERT_TRUE(view.Open(gpulink::kBlockName));
    EXPECT_EQ(static_cast<uint8_t*>(view.Data())[2], 2);
    sim::Rig::Uninstall();
}

// The library could not drive its cards when the server started (the
// service starts it at boot): the service's next detection, which asks
// query 0 first, has the server detect them again.
class GpuServerDetectionThreads : public GpuLinkInProcess {
protected:
    std::string RigExtra() override { return R"("lastError": 3,)"; }
};

TEST_F(GpuServerDetectionThreads, EachDetectionOfTheServiceFindsTheCardsAgain) {
    EXPECT_EQ(m_client->QueryFunction(QueryGpuExisted), 0);
    EXPECT_EQ(m_client->QueryFunction(QueryDeviceCount), 0);
    auto ready = CardsRig();
    EXPECT_EQ(m_client->QueryFunction(QueryDeviceCount), 0) << "counted at the last detection";
    EXPECT_EQ(m_client->QueryFunction(QueryGpuExisted), 1);
    EXPECT_EQ(m_client->QueryFunction(QueryDeviceCount), 2);
    const uint8_t rgb[] = {7, 8, 9};
    m_client->ExecuteFunction(SetColor, rgb, 3);
    EXPECT_EQ(sim::GraphicsCards::Find(*ready)->Card(1).rgb, 0x070809u);
}

// --- the server's wrapper of the LED library ---------------------------------

class ServerWrapper : public ::testing::Test {
protected:
    void Use(const std::string& section) {
        m_rig = sim::Rig::FromJson(sim::json::parse(R"({ "graphicsCards": )" + section + "}"));
        sim::Rig::Install(m_rig);
        m_cards = sim::GraphicsCards::Find(*m_rig);
    }
    void TearDown() override { sim::Rig::Uninstall(); }

    std::shared_ptr<sim::Rig> m_rig;
    sim::GraphicsCards* m_cards = nullptr;
};

TEST_F(ServerWrapper, ColoursGoToEveryCardOnlyWhenThereAreEnough) {
    Use(R"({ "cards": [ { "name": "A" }, { "name": "B" } ] })");
    LiroVgaController vga;
    ASSERT_TRUE(vga.Detect());
    EXPECT_EQ(vga.DeviceCount(), 2);
    EXPECT_EQ(vga.ReportedCount(), 2);
    vga.SetColors({10, 20, 30, 10, 20, 30, 99});
    EXPECT_EQ(m_cards->Card(0).rgb, 0x0A141Eu);
    EXPECT_EQ(m_cards->Card(1).rgb, 0x0A141Eu);
    const int calls = m_cards->Calls("fnSetLEDColor");
    vga.SetColors({1, 2, 3, 4, 5});
    EXPECT_EQ(m_cards->Calls("fnSetLEDColor"), calls);
    vga.SetFrame(3);
    EXPECT_EQ(m_cards->Card(1).frame, 3u);
    vga.SetFrameToAll(4);
    EXPECT_EQ(m_cards->Card(0).frame, 4u);
    EXPECT_EQ(m_cards->Calls("fnSetLEDFrame"), 4);
    EXPECT_EQ(vga.GetFrame(), 4);
}

TEST_F(ServerWrapper, NineCardsAreUsedAsEight) {
    std::string cards;
    for (int i = 0; i < 9; ++i) cards += std::string(i ? "," : "") + R"({ "name": "C)" + std::to_string(i) + R"(" })";
    Use(R"({ "cards": [ )" + cards + " ] }");
    LiroVgaController vga;
    ASSERT_TRUE(vga.Detect());
    EXPECT_EQ(vga.DeviceCount(), 8);
    vga.SetEffect(2);
    EXPECT_EQ(m_cards->Card(7).mode, 2u);
    EXPECT_EQ(m_cards->Card(8).mode, 4u);
}

TEST_F(ServerWrapper, NoCardsOrNoDriverMeansNoCalls) {
    Use(R"({ "cards": [] })");
    LiroVgaController none;
    EXPECT_FALSE(none.Detect());
    EXPECT_EQ(none.GetFrame(), 0);
    EXPECT_EQ(m_cards->Calls("fnGetLEDFrame"), 0);

    Use(R"({ "lastError": 3, "cards": [ { "name": "A" } ] })");
    LiroVgaController notReady;
    EXPECT_FALSE(notReady.Detect());
    EXPECT_EQ(notReady.ReportedCount(), 0);
    notReady.SetEffect(1);
    notReady.LoadDefaultSetting();
    EXPECT_EQ(m_cards->Calls("fnSetLEDEFFECT"), 0);
    EXPECT_EQ(m_cards->Calls("fnLoadDefaultSetting"), 0);
    // The list still holds the card, and the frame is asked of it.
    m_cards->SetFrame(0, 12);
    EXPECT_EQ(notReady.GetFrame(), 12);
}

}  // namespace
