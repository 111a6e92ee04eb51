/*
 * Checks the firmware tables a rig places in simulated memory and the PCI part of a rig
 * description. The firmware tests publish tables, then follow the pointers from RSDP to RSDT to
 * MCFG as an operating system would, checking lengths and checksums on the way. The PCI tests
 * build rigs from JSON and read functions back through configuration space or the memory-mapped
 * window. Bad descriptions have to fail with a message that names the problem.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Firmware.h"
#include "Mmcfg.h"
#include "PciSection.h"
#include "Rig.h"
#include "TempDir.h"

namespace {

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    // Copied because a field may sit at an unaligned offset, such as the 64-bit base at 44 in the
    // MCFG. The caller must make sure the bytes are there, and the value is right only on a
    // little-endian host, the tables' byte order.
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
uint64_t U64(const std::vector<uint8_t>& b, size_t at) {
    uint64_t v;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

TEST(RigFirmware, PublishLaysOutRsdpRsdtMcfgAndSmbios) {
    sim::Rig rig;
    rig.Add(std::make_shared<sim::MmcfgWindow>(rig, 0xE0000000u, 0, 63));
    auto& fw = rig.Add(std::make_shared<sim::Firmware>(rig));
    fw.rsdpAddress = 0xF0123;  // any offset; the scan does not ask for alignment
    fw.SetTable(sim::MakeMcfg({{0xE0000000u, 0, 0, 63}}));
    fw.SetTable(sim::MakeAcpiTable("APIC", std::vector<uint8_t>(8, 0)));
    fw.Publish();
    auto& mem = rig.Memory();

    auto rsdp = mem.ReadRam(0xF0123, 20);
    EXPECT_EQ(std::string(rsdp.begin(), rsdp.begin() + 8), "RSD PTR ");
    // ACPI checksums make the bytes of a structure add up to 0 modulo 256.
    EXPECT_EQ(sim::ByteSum(rsdp.data(), 20), 0);
    const uint32_t rsdtAt = U32(rsdp, 16);
    EXPECT_EQ(rsdtAt, fw.rsdtAddress);

    // 44 bytes are the 36-byte ACPI header and two 4-byte pointers, at 36 and 40, in the order the
    // tables were set.
    auto rsdt = mem.ReadRam(rsdtAt, 44);
    EXPECT_EQ(U32(rsdt, 0), sim::SignatureValue("RSDT"));
    EXPECT_EQ(U32(rsdt, 4), 44u);
    EXPECT_EQ(sim::ByteSum(rsdt.data(), 44), 0);
    const uint32_t mcfgAt = U32(rsdt, 36);
    // The number is the signature "MCFG" read as a little-endian word: 4D 43 46 47.
    EXPECT_EQ(mcfgAt, fw.TableAddress(0x4746434D));
    EXPECT_EQ(U32(rsdt, 40), fw.TableAddress(sim::SignatureValue("APIC")));

    // 60 bytes are the 36-byte header, 8 reserved bytes and one 16-byte allocation. That puts the
    // base address at 44, the segment at 52, and the first and last bus at 54 and 55.
    auto mcfg = mem.ReadRam(mcfgAt, 60);
    EXPECT_EQ(U32(mcfg, 0), 0x4746434Du);
    EXPECT_EQ(U32(mcfg, 4), 60u);
    EXPECT_EQ(sim::ByteSum(mcfg.data(), 60), 0);
    EXPECT_EQ(U64(mcfg, 44), 0xE0000000u);
    EXPECT_EQ(mcfg[54], 0);
    EXPECT_EQ(mcfg[55], 63);
    EXPECT_EQ(*fw.Table(0x4746434D), mcfg);

    auto ep = mem.ReadRam(fw.smbiosEntryAddress, 0x1F);
    EXPECT_EQ(std::string(ep.begin(), ep.begin() + 4), "_SM_");
    EXPECT_EQ(sim::ByteSum(ep.data(), 0x1F), 0);
    EXPECT_EQ(std::string(ep.begin() + 0x10, ep.begin() + 0x15), "_DMI_");
    // The entry point has two checksums: one over all 0x1F bytes and this one over the 0x0F bytes
    // that begin at "_DMI_".
    EXPECT_EQ(sim::ByteSum(ep.data() + 0x10, 0x0F), 0);
    const uint16_t tableLength = static_cast<uint16_t>(ep[0x16] | ep[0x17] << 8);
    EXPECT_EQ(U32(ep, 0x18), fw.smbiosTableAddress);
    EXPECT_EQ(ep[0x1C], 4);  // BIOS, system, board, end
    auto table = mem.ReadRam(fw.smbiosTableAddress, tableLength);
    const std::string text(table.begin(), table.end());
    EXPECT_NE(text.find("Virtual Board"), std::string::npos);
    ASSERT_GE(table.size(), 6u);
    // The last structure is a 4-byte header and two zeros, so its type byte is the sixth from the
    // end.
    EXPECT_EQ(table[table.size() - 6], 127);  // the end-of-table structure (and its two zeros) closes it
}

TEST(RigFirmware, RepublishClearsTheOldPlaces) {
    sim::Rig rig;
    auto& fw = rig.Add(std::make_shared<sim::Firmware>(rig));
    fw.Publish();
    fw.rsdpAddress = 0xF8000;
    fw.rsdpPresent = true;
    fw.rsdtLength = 30;  // damaged
    fw.Publish();
    // The first Publish used the default RSDP address, 0xF0120, and the second has to wipe it, or
    // a scan would find two.
    EXPECT_EQ(rig.Memory().ReadRam(0xF0120, 8), std::vector<uint8_t>(8, 0));
    auto rsdp = rig.Memory().ReadRam(0xF8000, 8);
    EXPECT_EQ(std::string(rsdp.begin(), rsdp.end()), "RSD PTR ");
    auto rsdt = rig.Memory().ReadRam(fw.rsdtAddress, 36);
    EXPECT_EQ(U32(rsdt, 4), 30u);
    // Only the length field is wrong: the checksum still holds over the 36 bytes of the header.
    EXPECT_EQ(sim::ByteSum(rsdt.data(), 36), 0);
}

TEST(RigDescriptionPci, FunctionsWindowAndFirmwareComeFromTheFile) {
    auto rig = sim::Rig::FromJson(sim::json::parse(R"({
        "pci": {
            "mmcfg": {"base": "0xE0000000", "buses": [0, 127]},
            "functions": [
                {"at": "00:1f.4", "vendor": "0x8086", "device": "0xA323", "class": "0x0C0500",
                 "config": {"0x20": "0x0000EFA1"}},
                {"at": "7f:1e.3", "vendor": 32902, "device": "0x6FA8"}
            ]
        },
        "firmware": {"rsdp": "0xF0040", "smbios": false}
    })"));
    const sim::PciFunction* smbus = rig->Pci().Find({0, 0x1F, 4});
    ASSERT_NE(smbus, nullptr);
    EXPECT_EQ(smbus->GetDword(0x20), 0xEFA1u);
    // The dword at 0x08 has the revision in its low byte and the class code in the upper 24 bits.
    EXPECT_EQ(smbus->GetDword(0x08) >> 8, 0x0C0500u);
    // In the window a function lies at bus << 20 | device << 15 | function << 12. For 7f:1e.3 that
    // is 0x07F00000 + 0xF0000 + 0x3000 = 0x07FF3000. The first dword holds the device ID above the
    // vendor ID, and 32902 is 0x8086.
    EXPECT_EQ(rig->Memory().Load(0xE0000000u + 0x07FF3000u, 4), 0x6FA88086u);
    const auto* fw = rig->Find<sim::Firmware>();
    ASSERT_NE(fw, nullptr);
    const auto* mcfg = fw->Table(0x4746434D);
    ASSERT_NE(mcfg, nullptr);  // made from the window
    EXPECT_EQ(U64(*mcfg, 44), 0xE0000000u);
    EXPECT_EQ((*mcfg)[55], 127);
    EXPECT_EQ(rig->Memory().ReadRam(0xF0040, 3), (std::vector<uint8_t>{'R', 'S', 'D'}));
    EXPECT_FALSE(fw->smbios.has_value());

    // An explicit allocation list describes what the window does not.
    auto high = sim::Rig::FromJson(sim::json::parse(R"({
        "firmware": {"mcfg": [{"base": "0x100000000", "segment": 1, "buses": [0, 63]}]}
    })"));
    const auto* t = high->Find<sim::Firmware>()->Table(0x4746434D);
    ASSERT_NE(t, nullptr);
    // A base above 4 GB shows that all 64 bits of the field are kept.
    EXPECT_EQ(U64(*t, 44), 0x100000000u);
    EXPECT_EQ((*t)[52], 1);
}

// Each case pairs a description with a fragment that the error must contain. Some sit just past a
// limit: device 0x20 is one more than the five bits of a PCI device number allow, and config
// offset 0x22 is not a multiple of 4.
TEST(RigDescriptionPci, BadDescriptionsAreNamed) {
    struct Case {
        const char* description;
        const char* message;
    } cases[] = {
        {R"({"pci": {"functions": [{"at": "00:20.0", "vendor": 1, "device": 2}]}})", "not a PCI address"},
        {R"({"pci": {"functions": [{"at": "0:1", "vendor": 1, "device": 2}]}})", "not a PCI address"},
        {R"({"pci": {"functions": [{"at": "00:01.0", "vendor": 1, "device": 2},
                                   {"at": "00:01.0", "vendor": 1, "device": 3}]}})", "two functions"},
        {R"({"pci": {"functions": [{"at": "00:01.0", "vendor": 1, "device": 2, "config": {"0x22": 1}}]}})", "no dword"},
        {R"({"pci": {"functions": [{"at": "00:01.0", "vendor": 1, "device": 2, "model": "nothing"}]}})",
         "unknown PCI model"},
        {R"({"pci": {"funktions": []}})", "unknown key"},
        {R"({"pci": {"mmcfg": {"base": "0xF8000000"}}})", "mmcfg"},
        {R"({"firmware": {"rsdp": "0xE0000"}})", "0xF0000..0xFFFFF"},
        {R"({"firmware": {"mcfg": 7}})", "mcfg"},
    };
    for (const Case& c : cases) {
        // Adds the description to any failure below, since all cases share the same lines.
        SCOPED_TRACE(c.description);
        try {
            sim::Rig::FromJson(sim::json::parse(c.description));
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(RigDescriptionPci, ModelsBuildTheirOwnFunctions) {
    struct Model final : sim::PciFunction {
        using PciFunction::PciFunction;
        uint32_t ReadConfig(uint16_t offset, int size) override {
            // Only offset 0x40 is special; other reads fall through to the ordinary configuration
            // space.
            return offset == 0x40 ? 0xA5A5A5A5u : PciFunction::ReadConfig(offset, size);
        }
    };
    // Has to come before FromJson, which looks the model up by name. The factory receives the
    // function's JSON entry, from which it checks that "options" came through.
    sim::RegisterPciModel("test-model", [](sim::Rig&, sim::PciAddress at, uint16_t vendor, uint16_t device,
                                           uint32_t cls, const sim::json& d) {
        EXPECT_EQ(d.at("options").at("x").get<int>(), 1);
        return std::make_shared<Model>(at, vendor, device, cls);
    });
    auto rig = sim::Rig::FromJson(sim::json::parse(R"({"pci": {"functions": [
        {"at": "00:02.0", "vendor": 1, "device": 2, "model": "test-model", "options": {"x": 1}}]}})"));
    EXPECT_EQ(rig->Pci().Read({0, 2, 0}, 0x40, 4), 0xA5A5A5A5u);
}

TEST(RigDescriptionPci, DemoRigFileLoads) {
    // Declared before the rig so that the directory is removed only after the rig is gone.
    testsupport::TempDir state;
    // Set before loading because the rig takes its state directory from this variable, and removed
    // afterwards so that later tests in the process do not inherit it.
    setenv("LIRO_RIG_STATE", state.Path().c_str(), 1);
    std::shared_ptr<sim::Rig> rig;
    ASSERT_NO_THROW(rig = sim::Rig::FromFile(testsupport::SourceDir() + "/sim/rigs/demo.json"));
    unsetenv("LIRO_RIG_STATE");
    EXPECT_EQ(rig->StateDir(), state.Path());
    EXPECT_EQ(rig->Cpu().vendor, "GenuineIntel");
    const sim::PciFunction* smbus = rig->Pci().Find({0, 0x1F, 4});
    ASSERT_NE(smbus, nullptr);
    EXPECT_EQ(smbus->GetDword(0x08) >> 8, 0x0C0500u);
    ASSERT_NE(rig->Find<sim::Firmware>(), nullptr);
    EXPECT_NE(rig->Find<sim::Firmware>()->Table(0x4746434D), nullptr);
}

}  // namespace
