/*
 * Runs WinRing0LedHelper against a simulated WinRing0 library and checks which library calls it
 * makes, with which arguments. The fixture installs a rig with one three-fan LED device before
 * each test, and the tests read the device's call counts and recorded arguments afterwards. The
 * helper does its start-up in its constructor, so whatever a test wants to influence or record has
 * to be in place before the helper is made. The last test leaves the helper out and calls the
 * library's PCI functions directly.
 */
#include "WinRing0LedHelper.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "BiosRig.h"
#include "Rig.h"
#include "TempDir.h"
#include "log/Log.h"
#include "models/WinRing0Leds.h"

namespace {

using biostest::ScopedSystemDir;

// The installed rig is global state, so TearDown takes it out again before the next test. The
// state directory is declared before the rig and so is destroyed after the fixture's own reference
// to it.
class WinRing0Rig : public ::testing::Test {
protected:
    void SetUp() override {
        rig = std::make_shared<sim::Rig>();
        rig->SetStateDir(state.Path());
        sim::WinRing0Config c;
        c.leds = {"Fan 1", "Fan 2", "Fan 3"};
        device = &sim::WinRing0Leds::Add(*rig, c);
        sim::Rig::Install(rig);
    }
    void TearDown() override { sim::Rig::Uninstall(); }

    testsupport::TempDir state;
    std::shared_ptr<sim::Rig> rig;
    sim::WinRing0Leds* device = nullptr;
};

TEST_F(WinRing0Rig, AReadyLibraryGetsEveryFrameWithTheTwelveArguments) {
    plat::CapturingLogSink log;
    WinRing0LedHelper helper;
    ASSERT_TRUE(helper.IsReady());
    EXPECT_TRUE(log.Contains("init success."));
    EXPECT_EQ(device->Calls("InitializeOls"), 1);
    EXPECT_EQ(device->Calls("GetDllStatus"), 1);
    EXPECT_EQ(device->Calls("LEDGetAddress"), 1);
    EXPECT_EQ(device->Calls("DeinitializeOls"), 0);

    helper.SetFrame(77);
    helper.SetFrame(0x12345678);
    ASSERT_EQ(device->LedCtrlCount(), 2u);
    // Oldest call first: the frame 77 is at index 0. The frame travels as the seventh argument;
    // the other eleven are the same in both calls.
    const auto recent = device->RecentLedCtrl();
    EXPECT_EQ(recent[0], (sim::LedCtrlArgs{5, 0xA1, 100, 0xFF, 0, 0, 77, 0, 0, 0, 0, 1}));
    EXPECT_EQ(recent[1], (sim::LedCtrlArgs{5, 0xA1, 100, 0xFF, 0, 0, 0x12345678, 0, 0, 0, 0, 1}));
    EXPECT_EQ(device->Frame(), 0x12345678u);

    // What a person would see, in the state the viewer reads (once the
    // rig's writer has saved it).
    for (uint32_t rgb : device->Colors()) EXPECT_NE(rgb, 0u);
    rig->FlushState();
    std::string saved = testsupport::ReadFile(state.File("winring0.json"));
    EXPECT_NE(saved.find("\"ledctrl_calls\": 2"), std::string::npos);
    EXPECT_NE(saved.find("\"name\": \"Fan 3\""), std::string::npos);
    EXPECT_NE(saved.find("\"rgb\": \"#"), std::string::npos);
}

// Each case stops the start-up at a different point, and the counts show how far it got: 0 and 0
// when the library is unusable, 1 and 0 when InitializeOls fails, 1 and 1 when the status is bad.
// A later SetFrame must not reach the library in any of them.
TEST_F(WinRing0Rig, NotReadyMeansNothingIsCalled) {
    testsupport::TempDir empty;
    struct Case {
        const char* what;
        std::function<void(sim::WinRing0Leds&)> arrange;
        std::string systemDir;
        int initializeCalls, statusCalls;
    };
    const Case cases[] = {
        {"library missing", [](sim::WinRing0Leds&) {}, empty.Path(), 0, 0},
        {"FindPciDeviceByClass missing", [](sim::WinRing0Leds&) {}, LIRO_WINRING0_PARTIAL_DIR, 0, 0},
        {"initialisation fails", [](sim::WinRing0Leds& d) { d.Config().initialize = false; }, "", 1, 0},
        {"status 1", [](sim::WinRing0Leds& d) { d.Config().status = 1; }, "", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for every case, so that the call counts start from zero and no case inherits
        // another's settings.
        auto fresh = std::make_shared<sim::Rig>();
        sim::WinRing0Leds& d = sim::WinRing0Leds::Add(*fresh, {});
        c.arrange(d);
        sim::Rig::Install(fresh);
        // Stays null for cases without a directory of their own. Held outside the if, so that the
        // override lasts until the helper has been made and checked.
        std::unique_ptr<ScopedSystemDir> dir;
        if (!c.systemDir.empty()) dir = std::make_unique<ScopedSystemDir>(c.systemDir);

        // Made before the helper, whose constructor writes the message looked for below.
        plat::CapturingLogSink log;
        WinRing0LedHelper helper;
        EXPECT_FALSE(helper.IsReady());
        EXPECT_TRUE(log.Contains("init failed."));
        helper.SetFrame(5);
        EXPECT_EQ(d.Calls("InitializeOls"), c.initializeCalls);
        EXPECT_EQ(d.Calls("GetDllStatus"), c.statusCalls);
        EXPECT_EQ(d.Calls("LEDGetAddress"), 0);
        EXPECT_EQ(d.Calls("LEDctrl"), 0);
        EXPECT_EQ(d.LedCtrlCount(), 0u);
    }
}

TEST_F(WinRing0Rig, TheProcessHelperIsMadeOnce) {
    WinRing0LedHelper& a = WinRing0LedHelper::Instance();
    WinRing0LedHelper& b = WinRing0LedHelper::Instance();
    EXPECT_EQ(&a, &b);
    EXPECT_TRUE(a.IsReady());
    // The count is taken on this test's own device, so it is 1 only if nothing in the process
    // called Instance() before this test.
    EXPECT_EQ(device->Calls("InitializeOls"), 1);
}

// The public functions of the rig's library keep their documented meaning.
TEST_F(WinRing0Rig, TheLibraryFindsPciFunctionsByClassAndReadsTheirConfiguration) {
    // Two functions share class 0x0C0500; the one at device 0x14 has another class, so a search
    // for the first class has to pass over it.
    rig->Pci().Add(std::make_shared<sim::PciFunction>(sim::PciAddress{0, 0x1F, 4}, 0x8086, 0xA323, 0x0C0500));
    rig->Pci().Add(std::make_shared<sim::PciFunction>(sim::PciAddress{0, 0x14, 0}, 0x8086, 0xA36D, 0x0C0330));
    rig->Pci().Add(std::make_shared<sim::PciFunction>(sim::PciAddress{2, 0x00, 0}, 0x1022, 0x790B, 0x0C0500));
    plat::ModuleHandle lib = plat::LoadModule("WinRing0.dll", plat::ModuleFolder::System);
    ASSERT_NE(lib, nullptr);
    auto init = plat::GetProcAs<int32_t (*)()>(lib, "InitializeOls");
    auto find = plat::GetProcAs<uint32_t (*)(uint8_t, uint8_t, uint8_t, uint8_t)>(lib, "FindPciDeviceByClass");
    auto read = plat::GetProcAs<uint32_t (*)(uint32_t, uint8_t)>(lib, "ReadPciConfigDword");
    // Stops the test here if an export is missing, before a null function pointer is called.
    ASSERT_TRUE(init && find && read);
    EXPECT_EQ(find(0x0C, 0x05, 0x00, 0), 0xFFFFFFFFu);  // before initialisation
    ASSERT_EQ(init(), 1);
    // The address packs bus, device and function as bus * 256 + device * 8 + function: 0x1F * 8 +
    // 4 = 0xFC.
    EXPECT_EQ(find(0x0C, 0x05, 0x00, 0), 0x00FCu);  // bus 0, device 0x1F, function 4
    // The last argument counts the matches from 0, so index 1 is the function on bus 2, and index
    // 2 is past the end.
    EXPECT_EQ(find(0x0C, 0x05, 0x00, 1), 0x0200u);
    EXPECT_EQ(find(0x0C, 0x05, 0x00, 2), 0xFFFFFFFFu);
    // Register 0 holds the device id in the upper half and the vendor id in the lower: 0xA323 and
    // 0x8086.
    EXPECT_EQ(read(0x00FC, 0), 0xA3238086u);
    EXPECT_EQ(read(0x00FC, 2), 0xFFFFFFFFu);  // not a dword register
    EXPECT_EQ(read(0x0300, 0), 0xFFFFFFFFu);  // nothing there
}

}  // namespace
