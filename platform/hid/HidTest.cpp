#include "hid/Hid.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "clock/Clock.h"

namespace {

using plat::HidCollectionCaps;
using plat::HidNaming;

TEST(HidNamingTest, PathsAndHardwareIdsAreTheSystemsForm) {
    struct Case {
        HidNaming naming;
        const char* path;
        const char* hardwareId;
    } cases[] = {
        // Collection 3 of interface 1 of a composite device.
        {{0x0B05, 0x181C, 0x4201, 1, 0x1A2B3C4D, 3, 2},
         "\\\\?\\hid#vid_0b05&pid_181c&mi_01&col03#8&1a2b3c4d&0&0002#{4d1e55b2-f16f-11cf-88cb-001111000030}",
         "HID\\VID_0B05&PID_181C&REV_4201&MI_01&Col03"},
        // A single collection has no "col" part; a plain device no "mi" part.
        {{0x0D8C, 0x01AC, 0x0100, -1, 0xABCDEF01, 1, 0},
         "\\\\?\\hid#vid_0d8c&pid_01ac#7&abcdef01&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
         "HID\\VID_0D8C&PID_01AC&REV_0100"},
        {{0x0B05, 0x1863, 0x0002, 0, 7, 1, 0},
         "\\\\?\\hid#vid_0b05&pid_1863&mi_00#8&00000007&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
         "HID\\VID_0B05&PID_1863&REV_0002&MI_00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::HidInterfacePath(c.naming), c.path);
        EXPECT_EQ(plat::HidHardwareId(c.naming), c.hardwareId);
    }
    EXPECT_TRUE(plat::HidPathsEqual(cases[0].path, "\\\\?\\HID#VID_0B05&PID_181C&MI_01&COL03#8&1A2B3C4D&0&0002#"
                                                   "{4D1E55B2-F16F-11CF-88CB-001111000030}"));
    EXPECT_FALSE(plat::HidPathsEqual(cases[0].path, cases[1].path));
}

// A mouse-like interface: three numbered top-level collections, of which
// only the vendor one has feature reports; the mouse's reports sit in a
// nested collection and count for its top level.
const uint8_t kThreeCollections[] = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01,        // generic desktop, mouse, application
    0x85, 0x01, 0x09, 0x01, 0xA1, 0x00,        //   id 1, pointer, physical
    0x75, 0x08, 0x95, 0x04, 0x81, 0x02,        //     4 bytes in
    0xC0, 0xC0,                                //   end, end
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01,        // consumer, control
    0x85, 0x02, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00,  // id 2, 2 bytes in
    0xC0,
    0x06, 0x01, 0xFF, 0x09, 0x01, 0xA1, 0x01,  // vendor page 0xFF01, usage 1
    0x85, 0x03, 0x75, 0x08, 0x95, 0x3F, 0x81, 0x02,  // id 3, 63 bytes in
    0x85, 0x03, 0x95, 0x3F, 0x91, 0x02,              // id 3, 63 bytes out
    0x85, 0x04, 0x95, 0x07, 0xB1, 0x02,              // id 4, 7 bytes feature
    0x85, 0x05, 0x95, 0x1F, 0xB1, 0x02,              // id 5, 31 bytes feature
    0xC0,
};

// A bridge without report ids, with an extended usage (page in the top half).
const uint8_t kUnnumbered[] = {
    0x0B, 0x01, 0x00, 0xA0, 0xFF,  // usage 0xFFA0:0001
    0xA1, 0x01,
    0x75, 0x08, 0xA4, 0x95, 0x0F, 0x81, 0x02,  // 8-bit items; push; 15 bytes in
    0xB4, 0x95, 0x0F, 0x91, 0x02,              // pop (still 8-bit); 15 bytes out
    0xC0,
};

TEST(HidDescriptorTest, TopLevelCollectionsGiveTheirReportLengths) {
    std::vector<HidCollectionCaps> caps;
    ASSERT_TRUE(plat::ParseHidReportDescriptor(kThreeCollections, sizeof kThreeCollections, caps));
    ASSERT_EQ(caps.size(), 3u);
    struct Expect {
        uint16_t page, usage, in, out, feature;
    } expect[] = {{0x01, 0x02, 5, 0, 0}, {0x0C, 0x01, 3, 0, 0}, {0xFF01, 0x01, 64, 64, 32}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(caps[i].usagePage, expect[i].page);
        EXPECT_EQ(caps[i].usage, expect[i].usage);
        EXPECT_EQ(caps[i].inputReportLength, expect[i].in);
        EXPECT_EQ(caps[i].outputReportLength, expect[i].out);
        EXPECT_EQ(caps[i].featureReportLength, expect[i].feature);
        EXPECT_TRUE(caps[i].reportIds);
    }
    EXPECT_EQ(caps[2].inputIds, std::vector<uint8_t>{3});

    ASSERT_TRUE(plat::ParseHidReportDescriptor(kUnnumbered, sizeof kUnnumbered, caps));
    ASSERT_EQ(caps.size(), 1u);
    EXPECT_EQ(caps[0].usagePage, 0xFFA0);
    EXPECT_EQ(caps[0].usage, 0x0001);
    EXPECT_EQ(caps[0].inputReportLength, 16);  // the id byte counts without ids too
    EXPECT_EQ(caps[0].outputReportLength, 16);
    EXPECT_FALSE(caps[0].reportIds);
}

TEST(HidDescriptorTest, BrokenDescriptorsAreRefused) {
    std::vector<HidCollectionCaps> caps;
    // Cut inside an item, a collection left open, an end without a start, a pop without a push.
    EXPECT_FALSE(plat::ParseHidReportDescriptor(kThreeCollections, 3, caps));
    EXPECT_FALSE(plat::ParseHidReportDescriptor(kThreeCollections, sizeof kThreeCollections - 1, caps));
    EXPECT_TRUE(caps.empty());
    const uint8_t end[] = {0xC0};
    EXPECT_FALSE(plat::ParseHidReportDescriptor(end, 1, caps));
    const uint8_t pop[] = {0xB4};
    EXPECT_FALSE(plat::ParseHidReportDescriptor(pop, 1, caps));
    EXPECT_TRUE(plat::ParseHidReportDescriptor(nullptr, 0, caps));
    EXPECT_TRUE(caps.empty());
}

// A test's source comes first.
TEST(HidSourceTest, TheTestsSourceAnswers) {
    struct Source final : plat::HidSource {
        std::vector<plat::HidDeviceRecord> Enumerate() override {
            plat::HidDeviceRecord r;
            r.path = "\\\\?\\hid#vid_1234&pid_5678#7&00000001&0&0000#" + std::string(plat::kHidInterfaceClass);
            return {r};
        }
        std::unique_ptr<plat::HidConnection> Open(const std::string& path) override {
            opened = path;
            return nullptr;
        }
        std::string opened;
    } source;
    plat::SetHidSource(&source);
    const auto records = plat::EnumerateHid();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(plat::OpenHid(records[0].path), nullptr);
    EXPECT_EQ(source.opened, records[0].path);
    plat::SetHidSource(nullptr);
}

// On this machine: the hidraw backend lists what the kernel has (often
// nothing) and opens nothing that is not listed.
TEST(HidrawTest, EnumeratesThisMachineWithoutError) {
    plat::HidrawSource hidraw;
    const auto records = hidraw.Enumerate();
    for (const auto& r : records) {
        EXPECT_EQ(r.path.rfind("\\\\?\\hid#vid_", 0), 0u) << r.path;
        EXPECT_EQ(r.hardwareId.rfind("HID\\VID_", 0), 0u) << r.hardwareId;
    }
    EXPECT_EQ(hidraw.Open("\\\\?\\hid#vid_ffff&pid_ffff#7&00000000&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}"),
              nullptr);
    EXPECT_EQ(hidraw.Open(""), nullptr);
    std::printf("hidraw lists %zu collections here\n", records.size());
}

// A HID device made through uhid, which the kernel shows as a hidraw
// node; Made() is false where /dev/uhid is not usable.
class UhidDevice {
public:
    UhidDevice(const uint8_t* descriptor, size_t length, uint16_t vendor, uint16_t product) {
        m_fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
        if (m_fd < 0) {
            m_why = std::string("/dev/uhid is not usable here (") + std::strerror(errno) + ")";
            return;
        }
        uhid_event ev{};
        ev.type = UHID_CREATE2;
        std::strcpy(reinterpret_cast<char*>(ev.u.create2.name), "Liro test device");
        std::memcpy(ev.u.create2.rd_data, descriptor, length);
        ev.u.create2.rd_size = static_cast<uint16_t>(length);
        ev.u.create2.bus = BUS_USB;
        ev.u.create2.vendor = vendor;
        ev.u.create2.product = product;
        ev.u.create2.version = 0x0102;
        if (!Send(ev)) {
            ::close(m_fd);
            m_fd = -1;
            m_why = "uhid refused the device";
        }
    }
    ~UhidDevice() {
        if (m_fd < 0) return;
        uhid_event ev{};
        ev.type = UHID_DESTROY;
        Send(ev);
        ::close(m_fd);
    }
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;

    bool Made() const { return m_fd >= 0; }
    const std::string& Why() const { return m_why; }

    // An input report from the device; it is queued on every open node
    // when this returns.
    bool SendInput(const std::vector<uint8_t>& report) {
        uhid_event ev{};
        ev.type = UHID_INPUT2;
        ev.u.input2.size = static_cast<uint16_t>(report.size());
        std::memcpy(ev.u.input2.data, report.data(), report.size());
        return Send(ev);
    }
    // The next output report the device got, waiting for it at most limitMs
    // of real time; empty when none came.
    std::vector<uint8_t> NextOutput(int limitMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            pollfd p{m_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return {};
            uhid_event ev{};
            if (::read(m_fd, &ev, sizeof ev) <= 0) return {};
            if (ev.type == UHID_OUTPUT) return std::vector<uint8_t>(ev.u.output.data, ev.u.output.data + ev.u.output.size);
        }
    }

private:
    bool Send(const uhid_event& ev) { return ::write(m_fd, &ev, sizeof ev) == static_cast<ssize_t>(sizeof ev); }

    int m_fd = -1;
    std::string m_why;
};

// The collections of the device with these ids, once the kernel lists all
// `count` of them (it adds the node shortly after the device is made).
std::vector<plat::HidDeviceRecord> Listed(plat::HidrawSource& hidraw, uint16_t vendor, uint16_t product,
                                          size_t count) {
    std::vector<plat::HidDeviceRecord> mine;
    for (int attempt = 0; attempt < 50 && mine.size() < count; ++attempt) {
        mine.clear();
        for (auto& r : hidraw.Enumerate())
            if (r.vendorId == vendor && r.productId == product) mine.push_back(r);
        if (mine.size() < count) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return mine;
}

// With the uhid interface a device made here shows up through hidraw with
// its collections and strings.
TEST(HidrawTest, AUhidDeviceIsListed) {
    UhidDevice device(kThreeCollections, sizeof kThreeCollections, 0x1D50, 0x6199);
    if (!device.Made()) GTEST_SKIP() << device.Why();
    plat::HidrawSource hidraw;
    const std::vector<plat::HidDeviceRecord> mine = Listed(hidraw, 0x1D50, 0x6199, 3);
    ASSERT_EQ(mine.size(), 3u);
    EXPECT_NE(mine[2].path.find("vid_1d50&pid_6199&col03#"), std::string::npos) << mine[2].path;
    EXPECT_EQ(mine[2].featureReportLength, 32);
    EXPECT_EQ(mine[0].featureReportLength, 0);
}

// Reports through a real hidraw node of a uhid device: a write reaches the
// device, and a zero time-out takes the input report that has arrived
// already, and nothing when nothing has. (uhid takes every output report at
// once, so the bound of a write that the device holds is shown on the
// stand-in node below.)
TEST(HidrawThreads, AUhidDeviceTakesAndGivesReports) {
    UhidDevice device(kThreeCollections, sizeof kThreeCollections, 0x1D50, 0x619A);
    if (!device.Made()) GTEST_SKIP() << device.Why();
    plat::HidrawSource hidraw;
    const std::vector<plat::HidDeviceRecord> mine = Listed(hidraw, 0x1D50, 0x619A, 3);
    ASSERT_EQ(mine.size(), 3u);
    std::unique_ptr<plat::HidConnection> vendor = hidraw.Open(mine[2].path);
    ASSERT_NE(vendor, nullptr);

    // Two bytes go out padded to the report's 64.
    std::vector<uint8_t> out(64, 0);
    out[0] = 3;
    out[1] = 0x5A;
    EXPECT_EQ(vendor->Write(out.data(), 2, 500), plat::HidResult::Ok);
    EXPECT_EQ(device.NextOutput(2000), out);

    uint8_t in[64] = {};
    size_t got = 0;
    EXPECT_EQ(vendor->Read(in, sizeof in, got, 0), plat::HidResult::TimedOut);
    std::vector<uint8_t> report(64, 0);
    report[0] = 3;
    report[1] = 0x42;
    ASSERT_TRUE(device.SendInput(report));
    ASSERT_EQ(vendor->Read(in, sizeof in, got, 0), plat::HidResult::Ok);
    EXPECT_EQ(got, 64u);
    EXPECT_EQ(in[1], 0x42);
    EXPECT_EQ(vendor->Read(in, sizeof in, got, 0), plat::HidResult::TimedOut);
}

// A socket pair of packets stands in for a hidraw node behind the real
// connection: `device` is the far end, the device's side. The connection's
// collection uses report id 1 for its input reports.
class HidrawConnectionThreads : public ::testing::Test {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
        node = fds[0];
        device = fds[1];
        plat::HidDeviceRecord record;
        record.inputReportLength = 16;
        record.outputReportLength = 16;
        record.featureReportLength = 16;
        plat::HidCollectionCaps caps;
        caps.reportIds = true;
        caps.inputIds = {1};
        connection = plat::OpenHidrawConnection(node, record, caps);
    }
    void TearDown() override {
        Drain();  // a write still in the kernel finishes before the connection goes
        connection.reset();
        ::close(device);
    }

    void Send(std::vector<uint8_t> report) {
        ASSERT_EQ(::send(device, report.data(), report.size(), 0), static_cast<ssize_t>(report.size()));
    }
    // Fills the node's side until a write to it would wait: the device
    // takes nothing more.
    void Stall() {
        const int flags = ::fcntl(node, F_GETFL);
        ASSERT_EQ(::fcntl(node, F_SETFL, flags | O_NONBLOCK), 0);
        const uint8_t filler[16] = {0xEE};
        while (::write(node, filler, sizeof filler) > 0) {
        }
        EXPECT_EQ(errno, EAGAIN);
        ASSERT_EQ(::fcntl(node, F_SETFL, flags), 0);
    }
    // What the device got so far, fillers left out; it takes reports again.
    std::vector<std::vector<uint8_t>> Drain() {
        std::vector<std::vector<uint8_t>> got;
        uint8_t buffer[64];
        ssize_t n;
        while ((n = ::recv(device, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            if (buffer[0] != 0xEE) got.emplace_back(buffer, buffer + n);
        return got;
    }
    // Lets the clock move once a writer waits on it; a writer held by the
    // kernel instead fails the test and is let through.
    void AwaitWriter() {
        if (clock.AwaitWaiters(1, std::chrono::seconds(5))) return;
        ADD_FAILURE() << "no write waits on the clock";
        Drain();
    }
    // The result of a write that should have ended by now; one still held
    // by the kernel fails the test and is let through.
    plat::HidResult Within(std::future<plat::HidResult>& f) {
        if (f.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the write is still waiting";
            Drain();
        }
        return f.get();
    }

    // Whether a thread of this process waits in a write(2) to the node, as
    // /proc shows each thread's system call.
    bool KernelHoldsAWrite() const {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream in(task.path() / "syscall");
            long number = -1;
            std::string fd;
            if (in >> number >> fd && number == SYS_write && std::stol(fd, nullptr, 16) == node) return true;
        }
        return false;
    }
    // A write of {1, 0x55} that the kernel holds after its caller gave up.
    void HoldAWrite() {
        Stall();
        const uint8_t report[] = {1, 0x55};
        std::future<plat::HidResult> held =
            std::async(std::launch::async, [&] { return connection->Write(report, sizeof report, 500); });
        AwaitWriter();
        bool inKernel = false;
        for (int i = 0; i < 500 && !(inKernel = KernelHoldsAWrite()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(inKernel) << "the write never reached the kernel";
        clock.Advance(500);
        ASSERT_EQ(Within(held), plat::HidResult::TimedOut);
    }

    plat::FakeClock clock;
    plat::ScopedClock scopedClock{clock};
    int node = -1;  // owned by the connection
    int device = -1;
    std::unique_ptr<plat::HidConnection> connection;
};

// The monitor drains late answers with reads of a zero time-out: each takes
// a report that is queued already, skipping those of other collections.
TEST_F(HidrawConnectionThreads, AZeroTimeOutReadsWhatIsQueued) {
    uint8_t buffer[16] = {};
    size_t got = 0;
    EXPECT_EQ(connection->Read(buffer, sizeof buffer, got, 0), plat::HidResult::TimedOut);
    Send({1, 0x11, 0x22});
    Send({2, 0xAA});  // another collection's
    Send({1, 0x33});
    ASSERT_EQ(connection->Read(buffer, sizeof buffer, got, 0), plat::HidResult::Ok);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + got), (std::vector<uint8_t>{1, 0x11, 0x22}));
    ASSERT_EQ(connection->Read(buffer, sizeof buffer, got, 0), plat::HidResult::Ok);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + got), (std::vector<uint8_t>{1, 0x33}));
    EXPECT_EQ(connection->Read(buffer, sizeof buffer, got, 0), plat::HidResult::TimedOut);
    EXPECT_EQ(got, 0u);
}

// A device that takes no report holds the kernel's write: the caller gets
// its time-out, a write behind it waits its turn no longer than its own
// time-out (or until a cancel), and once the device takes reports again the
// held report arrives and writes go through; those that never had their
// turn are not sent.
TEST_F(HidrawConnectionThreads, AWriteTheDeviceDoesNotTakeEndsAtItsTimeOut) {
    Stall();
    auto write = [&](uint8_t mark, uint32_t timeoutMs) {
        return std::async(std::launch::async, [this, mark, timeoutMs] {
            const uint8_t report[] = {1, mark};
            return connection->Write(report, sizeof report, timeoutMs);
        });
    };
    std::future<plat::HidResult> held = write(0x55, 500);
    AwaitWriter();
    clock.Advance(499);
    EXPECT_TRUE(clock.AwaitWaiters(1));
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    clock.Advance(1);
    EXPECT_EQ(Within(held), plat::HidResult::TimedOut);

    std::future<plat::HidResult> behind = write(0x66, 200);
    AwaitWriter();
    clock.Advance(200);
    EXPECT_EQ(Within(behind), plat::HidResult::TimedOut);
    std::future<plat::HidResult> cancelled = write(0x67, 500);
    AwaitWriter();
    connection->Cancel();
    EXPECT_EQ(Within(cancelled), plat::HidResult::Cancelled);

    std::vector<std::vector<uint8_t>> got = Drain();
    std::future<plat::HidResult> next = write(0x77, 500);
    EXPECT_EQ(Within(next), plat::HidResult::Ok);
    for (auto& r : Drain()) got.push_back(r);
    std::vector<uint8_t> held16(16, 0), next16(16, 0);
    held16[0] = next16[0] = 1;
    held16[1] = 0x55;
    next16[1] = 0x77;
    EXPECT_EQ(got, (std::vector<std::vector<uint8_t>>{held16, next16}));
}

// The reports on demand wait their turn behind a write the kernel holds no
// longer than the connection's time-out, and are then abandoned as a late
// write is.
TEST_F(HidrawConnectionThreads, AReportCallBehindAHeldWriteEndsAtTheConnectionsTimeOut) {
    HoldAWrite();

    struct Case {
        const char* name;
        std::function<plat::HidResult(uint8_t*)> call;
    } cases[] = {
        {"input report", [&](uint8_t* b) { return connection->GetInputReport(b, 16); }},
        {"get feature", [&](uint8_t* b) { return connection->GetFeature(b, 16); }},
        {"set feature", [&](uint8_t* b) { return connection->SetFeature(b, 16); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t buffer[16] = {1, 0xAB};
        std::future<plat::HidResult> f = std::async(std::launch::async, [&] { return c.call(buffer); });
        AwaitWriter();
        clock.Advance(plat::kHidCallTimeoutMs - 1);
        EXPECT_TRUE(clock.AwaitWaiters(1));
        EXPECT_EQ(f.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
        clock.Advance(1);
        EXPECT_EQ(Within(f), plat::HidResult::TimedOut);
        EXPECT_EQ(buffer[1], 0xAB);  // an abandoned get gives nothing back
    }
}

// A close while the kernel holds a write returns within the connection's
// time-out; the node is closed once the held write has gone out.
TEST_F(HidrawConnectionThreads, ACloseWaitsForAHeldWriteNoLongerThanTheTimeOut) {
    HoldAWrite();

    std::future<void> closed = std::async(std::launch::async, [&] { connection.reset(); });
    AwaitWriter();
    clock.Advance(plat::kHidCallTimeoutMs - 1);
    EXPECT_TRUE(clock.AwaitWaiters(1));
    EXPECT_EQ(closed.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    clock.Advance(1);
    if (closed.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        ADD_FAILURE() << "the close is still waiting";
        Drain();
    }
    closed.get();

    // The device takes the held report; then its side sees the node closed.
    bool sent = false, ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
        for (const auto& r : Drain()) sent = sent || r[1] == 0x55;
        pollfd p{device, POLLIN, 0};
        ended = ::poll(&p, 1, 10) > 0 && (p.revents & POLLHUP);
    }
    for (const auto& r : Drain()) sent = sent || r[1] == 0x55;  // what came with the hang-up
    EXPECT_TRUE(sent);
    EXPECT_TRUE(ended);
}

}  // namespace
