#include "hid/Hid.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/uhid.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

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

// With the uhid interface a device made here shows up through hidraw with
// its collections and strings.
TEST(HidrawTest, AUhidDeviceIsListed) {
    const int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "/dev/uhid is not usable here (" << std::strerror(errno) << ")";
    uhid_event ev{};
    ev.type = UHID_CREATE2;
    std::strcpy(reinterpret_cast<char*>(ev.u.create2.name), "Liro test device");
    std::memcpy(ev.u.create2.rd_data, kThreeCollections, sizeof kThreeCollections);
    ev.u.create2.rd_size = sizeof kThreeCollections;
    ev.u.create2.bus = BUS_USB;
    ev.u.create2.vendor = 0x1D50;
    ev.u.create2.product = 0x6199;
    ev.u.create2.version = 0x0102;
    if (::write(fd, &ev, sizeof ev) != static_cast<ssize_t>(sizeof ev)) {
        ::close(fd);
        GTEST_SKIP() << "uhid refused the device";
    }
    plat::HidrawSource hidraw;
    std::vector<plat::HidDeviceRecord> mine;
    for (int attempt = 0; attempt < 50 && mine.size() < 3; ++attempt) {
        mine.clear();
        for (auto& r : hidraw.Enumerate())
            if (r.vendorId == 0x1D50 && r.productId == 0x6199) mine.push_back(r);
        if (mine.size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ev = {};
    ev.type = UHID_DESTROY;
    (void)!::write(fd, &ev, sizeof ev);
    ::close(fd);
    ASSERT_EQ(mine.size(), 3u);
    EXPECT_NE(mine[2].path.find("vid_1d50&pid_6199&col03#"), std::string::npos) << mine[2].path;
    EXPECT_EQ(mine[2].featureReportLength, 32);
    EXPECT_EQ(mine[0].featureReportLength, 0);
}

}  // namespace
