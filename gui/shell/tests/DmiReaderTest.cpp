// The reader on SMBIOS tables built here. Tables sit in buffers of exactly
// their length, so that AddressSanitizer stops any read past their end.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "DmiHelp.h"
#include "DmiTables.h"
#include "Firmware.h"
#include "log/Log.h"

namespace {

using dmitest::FakeSmbiosSource;
using dmitest::Formatted;
using dmitest::Raw;
using dmitest::Structure;
using dmitest::SystemInformation;
using dmitest::Table;
using vx::SmbiosQuery;

// Refuses every mapping, so a reader given it can get a table from the installed source alone.
void* MapNothing(uint32_t, uint32_t) { return nullptr; }
void UnmapNothing(void*) {}

// Parallel lists: the entries at one index belong to the same structure.
struct Walk {
    std::vector<int> types;
    std::vector<std::string> firstStrings;
};

Walk WalkAll(vx::DmiReader& reader) {
    Walk w;
    // The guard stops after 1000 structures, so a Next() that no longer advances fails the
    // comparison instead of hanging the test.
    for (int guard = 0; !reader.IsEnd() && guard < 1000; ++guard, reader.Next()) {
        w.types.push_back(reader.GetType());
        w.firstStrings.push_back(reader.GetString(1));
    }
    return w;
}

TEST(DmiReader, WalksTheStructuresOfTheRigsTable) {
    sim::SmbiosInfo info;
    info.systemManufacturer = "Maker Inc.";
    info.systemProduct = "Tower";
    FakeSmbiosSource source(SmbiosQuery::Found, Raw(sim::MakeSmbiosTable(info)));
    vx::DmiReader reader(&MapNothing, &UnmapNothing);
    ASSERT_TRUE(reader.Open());
    EXPECT_FALSE(reader.TableUnavailable());
    ASSERT_EQ(reader.GetType(), 0);
    EXPECT_EQ(reader.GetString(1), info.biosVendor);
    EXPECT_EQ(reader.GetString(3), info.biosDate);
    reader.Next();
    ASSERT_EQ(reader.GetType(), 1);
    // The manufacturer field holds a string number, not the text; GetString turns that number into
    // the text.
    EXPECT_EQ(reader.GetStructure()[4], 1);
    EXPECT_EQ(reader.GetString(1), "Maker Inc.");
    EXPECT_EQ(reader.GetString(2), "Tower");
    // Strings count from 1, so 0 and -1 name none, while 3 and 200 lie past the last one.
    for (int n : {0, -1, 3, 200}) EXPECT_EQ(reader.GetString(n), "") << n;
    reader.Next();
    EXPECT_EQ(reader.GetType(), 2);
    reader.Next();
    EXPECT_TRUE(reader.IsEnd());
    // The reader counts as ended while it stands on the end-of-table structure, whose type can
    // still be read.
    EXPECT_EQ(reader.GetType(), 127);
    reader.Next();  // stays at the end
    EXPECT_TRUE(reader.IsEnd());
}

// Tables that end without an end-of-table structure, or whose bytes claim
// more than the table holds: every step stays inside.
TEST(DmiReader, BoundsEveryStepByTheTableEnd) {
    // Empty types and firstStrings mean that the reader is at its end straight after Open().
    struct Case {
        const char* what;
        std::vector<uint8_t> table;
        std::vector<int> types;
        std::vector<std::string> firstStrings;
    } cases[] = {
        {"strings to the last byte, no end structure",
         Table({SystemInformation("A", "B")}, false), {1}, {"A"}},
        {"a structure without strings",
         Table({{Formatted(4, 6), {}}, SystemInformation("M")}, false), {4, 1}, {"", "M"}},
        {"the last string set never ends",
         [] {
             auto t = Table({SystemInformation("A")}, false);
             // The strings are "A" and the default "Product". The cut takes the zero of "Product"
             // and the set's closing zero, so "A" is still whole.
             t.resize(t.size() - 2);  // drop the set's two zeros
             return t;
         }(),
         {1}, {"A"}},
        {"a formatted area longer than the table", {1, 0x40, 0, 0, 1, 2, 0, 0}, {}, {}},
        {"a formatted area shorter than a header", Table({{Formatted(1, 4), {"A"}}, {{1, 2, 0, 0}, {"B"}}}), {1}, {"A"}},
        {"less than a structure header", {1, 4, 0}, {}, {}},
        {"end of table first", Table({}), {}, {}},
    };
    // Open() succeeds even for the 3-byte table: a malformed structure shows as an early end of
    // the walk, not as a failed open. The structure claiming 0x40 bytes and the one claiming a
    // length of 2 are both left out of the walk.
    for (const Case& c : cases) {
        FakeSmbiosSource source(SmbiosQuery::Found, Raw(c.table));
        vx::DmiReader reader(&MapNothing, &UnmapNothing);
        ASSERT_TRUE(reader.Open()) << c.what;
        const Walk w = WalkAll(reader);
        EXPECT_EQ(w.types, c.types) << c.what;
        EXPECT_EQ(w.firstStrings, c.firstStrings) << c.what;
        EXPECT_TRUE(reader.IsEnd()) << c.what;
    }
}

TEST(DmiReader, AStringIndexPastTheStringsGivesAnEmptyText) {
    // Two structures and no end: an index past the first one's strings must
    // not read the second one's, nor past the table.
    FakeSmbiosSource source(SmbiosQuery::Found,
                            Raw(Table({SystemInformation("First", "Second"), SystemInformation("Next")}, false)));
    vx::DmiReader reader(&MapNothing, &UnmapNothing);
    ASSERT_TRUE(reader.Open());
    EXPECT_EQ(reader.GetString(2), "Second");
    EXPECT_EQ(reader.GetString(3), "");
    EXPECT_EQ(reader.GetString(4), "");
    reader.Next();
    EXPECT_EQ(reader.GetString(1), "Next");
    // "Product" is the default that SystemInformation adds when no product is given.
    EXPECT_EQ(reader.GetString(2), "Product");
    // Runs past 255, the highest number a one-byte string field can hold, on the last structure,
    // where a search that went too far would leave the table.
    for (int n = 3; n < 300; ++n) ASSERT_EQ(reader.GetString(n), "") << n;
}

TEST(DmiReader, AStringThatTheTableEndCutsOffGivesAnEmptyText) {
    auto table = Table({SystemInformation("Whole", "Cut")}, false);
    table.resize(table.size() - 2);  // "Cut" loses its zero and the set's
    FakeSmbiosSource source(SmbiosQuery::Found, Raw(table));
    vx::DmiReader reader(&MapNothing, &UnmapNothing);
    ASSERT_TRUE(reader.Open());
    EXPECT_EQ(reader.GetString(1), "Whole");
    // A string counts once its closing zero lies inside the table, so the letters left of "Cut"
    // are not handed out.
    EXPECT_EQ(reader.GetString(2), "");
    EXPECT_EQ(reader.GetString(3), "");
    // No closing zeros are left to find, so this step has to stop at the table's end.
    reader.Next();
    EXPECT_TRUE(reader.IsEnd());
}

TEST(DmiReader, NoTableFromTheQuery) {
    // Absent and Unavailable both make Open() fail, but TableUnavailable() is true for the second
    // alone. MakerDesktopCheck relies on that difference when it turns to ReadSystemVendor().
    FakeSmbiosSource source(SmbiosQuery::Absent);
    {
        vx::DmiReader reader(&MapNothing, &UnmapNothing);
        EXPECT_FALSE(reader.Open());
        EXPECT_FALSE(reader.TableUnavailable());
        EXPECT_TRUE(reader.IsEnd());
        EXPECT_EQ(reader.GetString(1), "");
    }
    source.Set(SmbiosQuery::Found, {0, 2, 8, 0, 0, 0, 0});  // shorter than the header
    EXPECT_FALSE(vx::DmiReader(&MapNothing, &UnmapNothing).Open());
    source.Set(SmbiosQuery::Unavailable);
    vx::DmiReader reader(&MapNothing, &UnmapNothing);
    EXPECT_FALSE(reader.Open());
    EXPECT_TRUE(reader.TableUnavailable());
}

// --- the memory scan -------------------------------------------------------------

// Physical memory below 2 MiB; each mapping is a copy in a heap buffer of
// exactly the mapped length.
class ScanMemory : public ::testing::Test {
public:  // the cases arrange the memory through it
    // Large enough for the scan area at 0xF0000 and for tables placed at 0x1F1000 and above.
    static constexpr uint32_t kSize = 0x200000;

    void SetUp() override {
        // Map and Unmap are passed as plain function pointers without a context argument, so they
        // reach the fixture through this static.
        s_self = this;
        // Makes Open() scan memory instead of asking the query. The setting is process-wide, so
        // TearDown has to restore it for the other tests.
        vx::SetFirmwareTableApiPresent(false);
    }
    void TearDown() override {
        vx::SetFirmwareTableApiPresent(true);
        s_self = nullptr;
    }

    // There is no bounds check here: at plus the size of bytes must stay within kSize.
    void Put(uint32_t at, const std::vector<uint8_t>& bytes) { std::memcpy(memory.data() + at, bytes.data(), bytes.size()); }

    // An SMBIOS 2.x entry point for a table at address with length.
    void PutEntryPoint(uint32_t at, uint32_t address, uint16_t length) {
        // The entry point is 0x1F bytes long, with its own length at 5, the table's length at 0x16
        // and the table's address at 0x18. The bytes not set here, the checksums among them, stay
        // zero.
        std::vector<uint8_t> ep(0x1F, 0);
        std::memcpy(ep.data(), "_SM_", 4);
        ep[5] = 0x1F;
        std::memcpy(ep.data() + 0x10, "_DMI_", 5);
        std::memcpy(ep.data() + 0x16, &length, 2);
        std::memcpy(ep.data() + 0x18, &address, 4);
        Put(at, ep);
    }

    static void* Map(uint32_t physical, uint32_t length) {
        // Recorded before the refusal, so that failed attempts show up in requests too.
        s_self->requests.push_back({physical, length});
        if (s_self->refuse && s_self->refuse(physical, length)) return nullptr;
        // Compared by subtraction, because physical + length could wrap around in 32 bits.
        if (length == 0 || physical >= kSize || length > kSize - physical) return nullptr;
        auto buffer = std::make_unique<uint8_t[]>(length);
        std::memcpy(buffer.get(), s_self->memory.data() + physical, length);
        void* p = buffer.get();
        // Moving the owner leaves the buffer where it is, so p stays valid both as key and as
        // result.
        s_self->open[p] = std::move(buffer);
        return p;
    }
    static void Unmap(void* p) {
        // Erasing the entry frees the buffer; a pointer that is not open, such as one released
        // twice, is counted instead.
        if (s_self->open.erase(p) == 0) ++s_self->strayUnmaps;
    }

    struct Request {
        uint32_t physical, length;
        bool operator==(const Request&) const = default;
    };

    std::vector<uint8_t> memory = std::vector<uint8_t>(kSize, 0);
    std::vector<Request> requests;
    std::map<void*, std::unique_ptr<uint8_t[]>> open;
    // Returns true for a mapping that should fail; while empty, nothing is refused.
    std::function<bool(uint32_t, uint32_t)> refuse;
    int strayUnmaps = 0;
    static ScanMemory* s_self;
};
ScanMemory* ScanMemory::s_self = nullptr;

TEST_F(ScanMemory, FindsTheEntryPointAndMapsTheTableFromA64KBoundary) {
    const auto table = Table({SystemInformation("Scanned Maker")});
    Put(0x1F1230, table);
    PutEntryPoint(0xF0400, 0x1F1230, static_cast<uint16_t>(table.size()));
    {
        vx::DmiReader reader(&Map, &Unmap);
        ASSERT_TRUE(reader.Open());
        EXPECT_EQ(requests[0], (Request{0xF0000, 0xFFFE}));
        // The address 0x1F1230 is rounded down to 0x1F0000, and the 0x1230 bytes skipped that way
        // are added to the length so that the mapping still reaches the table's end.
        EXPECT_EQ(requests[1], (Request{0x1F0000, static_cast<uint32_t>(table.size()) + 0x1230}));
        ASSERT_EQ(reader.GetType(), 1);
        EXPECT_EQ(reader.GetString(1), "Scanned Maker");
        reader.Next();
        EXPECT_TRUE(reader.IsEnd());
        EXPECT_EQ(open.size(), 2u);
    }
    EXPECT_TRUE(open.empty()) << "the reader releases both mappings";
    EXPECT_EQ(strayUnmaps, 0);
}

TEST_F(ScanMemory, MapsTheTableDirectlyWhenTheRoundedMappingFails) {
    const auto table = Table({SystemInformation("Direct")});
    Put(0x1F1230, table);
    PutEntryPoint(0xF0000, 0x1F1230, static_cast<uint16_t>(table.size()));
    // Refuses just the rounded address, so the second attempt at 0x1F1230 itself is served.
    refuse = [](uint32_t physical, uint32_t) { return physical == 0x1F0000; };
    vx::DmiReader reader(&Map, &Unmap);
    ASSERT_TRUE(reader.Open());
    EXPECT_EQ(requests.back(), (Request{0x1F1230, static_cast<uint32_t>(table.size())}));
    EXPECT_EQ(reader.GetString(1), "Direct");
}

TEST_F(ScanMemory, NoEntryPointOrNoMappingReportsNoTable) {
    // The scan mapping ends at 0xFFFFD. An entry point at 0xFFFE0 takes 0x1F bytes, up to 0xFFFFE,
    // and so is one byte too long.
    struct Case {
        const char* what;
        std::function<void(ScanMemory&)> arrange;
        const char* message;
    } cases[] = {
        {"no anchor", [](ScanMemory&) {}, "Can not find SMBIOS Header"},
        // The anchor's fields would lie past the mapping of 0xFFFE bytes.
        {"anchor at the last boundary", [](ScanMemory& m) { m.PutEntryPoint(0xFFFF0, 0xF1000, 64); },
         "Can not find SMBIOS Header"},
        {"anchor whose entry point reaches past the mapping",
         [](ScanMemory& m) { m.PutEntryPoint(0xFFFE0, 0xF1000, 64); }, "Can not find SMBIOS Header"},
        {"the scan area does not map",
         [](ScanMemory& m) {
             m.PutEntryPoint(0xF0000, 0xF1000, 64);
             m.refuse = [](uint32_t physical, uint32_t) { return physical == 0xF0000; };
         },
         "Can not find SMBIOS Header"},
        {"the table does not map",
         [](ScanMemory& m) {
             m.PutEntryPoint(0xF0000, 0x1F1000, 64);
             // Fails the rounded and the direct attempt alike. The table lies at 0x1F1000 because
             // an address such as 0xF1000 would round down to 0xF0000, which still maps here.
             m.refuse = [](uint32_t physical, uint32_t) { return physical != 0xF0000; };
         },
         "Can not map DMI header"},
    };
    for (const Case& c : cases) {
        // The cases share one fixture, so the memory and the refusal of the case before must go
        // first.
        std::fill(memory.begin(), memory.end(), 0);
        refuse = nullptr;
        c.arrange(*this);
        plat::CapturingLogSink log;
        {
            // Destroyed before the checks on open, which therefore also cover the mappings a
            // failed Open() had made.
            vx::DmiReader reader(&Map, &Unmap);
            EXPECT_FALSE(reader.Open()) << c.what;
            EXPECT_TRUE(reader.IsEnd()) << c.what;
            EXPECT_FALSE(reader.TableUnavailable()) << c.what;
        }
        EXPECT_TRUE(log.Contains(std::string("DmiHelp: ") + c.message)) << c.what;
        EXPECT_TRUE(open.empty()) << c.what;
        EXPECT_EQ(strayUnmaps, 0) << c.what;
    }
}

TEST(ScanMemoryWithoutLibrary, ReportsNoTable) {
    vx::SetFirmwareTableApiPresent(false);
    plat::CapturingLogSink log;
    // With null callbacks the reader has to give up the scan without calling them.
    EXPECT_FALSE(vx::DmiReader(nullptr, nullptr).Open());
    EXPECT_TRUE(log.Contains("Can not find SMBIOS Header"));
    vx::SetFirmwareTableApiPresent(true);
}

}  // namespace
