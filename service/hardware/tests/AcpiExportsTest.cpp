/*
 * Tests the eight Acpi exports against the rig's simulated BIOS object, and the functions that
 * walk a result buffer against buffers built here. Two tables drive the export tests: ExportCases
 * holds calls that succeed, FailureCases the same exports when the method or the object is missing
 * or fails. Their lambdas share g_buffer, g_size and g_value, so a case sets what it needs before
 * its call. The rig logs each arriving method with its argument kinds and values, and the tests
 * compare that log as well as the results.
 */
#include "AcpiExports.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "BiosRig.h"

namespace {

using biostest::BiosRig;
using Kinds = std::vector<std::string>;
using Values = std::vector<uint32_t>;

// Returns whatever was read even when the walk fails; the failure is recorded by EXPECT, because
// ASSERT cannot be used in a function that returns a value.
std::vector<uint32_t> U32Elements(const uint8_t* buffer, size_t size) {
    std::vector<AcpiElement> elements;
    EXPECT_TRUE(AcpiReadElements(buffer, size, elements));
    std::vector<uint32_t> out;
    for (const auto& e : elements) out.push_back(e.U32());
    return out;
}

std::string ElementText(const uint8_t* buffer, size_t size, size_t index) {
    std::vector<AcpiElement> elements;
    if (!AcpiReadElements(buffer, size, elements) || index >= elements.size()) return "<none>";
    return elements[index].Text();
}

// --- each export against the rig's object -------------------------------------

struct ExportCase {
    const char* name;
    const char* method;
    // The kinds as the rig logs them, in argument order; a trailing & marks an argument passed by
    // reference.
    Kinds kinds;
    // Calls the export and checks what it brought back.
    std::function<int(sim::BiosItems&)> call;
    // A byte array is logged by its first byte: a buffer starting with 0x41 appears as 0x41.
    std::function<Values()> values;  // the argument values that should arrive
};

// Global because in FailureCase the call and its check are separate lambdas that must see the same
// memory.
std::vector<uint8_t> g_buffer;
uint32_t g_size = 0;
uint32_t g_value = 0;

std::vector<ExportCase> ExportCases() {
    return {
        {"AcpiInit", "iAcpiInit", {}, [](sim::BiosItems&) { return AcpiInit(); }, [] { return Values{}; }},
        {"AcpiGetItem", "iAcpiGetItem", {"ui4", "ui4&"},
         [](sim::BiosItems&) {
             // The start value is expected in the log, which shows that the caller's value is sent
             // in, and the 1 afterwards shows that the result is copied back.
             g_value = 0xCCCC;
             int r = AcpiGetItem(0x13060040, &g_value);
             EXPECT_EQ(g_value, 1u);
             return r;
         },
         [] { return Values{0x13060040, 0xCCCC}; }},
        {"AcpiGetItemEx", "iAcpiGetItemEx", {"ui4", "ui4", "ui4&"},
         [](sim::BiosItems&) {
             g_value = 0;
             int r = AcpiGetItemEx(0x20070001, 1, &g_value);
             EXPECT_EQ(g_value, 1u);  // the descriptor value, not the current 0
             return r;
         },
         [] { return Values{0x20070001, 1, 0}; }},
        {"AcpiSetItem", "iAcpiSetItem", {"ui4", "ui4", "ui4"},
         [](sim::BiosItems& items) {
             int r = AcpiSetItem(0x20080002, 2, 7);
             EXPECT_EQ(items.Value(0x20080002), 2u);
             EXPECT_EQ(items.Get(0x20080002)->lastFlags, 7u);
             return r;
         },
         [] { return Values{0x20080002, 2, 7}; }},
        {"AcpiSetItemBuffer", "iAcpiSetItemBuffer", {"ui4", "i1[]&", "ui4&"},
         [](sim::BiosItems& items) {
             g_buffer = {0x41, 0x42, 0x43, 0x44, 0x45};
             // Five bytes are at hand but the size says three, so only 0x41 to 0x43 may reach the
             // item.
             g_size = 3;
             int r = AcpiSetItemBuffer(0xDEADBEEF, 0x200D0003, g_buffer.data(), &g_size);
             EXPECT_EQ(items.Get(0x200D0003)->buffer, (std::vector<uint8_t>{0x41, 0x42, 0x43}));
             return r;
         },
         [] { return Values{0x200D0003, 0x41, 3}; }},
        {"AcpiMbif", "iAcpiMbif", {"i1[]&", "ui4&"},
         [](sim::BiosItems&) {
             g_buffer.assign(256, 0x77);
             g_size = 256;
             int r = AcpiMbif(g_buffer.data(), &g_size);
             EXPECT_EQ(ElementText(g_buffer.data(), g_size, 0), "TEST BOARD X1");
             return r;
         },
         [] { return Values{0x77, 256}; }},
        {"AcpiGGrp", "iAcpiGGrp", {"ui4", "i1[]&", "ui4&"},
         [](sim::BiosItems&) {
             g_buffer.assign(4096, 0);  // byte 0 becomes 0xE1 on the way
             g_size = 4096;
             int r = AcpiGGrp(6, g_buffer.data(), &g_size);
             EXPECT_EQ(U32Elements(g_buffer.data(), g_size),
                       (std::vector<uint32_t>{0x06030000, 0x06010001, 0x06030002, 0x06030003}));
             return r;
         },
         [] { return Values{6, 0xE1, 4096}; }},
        {"AcpiCallMethod", "iAcpiCallMethod", {"ui4", "i1[]&", "ui4&"},
         [](sim::BiosItems&) {
             g_buffer.assign(4096, 0x5A);
             g_size = 4096;
             // The id is given by pointer, yet arrives as a plain ui4 value.
             uint32_t id = biostest::kCpuTemperature;
             int r = AcpiCallMethod(&id, g_buffer.data(), &g_size);
             EXPECT_EQ(ElementText(g_buffer.data(), g_size, 1), "Cpu Temperature");
             return r;
         },
         [] { return Values{biostest::kCpuTemperature, 0x5A, 4096}; }},
    };
}

TEST_F(BiosRig, EachExportCallsItsMethodOnceWithTheArgumentKindsInOrder) {
    for (const ExportCase& c : ExportCases()) {
        SCOPED_TRACE(c.name);
        // Empties the log of earlier calls, so that the count of one below belongs to this case.
        items->TakeLog();
        // The count of objects made grows over the whole test, so each case compares against its
        // own start.
        const int before = items->ObjectsMade();
        EXPECT_EQ(c.call(*items), 1);
        auto log = items->TakeLog();
        // ASSERT, because log[0] is read next; a failure here ends the whole test and not just
        // this case.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].method, c.method);
        EXPECT_EQ(log[0].kinds, c.kinds);
        EXPECT_EQ(log[0].values, c.values());
        // A fresh object for the call, released after it.
        EXPECT_EQ(items->ObjectsMade(), before + 1);
        EXPECT_EQ(items->ObjectsAlive(), 0);
    }
}

// Failing calls: the value stays as it was, a buffer gets back what was
// sent.
struct FailureCase {
    const char* name;
    const char* method;
    std::function<int()> call;
    // Kept apart from the call, since the test with no object runs the same calls but expects a
    // different buffer.
    std::function<void()> check;
};

std::vector<FailureCase> FailureCases() {
    // Writes 1, 2, 3 and so on, so that shifted or partly overwritten bytes show up. The sizes
    // used, 8 and 64, keep the bytes distinct. The cases capture this lambda by value, because
    // they run after FailureCases has returned.
    auto fill = [](size_t n) {
        g_buffer.assign(n, 0);
        for (size_t i = 0; i < n; ++i) g_buffer[i] = static_cast<uint8_t>(i + 1);
        g_size = static_cast<uint32_t>(n);
    };
    // Builds a check for an unchanged buffer. With marked set, byte 0 must hold the 0xE1 that
    // AcpiGGrp puts there before the call; the bytes after it must still be 2, 3 and so on. The
    // flag is captured by value because the check outlives this call.
    auto bufferAsSent = [](bool marked) {
        return [marked] {
            EXPECT_EQ(g_buffer[0], marked ? 0xE1 : 0x01);
            for (size_t i = 1; i < g_buffer.size(); ++i) ASSERT_EQ(g_buffer[i], static_cast<uint8_t>(i + 1));
        };
    };
    return {
        {"AcpiInit", "iAcpiInit", [] { return AcpiInit(); }, [] {}},
        {"AcpiGetItem", "iAcpiGetItem",
         [] {
             g_value = 0xCCCC;
             return AcpiGetItem(0x13060040, &g_value);
         },
         [] { EXPECT_EQ(g_value, 0xCCCCu); }},
        {"AcpiGetItemEx", "iAcpiGetItemEx",
         [] {
             g_value = 0xCCCC;
             return AcpiGetItemEx(0x13060040, 0, &g_value);
         },
         [] { EXPECT_EQ(g_value, 0xCCCCu); }},
        {"AcpiSetItem", "iAcpiSetItem", [] { return AcpiSetItem(0x13060040, 0, 1); }, [] {}},
        {"AcpiSetItemBuffer", "iAcpiSetItemBuffer",
         [fill] {
             fill(8);
             return AcpiSetItemBuffer(0, 0x200D0003, g_buffer.data(), &g_size);
         },
         bufferAsSent(false)},
        {"AcpiMbif", "iAcpiMbif",
         [fill] {
             fill(64);
             return AcpiMbif(g_buffer.data(), &g_size);
         },
         bufferAsSent(false)},
        {"AcpiGGrp", "iAcpiGGrp",
         [fill] {
             fill(64);
             return AcpiGGrp(6, g_buffer.data(), &g_size);
         },
         bufferAsSent(true)},
        {"AcpiCallMethod", "iAcpiCallMethod",
         [fill] {
             fill(64);
             uint32_t id = biostest::kCpuTemperature;
             return AcpiCallMethod(&id, g_buffer.data(), &g_size);
         },
         bufferAsSent(false)},
    };
}

TEST_F(BiosRig, AMissingOrFailingMethodGivesZero) {
    for (const FailureCase& c : FailureCases()) {
        SCOPED_TRACE(c.name);
        items->HideMethod(c.method);
        EXPECT_EQ(c.call(), 0);
        c.check();
        // A hidden method must not be logged as called. This also relies on Methods() giving just
        // the calls since its last use, as the previous case left one.
        EXPECT_TRUE(Methods().empty());
        // Undone before the failure is set up, since a method that is still hidden would not be
        // reached at all.
        items->HideMethod(c.method, false);

        items->FailMethod(c.method);
        EXPECT_EQ(c.call(), 0);
        c.check();
        EXPECT_EQ(Methods(), std::vector<std::string>{c.method});  // it arrived, and failed
        items->FailMethod(c.method, false);
    }
    EXPECT_EQ(items->ObjectsAlive(), 0);
    // The failing AcpiSetItem cases tried to write 0 here, so the 1 shows that nothing got
    // through.
    EXPECT_EQ(items->Value(0x13060040), 1u);
}

TEST_F(BiosRig, AMissingObjectGivesZeroAndTouchesNothing) {
    // Runs every failing call without its check, because the check for AcpiGGrp expects the 0xE1
    // mark, while without an object byte 0 must keep its 1.
    auto noObject = [&](const char* how) {
        for (const FailureCase& c : FailureCases()) {
            SCOPED_TRACE(std::string(how) + " " + c.name);
            // Cases without a buffer then loop over nothing below, instead of seeing the bytes of
            // the case before.
            g_buffer.clear();
            g_value = 0xCCCC;
            uint8_t buffer[16];
            std::memset(buffer, 0x33, sizeof buffer);
            uint32_t size = sizeof buffer;
            EXPECT_EQ(c.call(), 0);
            EXPECT_EQ(g_value, 0xCCCCu);
            for (size_t i = 0; i < g_buffer.size(); ++i) ASSERT_EQ(g_buffer[i], static_cast<uint8_t>(i + 1));
            // Repeated with a local buffer of known content, so that the first byte and the size
            // are checked in every round.
            EXPECT_EQ(AcpiGGrp(6, buffer, &size), 0);
            EXPECT_EQ(buffer[0], 0x33);  // not even the request mark
            EXPECT_EQ(size, sizeof buffer);
        }
    };
    {
        // An empty folder serves as the system folder within this block, so no server module can
        // be found there.
        testsupport::TempDir empty;
        biostest::ScopedSystemDir dir(empty.Path());
        noObject("no server module");
    }
    // The second way to have no object: the rig itself is gone. The items object is still used
    // afterwards to show that no call reached it.
    sim::Rig::Uninstall();
    noObject("no rig");
    EXPECT_EQ(items->ObjectsMade(), 0);
    EXPECT_TRUE(Methods().empty());
}

TEST_F(BiosRig, TheGroupRequestIsMarkedAndSetItemBufferIgnoresItsFirstArgument) {
    uint8_t buffer[4096] = {0x00};
    uint32_t size = sizeof buffer;
    ASSERT_EQ(AcpiGGrp(0x13, buffer, &size), 1);
    // The logged values are the group, the first buffer byte and the size, so index 1 shows the
    // mark that replaced the 0.
    EXPECT_EQ(items->TakeLog().at(0).values.at(1), 0xE1u);

    std::vector<sim::AcpiMethodCall> logs[2];
    // Two extreme first arguments with otherwise equal calls; equal logs at the end show that the
    // argument does not reach the method.
    for (uint32_t first : {0u, 0xFFFFFFFFu}) {
        uint8_t bytes[4] = {1, 2, 3, 4};
        uint32_t n = 4;
        EXPECT_EQ(AcpiSetItemBuffer(first, 0x200D0003, bytes, &n), 1);
        logs[first ? 1 : 0] = items->TakeLog();
    }
    ASSERT_EQ(logs[0].size(), 1u);
    ASSERT_EQ(logs[1].size(), 1u);
    EXPECT_EQ(logs[0][0].values, logs[1][0].values);
}

TEST_F(BiosRig, NullPointersAreRefusedBeforeAnyCall) {
    uint8_t buffer[8] = {};
    uint32_t size = sizeof buffer;
    EXPECT_EQ(AcpiGetItem(0x13060040, nullptr), 0);
    EXPECT_EQ(AcpiGetItemEx(0x13060040, 0, nullptr), 0);
    EXPECT_EQ(AcpiGGrp(6, nullptr, &size), 0);
    EXPECT_EQ(AcpiGGrp(6, buffer, nullptr), 0);
    EXPECT_EQ(AcpiCallMethod(nullptr, buffer, &size), 0);
    // Returning 0 is not enough, as a failed call does so too; that no object was made shows the
    // refusal came first.
    EXPECT_EQ(items->ObjectsMade(), 0);
}

// A server that reports more result bytes than it returned, into buffers
// that are exactly as large as the caller says: nothing is read or written
// past them, and the size tells how many bytes arrived.
TEST_F(BiosRig, TheCopyBackKeepsToTheCallersBufferAndTheArray) {
    // The claimed 5000 bytes exceed both the 200-byte buffer and the array behind the result, so
    // trusting that number would overrun either.
    items->OverstateSize(5000);
    std::vector<uint8_t> group(200);
    uint32_t size = static_cast<uint32_t>(group.size());
    ASSERT_EQ(AcpiGGrp(6, group.data(), &size), 1);
    // An 8-byte header and four U32 elements of 12 bytes each make 56, well under the 200 offered.
    EXPECT_EQ(size, 8u + 4 * 12);  // what the array held
    EXPECT_EQ(U32Elements(group.data(), size).size(), 4u);

    // Exactly the result's length: the array and the buffer are both the
    // limit.
    std::vector<uint8_t> exact(size);
    // Now 56 bytes are offered for 56 bytes of result, which catches a limit that is off by one.
    uint32_t exactSize = size;
    ASSERT_EQ(AcpiGGrp(6, exact.data(), &exactSize), 1);
    EXPECT_EQ(exactSize, size);

    // A buffer too small for the result: the object refuses, the bytes
    // sent come back.
    items->OverstateSize(0);
    // 20 bytes cannot hold the 56 of the result. After the refusal byte 0 shows the request mark
    // and the last byte is still the 0x11 that was sent.
    std::vector<uint8_t> small(20, 0x11);
    uint32_t smallSize = static_cast<uint32_t>(small.size());
    EXPECT_EQ(AcpiGGrp(6, small.data(), &smallSize), 0);
    EXPECT_EQ(small[0], 0xE1);
    EXPECT_EQ(small[19], 0x11);
}

// --- the exports as dynamic symbols of the program ----------------------------

TEST_F(BiosRig, TheEightFunctionsAreDynamicSymbolsOfTheProgram) {
    // A null name gives a handle for the program itself. dlsym finds a function through it only if
    // it is in the dynamic symbol table; being linked in is not enough.
    void* self = ::dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(self, nullptr);
    const std::pair<const char*, void*> exports[] = {
        {"AcpiInit", reinterpret_cast<void*>(&AcpiInit)},
        {"AcpiGetItem", reinterpret_cast<void*>(&AcpiGetItem)},
        {"AcpiGetItemEx", reinterpret_cast<void*>(&AcpiGetItemEx)},
        {"AcpiSetItem", reinterpret_cast<void*>(&AcpiSetItem)},
        {"AcpiSetItemBuffer", reinterpret_cast<void*>(&AcpiSetItemBuffer)},
        {"AcpiMbif", reinterpret_cast<void*>(&AcpiMbif)},
        {"AcpiGGrp", reinterpret_cast<void*>(&AcpiGGrp)},
        {"AcpiCallMethod", reinterpret_cast<void*>(&AcpiCallMethod)},
    };
    for (const auto& [name, address] : exports) {
        SCOPED_TRACE(name);
        EXPECT_EQ(::dlsym(self, name), address);
    }
    // Calls through the looked-up address with a plain function type, as a separately built module
    // would, to show that the symbol is usable and not merely present.
    auto getItem = reinterpret_cast<int (*)(uint32_t, uint32_t*)>(::dlsym(self, "AcpiGetItem"));
    ASSERT_NE(getItem, nullptr);
    uint32_t value = 0;
    EXPECT_EQ(getItem(biostest::kCpuTemperature, &value), 1);
    EXPECT_EQ(value, 452u);
    ::dlclose(self);
}

// --- result buffers built here ---------------------------------------------

using Buffer = biostest::ResultBuffer;

// Checks the layout by pointer distance. The buffer starts with 8 bytes of header, element data
// begins 4 bytes into its element, a U32 element takes 12 bytes, and a text takes its length plus
// 8: "ABCDEFGH" with its zero is 9 long, so 17. The length counts the zero, while Text() leaves it
// out.
TEST(AcpiResultBuffer, ElementsStepTwelveBytesOrTheirLengthPlusEight) {
    std::vector<uint8_t> b = Buffer().U32(0x11223344).Text("ABCDEFGH").U32(7).Finish();
    const uint8_t* first = AcpiFirstElement(b.data());
    EXPECT_EQ(first, b.data() + 8);
    EXPECT_EQ(AcpiElementCount(b.data()), 3u);
    const uint8_t* second = AcpiNextElement(first);
    EXPECT_EQ(second - first, 12);
    const uint8_t* third = AcpiNextElement(second);
    EXPECT_EQ(third - second, 17);  // an 8-character name and its zero
    EXPECT_EQ(AcpiElementData(third), third + 4);

    std::vector<AcpiElement> e;
    ASSERT_TRUE(AcpiReadElements(b.data(), b.size(), e));
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].U32(), 0x11223344u);
    EXPECT_EQ(e[1].Text(), "ABCDEFGH");
    EXPECT_EQ(e[1].length, 9);
    EXPECT_EQ(e[2].element, third);
    EXPECT_EQ(e[2].U32(), 7u);
}

// Each case breaks the buffer at another point: the header, the element count, an element's header
// or its data. The count and the lengths inside the buffer are claims that must be held against
// the real size, as with the text that claims 200 bytes and has none.
TEST(AcpiResultBuffer, BadBuffersFailWithoutReadingPastTheirEnd) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t fitting;  // elements that fit before the fault
    };
    const Case cases[] = {
        {"shorter than the header", std::vector<uint8_t>(7, 0), 0},
        {"count claims more elements", Buffer().U32(1).U32(2).Count(3).Finish(), 2},
        {"count far beyond the buffer", Buffer().U32(1).Count(0xFFFFFFFF).Finish(), 1},
        {"element header cut", Buffer().U32(1).Header(4).Cut(2).Finish(), 1},
        {"u32 data cut", Buffer().U32(1).Header(4).Finish(), 1},
        {"text longer than the buffer", Buffer().U32(1).Header(200, 2).Finish(), 1},
        {"text cut before its zero", Buffer().Text("NAME-LONGER").Cut(10).Finish(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An exact-size heap copy, so that the sanitizer sees any overread.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size()]);
        std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
        std::vector<AcpiElement> e;
        EXPECT_FALSE(AcpiReadElements(exact.get(), c.bytes.size(), e));
        // The walk fails as a whole but keeps the elements before the fault, for example two when
        // the count says three.
        EXPECT_EQ(e.size(), c.fitting);
    }
}

TEST(AcpiResultBuffer, TheValidSizeBoundsTheWalkNotTheBufferBehindIt) {
    // A size that claims less than the buffer holds stops the walk there;
    // the last element may end without its padding.
    std::vector<uint8_t> b = Buffer().U32(1).U32(2).Finish();
    std::vector<AcpiElement> e;
    // 26 bytes leave 6 for the second element, whose header and data need 8, so just the first is
    // read although the vector holds more.
    EXPECT_FALSE(AcpiReadElements(b.data(), 8 + 12 + 6, e));
    EXPECT_EQ(e.size(), 1u);
    // 28 bytes are enough: the last 4 of the 12-byte step are padding. Two elements and not three
    // also show that a new walk replaces what the vector held.
    EXPECT_TRUE(AcpiReadElements(b.data(), 8 + 12 + 8, e));
    EXPECT_EQ(e.size(), 2u);
    // A text without its zero ends at its length.
    std::vector<uint8_t> t = Buffer().Header(5, 2).Finish();
    // Adds exactly the five characters the header announces, with no zero, so the text must end by
    // its length and not by a search for a zero past the buffer.
    for (char c : std::string("HELLO")) t.push_back(static_cast<uint8_t>(c));
    ASSERT_TRUE(AcpiReadElements(t.data(), t.size(), e));
    EXPECT_EQ(e[0].Text(), "HELLO");
}

}  // namespace
