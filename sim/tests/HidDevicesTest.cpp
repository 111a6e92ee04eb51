// The rig's HID devices as the platform's HID facility sees them through
// the rig backend (LiroRig.so in the tests' system folder).
#include <gtest/gtest.h>

#include <thread>

#include "Rig.h"
#include "TempDir.h"
#include "clock/Clock.h"
#include "hid/Hid.h"
#include "models/HidDevices.h"
#include "models/MicrophoneBridge.h"
#include "rig/RigBackend.h"
#include "strings/Strings.h"

namespace {

using plat::HidResult;

// A mouse's three collections on interface 1 (the lighting one third, with
// no feature report; it answers as Echo below), its first interface, and a
// plain bridge whose path the system shows in upper case.
const char* kDevices = R"({ "devices": [
  { "name": "mouse-0", "vid": "0x0B05", "pid": "0x181C", "version": "0x4201", "interface": 0,
    "manufacturer": "Brenlo", "product": "KYV SICOR",
    "collections": [ { "usagePage": 1, "usage": 2, "input": 8, "feature": 9 } ] },
  { "name": "mouse-1", "vid": "0x0B05", "pid": "0x181C", "version": "0x4201", "interface": 1,
    "manufacturer": "Brenlo", "product": "KYV SICOR", "serial": "S-1", "behaviour": "test-echo",
    "collections": [ { "usagePage": 1, "usage": 6, "input": 9, "feature": 65 },
                     { "usagePage": 12, "usage": 1, "input": 3, "feature": 65 },
                     { "usagePage": "0xFF01", "usage": 1, "input": 65, "output": 65 } ] },
  { "name": "bridge", "vid": "0x0D8C", "pid": "0x01AC", "version": "0x0100", "pathCase": "upper",
    "product": "Bridge", "collections": [ { "usagePage": "0xFFA0", "usage": 1, "input": 17, "output": 17,
                                            "feature": 17 } ] } ] })";

// Answers every output report with an input report that echoes it with
// byte 1 + 1; stalls on a report whose byte 1 is 0xEE; refuses 0xFF.
class Echo final : public sim::HidBehaviour {
public:
    sim::HidReply OnOutputReport(sim::HidDevice& device, size_t collection,
                                 const std::vector<uint8_t>& report) override {
        // Both early returns come before the answer and the count, so a stalled or refused report
        // leaves written as it was. Byte 1 must exist; the collections that use this behaviour
        // declare output lengths of 65 and 3.
        if (report[1] == 0xEE) return sim::HidReply::Stall;
        if (report[1] == 0xFF) return sim::HidReply::Refused;
        std::vector<uint8_t> answer = report;
        // The addition is done in int and cut back to a byte. It cannot wrap to 0, because 0xFF
        // has already been refused; 0x41 becomes 0x42.
        answer[1] = static_cast<uint8_t>(answer[1] + 1);
        // The answer is queued before the write returns, so a test can read it at once with a
        // time-out of 0.
        device.SendInput(collection, answer);
        ++written;
        device.Changed();
        return sim::HidReply::Done;
    }
    sim::json SaveState() const override { return {{"written", written}}; }
    // A saved state without the key counts as no writes.
    void LoadState(const sim::json& s) override { written = s.value("written", 0); }
    int written = 0;
};
// A namespace-scope object, so the name is registered before main runs and any rig file can then
// use it. Each device gets an Echo of its own, so counts are not shared between devices.
const sim::HidDevices::BehaviourRegistrar kEcho("test-echo", [](const sim::json&) { return std::make_unique<Echo>(); });

// The device's place in a path: "8&1a2b3c4d" of "...#8&1a2b3c4d&0&0002#{...}".
std::string Place(const std::string& path) {
    // The first # follows "hid" and the second follows the vendor and product part, so the place
    // starts just after the second one.
    const size_t second = path.find('#', path.find('#') + 1);
    // With the second # at index 10 and "&0&" at 21, this takes 21 - 10 - 1 = 10 characters from
    // index 11.
    return path.substr(second + 1, path.find("&0&", second) - second - 1);
}

// Each test gets a fresh rig built from kDevices and installed as the one the platform's HID calls
// reach. The devices pointer points into that rig and is valid only while the rig member holds it.
class RigHid : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps googletest from running the test body, so a missing
        // backend is reported once here and not as a string of odd mismatches.
        ASSERT_NE(plat::RigBackend(), nullptr) << "LiroRig.so is not in the system folder";
        sim::json d;
        d["hidDevices"] = sim::json::parse(kDevices);
        rig = sim::Rig::FromJson(d);
        sim::Rig::Install(rig);
        devices = sim::HidDevices::Find(*rig);
        ASSERT_NE(devices, nullptr);
    }
    // Runs even after a failed ASSERT in the body, so no rig leaks into the next test.
    void TearDown() override { sim::Rig::Uninstall(); }

    // The collection is an index from 0, while the "col" part of a path counts from 1: index 2 of
    // mouse-1 is col03. An index out of range throws from at().
    std::unique_ptr<plat::HidConnection> Open(const std::string& name, size_t collection) {
        auto records = devices->Device(name)->Records();
        return plat::OpenHid(records.at(collection).path);
    }

    std::shared_ptr<sim::Rig> rig;
    sim::HidDevices* devices = nullptr;
};

TEST_F(RigHid, OneRecordPerCollectionWithTheSystemsNames) {
    const auto records = plat::EnumerateHid();
    // One for mouse-0, three for mouse-1 and one for the bridge, in the order of the rig file; so
    // index 3 is the last collection of mouse-1 and index 4 the bridge.
    ASSERT_EQ(records.size(), 5u);
    const plat::HidDeviceRecord& light = records[3];
    // rfind with position 0 can only match at the start, which makes this a prefix test. The part
    // after "8&" is left open here and compared through Place below.
    EXPECT_EQ(light.path.rfind("\\\\?\\hid#vid_0b05&pid_181c&mi_01&col03#8&", 0), 0u) << light.path;
    // The instance number counts collections from 0, so col03 goes with 0002.
    EXPECT_NE(light.path.find("&0&0002#{4d1e55b2-f16f-11cf-88cb-001111000030}"), std::string::npos);
    EXPECT_EQ(light.hardwareId, "HID\\VID_0B05&PID_181C&REV_4201&MI_01&Col03");
    EXPECT_EQ(light.collection, 3);
    EXPECT_EQ(light.usagePage, 0xFF01);
    EXPECT_EQ(light.inputReportLength, 65);
    EXPECT_EQ(light.outputReportLength, 65);
    EXPECT_EQ(light.featureReportLength, 0);  // the lighting collection has no feature report
    EXPECT_EQ(light.manufacturer, L"Brenlo");
    EXPECT_EQ(light.product, L"KYV SICOR");
    EXPECT_EQ(light.serialNumber, L"S-1");
    EXPECT_EQ(light.version, 0x4201);
    // The first interface has one collection: no "col" part.
    EXPECT_EQ(records[0].path.rfind("\\\\?\\hid#vid_0b05&pid_181c&mi_00#8&", 0), 0u) << records[0].path;
    EXPECT_EQ(records[0].hardwareId, "HID\\VID_0B05&PID_181C&REV_4201&MI_00");
    // All collections of a device share its place; the devices differ.
    EXPECT_EQ(Place(records[1].path), Place(records[3].path));
    EXPECT_NE(Place(records[0].path), Place(records[1].path));
    // "8&" and eight more characters.
    EXPECT_EQ(Place(records[1].path).size(), 10u);
    EXPECT_NE(records[1].path.find("&0&0000#"), std::string::npos);

    const plat::HidDeviceRecord& bridge = records[4];
    EXPECT_EQ(bridge.path.rfind("\\\\?\\HID#VID_0D8C&PID_01AC#7&", 0), 0u) << bridge.path;
    EXPECT_NE(bridge.path.find("#{4D1E55B2-F16F-11CF-88CB-001111000030}"), std::string::npos);
    EXPECT_EQ(bridge.hardwareId, "HID\\VID_0D8C&PID_01AC&REV_0100");
    // The rig file gives the bridge no interface, which shows as -1 and as the absence of an MI
    // part in the hardware id above.
    EXPECT_EQ(bridge.interfaceNumber, -1);
    // A path opens whatever its case.
    std::string lower = bridge.path;
    for (char& c : lower) c = plat::FoldAscii(c);
    EXPECT_NE(plat::OpenHid(bridge.path), nullptr);
    EXPECT_NE(plat::OpenHid(lower), nullptr);
    EXPECT_EQ(plat::OpenHid(bridge.path + "x"), nullptr);
}

TEST_F(RigHid, TheBackendFollowsTheRig) {
    // The path is copied out because the vector it comes from is a temporary that ends with this
    // statement.
    const std::string path = plat::EnumerateHid().at(3).path;
    auto open = plat::OpenHid(path);
    ASSERT_NE(open, nullptr);
    // Only the installation ends here; the rig member still owns the rig, which lets the test
    // install the same one again below.
    sim::Rig::Uninstall();
    // Linux answers now: none of the rig's devices is there.
    for (const auto& r : plat::EnumerateHid()) EXPECT_NE(r.path, path);
    EXPECT_EQ(plat::OpenHid(path), nullptr);
    // A connection opened before keeps its device (and rig) alive.
    const uint8_t report[] = {0, 1};
    EXPECT_EQ(open->Write(report, sizeof report, 100), HidResult::Ok);
    sim::Rig::Install(rig);
    EXPECT_EQ(plat::EnumerateHid().size(), 5u);
}

// The tests that wait on other threads (run under ThreadSanitizer too).
class RigHidThreads : public RigHid {};

TEST_F(RigHidThreads, WritesAndReadsWaitOnTheClock) {
    plat::FakeClock clock;
    // Declared after the clock so that it is destroyed first and never refers to a clock that is
    // gone.
    plat::ScopedClock scoped(clock);
    auto light = Open("mouse-1", 2);
    auto other = Open("mouse-1", 2);
    ASSERT_TRUE(light && other);
    uint8_t in[65] = {};
    size_t got = 0;

    // Nothing to read: the read waits until its time has passed on the clock.
    HidResult result = HidResult::Ok;
    // The thread writes result, in and got by reference, so the test may look at them only after
    // join.
    std::thread reader([&] { result = light->Read(in, sizeof in, got, 500); });
    // Without this the advance could come before the read has started to wait, and its 500 ms
    // would then count from a later moment and never run out.
    ASSERT_TRUE(clock.AwaitWaiters(1));
    clock.Advance(499);
    EXPECT_TRUE(clock.AwaitWaiters(1));  // woken by the advance, it waits again
    // 499 + 1 reaches the limit of 500 exactly, which is enough to end the wait.
    clock.Advance(1);
    reader.join();
    EXPECT_EQ(result, HidResult::TimedOut);
    EXPECT_EQ(got, 0u);

    // A short report is padded to the output length; every connection gets the answer.
    const uint8_t report[] = {0x00, 0x41, 0x07};
    // Three bytes are sent on a collection with a 65-byte output report; the echo copies the
    // padded report, hence 65 bytes back with 0x41 + 1 in byte 1.
    ASSERT_EQ(light->Write(report, sizeof report, 500), HidResult::Ok);
    ASSERT_EQ(light->Read(in, sizeof in, got, 0), HidResult::Ok);
    EXPECT_EQ(got, 65u);
    EXPECT_EQ(in[1], 0x42);
    EXPECT_EQ(in[2], 0x07);
    // The read on the first connection did not take this one's copy, as each connection has its
    // own queue.
    ASSERT_EQ(other->Read(in, 4, got, 0), HidResult::Ok);
    EXPECT_EQ(got, 4u);  // cut to the buffer
    const auto writes = devices->Device("mouse-1")->Writes();
    // One write is recorded even though two connections received the answer.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].report.size(), 65u);
    EXPECT_EQ(writes[0].collection, 2u);

    // A device that never takes the report: the write ends at its time-out.
    const uint8_t stall[] = {0x00, 0xEE};
    // Runs on its own thread because a stalled write returns only once the clock has moved, and it
    // is this thread that moves it.
    std::thread writer([&] { result = light->Write(stall, sizeof stall, 500); });
    ASSERT_TRUE(clock.AwaitWaiters(1));
    clock.Advance(500);
    writer.join();
    EXPECT_EQ(result, HidResult::TimedOut);

    // A refusal comes back at once without waiting on the clock, so no second thread is needed.
    const uint8_t refused[] = {0x00, 0xFF};
    EXPECT_EQ(light->Write(refused, sizeof refused, 500), HidResult::Failed);
    // One byte more than the output length of 65; an over-long report fails and is not cut, unlike
    // a read into a short buffer.
    const uint8_t tooLong[66] = {};
    EXPECT_EQ(light->Write(tooLong, sizeof tooLong, 500), HidResult::Failed);
    EXPECT_EQ(light->Write(nullptr, 0, 500), HidResult::Failed);
}

TEST(RigHidBehaviour, TheEchoIsNamedByTheRigFileAndKeepsItsState) {
    testsupport::TempDir dir;
    const char* device = R"({ "devices": [ { "name": "echo", "vid": 1, "pid": 2, "behaviour": "test-echo",
                             "collections": [ { "input": 3, "output": 3 } ] } ] })";
    // Both rigs come from the same device text and state directory, so the second finds what the
    // first one left.
    auto make = [&] {
        sim::json d;
        d["hidDevices"] = sim::json::parse(device);
        d["state"] = dir.Path();
        return sim::Rig::FromJson(d);
    };
    {
        // The scope ends both the connection and the first rig before the second is built; a
        // connection alone would keep its rig alive.
        auto rig = make();
        // This rig is never installed, so the device is opened through the model itself and not
        // through the platform's calls.
        auto c = sim::HidDevices::Find(*rig)->Open(sim::HidDevices::Find(*rig)->Enumerate().at(0).path);
        const uint8_t r[] = {0, 1, 2};
        ASSERT_EQ(c->Write(r, 3, 0), HidResult::Ok);
        ASSERT_EQ(c->Write(r, 3, 0), HidResult::Ok);
    }
    auto rig = make();
    // The pointer form of dynamic_cast gives null if the name led to some other behaviour, which
    // the next line checks.
    auto* echo = dynamic_cast<Echo*>(&sim::HidDevices::Find(*rig)->Device("echo")->Behaviour());
    ASSERT_NE(echo, nullptr);
    // A new Echo starts at 0, so 2 can only come from the loaded state.
    EXPECT_EQ(echo->written, 2);
}

TEST_F(RigHidThreads, CancelAndUnplugEndTheWaits) {
    plat::FakeClock clock;
    plat::ScopedClock scoped(clock);
    auto light = Open("mouse-1", 2);
    uint8_t in[65];
    size_t got = 0;
    HidResult result = HidResult::Ok;
    // With no time limit and no advance of the clock, only the cancel can end this read.
    std::thread reader([&] { result = light->Read(in, sizeof in, got, plat::Clock::kWaitForever); });
    ASSERT_TRUE(clock.AwaitWaiters(1));
    light->Cancel();
    reader.join();
    EXPECT_EQ(result, HidResult::Cancelled);

    sim::HidDevice& mouse = *devices->Device("mouse-1");
    // The same connection can wait again: a cancel ends the read in progress and does not close
    // the connection.
    std::thread waiting([&] { result = light->Read(in, sizeof in, got, plat::Clock::kWaitForever); });
    ASSERT_TRUE(clock.AwaitWaiters(1));
    mouse.SetPresent(false);
    waiting.join();
    EXPECT_EQ(result, HidResult::Gone);
    const uint8_t r[] = {0, 1};
    EXPECT_EQ(light->Write(r, 2, 0), HidResult::Gone);
    // Five records less the three collections of mouse-1; unplugging a device removes all of its
    // collections.
    EXPECT_EQ(plat::EnumerateHid().size(), 2u);
    mouse.SetPresent(true);
    EXPECT_EQ(light->Write(r, 2, 0), HidResult::Gone);  // the old connection stays dead
    EXPECT_EQ(Open("mouse-1", 2)->Write(r, 2, 0), HidResult::Ok);
}

TEST_F(RigHid, FeatureAndInputReportsOnDemand) {
    auto bridge = Open("bridge", 0);
    uint8_t set[17] = {0x00, 0x10, 0x20};
    ASSERT_EQ(bridge->SetFeature(set, 3), HidResult::Ok);
    uint8_t get[17] = {0x00};
    ASSERT_EQ(bridge->GetFeature(get, sizeof get), HidResult::Ok);
    EXPECT_EQ(get[1], 0x10);
    EXPECT_EQ(get[2], 0x20);
    // The 0xAA is there to be overwritten: a zero afterwards shows that the call filled the
    // buffer, while byte 0 keeps the report id asked for.
    uint8_t input[17] = {0x01, 0xAA};
    ASSERT_EQ(bridge->GetInputReport(input, sizeof input), HidResult::Ok);
    EXPECT_EQ(input[0], 0x01);
    EXPECT_EQ(input[1], 0x00);
    // One byte more than the feature length of 17.
    uint8_t tooLong[18] = {};
    EXPECT_EQ(bridge->GetFeature(tooLong, sizeof tooLong), HidResult::Failed);
    // The lighting collection has no feature report at all.
    auto light = Open("mouse-1", 2);
    EXPECT_EQ(light->GetFeature(get, 2), HidResult::Failed);
}

TEST_F(RigHid, TheInputQueueKeepsTheNewest) {
    auto light = Open("mouse-1", 2);
    sim::HidDevice& mouse = *devices->Device("mouse-1");
    // The connection must be open before this, since it is its queue that fills. With a queue of N
    // reports, values 40 - N to 39 remain; the test needs N below 40 to show any loss.
    for (int i = 0; i < 40; ++i) mouse.SendInput(2, {0x00, static_cast<uint8_t>(i)});
    // If this report leaked across, seen.back() would be 255 and not 39.
    mouse.SendInput(0, {0x00, 0xFF});  // another collection's report is not seen here
    uint8_t in[65];
    size_t got = 0;
    std::vector<int> seen;
    while (light->Read(in, sizeof in, got, 0) == HidResult::Ok) seen.push_back(in[1]);
    ASSERT_EQ(seen.size(), plat::HidConnection::kHidInputQueue);
    EXPECT_EQ(seen.front(), 40 - static_cast<int>(plat::HidConnection::kHidInputQueue));
    EXPECT_EQ(seen.back(), 39);
}

// A rig left running (the demo with an animated effect) keeps only the
// newest writes of its HID devices and of the microphone's bridge.
TEST(RigHistories, StayBoundedAfterManyWrites) {
    sim::json d;
    d["hidDevices"] = sim::json::parse(
        R"({ "devices": [ { "name": "light", "vid": 1, "pid": 2, "collections": [ { "output": 3 } ] } ] })");
    d["microphoneBridge"] = sim::json::object();
    auto rig = sim::Rig::FromJson(d);
    sim::HidDevices* hid = sim::HidDevices::Find(*rig);
    sim::MicrophoneBridge* mic = sim::MicrophoneBridge::Find(*rig);
    ASSERT_TRUE(hid && mic);
    std::unique_ptr<plat::HidConnection> light = hid->Open(hid->Enumerate().at(0).path);
    ASSERT_NE(light, nullptr);
    ASSERT_TRUE(mic->Connect(sim::MicrophoneBridge::kBridgeId, 100));

    // The extra 7 keeps the total from being a multiple of the history length, so a history that
    // wrapped around without restoring the order would be caught.
    constexpr size_t kWrites = 3 * sim::kHistoryLength + 7;
    for (size_t i = 0; i < kWrites; ++i) {
        // Two bytes carry the write's number, low byte first, so that each kept report can be told
        // from the others.
        const uint8_t report[] = {0, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
        ASSERT_EQ(light->Write(report, sizeof report, 500), HidResult::Ok);
        uint8_t command[sim::MicrophoneBridge::kCommandLength] = {sim::MicrophoneBridge::kWrite,
                                                                  sim::MicrophoneBridge::kRed, static_cast<uint8_t>(i)};
        ASSERT_TRUE(mic->Command(sim::MicrophoneBridge::kCommandReport, command, sizeof command));
    }
    // The newest stay, in order.
    const size_t oldest = kWrites - sim::kHistoryLength;
    const auto reports = hid->Device("light")->Writes();
    ASSERT_EQ(reports.size(), sim::kHistoryLength);
    for (size_t k : {size_t{0}, sim::kHistoryLength - 1}) {
        SCOPED_TRACE(k);
        EXPECT_EQ(reports[k].report, (std::vector<uint8_t>{0, static_cast<uint8_t>(oldest + k),
                                                           static_cast<uint8_t>((oldest + k) >> 8)}));
    }
    const auto commands = mic->Writes();
    ASSERT_EQ(commands.size(), sim::kHistoryLength);
    // A command carries only the low byte of the write's number, so the comparison is modulo 256.
    EXPECT_EQ(commands.front().value, static_cast<uint8_t>(oldest));
    EXPECT_EQ(commands.back().value, static_cast<uint8_t>(kWrites - 1));
}

TEST(RigHidFile, BadDevicesAreRefusedWithTheirName) {
    struct Case {
        const char* device;
        const char* message;
    } cases[] = {
        {R"({ "name": "a", "pid": 1, "collections": [ {} ] })", "vid is missing"},
        {R"({ "name": "a", "vid": 1, "pid": 1 })", "no collections"},
        {R"({ "name": "a", "vid": 1, "pid": 1, "behaviour": "nobody", "collections": [ {} ] })", "no behaviour"},
        {R"({ "name": "a", "vid": 1, "pid": 1, "collections": [ { "output": 1 } ] })", "id byte"},
        {R"({ "name": "a", "vid": "0x10000", "pid": 1, "collections": [ {} ] })", "above 0xFFFF"},
        {R"({ "name": "a", "vid": 1, "pid": 1, "pathCase": "mixed", "collections": [ {} ] })", "pathCase"},
    };
    // Each device is faulty in one respect. An output length of 1 leaves room for nothing but the
    // id byte, and 0x10000 is one more than 16 bits can hold.
    for (const Case& c : cases) {
        sim::json d;
        d["hidDevices"]["devices"] = sim::json::array({sim::json::parse(c.device)});
        try {
            sim::Rig::FromJson(d);
            // Reached only when the device was accepted. It records the failure and lets the
            // remaining cases run.
            ADD_FAILURE() << c.device;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // The quotes are part of the search, since a bare letter a would turn up in almost any
            // message.
            EXPECT_NE(std::string(e.what()).find("\"a\""), std::string::npos) << e.what();
        }
    }
}

}  // namespace
