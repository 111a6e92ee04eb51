/*
 * Expects MakerDesktopCheck to raise its flag when the system manufacturer text contains the
 * maker's name, and the flag to steer the motherboard's names. One list of manufacturers runs
 * through three routes: a scan of physical memory on a simulated rig, the platform's
 * firmware-table query answered by that rig, and the same query answered by a fake source.
 * Process-wide switches select the route, so they and the table have to be in place before a check
 * is constructed. Further cases cover unusable tables, a refused query and the mapping of names.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DmiHelp.h"
#include "DmiTables.h"
#include "Firmware.h"
#include "MakerDesktopCheck.h"
#include "Rig.h"
#include "SystemVendor.h"
#include "TempDir.h"
#include "log/Log.h"
#include "progdir/ProgramDir.h"

namespace {

using dmitest::FakeSmbiosSource;
using vx::SmbiosQuery;

struct ManufacturerCase {
    std::string manufacturer;
    int flag;
};
// The cases pin a case-sensitive substring match: text before or after the name still gives 1,
// while different capitals or a missing final dot give 0.
const ManufacturerCase kManufacturers[] = {
    {"Brenlotec COMPUTER INC.", 1},
    {"Brenlotec COMPUTER INC. Desktop Systems", 1},
    {"The Brenlotec COMPUTER INC.", 1},
    {"BRENLOTEC COMPUTER INC.", 0},
    {"brenlotec computer inc.", 0},
    {"Brenlotec COMPUTER INC", 0},
    {"Liro", 0},
    {"", 0},
};

// The rig's SMBIOS tables in physical memory, found by the scan through
// the rig's GLkIo.so in the program folder.
class MakerCheckOnRig : public ::testing::Test {
protected:
    void SetUp() override {
        rig = std::make_shared<sim::Rig>();
        firmware = &rig->Add(std::make_shared<sim::Firmware>(*rig));
        sim::Rig::Install(rig);
        plat::SetProgramDirOverride(testsupport::BuildDir() + "/rigsys");
        // With the query reported absent, the check has to scan the rig's memory. A test in this
        // fixture that wants the query switches it back on itself.
        vx::SetFirmwareTableApiPresent(false);
    }
    // The switch, the folder override and the installed rig outlive the fixture object, so they
    // are put back here to keep them out of later tests.
    void TearDown() override {
        vx::SetFirmwareTableApiPresent(true);
        plat::SetProgramDirOverride("");
        sim::Rig::Uninstall();
    }

    // Replaces the whole SMBIOS info, so no field carries over from the previous case. Publish has
    // to follow the assignment to put out the new info.
    void Manufacturer(const std::string& text) {
        sim::SmbiosInfo info;
        info.systemManufacturer = text;
        firmware->smbios = info;
        firmware->Publish();
    }

    std::shared_ptr<sim::Rig> rig;
    sim::Firmware* firmware = nullptr;
};

TEST_F(MakerCheckOnRig, ScanOfPhysicalMemoryFindsTheSystemManufacturer) {
    for (const ManufacturerCase& c : kManufacturers) {
        Manufacturer(c.manufacturer);
        // Emptied before the check is constructed, so the mappings counted below belong to this
        // case alone.
        rig->Memory().ClearLedger();
        MakerDesktopCheck check;
        EXPECT_EQ(check.IsMakerDesktop(), c.flag) << c.manufacturer;
        EXPECT_EQ(MakerDesktopCheck::ManufacturerText(), c.manufacturer);
        // Both mappings of the scan are released, each with its own handle.
        EXPECT_TRUE(rig->Memory().OpenMappings().empty()) << c.manufacturer;
        EXPECT_TRUE(rig->Memory().AllReleasedCleanly()) << c.manufacturer;
        // The list of open mappings would also be empty if the scan had mapped nothing; the count
        // rules that out.
        EXPECT_EQ(rig->Memory().Mappings().size(), 2u) << c.manufacturer;
    }
}

TEST_F(MakerCheckOnRig, NoSmbiosOrNoMappingLibraryLeavesTheFlagAtZero) {
    firmware->smbios.reset();
    firmware->Publish();
    {
        plat::CapturingLogSink log;
        // The temporary check is destroyed at the end of this statement, so the ledger is read
        // after its lifetime.
        EXPECT_EQ(MakerDesktopCheck().IsMakerDesktop(), 0);
        EXPECT_TRUE(log.Contains("Can not find SMBIOS Header"));
        EXPECT_TRUE(rig->Memory().AllReleasedCleanly());
    }
    // The table is back, so the zero expected below comes from the missing library and not from
    // missing data.
    Manufacturer("Brenlotec COMPUTER INC.");
    rig->Memory().ClearLedger();
    testsupport::TempDir empty;
    // An empty program folder offers no GLkIo.so, so nothing can be mapped and the search ends
    // with the same log text as on a machine without tables.
    plat::SetProgramDirOverride(empty.Path());
    plat::CapturingLogSink log;
    EXPECT_EQ(MakerDesktopCheck().IsMakerDesktop(), 0);
    EXPECT_TRUE(log.Contains("Can not find SMBIOS Header"));
    EXPECT_TRUE(rig->Memory().Mappings().empty());
}

// The platform's firmware-table query answers from the rig, through the
// rig backend in the system folder.
TEST_F(MakerCheckOnRig, QueryOfThePlatformFindsTheSystemManufacturer) {
    vx::SetFirmwareTableApiPresent(true);
    // Drops any source set earlier, so that the platform's own query gives the answer.
    vx::SetSmbiosSource(nullptr);
    for (const ManufacturerCase& c : kManufacturers) {
        Manufacturer(c.manufacturer);
        rig->Memory().ClearLedger();
        EXPECT_EQ(MakerDesktopCheck().IsMakerDesktop(), c.flag) << c.manufacturer;
        EXPECT_EQ(MakerDesktopCheck::ManufacturerText(), c.manufacturer);
        // The query maps no physical memory.
        EXPECT_TRUE(rig->Memory().Mappings().empty()) << c.manufacturer;
    }
}

// The firmware-table query, with the rig's table in its raw form.
class MakerCheckByQuery : public ::testing::Test {
protected:
    void SetUp() override { vx::SetFirmwareTableApiPresent(true); }
    void TearDown() override { SetSystemVendorPath(""); }

    static std::vector<uint8_t> RigTable(const std::string& manufacturer) {
        sim::SmbiosInfo info;
        info.systemManufacturer = manufacturer;
        return dmitest::Raw(sim::MakeSmbiosTable(info));
    }

    FakeSmbiosSource source;
    testsupport::TempDir dir;
};

TEST_F(MakerCheckByQuery, FlagFollowsTheManufacturerText) {
    for (const ManufacturerCase& c : kManufacturers) {
        source.Set(SmbiosQuery::Found, RigTable(c.manufacturer));
        EXPECT_EQ(MakerDesktopCheck().IsMakerDesktop(), c.flag) << c.manufacturer;
    }
}

TEST_F(MakerCheckByQuery, TablesWithoutAUsableSystemStructure) {
    using namespace dmitest;
    // Apart from the first, each table carries the maker's name where it must not count. Type 1 is
    // the system structure and type 2 the baseboard. The manufacturer's string number is the byte
    // after the 4-byte header: {0, 1} makes it 0, meaning no string, and a structure of length 4
    // ends before that byte.
    struct Case {
        const char* what;
        std::vector<uint8_t> table;
    } cases[] = {
        {"end of table first", Table({})},
        {"no system structure", Table({{Formatted(2, 8, {1}), {"Brenlotec COMPUTER INC."}}})},
        {"system structure after the end",
         [] {
             // The second table lies behind the first one's end marker, so a walk that ran past
             // the marker would find the name and give 1.
             auto t = Table({});
             auto more = Table({SystemInformation("Brenlotec COMPUTER INC.")});
             t.insert(t.end(), more.begin(), more.end());
             return t;
         }()},
        {"manufacturer string 0", Table({{Formatted(1, 0x19, {0, 1}), {"Brenlotec COMPUTER INC."}}})},
        {"manufacturer field outside the structure", Table({{Formatted(1, 4), {"Brenlotec COMPUTER INC."}}})},
    };
    for (const Case& c : cases) {
        source.Set(SmbiosQuery::Found, Raw(c.table));
        EXPECT_EQ(MakerDesktopCheck().IsMakerDesktop(), 0) << c.what;
    }
}

// The desktop user cannot read the SMBIOS table: the system manufacturer
// comes from the world-readable text of the kernel.
TEST_F(MakerCheckByQuery, UnreadableTableFallsBackToTheSystemVendorText) {
    const std::string vendor = dir.File("sys_vendor");
    SetSystemVendorPath(vendor);
    struct Case {
        SmbiosQuery answer;
        const char* file;  // null: no file
        int flag;
    } cases[] = {
        {SmbiosQuery::Unavailable, "Brenlotec COMPUTER INC.\n", 1},
        {SmbiosQuery::Unavailable, "Other Vendor\n", 0},
        {SmbiosQuery::Unavailable, nullptr, 0},
        // A machine without SMBIOS data: nothing to fall back on.
        {SmbiosQuery::Absent, "Brenlotec COMPUTER INC.\n", 0},
    };
    for (const Case& c : cases) {
        // Without this the case with no file would still find the text written for the case before
        // it.
        std::remove(vendor.c_str());
        if (c.file) testsupport::WriteFile(vendor, c.file);
        source.Set(c.answer);
        EXPECT_EQ(MakerDesktopCheck().IsMakerDesktop(), c.flag) << (c.file ? c.file : "no file");
    }
    // The line end is dropped but the space before it stays, so the text is not trimmed in
    // general.
    testsupport::WriteFile(vendor, "Brenlotec COMPUTER INC. \n");
    source.Set(SmbiosQuery::Unavailable);
    MakerDesktopCheck check;
    EXPECT_EQ(MakerDesktopCheck::ManufacturerText(), "Brenlotec COMPUTER INC. ");
}

TEST_F(MakerCheckByQuery, NamesOfTheMotherboardOnTheMakersDesktop) {
    // Only the exact texts are mapped: other capitals or a trailing space pass through unchanged.
    // "Desktop" and "Mainboard" both lead to the key "Mainboard".
    struct Case {
        QString text;
        QString displayName;  // on the maker's desktop
        QString deviceKey;
    } cases[] = {
        {"Mainboard", "Desktop", "Mainboard"},
        {"Desktop", "Desktop", "Mainboard"},
        {"mainboard", "mainboard", "mainboard"},
        {"Mainboard ", "Mainboard ", "Mainboard "},
        {"Vga", "Vga", "Vga"},
        {"", "", ""},
    };
    source.Set(SmbiosQuery::Found, RigTable("Brenlotec COMPUTER INC."));
    MakerDesktopCheck maker;
    ASSERT_EQ(maker.IsMakerDesktop(), 1);
    // The source changes while the first check is alive. The loop below still expects the maker's
    // names from it, so each check has to keep the flag it found earlier.
    source.Set(SmbiosQuery::Found, RigTable("Liro"));
    MakerDesktopCheck other;
    ASSERT_EQ(other.IsMakerDesktop(), 0);
    for (const Case& c : cases) {
        EXPECT_EQ(maker.ToDisplayName(c.text), c.displayName) << c.text.toStdString();
        EXPECT_EQ(maker.ToDeviceKey(c.text), c.deviceKey) << c.text.toStdString();
        EXPECT_EQ(other.ToDisplayName(c.text), c.text);
        EXPECT_EQ(other.ToDeviceKey(c.text), c.text);
    }
}

}  // namespace
