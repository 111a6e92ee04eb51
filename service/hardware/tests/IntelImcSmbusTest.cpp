// The memory controller's SMBus hosts: discovery by CPU signature, the
// register encoding of a transaction, and the read refusal while the
// controller polls the temperature sensors itself.
#include <functional>

#include "Ec3572.h"
#include "SmbusHostRig.h"
#include "models/LedChip.h"

namespace {

using testsupport::kImcFunction;
using sim::ImcSmbusFunction;

constexpr uint64_t kMmcfgBase = 0xE0000000u;

uint64_t RegisterAddress(sim::PciAddress at, uint16_t offset) {
    return kMmcfgBase + (static_cast<uint64_t>(at.bus) << 20 | at.device << 15 | at.function << 12) + offset;
}

class IntelImcSmbusTest : public testsupport::SmbusHostTest {
protected:
    // For a rig installed by the test: the CPU answers and the MCFG base
    // are asked afresh; the I/O library stays bound.
    static void ForgetMachine() {
        vx::ResetCpuCachesForTest();
        vx::ResetPciConfigForTest();
        vx::ResetFirmwareCachesForTest();
    }
    std::unique_ptr<vx::IntelImcSmbus> First() {
        return std::make_unique<vx::IntelImcSmbus>(kImcFunction.bus, kImcFunction.device, kImcFunction.function, 0x180,
                                                   0x184, 0x188);
    }
    // The dwords stored through the mapping into one register, in order.
    std::vector<uint32_t> StoresTo(uint16_t offset) {
        std::vector<uint32_t> v;
        for (const auto& s : rig->Memory().Stores())
            if (s.physical == RegisterAddress(kImcFunction, offset)) v.push_back(s.value);
        return v;
    }
};

TEST_F(IntelImcSmbusTest, DiscoveryBySignature) {
    struct Case {
        const char* name;
        const char* vendor;
        uint32_t leaf1;
        uint16_t functionId;
        bool found;
    } cases[] = {
        {"0x306F", "GenuineIntel", 0x000306F2, 0x2FA8, true},
        {"0x406F", "GenuineIntel", 0x000406F1, 0x6FA8, true},
        {"0x406F, stepping ignored", "GenuineIntel", 0x000406FF, 0x6FA8, true},
        {"0x306E", "GenuineIntel", 0x000306E4, 0x2FA8, false},
        {"0x406F without its function", "GenuineIntel", 0x000406F1, 0x2FA8, false},
        {"not an Intel CPU", "AuthenticAMD", 0x000406F1, 0x6FA8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto local = sim::Rig::FromJson(sim::json::parse(R"({
            "pci": { "mmcfg": { "base": "0xE0000000" } }, "firmware": { "smbios": false } })"));
        local->Cpu().vendor = c.vendor;
        local->Cpu().leaf1Eax = c.leaf1;
        // A function with another id comes first in the scan.
        local->Pci().Add(std::make_shared<sim::PciFunction>(sim::PciAddress{0, 0, 0}, 0x8086, 0x0E00));
        auto imc = ImcSmbusFunction::Make(*local, {0x3F, 0x13, 0}, c.functionId, sim::json::object());
        local->Pci().Add(imc);
        for (const char* seg : {"imc0", "imc1"}) {
            auto spd = std::make_shared<sim::RegisterFileDevice>();
            spd->regs[2] = seg[3] == '0' ? 0x0C : 0x0B;
            local->Segment(seg).Attach(0xA8, spd);
        }
        sim::Rig::Install(local);
        ForgetMachine();

        uint8_t bus = 0xAA, device = 0xAA, function = 0xAA;
        std::vector<std::shared_ptr<vx::DramSmbus>> list;
        ASSERT_EQ(vx::DiscoverImcSmbus(&bus, &device, &function, list), c.found);
        if (!c.found) {
            EXPECT_TRUE(list.empty());
            continue;
        }
        EXPECT_EQ(bus, 0x3F);
        EXPECT_EQ(device, 0x13);
        EXPECT_EQ(function, 0);
        ASSERT_EQ(list.size(), 8u);
        for (int i = 1; i < 4; ++i) EXPECT_EQ(list[i], list[0]);
        for (int i = 5; i < 8; ++i) EXPECT_EQ(list[i], list[4]);
        EXPECT_NE(list[0], list[4]);
        // Slots 2 and 6 share the SPD address 0xA8, each on its own controller.
        EXPECT_EQ(list[2]->GetSpdAddress(2), 0xA8);
        EXPECT_EQ(list[6]->GetSpdAddress(6), 0xA8);
        uint8_t first = 0, second = 0;
        EXPECT_TRUE(list[2]->ReadByte(0xA8, 2, &first));
        EXPECT_TRUE(list[6]->ReadByte(0xA8, 2, &second));
        EXPECT_EQ(first, 0x0C);
        EXPECT_EQ(second, 0x0B);
        list.clear();
        EXPECT_TRUE(local->Memory().AllReleasedCleanly());
    }
}

TEST_F(IntelImcSmbusTest, SlotsUseSpdIndexesZeroOneFourFive) {
    auto host = First();
    const uint8_t expected[] = {0xA0, 0xA2, 0xA8, 0xAA, 0xA0, 0xA2, 0xA8, 0xAA};
    for (uint32_t slot = 0; slot < 8; ++slot) EXPECT_EQ(host->GetSpdAddress(slot), expected[slot]) << slot;
}

TEST_F(IntelImcSmbusTest, RegisterEncodingOfATransaction) {
    auto host = First();
    auto& model = ImcModel();
    // Bits 28 and 30 and the write data are kept from the previous command.
    model.SetDword(0x184, 0x5000BE00u);
    model.SetDword(0x188, 0x00000077u);
    rig->Memory().ClearLedger();

    uint8_t v = 0;
    host->ReadByte(0xA0, 0x21, &v);
    ASSERT_EQ(StoresTo(0x188).size(), 1u);
    EXPECT_EQ(StoresTo(0x188)[0], 0xA0000077u);  // device type 0xA, the rest kept
    ASSERT_EQ(StoresTo(0x184).size(), 1u);
    EXPECT_EQ(StoresTo(0x184)[0], 0x80000000u | 0x50000000u | 0x21u << 16 | 0xBE00u);

    rig->Memory().ClearLedger();
    host->WriteByte(0xE2, 0x01, 0x5A);
    EXPECT_EQ(StoresTo(0x188)[0] >> 28, 0xEu);
    const uint32_t writeByte = StoresTo(0x184)[0];
    EXPECT_EQ((writeByte >> 24) & 7, 1u);
    EXPECT_EQ((writeByte >> 27) & 1, 1u);
    EXPECT_EQ((writeByte >> 29) & 1, 0u);
    EXPECT_EQ(writeByte & 0xFFFF, 0xBE5Au);

    rig->Memory().ClearLedger();
    host->WriteWord(0xA0, 0x05, 0x1234);
    const uint32_t writeWord = StoresTo(0x184)[0];
    EXPECT_EQ(writeWord & 0xFFFF, 0x1234u);
    EXPECT_EQ(writeWord & (1u << 29 | 1u << 31), 1u << 29 | 1u << 31);
}

// Control bit 8: the controller polls the sensors itself. Seen on the first
// read of the process, it makes every later read fail, on both controllers.
TEST_F(IntelImcSmbusTest, ReadsRefusedWhileTheControllerPollsTheSensors) {
    auto host = First();
    auto second = std::make_unique<vx::IntelImcSmbus>(kImcFunction.bus, kImcFunction.device, kImcFunction.function,
                                                      0x190, 0x194, 0x198);
    ImcModel().SetTsodPolling(true);
    const uint64_t before = ImcModel().Transactions();
    uint8_t b = 0x77;
    uint16_t w = 0x7777;
    EXPECT_FALSE(host->ReadByte(testsupport::kDeviceAddress, 1, &b));
    EXPECT_FALSE(second->ReadWord(testsupport::kDeviceAddress, 1, &w));
    EXPECT_EQ(b, 0x77);
    EXPECT_EQ(w, 0x7777);
    EXPECT_EQ(ImcModel().Transactions(), before);
    EXPECT_TRUE(host->WriteByte(testsupport::kDeviceAddress, 1, 2));  // writes still go

    // Decided once: clearing the bit later changes nothing.
    ImcModel().SetTsodPolling(false);
    EXPECT_FALSE(host->ReadByte(testsupport::kDeviceAddress, 1, &b));
    vx::ResetImcReadCheckForTest();
    EXPECT_TRUE(host->ReadByte(testsupport::kDeviceAddress, 1, &b));
    ImcModel().SetTsodPolling(true);
    EXPECT_TRUE(host->ReadByte(testsupport::kDeviceAddress, 1, &b));
}

// The LED chip of a DIMM takes the word's high byte first (its register
// select is 0x80 and then the register), as every host sends it.
TEST_F(IntelImcSmbusTest, LedChipRegistersOnTheMemoryControllerSegment) {
    sim::LedChipConfig config;
    config.name = "dimm";
    config.segment = "imc0";
    config.address = 0xE0;
    config.version = 2;
    for (int i = 0; i < 5; ++i) config.leds.push_back({"LED " + std::to_string(i), 10});
    auto rigChip = sim::LedChip::Add(*rig, config);
    Ec3572 chip(std::shared_ptr<vx::IntelImcSmbus>(First()), 0xE0);

    uint16_t versionAndCount = 0;
    ASSERT_TRUE(chip.ReadRegisterWord(0xC0, &versionAndCount));
    EXPECT_EQ(versionAndCount, 0x0205);
    EXPECT_TRUE(chip.WriteRegisters(0x10, {0x11, 0x22, 0x33}));
    EXPECT_EQ(rigChip->Reg(0x10), 0x11);
    EXPECT_EQ(rigChip->Reg(0x11), 0x22);
    EXPECT_EQ(rigChip->Reg(0x12), 0x33);
    std::vector<uint8_t> back;
    ASSERT_TRUE(chip.ReadRegisters(0x10, back, 3));
    EXPECT_EQ(back, (std::vector<uint8_t>{0x11, 0x22, 0x33}));
}

// The controller has no quick command of its own. Whatever transfer came
// before (the register write of an address change above all), a probe
// finds an LED chip that sits at the address, finds a plain device, and
// finds nothing where nothing answers.
TEST_F(IntelImcSmbusTest, QuickFindsWhatAnswersWhateverTheTransferBefore) {
    auto host = std::shared_ptr<vx::IntelImcSmbus>(First());
    auto addChip = [&](const char* name, uint8_t address, int moduleIndex) {
        sim::LedChipConfig c;
        c.name = name;
        c.segment = "imc0";
        c.address = address;
        c.moduleIndex = moduleIndex;
        for (int i = 0; i < 5; ++i) c.leds.push_back({"LED " + std::to_string(i), 10});
        return sim::LedChip::Add(*rig, c);
    };
    auto moved = addChip("moved", 0xE0, 0);
    auto fresh = addChip("fresh", 0xEE, 1);
    Ec3572 chip(host, 0xEE);
    Ec3572 other(host, 0xE0);

    struct Case {
        const char* before;
        std::function<bool()> transfer;
    } cases[] = {
        {"nothing", [] { return true; }},
        {"chip register write", [&] { return chip.WriteRegister(0xF8, 1); }},
        {"chip register read", [&] {
             uint8_t v = 0;
             return other.ReadRegister(0xC1, &v) && v == 5;
         }},
        {"chip word read", [&] {
             uint16_t v = 0;
             return other.ReadRegisterWord(0xC0, &v);
         }},
        {"plain read", [&] {
             uint8_t v = 0;
             return host->ReadByte(testsupport::kDeviceAddress, 0x21, &v);
         }},
        {"refused read", [&] {
             uint8_t v = 0;
             return !host->ReadByte(0xE0, 0x33, &v);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        ASSERT_TRUE(c.transfer());
        EXPECT_FALSE(chip.IsAddressFree(0xE0));
        EXPECT_FALSE(chip.IsAddressFree(0xEE));
        EXPECT_FALSE(chip.IsAddressFree(testsupport::kDeviceAddress));
        EXPECT_TRUE(chip.IsAddressFree(0xE2));
        EXPECT_TRUE(host->Quick(0xE0, true));
    }
    // The probes left both chips where they were.
    EXPECT_EQ(moved->CurrentAddress(), 0xE0);
    EXPECT_EQ(fresh->CurrentAddress(), 0xEE);
}

// Without an MCFG table the page would be ordinary memory: nothing is
// mapped and every transfer fails.
TEST_F(IntelImcSmbusTest, NoMcfgTableNoTransfers) {
    auto local = sim::Rig::FromJson(sim::json::parse(R"({
        "pci": { "mmcfg": { "base": "0xE0000000" },
                 "functions": [ { "at": "7f:13.0", "vendor": "0x8086", "device": "0x6FA8", "model": "imc_smbus" } ] },
        "firmware": { "mcfg": false, "smbios": false } })"));
    sim::Rig::Install(local);
    ForgetMachine();
    auto host = First();
    EXPECT_FALSE(host->IsMapped());
    uint8_t b = 0;
    EXPECT_FALSE(host->WriteByte(0xA0, 1, 2));
    EXPECT_FALSE(host->ReadByte(0xA0, 1, &b));
    EXPECT_FALSE(host->Quick(0xA0, false));
    EXPECT_TRUE(local->Memory().Mappings().empty());
    EXPECT_EQ(local->Find<ImcSmbusFunction>()->Transactions(), 0u);
}

TEST_F(IntelImcSmbusTest, PageIsReleasedWithTheHost) {
    rig->Memory().ClearLedger();
    First().reset();
    const auto maps = rig->Memory().Mappings();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].physical, RegisterAddress(kImcFunction, 0));
    EXPECT_TRUE(rig->Memory().AllReleasedCleanly());
}

}  // namespace
