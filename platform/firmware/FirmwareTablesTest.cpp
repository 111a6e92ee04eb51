/*
 * Checks the sysfs reader against small files in a temporary folder, and the SMBIOS result against
 * headers written out by hand. The fixture makes one folder for ACPI and one for DMI, and its
 * Query builds a new reader over them on each call, so a test steers the answer by what it writes
 * between calls. The last test uses the machine's own table instead and is skipped where that
 * cannot be read.
 */
#include "firmware/FirmwareTables.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TempDir.h"

namespace {

using plat::FirmwareQuery;

constexpr uint32_t kMcfg = 0x4746434D;

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A 2.x entry point ("_SM_", 31 bytes) and a 3.x one ("_SM3_", 24 bytes).
std::vector<uint8_t> EntryPoint2(uint8_t major, uint8_t minor, uint8_t revision) {
    std::vector<uint8_t> ep(0x1F, 0);
    std::memcpy(ep.data(), "_SM_", 4);
    // The entry point's own length field. PackRawSmbios goes by the number of bytes it is given
    // and does not read this one, nor the "_DMI_" anchor below.
    ep[5] = 0x1F;
    ep[6] = major;
    ep[7] = minor;
    ep[0x0A] = revision;
    std::memcpy(ep.data() + 0x10, "_DMI_", 5);
    return ep;
}
std::vector<uint8_t> EntryPoint3(uint8_t major, uint8_t minor, uint8_t docrev) {
    std::vector<uint8_t> ep(0x18, 0);
    std::memcpy(ep.data(), "_SM3_", 5);
    ep[6] = 0x18;
    ep[7] = major;
    ep[8] = minor;
    ep[9] = docrev;
    ep[0x0A] = 1;  // entry point revision
    return ep;
}

// Works on its own copy, so the caller's entry point stays whole. A length above the size would
// pad with zeros instead of cutting.
std::vector<uint8_t> Cut(std::vector<uint8_t> v, size_t length) {
    v.resize(length);
    return v;
}

class SysfsFirmware : public ::testing::Test {
protected:
    // Members are built before this body runs, so dir already exists when the two folders are made
    // in it.
    SysfsFirmware() {
        ::mkdir(Acpi().c_str(), 0755);
        ::mkdir(Dmi().c_str(), 0755);
    }
    std::string Acpi() const { return dir.File("acpi"); }
    std::string Dmi() const { return dir.File("dmi"); }
    FirmwareQuery Query(uint32_t provider, uint32_t id, std::vector<uint8_t>& out) {
        return plat::SysfsFirmwareTables(Acpi(), Dmi()).Query(provider, id, out);
    }

    testsupport::TempDir dir;
};

TEST_F(SysfsFirmware, AcpiTablesAreFilesNamedBySignature) {
    const std::string mcfg = "MCFG<the bytes of the table as they are>";
    testsupport::WriteFile(Acpi() + "/MCFG", mcfg);
    // A real file beside the ACPI folder. If the signature "../x" were joined to the folder as a
    // path it would reach this file and come back Found, so the Absent below proves the refusal.
    testsupport::WriteFile(dir.File("x"), "MCFG");
    std::vector<uint8_t> out;
    EXPECT_EQ(Query(plat::kFirmwareAcpi, kMcfg, out), FirmwareQuery::Found);
    EXPECT_EQ(Bytes(out), mcfg);
    EXPECT_EQ(Query(plat::kFirmwareAcpi, 0x43495041 /* APIC */, out), FirmwareQuery::Absent);
    // out held the MCFG bytes before this query, so this shows that a miss clears it.
    EXPECT_TRUE(out.empty());
    // A signature is never a path.
    for (const char* sig : {"../x", "..  ", "M/CF", "MC\0G"}) {
        uint32_t v;
        // Takes four bytes whatever they are, so the zero inside "MC\0G" becomes part of the
        // signature instead of ending it.
        std::memcpy(&v, sig, 4);
        EXPECT_EQ(Query(plat::kFirmwareAcpi, v, out), FirmwareQuery::Absent) << sig;
    }
    // Without the folder the query cannot be made at all.
    EXPECT_EQ(plat::SysfsFirmwareTables(dir.File("none"), Dmi()).Query(plat::kFirmwareAcpi, kMcfg, out),
              FirmwareQuery::Unavailable);
}

TEST_F(SysfsFirmware, RawSmbiosInTheWindowsLayout) {
    const std::string table = std::string("\x02\x08\x00\x00\x01\x02\x00\x00", 8) + "Board\0\0" +
                              std::string("\x7F\x04\x01\x00\x00\x00", 6);
    // The cut cases probe the length checks: 0x1E is one byte under the 0x1F that a 2.x entry
    // point needs, and 10 still holds the whole "_SM3_" anchor and the version bytes. The entry
    // without an anchor is long enough for either form, so only the anchor can refuse it.
    struct Case {
        const char* what;
        std::vector<uint8_t> entry;
        std::vector<uint8_t> header;  // empty: absent
    } cases[] = {
        {"2.8 entry point", EntryPoint2(2, 8, 0), {0, 2, 8, 0}},
        {"2.x entry point revision", EntryPoint2(2, 7, 3), {0, 2, 7, 3}},
        {"3.x entry point with its docrev", EntryPoint3(3, 2, 1), {0, 3, 2, 1}},
        {"2.x cut short", Cut(EntryPoint2(2, 8, 0), 0x1E), {}},
        {"3.x cut short", Cut(EntryPoint3(3, 0, 0), 10), {}},
        {"no anchor", std::vector<uint8_t>(0x1F, 0), {}},
    };
    // The table stays the same for all cases; only the entry point beside it changes.
    testsupport::WriteFile(Dmi() + "/DMI", table);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFile(Dmi() + "/smbios_entry_point", Bytes(c.entry));
        std::vector<uint8_t> out;
        const FirmwareQuery q = Query(plat::kFirmwareRsmb, 0, out);
        if (c.header.empty()) {
            EXPECT_EQ(q, FirmwareQuery::Absent);
            EXPECT_TRUE(out.empty());
            continue;
        }
        // ASSERT rather than EXPECT here and for the size: the lines below step into out by fixed
        // offsets and would run past the end of a short result.
        ASSERT_EQ(q, FirmwareQuery::Found);
        ASSERT_EQ(out.size(), 8 + table.size());
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), c.header);
        uint32_t length;
        // Copied out because the field sits in a byte buffer with no promised alignment. The
        // compare relies on a little-endian host.
        std::memcpy(&length, out.data() + 4, 4);
        EXPECT_EQ(length, table.size());
        EXPECT_EQ(Bytes(std::vector<uint8_t>(out.begin() + 8, out.end())), table);
    }
}

TEST_F(SysfsFirmware, SmbiosQueriesThatFindNothing) {
    std::vector<uint8_t> out;
    // Neither file yet.
    EXPECT_EQ(Query(plat::kFirmwareRsmb, 0, out), FirmwareQuery::Absent);
    // With the entry point in place the query gets one step further and now stops at the missing
    // table.
    testsupport::WriteFile(Dmi() + "/smbios_entry_point", Bytes(EntryPoint2(2, 8, 0)));
    EXPECT_EQ(Query(plat::kFirmwareRsmb, 0, out), FirmwareQuery::Absent);  // no DMI table
    testsupport::WriteFile(Dmi() + "/DMI", "\x7F\x04\x00\x00\x00\x00");
    // Found needs no more than the two files and a known anchor; the structures in the table are
    // copied, not parsed.
    EXPECT_EQ(Query(plat::kFirmwareRsmb, 0, out), FirmwareQuery::Found);
    // The provider takes table id 0 only.
    EXPECT_EQ(Query(plat::kFirmwareRsmb, 1, out), FirmwareQuery::Absent);
    EXPECT_TRUE(out.empty());
    // The ACPI folder exists here, so the result hangs on the DMI folder alone: each provider
    // checks only its own.
    EXPECT_EQ(plat::SysfsFirmwareTables(Acpi(), dir.File("none")).Query(plat::kFirmwareRsmb, 0, out),
              FirmwareQuery::Unavailable);
    // An unknown provider ('FIRM') is not a query this system can make.
    EXPECT_EQ(Query(0x4649524D, 0, out), FirmwareQuery::Unavailable);
}

// On this machine, when it lets us read them.
TEST(SystemFirmware, ThisMachinesSmbios) {
    std::ifstream in("/sys/firmware/dmi/tables/DMI", std::ios::binary);
    // A stream that did not open yields an empty range, so a missing file and a forbidden one both
    // end in the skip below. The extra parentheses keep the line from being parsed as a function
    // declaration.
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.empty()) GTEST_SKIP() << "the DMI table is not readable here";
    std::vector<uint8_t> out;
    ASSERT_EQ(plat::SysfsFirmwareTables().Query(plat::kFirmwareRsmb, 0, out), FirmwareQuery::Found);
    ASSERT_EQ(out.size(), 8 + file.size());
    EXPECT_GE(out[1], 2);
    // The size check above comes first because this form of std::equal takes no end for the second
    // range.
    EXPECT_TRUE(std::equal(file.begin(), file.end(), out.begin() + 8));
}

}  // namespace
