#include <gtest/gtest.h>

#include <cstring>

#include "Mmcfg.h"
#include "Rig.h"

namespace {

// A device with a command register that starts an operation and a status
// register that tells when it is done, as the controllers behind MMCFG
// have. Every access is logged in order.
struct Access {
    bool write;
    uint64_t offset;
    uint32_t value;
    bool operator==(const Access&) const = default;
};

class CommandDevice final : public sim::MmioDevice {
public:
    uint32_t Read(uint64_t offset, int) override {
        uint32_t v = offset == 0 ? status : offset == 4 ? command : 0x11111111u * static_cast<uint32_t>(offset / 4);
        log.push_back({false, offset, v});
        return v;
    }
    void Write(uint64_t offset, int, uint32_t value) override {
        log.push_back({true, offset, value});
        if (offset == 4) {
            command = value & 0x7FFFFFFFu;       // the start bit clears itself
            status = 0x40000000u | (value & 0xFF);  // done, with an echo
        }
    }
    uint32_t status = 0;
    uint32_t command = 0;
    std::vector<Access> log;
};

TEST(RigMemory, RamMappingSharesTheRigsBytesAndNotesStores) {
    sim::Rig rig;
    auto& mem = rig.Memory();
    mem.WriteRam(0xF0FFE, "abcd", 4);  // across a page boundary
    auto* p = static_cast<volatile uint8_t*>(mem.Map(0xF0FFE, 4));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(uint8_t{p[0]}, 'a');
    EXPECT_EQ(uint8_t{p[3]}, 'd');
    mem.WriteRam(0xF1000, "X", 1);
    EXPECT_EQ(uint8_t{p[2]}, 'X');  // the rig's later writes show through

    p[1] = 'Q';  // a store through the mapping reaches the rig and is noted
    EXPECT_EQ(mem.ReadRam(0xF0FFF, 1)[0], 'Q');
    auto stores = mem.Stores();
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_EQ(stores[0].physical, 0xF0FFCu);
    EXPECT_EQ(stores[0].value >> 24, uint32_t{'Q'});

    EXPECT_TRUE(mem.Unmap(const_cast<uint8_t*>(p), 4));
    EXPECT_TRUE(mem.AllReleasedCleanly());
    EXPECT_TRUE(mem.OpenMappings().empty());
}

TEST(RigMemory, LedgerKeepsReleasesThatDoNotMatch) {
    sim::Rig rig;
    auto& mem = rig.Memory();
    void* p = mem.Map(0xE0000000u, 0xFFF);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(mem.Unmap(p, 0x1000));  // another length: refused, still open
    ASSERT_EQ(mem.OpenMappings().size(), 1u);
    EXPECT_TRUE(mem.Unmap(p, 0xFFF));
    EXPECT_FALSE(mem.Unmap(p, 0xFFF));  // twice
    int local = 0;
    EXPECT_FALSE(mem.Unmap(&local, 4));  // not a mapping at all
    EXPECT_EQ(mem.Faults().size(), 3u);
    EXPECT_FALSE(mem.AllReleasedCleanly());
    ASSERT_EQ(mem.Mappings().size(), 1u);
    EXPECT_EQ(mem.Mappings()[0].releasedLength, 0xFFFu);

    // Refused maps leave no trace.
    mem.ClearLedger();
    EXPECT_EQ(mem.Map(0x1000, 0), nullptr);
    EXPECT_EQ(mem.Map(0xFFFFF000u, 0x2000), nullptr);
    EXPECT_TRUE(mem.Mappings().empty());
    EXPECT_TRUE(mem.AllReleasedCleanly());
}

TEST(RigMemory, DeviceWindowSeesEveryAccessInProgramOrder) {
    sim::Rig rig;
    CommandDevice dev;
    rig.Memory().Claim(0xFED80000u, 0x1000, &dev);
    auto* regs = static_cast<volatile uint32_t*>(rig.Memory().Map(0xFED80000u, 0x10));
    ASSERT_NE(regs, nullptr);
    const uint32_t before = regs[0];
    regs[1] = 0x80000021u;  // start
    // The status read right after the start already shows the device's
    // answer: nothing waits for a later synchronisation point.
    const uint32_t status = regs[0];
    const uint32_t command = regs[1];
    const uint32_t other = regs[2];
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(status, 0x40000021u);
    EXPECT_EQ(command, 0x00000021u);
    EXPECT_EQ(other, 0x22222222u);
    const std::vector<Access> expected = {
        {false, 0, 0}, {true, 4, 0x80000021u}, {false, 0, 0x40000021u}, {false, 4, 0x21u}, {false, 8, 0x22222222u}};
    EXPECT_EQ(dev.log, expected);
    ASSERT_EQ(rig.Memory().Stores().size(), 1u);
    EXPECT_TRUE(rig.Memory().Mappings()[0].device);
    EXPECT_TRUE(rig.Memory().Unmap(const_cast<uint32_t*>(regs), 0x10));
    rig.Memory().Release(&dev);
}

TEST(RigMemory, MmcfgWindowDecodesBusDeviceFunctionAndOffset) {
    sim::Rig rig;
    auto& win = rig.Add(std::make_shared<sim::MmcfgWindow>(rig, 0xE0000000u, 0, 0x7F));
    auto& fn = rig.Pci().Add(std::make_shared<sim::PciFunction>(sim::PciAddress{0x7F, 0x1E, 3}, 0x8086, 0x6FA8));
    fn.SetDword(0x180, 0x12345678u);
    const uint64_t page = sim::MmcfgWindow::PageAddress(win.Base(), 0x7F, 0x1E, 3);
    EXPECT_EQ(page, 0xE0000000u + 0x07FF3000u);
    auto& mem = rig.Memory();
    EXPECT_EQ(mem.Load(page, 4), 0x6FA88086u);
    EXPECT_EQ(mem.Load(page + 0x182, 2), 0x1234u);
    // An empty slot reads all ones; beyond the last bus is no window.
    EXPECT_EQ(mem.Load(sim::MmcfgWindow::PageAddress(win.Base(), 0x7F, 0x1E, 4), 4), 0xFFFFFFFFu);
    EXPECT_FALSE(mem.IsDevice(sim::MmcfgWindow::PageAddress(win.Base(), 0x80, 0, 0)));

    auto* cfg = static_cast<volatile uint32_t*>(mem.Map(page, 0xFFF));
    ASSERT_NE(cfg, nullptr);
    EXPECT_EQ(uint32_t{cfg[0x180 / 4]}, 0x12345678u);
    cfg[0x184 / 4] = 0xCAFEF00Du;
    EXPECT_EQ(fn.GetDword(0x184), 0xCAFEF00Du);
    cfg[0] = 0;  // the identity is read-only
    EXPECT_EQ(fn.GetDword(0), 0x6FA88086u);
    EXPECT_TRUE(mem.Unmap(const_cast<uint32_t*>(cfg), 0xFFF));
    EXPECT_TRUE(mem.AllReleasedCleanly());
    EXPECT_THROW(sim::MmcfgWindow(rig, 0xF8000000u, 0, 255), std::logic_error);  // past 4 GiB
}

TEST(RigMemoryDeathTest, FaultsOutsideMappingsStayFatal) {
    sim::Rig rig;
    void* p = rig.Memory().Map(0xE0000000u, 16);  // the trap handlers are in place
    ASSERT_NE(p, nullptr);
    EXPECT_DEATH(
        {
            volatile int* nowhere = nullptr;
            *nowhere = 1;
        },
        "");
    rig.Memory().Unmap(p, 16);
}

}  // namespace
