// The rig backend (LiroRig.so in the tests' system folder, rigsys): the
// platform's CPU identification and firmware tables answer from the rig a
// test installs, and from Linux when none is current.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Firmware.h"
#include "Rig.h"
#include "cpuid/Cpuid.h"
#include "firmware/FirmwareTables.h"
#include "rig/RigBackend.h"

namespace {

std::string Vendor(void (*cpuid)(uint32_t, uint32_t*)) {
    uint32_t r[4] = {};
    cpuid(0, r);
    std::string v(12, ' ');
    std::memcpy(&v[0], &r[1], 4);
    std::memcpy(&v[4], &r[3], 4);
    std::memcpy(&v[8], &r[2], 4);
    return v;
}

class RigBackend : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plat::RigBackend(), nullptr) << "LiroRig.so is not in " << std::getenv("LIRO_SYSTEM_DIR");
        rig = std::make_shared<sim::Rig>();
        sim::Rig::Install(rig);
    }
    void TearDown() override { sim::Rig::Uninstall(); }
    std::shared_ptr<sim::Rig> rig;
};

TEST_F(RigBackend, CpuidIsTheRigsProcessor) {
    rig->Cpu().vendor = "AuthenticAMD";
    rig->Cpu().leaf1Eax = 0x00A20F12;
    EXPECT_EQ(Vendor(plat::Cpuid), "AuthenticAMD");
    uint32_t r[4] = {};
    plat::Cpuid(1, r);
    EXPECT_EQ(r[0], 0x00A20F12u);
    sim::Rig::Uninstall();
    EXPECT_EQ(Vendor(plat::Cpuid), Vendor(plat::NativeCpuid));
}

TEST_F(RigBackend, AcpiTablesAreTheRigsAndAbsentOnesAreAbsent) {
    std::vector<uint8_t> out;
    // A rig without firmware has no tables, and says so.
    EXPECT_EQ(plat::QueryFirmwareTable(plat::kFirmwareAcpi, 0x4746434D, out), plat::FirmwareQuery::Absent);
    auto& fw = rig->Add(std::make_shared<sim::Firmware>(*rig));
    fw.SetTable(sim::MakeMcfg({{0xE0000000u, 0, 0, 255}}));
    ASSERT_EQ(plat::QueryFirmwareTable(plat::kFirmwareAcpi, 0x4746434D, out), plat::FirmwareQuery::Found);
    EXPECT_EQ(out, *fw.Table(0x4746434D));
    EXPECT_EQ(plat::QueryFirmwareTable(plat::kFirmwareAcpi, sim::SignatureValue("APIC"), out),
              plat::FirmwareQuery::Absent);
    EXPECT_TRUE(out.empty());
}

// The raw SMBIOS data carries the version of the entry point that the rig
// publishes, and the structures that it puts in memory.
TEST_F(RigBackend, SmbiosIsTheRigsTableInTheWindowsLayout) {
    auto& fw = rig->Add(std::make_shared<sim::Firmware>(*rig));
    fw.smbios->boardProduct = "Backend Board";
    fw.Publish();
    const auto ep = rig->Memory().ReadRam(fw.smbiosEntryAddress, 0x1F);
    uint16_t length;
    std::memcpy(&length, ep.data() + 0x16, 2);
    const auto table = rig->Memory().ReadRam(fw.smbiosTableAddress, length);

    std::vector<uint8_t> out;
    ASSERT_EQ(plat::QueryFirmwareTable(plat::kFirmwareRsmb, 0, out), plat::FirmwareQuery::Found);
    ASSERT_EQ(out.size(), 8u + length);
    EXPECT_EQ(out[0], 0);  // no calling method
    EXPECT_EQ(out[1], ep[6]);
    EXPECT_EQ(out[2], ep[7]);
    EXPECT_EQ(out[3], ep[0x0A]);
    uint32_t declared;
    std::memcpy(&declared, out.data() + 4, 4);
    EXPECT_EQ(declared, length);
    EXPECT_TRUE(std::equal(table.begin(), table.end(), out.begin() + 8));
    const std::string text(out.begin(), out.end());
    EXPECT_NE(text.find("Backend Board"), std::string::npos);

    EXPECT_EQ(plat::QueryFirmwareTable(plat::kFirmwareRsmb, 1, out), plat::FirmwareQuery::Absent);
    fw.smbios.reset();
    EXPECT_EQ(plat::QueryFirmwareTable(plat::kFirmwareRsmb, 0, out), plat::FirmwareQuery::Absent);
}

}  // namespace
