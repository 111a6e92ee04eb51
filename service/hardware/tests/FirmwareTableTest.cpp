/*
 * Checks the two ways an ACPI table reaches the service: a query to a table source, and a scan of
 * physical memory that goes from the RSD PTR signature to the RSDT and on to the header of each
 * entry. The rig plays the firmware, so a test builds tables, publishes them into simulated
 * memory, and then reads both the result and the log of mappings. GetFirmwareTable asks the source
 * first and copies what the scan finds when the query is unavailable. The last tests put files on
 * disk, or the machine's own tables, behind the same call.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "Firmware.h"
#include "Mmcfg.h"
#include "RigIoFixture.h"
#include "firmware/FirmwareTables.h"

namespace {

using testsupport::RigIoTest;

// The signature's four characters read as a little-endian number: 0x4D 'M' is the lowest byte and
// so comes first in memory.
constexpr uint32_t kMcfg = 0x4746434D;
const uint32_t kApic = sim::SignatureValue("APIC");

class FirmwareTableTest : public RigIoTest {
protected:
    sim::Firmware& Build() {
        auto& fw = rig->Add(std::make_shared<sim::Firmware>(*rig));
        fw.SetTable(sim::MakeAcpiTable("APIC", std::vector<uint8_t>(44, 0x11)));
        fw.SetTable(sim::MakeMcfg({{0xE0000000u, 0, 0, 255}}));
        // Publishing comes after the tables and addresses are set, because the scan reads
        // simulated memory. The query sees a table as soon as SetTable has run.
        fw.Publish();
        return fw;
    }
    // The legacy scan is taken when the table query is unavailable, as with
    // no tables folder.
    void UseScan() { plat::SetFirmwareTableSource(&m_noFolder); }

    // How often a physical address was mapped.
    size_t MapsAt(uint64_t physical) const {
        // The records outlive the unmapping, so mappings that are already released still count.
        auto maps = rig->Memory().Mappings();
        return static_cast<size_t>(
            std::count_if(maps.begin(), maps.end(), [&](const sim::MappingRecord& r) { return r.physical == physical; }));
    }

private:
    // Handed over by address, so it is a member and outlives the call to UseScan.
    plat::SysfsFirmwareTables m_noFolder{"/nonexistent/acpi/tables"};
};

TEST_F(FirmwareTableTest, QueryCopiesTheRigsTableWithoutMapping) {
    auto& fw = Build();
    std::vector<uint8_t> buf(0xFFFF, 0);
    ASSERT_TRUE(vx::GetFirmwareTable(kMcfg, buf.data(), 0xFFFF));
    const auto& t = *fw.Table(kMcfg);
    EXPECT_TRUE(std::equal(t.begin(), t.end(), buf.begin()));
    // The first byte past the table keeps its zero: the copy ends at the table's length, not at
    // the buffer size passed in.
    EXPECT_EQ(buf[t.size()], 0);
    // An empty mapping log shows that the query answered and no scan ran.
    EXPECT_TRUE(rig->Memory().Mappings().empty());
}

TEST_F(FirmwareTableTest, QueryFailsWithoutASaneTableAndLeavesTheBuffer) {
    auto& fw = Build();
    // The MCFG from Build has 60 bytes: a 36-byte header, 8 reserved bytes and one 16-byte entry,
    // so 59 is one too few. Without an entry it has 44, so a length byte of 45 claims one byte
    // more than exists. A replaced table stays for the later cases, which is why those using the
    // original come first.
    struct Case {
        const char* what;
        uint32_t signature;
        uint32_t size;
        std::vector<uint8_t> table;  // replaces the rig's MCFG when given
    } cases[] = {
        {"absent", sim::SignatureValue("SSDT"), 0xFFFF, {}},
        {"buffer too small", kMcfg, 59, {}},
        {"buffer below a header", kMcfg, 20, {}},
        {"length below a header", kMcfg, 0xFFFF, [] {
             auto t = sim::MakeMcfg({});
             t[4] = 35;
             return t;
         }()},
        {"length beyond what came back", kMcfg, 0xFFFF, [] {
             auto t = sim::MakeMcfg({});
             t[4] = 45;
             return t;
         }()},
        {"shorter than a header", kMcfg, 0xFFFF, {'M', 'C', 'F', 'G', 8, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.table.empty()) fw.SetTable(c.table);
        std::vector<uint8_t> buf(0xFFFF, 0xAB);
        EXPECT_FALSE(vx::GetFirmwareTable(c.signature, buf.data(), c.size));
        // A copy begun before the checks were complete would show up as a byte other than 0xAB.
        EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0xAB; }));
    }
    EXPECT_FALSE(vx::GetFirmwareTable(kMcfg, nullptr, 0xFFFF));
}

TEST_F(FirmwareTableTest, ScanFindsTablesThroughAnUnalignedRsdp) {
    auto& fw = rig->Add(std::make_shared<sim::Firmware>(*rig));
    // Not a multiple of 16, where ACPI places the structure, so a search in 16-byte steps would
    // miss it.
    fw.rsdpAddress = 0xF1233;
    fw.SetTable(sim::MakeAcpiTable("APIC", std::vector<uint8_t>(44, 0x11)));
    fw.SetTable(sim::MakeMcfg({{0xE0000000u, 0, 0, 255}}));
    fw.Publish();
    EXPECT_EQ(vx::ScanFirmwareTable(kMcfg), fw.TableAddress(kMcfg));
    EXPECT_EQ(vx::ScanFirmwareTable(kApic), fw.TableAddress(kApic));
    EXPECT_EQ(vx::ScanFirmwareTable(sim::SignatureValue("SSDT")), 0u);
    // The RSDT address is found once.
    EXPECT_EQ(MapsAt(0xF0000), 1u);
    // One mapping for each of the three scans above, including the one that finds nothing.
    EXPECT_EQ(MapsAt(fw.rsdtAddress), 3u);
    auto maps = rig->Memory().Mappings();
    for (const auto& m : maps) {
        // The search area is 0xF0000 to 0xFFFFF. The RSDT is mapped at a fixed 0x424 = 1060 bytes,
        // a 36-byte header plus 256 entries of 4 bytes; what remains are the headers of the tables
        // it lists.
        if (m.physical == 0xF0000) EXPECT_EQ(m.length, 0x10000u);
        else if (m.physical == fw.rsdtAddress) EXPECT_EQ(m.length, 0x424u);
        else EXPECT_EQ(m.length, 36u);
    }
    EXPECT_TRUE(rig->Memory().AllReleasedCleanly());
    EXPECT_TRUE(rig->Memory().Stores().empty());
}

TEST_F(FirmwareTableTest, UnavailableQueryCopiesTheTableFoundByTheScan) {
    auto& fw = Build();
    UseScan();
    std::vector<uint8_t> buf(0xFFFF, 0);
    ASSERT_TRUE(vx::GetFirmwareTable(kMcfg, buf.data(), 0xFFFF));
    const auto& t = *fw.Table(kMcfg);
    EXPECT_TRUE(std::equal(t.begin(), t.end(), buf.begin()));
    EXPECT_EQ(MapsAt(fw.TableAddress(kMcfg)), 2u);  // its header, then the table
    EXPECT_TRUE(rig->Memory().AllReleasedCleanly());
    EXPECT_TRUE(rig->Memory().Stores().empty());

    // The same goes through to the MMCFG page.
    rig->Add(std::make_shared<sim::MmcfgWindow>(*rig, 0xE0000000u, 0, 255));
    vx::PciMmioConfig page(0, 0, 0);
    EXPECT_EQ(vx::MmcfgBase(), 0xE0000000u);
    EXPECT_TRUE(page.IsMapped());
}

// Firmware in which the scan must find nothing. Nothing is mapped at
// address 0, no RSDT entry beyond what the RSDT holds (and at most 256) is
// read, and no mapping stays open.
TEST_F(FirmwareTableTest, ScanRefusesBrokenFirmware) {
    using Damage = std::function<void(sim::Firmware&, sim::PhysMemory&)>;
    // An RSDT length of 36 leaves room for no entry. With 30 or 0, an unsigned subtraction of the
    // header size would wrap to a huge entry count, so these must end the scan before any entry is
    // read.
    struct Case {
        const char* what;
        Damage damage;  // publishes what it changed
        size_t headers;  // RSDT entries read by one scan
    } cases[] = {
        {"no RSD PTR", [](sim::Firmware& f, sim::PhysMemory&) { f.rsdpPresent = false; f.Publish(); }, 0},
        {"RSDT address 0", [](sim::Firmware& f, sim::PhysMemory&) { f.rsdtAddress = 0; f.Publish(); }, 0},
        {"RSDT length 36", [](sim::Firmware& f, sim::PhysMemory&) { f.rsdtLength = 36; f.Publish(); }, 0},
        {"RSDT length 30", [](sim::Firmware& f, sim::PhysMemory&) { f.rsdtLength = 30; f.Publish(); }, 0},
        {"RSDT length 0", [](sim::Firmware& f, sim::PhysMemory&) { f.rsdtLength = 0; f.Publish(); }, 0},
        {"RSD PTR in the last bytes of the area",
         [](sim::Firmware& f, sim::PhysMemory& m) {
             f.rsdpPresent = false;
             f.Publish();
             // 0xFFFF9 + 7 = 0x100000, so the signature matches on the very last bytes, while the
             // RSDT address, 16 bytes into the structure, would lie outside the mapped area.
             m.WriteRam(0xFFFF9, "RSD PTR", 7);  // no room for the RSDT address
         },
         0},
        {"MCFG behind 300 other entries",
         [](sim::Firmware& f, sim::PhysMemory& m) {
             // A copy, taken before RemoveTable drops the original.
             const auto mcfg = *f.Table(kMcfg);
             f.RemoveTable("MCFG");
             f.RemoveTable("APIC");
             f.extraRsdtEntries.assign(300, 0x00100000u);  // empty memory
             f.extraRsdtEntries.push_back(0x7FFF0000u);
             f.Publish();
             // A valid MCFG really is at the last entry's address, so the limit of 256 entries is
             // what keeps it from being found.
             m.WriteRam(0x7FFF0000u, mcfg.data(), mcfg.size());
         },
         256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case, so that one case's firmware and mappings do not count in the
        // next. Tearing down first keeps the calls paired with those the test framework makes
        // around the body.
        TearDown();
        SetUp();
        c.damage(Build(), rig->Memory());
        EXPECT_EQ(vx::ScanFirmwareTable(kMcfg), 0u);
        // Needed after every SetUp: the rig's query could still deliver the MCFG, for example when
        // just the RSD PTR is gone.
        UseScan();
        std::vector<uint8_t> buf(0xFFFF, 0xAB);
        EXPECT_FALSE(vx::GetFirmwareTable(kMcfg, buf.data(), 0xFFFF));
        EXPECT_EQ(buf[0], 0xAB);
        EXPECT_EQ(MapsAt(0), 0u);
        auto maps = rig->Memory().Mappings();
        // Entry headers are recognised by their 36-byte mappings. The RSDT is mapped at its fixed
        // size, so it is not counted even when its length field says 36.
        const size_t headers = static_cast<size_t>(
            std::count_if(maps.begin(), maps.end(), [](const sim::MappingRecord& r) { return r.length == 36; }));
        EXPECT_EQ(headers, 2 * c.headers);  // scanned twice: directly and for the copy
        EXPECT_TRUE(rig->Memory().AllReleasedCleanly());
        EXPECT_TRUE(rig->Memory().Stores().empty());
    }
}

TEST_F(FirmwareTableTest, ScanReadsTheFirst256Entries) {
    // With 255 entries ahead, the MCFG is the 256th and last one read; with 256 ahead it is the
    // 257th and the scan returns 0.
    for (uint32_t before : {255u, 256u}) {
        SCOPED_TRACE(before);
        TearDown();
        SetUp();
        auto& fw = Build();
        const auto mcfg = *fw.Table(kMcfg);
        fw.RemoveTable("MCFG");
        fw.RemoveTable("APIC");
        fw.extraRsdtEntries.assign(before, 0x00100000u);
        fw.extraRsdtEntries.push_back(0x7FFF0000u);
        fw.Publish();
        rig->Memory().WriteRam(0x7FFF0000u, mcfg.data(), mcfg.size());
        EXPECT_EQ(vx::ScanFirmwareTable(kMcfg), before < 256 ? 0x7FFF0000u : 0u);
        EXPECT_TRUE(rig->Memory().AllReleasedCleanly());
    }
}

TEST(FindBytePattern, FirstOffsetOfTheLowBytes) {
    // The signature starts at 1 and again at 8, and 0x52 is 'R'. The two touch at 7 and 8, which
    // gives "PTRR" its match at 5 and "RR" its match at 7.
    const uint8_t mem[] = {'x', 'R', 'S', 'D', ' ', 'P', 'T', 'R', 'R', 'S', 'D', ' ', 'P', 'T', 'R', 0x52};
    struct Case {
        const wchar_t* pattern;
        uint32_t size;
        int32_t offset;
    } cases[] = {
        {L"RSD PTR", sizeof mem, 1},
        {L"RSD PTR", 8, 1},      // ends on the last byte
        {L"RSD PTR", 7, -1},     // one short
        {L"PTRR", sizeof mem, 5},
        {L"\x0152", sizeof mem, 1},  // only the low byte of a wide character counts
        {L"R\x52", sizeof mem, 7},
        {L"RSD PTRX", sizeof mem, -1},
        {L"x", sizeof mem, 0},
        {L"RSD PTR", 3, -1},  // shorter than the pattern
        {L"\x52", sizeof mem, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " expected " << c.offset);
        EXPECT_EQ(vx::FindBytePattern(mem, c.size, c.pattern), c.offset);
    }
    EXPECT_EQ(vx::FindBytePattern(nullptr, 16, L"R"), -1);
    EXPECT_EQ(vx::FindBytePattern(mem, sizeof mem, nullptr), -1);
}

// --- the system's tables ----------------------------------------------------

class SysfsTables : public ::testing::Test {
protected:
    // Reset before and after, so that nothing remembered from another test answers here, or the
    // reverse.
    void SetUp() override { testsupport::ResetHardwareCaches(); }
    void TearDown() override { testsupport::ResetHardwareCaches(); }
    testsupport::TempDir dir;
};

// The system's tables go through the same checks as the rig's.
TEST_F(SysfsTables, FilesByNameWithTheSameChecks) {
    auto mcfg = sim::MakeMcfg({{0xE0000000u, 0, 0, 255}});
    // Built from iterators because the table contains zero bytes, at which a C string would end.
    testsupport::WriteFile(dir.File("MCFG"), std::string(mcfg.begin(), mcfg.end()));
    testsupport::WriteFile(dir.File("SSDT"), "SSDT\x40");  // cut short
    plat::SysfsFirmwareTables tables(dir.Path());
    plat::SetFirmwareTableSource(&tables);
    std::vector<uint8_t> buf(0xFFFF, 0xAB);
    ASSERT_TRUE(vx::GetFirmwareTable(kMcfg, buf.data(), 0xFFFF));
    EXPECT_TRUE(std::equal(mcfg.begin(), mcfg.end(), buf.begin()));
    EXPECT_FALSE(vx::GetFirmwareTable(sim::SignatureValue("SSDT"), buf.data(), 0xFFFF));
    EXPECT_FALSE(vx::GetFirmwareTable(kApic, buf.data(), 0xFFFF));
    // Still the MCFG's first letter: the two failed calls left the earlier copy alone.
    EXPECT_EQ(buf[0], 'M');
}

TEST_F(SysfsTables, ThisMachinesMcfg) {
    const std::string path = "/sys/firmware/acpi/tables/MCFG";
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened gives an empty vector, so missing access rights skip the test
    // instead of failing it.
    if (file.size() < 36) GTEST_SKIP() << path << " is not readable here";
    sim::Rig::Uninstall();  // without a rig, the system's tables answer
    std::vector<uint8_t> buf(0xFFFF, 0);
    ASSERT_TRUE(vx::GetFirmwareTable(kMcfg, buf.data(), 0xFFFF));
    EXPECT_TRUE(std::equal(file.begin(), file.end(), buf.begin()));
    uint32_t length;
    std::memcpy(&length, buf.data() + 4, 4);
    EXPECT_EQ(length, file.size());
    // ACPI chooses the checksum byte so that all bytes of a table add up to 0 modulo 256; a wrong
    // byte in the copy would normally break that.
    EXPECT_EQ(sim::ByteSum(buf.data(), length), 0);
}

}  // namespace
