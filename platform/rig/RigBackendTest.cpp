#include "rig/RigBackend.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "TempDir.h"
#include "cpuid/Cpuid.h"
#include "firmware/FirmwareTables.h"
#include "log/Log.h"

namespace {

std::string Vendor(const uint32_t r[4]) {
    std::string v(12, ' ');
    std::memcpy(&v[0], &r[1], 4);
    std::memcpy(&v[4], &r[3], 4);
    std::memcpy(&v[8], &r[2], 4);
    return v;
}

std::string CpuVendor() {
    uint32_t r[4] = {};
    plat::Cpuid(0, r);
    return Vendor(r);
}

std::string NativeVendor() {
    uint32_t r[4] = {};
    plat::NativeCpuid(0, r);
    return Vendor(r);
}

// The test rig backend answers every firmware query with its provider's
// low byte, the table id's low byte and 0x5A.
bool FromTestRig(uint32_t provider, uint32_t tableId) {
    std::vector<uint8_t> out;
    return plat::QueryFirmwareTable(provider, tableId, out) == plat::FirmwareQuery::Found &&
           out == std::vector<uint8_t>{static_cast<uint8_t>(provider), static_cast<uint8_t>(tableId), 0x5A};
}

// Points the system folder at a folder of the test's choice.
class RigBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("LIRO_SYSTEM_DIR")) m_saved = old;
        plat::ForgetRigBackendsForTest();
        SetRigCurrent(true);
    }
    void TearDown() override {
        SetRigCurrent(true);
        if (m_saved)
            ::setenv("LIRO_SYSTEM_DIR", m_saved->c_str(), 1);
        else
            ::unsetenv("LIRO_SYSTEM_DIR");
        plat::ForgetRigBackendsForTest();
    }
    static void UseFolder(const std::string& dir) { ::setenv("LIRO_SYSTEM_DIR", dir.c_str(), 1); }
    static std::string Variant(const char* name) { return std::string(LIRO_TEST_RIG_DIR) + "/" + name; }
    // The switch of the test backend (the module loaded once per process).
    static void SetRigCurrent(bool current) {
        void* m = ::dlopen((Variant("good") + "/LiroRig.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m, nullptr);
        auto set = reinterpret_cast<void (*)(bool)>(::dlsym(m, "LiroTestRigSetCurrent"));
        ASSERT_NE(set, nullptr);
        set(current);
        ::dlclose(m);
    }

    std::optional<std::string> m_saved;
    testsupport::TempDir m_empty;
};

TEST_F(RigBackendTest, FacilitiesAnswerFromTheRigInTheSystemFolder) {
    UseFolder(Variant("good"));
    EXPECT_EQ(CpuVendor(), "LiroTestRig!");
    EXPECT_TRUE(FromTestRig(plat::kFirmwareAcpi, 0x4746434D));
    EXPECT_TRUE(FromTestRig(plat::kFirmwareRsmb, 0));
}

// While the rig is not current its entries give no source, and the Linux
// backends answer.
TEST_F(RigBackendTest, WithoutACurrentRigLinuxAnswers) {
    UseFolder(Variant("good"));
    SetRigCurrent(false);
    EXPECT_EQ(CpuVendor(), NativeVendor());
    EXPECT_FALSE(FromTestRig(plat::kFirmwareAcpi, 0x4746434D));
    SetRigCurrent(true);
    EXPECT_EQ(CpuVendor(), "LiroTestRig!");
}

// The system folder chooses the machine, also when it changes on the way.
TEST_F(RigBackendTest, TheBackendFollowsTheSystemFolder) {
    struct Case {
        std::string folder;
        bool rig;
    } cases[] = {
        {m_empty.Path(), false},
        {Variant("good"), true},
        {m_empty.Path(), false},
        {Variant("good"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        UseFolder(c.folder);
        EXPECT_EQ(plat::RigBackend() != nullptr, c.rig);
        EXPECT_EQ(CpuVendor() == "LiroTestRig!", c.rig);
        EXPECT_EQ(FromTestRig(plat::kFirmwareAcpi, 0x54504341), c.rig);
    }
}

TEST_F(RigBackendTest, AModuleOfAnotherLayoutIsNotUsed) {
    plat::CapturingLogSink log;
    UseFolder(Variant("other-layout"));
    EXPECT_EQ(plat::RigBackend(), nullptr);
    EXPECT_EQ(CpuVendor(), NativeVendor());
    EXPECT_TRUE(log.Contains("not of this build"));
}

// A folder without the module is no error.
TEST_F(RigBackendTest, AFolderWithoutTheModuleLogsNothing) {
    plat::CapturingLogSink log;
    UseFolder(m_empty.Path());
    EXPECT_EQ(plat::RigBackend(), nullptr);
    EXPECT_TRUE(log.Lines().empty());
}

// A test's own source comes before the rig.
TEST_F(RigBackendTest, TheTestsSourceComesFirst) {
    struct Cpu final : plat::CpuidSource {
        void Query(uint32_t, uint32_t regs[4]) override {
            regs[0] = 1;
            std::memcpy(&regs[1], "Seam", 4);
            std::memcpy(&regs[3], "CpuF", 4);
            std::memcpy(&regs[2], "irst", 4);
        }
    } cpu;
    struct Tables final : plat::FirmwareTableSource {
        plat::FirmwareQuery Query(uint32_t, uint32_t, std::vector<uint8_t>& out) override {
            out.assign(3, 0xEE);  // filled, yet not Found: the caller sees nothing
            return plat::FirmwareQuery::Absent;
        }
    } tables;
    UseFolder(Variant("good"));
    plat::SetCpuidSource(&cpu);
    plat::SetFirmwareTableSource(&tables);
    EXPECT_EQ(CpuVendor(), "SeamCpuFirst");
    std::vector<uint8_t> out;
    EXPECT_EQ(plat::QueryFirmwareTable(plat::kFirmwareAcpi, 0x4746434D, out), plat::FirmwareQuery::Absent);
    EXPECT_TRUE(out.empty());
    plat::SetCpuidSource(nullptr);
    plat::SetFirmwareTableSource(nullptr);
    EXPECT_EQ(CpuVendor(), "LiroTestRig!");
    EXPECT_TRUE(FromTestRig(plat::kFirmwareAcpi, 0x4746434D));
}

}  // namespace
