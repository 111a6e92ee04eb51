#include <gtest/gtest.h>

#include <cstring>

#include "Firmware.h"
#include "Mmcfg.h"
#include "RigIoFixture.h"

namespace {

using testsupport::RigIoTest;

// A function with a command register that completes at once and a status
// register that says so, as the memory controller's SMBus registers do.
class CommandFunction final : public sim::PciFunction {
public:
    using PciFunction::PciFunction;
    void WriteConfig(uint16_t offset, int size, uint32_t value) override {
        PciFunction::WriteConfig(offset, size, value);
        if (offset == 0x184 && (value & 0x80000000u)) {
            SetDword(0x184, value & 0x7FFFFFFFu);
            SetDword(0x180, 0x40000000u | ((value >> 16) & 0xFF));
        }
    }
};

class PciConfigTest : public RigIoTest {
protected:
    // An MMCFG window over every bus at 0xE0000000 and firmware whose MCFG
    // table is the one given (none when empty).
    sim::Firmware& Build(std::vector<uint8_t> mcfg) {
        rig->Add(std::make_shared<sim::MmcfgWindow>(*rig, 0xE0000000u, 0, 255));
        auto& fw = rig->Add(std::make_shared<sim::Firmware>(*rig));
        if (!mcfg.empty()) fw.SetTable(std::move(mcfg));
        fw.Publish();
        return fw;
    }
    sim::PciFunction& Function(sim::PciAddress at) {
        auto& f = rig->Pci().Add(std::make_shared<CommandFunction>(at, 0x8086, 0x6FA8));
        f.SetDword(0x180, 0x11223344u);
        return f;
    }
};

TEST_F(PciConfigTest, LegacyReadAddressesThroughCf8) {
    struct Case {
        uint8_t bus, device, function, index;
        uint32_t address;
    } cases[] = {
        {0, 31, 4, 8, 0x8000FC20u},
        {0, 0, 0, 0, 0x80000000u},
        {0xFF, 31, 7, 63, 0x80FFFFFCu},
        {1, 0x21, 9, 0x41, 0x80010904u},  // device, function and index keep their own bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        rig->Ports().SetLogging(true);
        vx::PciConfigReadDword(c.bus, c.device, c.function, c.index);
        auto log = rig->Ports().TakeLog();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_TRUE(log[0].write);
        EXPECT_EQ(log[0].port, 0xCF8);
        EXPECT_EQ(log[0].value, c.address);
        EXPECT_FALSE(log[1].write);
        EXPECT_EQ(log[1].port, 0xCFC);
        EXPECT_EQ(log[1].size, 4);
    }
    auto& smbus = rig->Pci().Add(std::make_shared<sim::PciFunction>(sim::PciAddress{0, 31, 4}, 0x8086, 0xA323, 0x0C0500));
    smbus.SetDword(0x20, 0xEFA1);
    EXPECT_EQ(vx::PciConfigReadDword(0, 31, 4, 0), 0xA3238086u);
    EXPECT_EQ(vx::PciConfigReadDword(0, 31, 4, 2) >> 16, 0x0C05u);
    EXPECT_EQ(vx::PciConfigReadDword(0, 31, 4, 8), 0xEFA1u);
    EXPECT_EQ(vx::PciConfigReadDword(0, 31, 3, 0), 0xFFFFFFFFu);  // empty slot
}

TEST_F(PciConfigTest, ImcDeviceIdsHoldTheTwoPlatforms) {
    EXPECT_EQ(vx::ImcSmbusDeviceIds, (std::map<uint32_t, uint16_t>{{0x306F, 0x2FA8}, {0x406F, 0x6FA8}}));
}

TEST_F(PciConfigTest, PageOfAFunctionIsMappedAtItsMmcfgAddressAndLive) {
    Build(sim::MakeMcfg({{0xE0000000u, 0, 0, 255}}));
    auto& f = Function({0x7F, 0x1E, 3});
    {
        vx::PciMmioConfig page(0x7F, 0x1E, 3);
        ASSERT_TRUE(page.IsMapped());
        EXPECT_EQ(vx::MmcfgBase(), 0xE0000000u);
        auto maps = rig->Memory().Mappings();
        ASSERT_EQ(maps.size(), 1u);
        EXPECT_EQ(maps[0].physical, 0xE0000000u + 0x07FF3000u);
        EXPECT_EQ(maps[0].length, 0xFFFu);

        EXPECT_EQ(page.ReadDword(0), 0x6FA88086u);
        EXPECT_EQ(page.ReadWord(2), 0x6FA8u);
        EXPECT_EQ(page.ReadByte(0x181), 0x33u);
        EXPECT_EQ(page.ReadDword(0x180), 0x11223344u);
        // A command written through the page is seen by the function at
        // once, and its status is read back through the page.
        page.WriteDword(0x184, 0x80A50000u);
        EXPECT_EQ(page.ReadDword(0x180), 0x400000A5u);
        EXPECT_EQ(page.ReadDword(0x184), 0x00A50000u);
        EXPECT_EQ(f.GetDword(0x184), 0x00A50000u);
        EXPECT_EQ(page.ReadDword(0xFFC), 0u);  // the last dword of the page
        EXPECT_EQ(page.ReadDword(0x1000), 0xFFFFFFFFu);
        page.Unmap();
        EXPECT_FALSE(page.IsMapped());
        EXPECT_EQ(page.ReadDword(0x180), 0xFFFFFFFFu);
    }  // the destructor does not release it again
    {
        vx::PciMmioConfig page(0x7F, 0x1E, 3);
        ASSERT_TRUE(page.IsMapped());
    }  // released by the destructor
    EXPECT_TRUE(rig->Memory().OpenMappings().empty());
    EXPECT_TRUE(rig->Memory().AllReleasedCleanly());
}

TEST_F(PciConfigTest, BaseComesFromTheFirstAllocationWhateverItsSegment) {
    // Base 0x80000000, segment 3, buses 0..0x7F.
    rig->Add(std::make_shared<sim::MmcfgWindow>(*rig, 0x80000000u, 0, 0x7F));
    auto& fw = rig->Add(std::make_shared<sim::Firmware>(*rig));
    fw.SetTable(sim::MakeMcfg({{0x80000000u, 3, 0, 0x7F}, {0xE0000000u, 0, 0, 255}}));
    fw.Publish();
    Function({0x7F, 0x1E, 3});
    {
        vx::PciMmioConfig page(0x7F, 0x1E, 3);
        ASSERT_TRUE(page.IsMapped());
        EXPECT_EQ(vx::MmcfgBase(), 0x80000000u);
        EXPECT_EQ(rig->Memory().Mappings().at(0).physical, 0x87FF3000u);
        EXPECT_EQ(page.ReadDword(0x180), 0x11223344u);
    }
    // Found once and kept: a changed table is not read again.
    fw.SetTable(sim::MakeMcfg({{0xC0000000u, 0, 0, 255}}));
    vx::PciMmioConfig again(0, 0, 0);
    EXPECT_EQ(vx::MmcfgBase(), 0x80000000u);
    EXPECT_TRUE(rig->Memory().OpenMappings().size() == 1u);
}

// Firmware from which no configuration page may be mapped. In each, a page
// would lie in the window if the address were taken; the ledger shows that
// nothing was mapped and nothing written, and the function is untouched.
TEST_F(PciConfigTest, NoPageIsMappedFromUnusableFirmware) {
    struct Case {
        const char* what;
        std::vector<uint8_t> mcfg;
        uint8_t bus;
    } cases[] = {
        {"no MCFG table", {}, 0},
        {"base 0", sim::MakeMcfg({{0, 0, 0, 255}}), 0},
        {"base above 4 GiB", sim::MakeMcfg({{0x1E0000000ull, 0, 0, 255}}), 0},
        {"bus above the allocation", sim::MakeMcfg({{0xE0000000u, 0, 0, 0x3F}}), 0x7F},
        {"bus below the allocation", sim::MakeMcfg({{0xE0000000u, 0, 0x10, 0x3F}}), 0x0F},
        {"no allocation", sim::MakeMcfg({}), 0},
        {"length beyond the table", [] {
             auto t = sim::MakeMcfg({{0xE0000000u, 0, 0, 255}});
             t[4] = 0xFF;  // 0x1FF > 60 bytes that came back
             t[5] = 0x01;
             return t;
         }(), 0},
        {"length below a header", [] {
             auto t = sim::MakeMcfg({{0xE0000000u, 0, 0, 255}});
             t[4] = 20;
             return t;
         }(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        Build(c.mcfg);
        auto& f = Function({c.bus, 0x1E, 3});
        vx::PciMmioConfig page(c.bus, 0x1E, 3);
        EXPECT_FALSE(page.IsMapped());
        EXPECT_EQ(page.ReadDword(0x180), 0xFFFFFFFFu);
        EXPECT_EQ(page.ReadWord(0x180), 0xFFFFu);
        EXPECT_EQ(page.ReadByte(0x180), 0xFFu);
        page.WriteDword(0x184, 0x80000000u);
        page.Unmap();
        EXPECT_EQ(f.GetDword(0x184), 0u);
        EXPECT_EQ(f.GetDword(0x180), 0x11223344u);
        EXPECT_TRUE(rig->Memory().Mappings().empty());
        EXPECT_TRUE(rig->Memory().Stores().empty());
        EXPECT_TRUE(rig->Memory().Faults().empty());
        const bool busCase = std::string(c.what).rfind("bus ", 0) == 0;
        if (!busCase) {
            EXPECT_EQ(vx::MmcfgBase(), 0u);
        }
    }
}

// A table query that answers with another table than the one asked for.
class WrongTable final : public plat::FirmwareTableSource {
public:
    plat::FirmwareQuery Query(uint32_t, uint32_t, std::vector<uint8_t>& table) override {
        table = sim::MakeAcpiTable("MCFH", std::vector<uint8_t>(24, 0));
        return plat::FirmwareQuery::Found;
    }
};

TEST_F(PciConfigTest, NoPageIsMappedFromATableOfAnotherSignature) {
    Build(sim::MakeMcfg({{0xE0000000u, 0, 0, 255}}));
    WrongTable wrong;
    plat::SetFirmwareTableSource(&wrong);
    vx::PciMmioConfig page(0, 0, 0);
    EXPECT_FALSE(page.IsMapped());
    EXPECT_EQ(vx::MmcfgBase(), 0u);
    EXPECT_TRUE(rig->Memory().Mappings().empty());
}

TEST_F(PciConfigTest, BaseIsLookedUpAgainWhileUnknown) {
    auto& fw = Build({});
    Function({0, 0x1E, 3});
    {
        vx::PciMmioConfig none(0, 0x1E, 3);
        EXPECT_FALSE(none.IsMapped());
    }
    fw.SetTable(sim::MakeMcfg({{0xE0000000u, 0, 0, 255}}));
    vx::PciMmioConfig page(0, 0x1E, 3);
    EXPECT_TRUE(page.IsMapped());
    EXPECT_EQ(page.ReadDword(0x180), 0x11223344u);
}

}  // namespace
