// The hardware build of the I/O library, on a machine that refuses port
// access (this one does: neither iopl nor ioperm is granted).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "RigIoFixture.h"

namespace {

class HardwareIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ResetHardwareCaches();
        // A rig is current, to show that the hardware build never uses it.
        rig = std::make_shared<sim::Rig>();
        sim::Rig::Install(rig);
        rig->Ports().SetLogging(true);
        testsupport::UseSystemDir("hwsys");
        ready = vx::LoadQeIO();
        if (ready) GTEST_SKIP() << "this machine grants port access";
    }
    void TearDown() override {
        testsupport::ResetHardwareCaches();
        sim::Rig::Uninstall();
    }

    std::shared_ptr<sim::Rig> rig;
    bool ready = false;
};

TEST_F(HardwareIoTest, RefusedPortAccessReadsZeroAndWritesNothing) {
    const vx::QeIoExports& e = vx::QeIoBound();
    ASSERT_NE(e.QEIO_Open, nullptr);
    EXPECT_EQ(e.QEIO_Open(0), 0u);  // asked again: still not ready
    // A port instruction without access would kill the process; reaching
    // the end shows that none was executed.
    EXPECT_EQ(vx::InPortB(0xED), 0);
    EXPECT_EQ(vx::InPortD(0xCFC), 0u);
    EXPECT_EQ(vx::OutPortB(0x80, 0x55), 0u);
    EXPECT_EQ(vx::OutPortD(0xCF8, 0x8000FC20u), 0u);
    EXPECT_EQ(vx::PciConfigReadDword(0, 31, 4, 0), 0u);
    EXPECT_TRUE(rig->Ports().TakeLog().empty());
    EXPECT_TRUE(rig->Memory().Mappings().empty());
}

TEST_F(HardwareIoTest, MemoryAndMsrsAnswerFailureWithoutTheirDevices) {
    const vx::QeIoExports& e = vx::QeIoBound();
    if (access("/dev/mem", R_OK | W_OK) != 0) {
        EXPECT_EQ(e.QEIO_MapMem(0xF0000, 0x10000), nullptr);
        uint32_t handle = 0;
        uint64_t object = 0;
        EXPECT_EQ(e.MapPhysToLin(0xF0000, 0x10000, &handle, &object), nullptr);
        EXPECT_EQ(vx::ScanFirmwareTable(0x4746434D), 0u);
    }
    int local = 0;
    EXPECT_EQ(e.QEIO_UnmapMem(&local, 4), 0u);  // never mapped: refused
    EXPECT_EQ(e.UnmapPhysicalMemory(7, &local, 7), 0u);
    if (access("/dev/cpu/0/msr", R_OK) != 0) {
        uint32_t low = 1, high = 1;
        EXPECT_EQ(e.QEIO_ReadMSR(0x10, &low, &high), 0u);
        EXPECT_EQ(low, 1u);
    }
}

}  // namespace
