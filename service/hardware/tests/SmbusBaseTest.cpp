// The I/O base of the chipset SMBus controller: Intel configuration offset
// 0x20; AMD offset 0x90, the PM registers behind the index ports, or the
// FCH's PM registers in memory.
#include "SmbusHostRig.h"

namespace {

const sim::PciAddress kIntelFn{0, 31, 4};
const sim::PciAddress kAmdFn{0, 20, 0};

class SmbusBaseTest : public testsupport::SmbusHostTest {
protected:
    void SetPm(uint8_t reg, uint8_t value) { sim::AmdPmRegisters::Of(*rig).Registers()[reg] = value; }
    void UseAmdCpu(uint32_t ext1) {
        rig->Cpu().vendor = "AuthenticAMD";
        rig->Cpu().ext1Eax = ext1;
        vx::ResetCpuCachesForTest();
    }
    bool Lookup(sim::PciAddress at, uint16_t vendor, uint16_t* base) {
        return vx::GetSmbusBase(at.bus, at.device, at.function, vendor, base);
    }
};

TEST_F(SmbusBaseTest, IntelBaseComesFromOffset0x20) {
    rig->Pci().Find(kIntelFn)->SetDword(0x20, 0x0000F041);
    uint16_t base = 0x1234;
    EXPECT_TRUE(Lookup(kIntelFn, 0x8086, &base));
    EXPECT_EQ(base, 0xF040);

    // A disabled BAR gives no base at all.
    rig->Pci().Find(kIntelFn)->SetDword(0x20, 0x00000001);
    base = 0x1234;
    EXPECT_FALSE(Lookup(kIntelFn, 0x8086, &base));
    EXPECT_EQ(base, 0x1234);
    EXPECT_FALSE(Lookup(kIntelFn, 0x8086, nullptr));
}

TEST_F(SmbusBaseTest, AmdBaseFromConfigurationOrPmRegisters) {
    struct Case {
        const char* name;
        uint16_t vendor;
        uint32_t offset90;
        uint8_t pm2c, pm2d;
        bool found;
        uint16_t base;
    } cases[] = {
        {"offset 0x90", 0x1022, 0x0B21, 0x00, 0x00, true, 0x0B20},
        {"PM registers", 0x1022, 0, 0x01, 0x0B, true, 0x0B00},
        {"PM registers, ATI vendor id", 0x1002, 0, 0x21, 0x0B, true, 0x0B20},
        {"PM low bits dropped", 0x1022, 0, 0x1F, 0x0B, true, 0x0B00},
        {"nothing anywhere", 0x1022, 0, 0x00, 0x00, false, 0},
        {"another vendor", 0x10DE, 0x0B21, 0x01, 0x0B, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig->Pci().Find(kAmdFn)->SetDword(0x90, c.offset90);
        SetPm(0x2C, c.pm2c);
        SetPm(0x2D, c.pm2d);
        uint16_t base = 0x7777;
        EXPECT_EQ(Lookup(kAmdFn, c.vendor, &base), c.found);
        EXPECT_EQ(base, c.found ? c.base : 0x7777);
    }
    // The PM path goes through the index and data ports.
    rig->Pci().Find(kAmdFn)->SetDword(0x90, 0);
    rig->Ports().SetLogging(true);
    vx::GetAmdSmbusBase(kAmdFn.bus, kAmdFn.device, kAmdFn.function);
    std::vector<std::pair<uint16_t, uint32_t>> pm;
    for (const auto& a : rig->Ports().TakeLog())
        if (a.port == 0xCD6 || a.port == 0xCD7) pm.emplace_back(a.port, a.write ? a.value : 0x100);
    EXPECT_EQ(pm, (std::vector<std::pair<uint16_t, uint32_t>>{{0xCD6, 0x2C}, {0xCD7, 0x100}, {0xCD6, 0x2D}, {0xCD7, 0x100}}));
}

// Family 17h (and 15h model 65h) keep the base in the FCH's PM registers in
// memory: byte 1 of the block at 0xFED80300 is its high byte.
TEST_F(SmbusBaseTest, AmdMmioBaseOnTheCpusThatNeedIt) {
    UseAmdCpu(0x00800F11);  // family 17h
    rig->Pci().Find(kAmdFn)->SetDword(0x90, 0x0B21);  // not consulted on these CPUs
    SetPm(0x01, 0x0B);
    rig->Memory().ClearLedger();
    uint16_t base = 0;
    EXPECT_TRUE(Lookup(kAmdFn, 0x1022, &base));
    EXPECT_EQ(base, 0x0B00);
    const auto maps = rig->Memory().Mappings();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].physical, 0xFED80300u);
    EXPECT_EQ(maps[0].length, 0x1000u);
    EXPECT_TRUE(rig->Memory().AllReleasedCleanly());

    SetPm(0x01, 0x00);
    base = 0x7777;
    EXPECT_FALSE(Lookup(kAmdFn, 0x1022, &base));
    EXPECT_EQ(base, 0x7777);
    EXPECT_TRUE(rig->Memory().AllReleasedCleanly());
}

}  // namespace
