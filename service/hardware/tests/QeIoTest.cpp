/*
 * Checks how the QeIO library is found, bound and used, and how the processor is identified from
 * CPUID answers. The library tests choose a system directory, load from it and then call either
 * the port wrappers or the bound function pointers, with a simulated rig or a purpose-built
 * variant library answering behind them. The CPUID tests take their answers from a rig, from a
 * hook or from the real instruction. The binding and the processor answers are kept for the whole
 * process, so a test that needs a fresh state resets them before choosing its directory or rig,
 * and again at its end.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <vector>

#include "RigCpu.h"
#include "RigIoFixture.h"

namespace {

using testsupport::RigIoTest;

// --- the binding on the rig build --------------------------------------------

TEST_F(RigIoTest, PortWrappersReachTheRigsPorts) {
    auto& f = rig->Pci().Add(std::make_shared<sim::PciFunction>(sim::PciAddress{0, 2, 0}, 0x8086, 0x3E92));
    (void)f;
    rig->Ports().SetLogging(true);
    // 0x80001000 is the enable bit plus device 2 shifted left by 11 (0x1000), with bus, function
    // and register 0. The data port then returns the ID dword of the function added above: device
    // 0x3E92 in the high half, vendor 0x8086 in the low half.
    EXPECT_NE(vx::OutPortD(0xCF8, 0x80001000u), 0u);
    EXPECT_EQ(vx::InPortD(0xCFC), 0x3E928086u);
    EXPECT_NE(vx::OutPortB(0xED, 0x5A), 0u);
    // The 0x5A just written does not come back; only the log shows that it arrived.
    EXPECT_EQ(vx::InPortB(0xED), 0xFF);
    EXPECT_EQ(vx::InPortB(0x1234), 0xFF);  // nothing there: the bus floats high
    auto log = rig->Ports().TakeLog();
    // Two writes and three reads, logged in call order, so entry 2 is the byte write to 0xED.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_TRUE(log[0].write);
    EXPECT_EQ(log[0].size, 4);
    EXPECT_EQ(log[2].port, 0xED);
    EXPECT_EQ(log[2].size, 1);
    EXPECT_EQ(log[2].value, 0x5Au);
}

// Every call into the rig's build of the library is one entry of the
// rig's account of its own time, whether it takes the rig's lock once,
// several times or not at all: its look-up of the rig and its way to the
// models are the rig's, not the caller's.
TEST_F(RigIoTest, EachCallIsOneEntryOfTheRigsOwnTime) {
    const vx::QeIoExports& io = vx::QeIoBound();
    uint32_t handle = 0;
    uint64_t object = 0;
    void* mapped = nullptr;
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    // The order of the cases matters: the lambdas capture by reference, and the release uses the
    // handle, object and pointer that the mapping case has just filled in.
    const Case cases[] = {
        {"the open, which takes no lock", [&] { io.QEIO_Open(0); }},
        {"a port read", [&] { io.QEIO_InPortB(0xED); }},
        {"a port write", [&] { io.QEIO_OutPortD(0xCF8, 0x80000000u); }},
        {"a mapping, which takes the lock twice", [&] { mapped = io.MapPhysToLin(0xE0000, 0x100, &handle, &object); }},
        {"its release", [&] { io.UnmapPhysicalMemory(handle, mapped, object); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const sim::RigCpuTotals before = sim::RigCpu();
        c.call();
        const sim::RigCpuTotals after = sim::RigCpu();
        // Put off the processor meanwhile, the call counts apart; either way once.
        EXPECT_EQ(after.entries + after.longHolds - before.entries - before.longHolds, 1u);
    }
    // A failed mapping would also count as one entry, and the release would then have been
    // measured on a null pointer.
    EXPECT_NE(mapped, nullptr);
}

TEST_F(RigIoTest, SecondLoadKeepsTheBinding) {
    // An equal address shows that the binding is intact, but not that the library was left alone,
    // since reopening a loaded module gives the same addresses. The next test counts the calls for
    // that.
    const void* open = reinterpret_cast<const void*>(vx::QeIoBound().QEIO_Open);
    EXPECT_TRUE(vx::LoadQeIO());
    EXPECT_EQ(reinterpret_cast<const void*>(vx::QeIoBound().QEIO_Open), open);
}

TEST(QeIoBinding, SecondLoadDoesNotOpenAgain) {
    testsupport::ResetHardwareCaches();
    testsupport::UseSystemDir("tests/qeio-variants/counting");
    ASSERT_TRUE(vx::LoadQeIO());
    ASSERT_TRUE(vx::LoadQeIO());
    // The same file opened again is the same module, with the same counter.
    void* self = dlopen((testsupport::BuildDir() + "/tests/qeio-variants/counting/QeIO.so").c_str(), RTLD_NOW);
    ASSERT_NE(self, nullptr);
    auto calls = reinterpret_cast<int (*)()>(dlsym(self, "QeIoTestOpenCalls"));
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls(), 1);
    // Gives back only the reference taken by the dlopen in this test; the loader counts references
    // per module.
    dlclose(self);
    testsupport::ResetHardwareCaches();
}

TEST(QeIoBinding, WithoutTheLibraryNothingIsReadOrWrittenAndTheLoadIsRetried) {
    testsupport::ResetHardwareCaches();
    auto rig = std::make_shared<sim::Rig>();
    sim::Rig::Install(rig);
    rig->Ports().SetLogging(true);
    testsupport::TempDir empty;
    // An existing but empty directory makes the load fail for want of the library, while the
    // installed rig would log any port access that still got through.
    setenv("LIRO_SYSTEM_DIR", empty.Path().c_str(), 1);
    EXPECT_FALSE(vx::LoadQeIO());
    EXPECT_EQ(vx::InPortB(0xED), 0);
    EXPECT_EQ(vx::InPortD(0xCFC), 0u);
    EXPECT_EQ(vx::OutPortB(0xED, 1), 0u);
    EXPECT_EQ(vx::OutPortD(0xCF8, 0x80000000u), 0u);
    EXPECT_TRUE(rig->Ports().TakeLog().empty());
    EXPECT_FALSE(vx::LoadQeIO());
    // There is no reset between the failures and this load, so success proves that a failed load
    // is not remembered. The 0xFF read afterwards comes from the rig; an unbound wrapper would
    // give 0.
    testsupport::UseSystemDir("rigsys");
    EXPECT_TRUE(vx::LoadQeIO());  // found on a later call
    EXPECT_EQ(vx::InPortB(0xED), 0xFF);
    testsupport::ResetHardwareCaches();
    sim::Rig::Uninstall();
}

TEST(QeIoBinding, NotReadyFailsOnceAndKeepsTheBinding) {
    testsupport::ResetHardwareCaches();
    sim::Rig::Uninstall();  // the rig build is ready only with a rig
    testsupport::UseSystemDir("rigsys");
    EXPECT_FALSE(vx::LoadQeIO());
    EXPECT_NE(vx::QeIoBound().QEIO_InPortB, nullptr);
    // There is still no rig here, so true means that the library is bound, not that it is ready.
    // Only the load that makes the binding reports the failed open.
    EXPECT_TRUE(vx::LoadQeIO());
    testsupport::ResetHardwareCaches();
}

// What a library that lacks some exports is bound as.
TEST(QeIoBinding, MissingExports) {
    // The last two flags each stand for a pair, a mapping function and its release, which must be
    // bound together or not at all.
    struct Case {
        const char* variant;
        bool loads;
        bool ports;
        bool mapMem;
        bool physToLin;
    } cases[] = {
        {"counting", true, true, true, true},
        // Without QEIO_Open the library is no driver library at all.
        {"no-open", false, false, false, false},
        // Ports work; the mappings report failure.
        {"no-map", true, true, false, false},
        // A mapping that cannot be released is never made.
        {"no-unmap", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        testsupport::ResetHardwareCaches();
        testsupport::UseSystemDir(std::string("tests/qeio-variants/") + c.variant);
        EXPECT_EQ(vx::LoadQeIO(), c.loads);
        const vx::QeIoExports& e = vx::QeIoBound();
        EXPECT_EQ(e.QEIO_InPortB != nullptr, c.ports);
        EXPECT_EQ(e.QEIO_MapMem != nullptr, c.mapMem);
        EXPECT_EQ(e.QEIO_UnmapMem != nullptr, c.mapMem);
        EXPECT_EQ(e.MapPhysToLin != nullptr, c.physToLin);
        EXPECT_EQ(e.UnmapPhysicalMemory != nullptr, c.physToLin);
        // The variants hand back the byte last written, so 0x42 shows that both wrappers reached
        // the library. With nothing bound the write is dropped and the read gives 0.
        vx::OutPortB(0x80, 0x42);
        EXPECT_EQ(vx::InPortB(0x80), c.ports ? 0x42 : 0);
        if (!c.physToLin) {
            EXPECT_EQ(vx::ScanFirmwareTable(0x4746434D), 0u);
        }
        if (!c.mapMem) {
            vx::PciMmioConfig page(0, 0, 0);
            EXPECT_FALSE(page.IsMapped());
        }
    }
    testsupport::ResetHardwareCaches();
}

// Exactly the eleven exports, in both builds.
TEST(QeIoBuilds, ExportExactlyTheElevenFunctions) {
    const std::set<std::string> expected = {"QEIO_Open",     "QEIO_ReadMSR",  "QEIO_WriteMSR",       "QEIO_InPortB",
                                            "QEIO_OutPortB", "QEIO_InPortD",  "QEIO_OutPortD",       "MapPhysToLin",
                                            "UnmapPhysicalMemory", "QEIO_MapMem", "QEIO_UnmapMem"};
    for (const char* dir : {"rigsys", "hwsys"}) {
        SCOPED_TRACE(dir);
        // Lists only dynamic symbols the library itself defines, so the functions it imports do
        // not appear in the set.
        const std::string cmd =
            "nm -D --defined-only '" + testsupport::BuildDir() + "/" + dir + "/QeIO.so' 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::set<std::string> names;
        char line[512];
        while (fgets(line, sizeof line, p)) {
            std::string s(line);
            while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
            // nm prints address, type and name, so the name is what follows the last space.
            const auto space = s.rfind(' ');
            if (space != std::string::npos) names.insert(s.substr(space + 1));
        }
        // Without this check a missing tool or library would look like a library that exports
        // nothing.
        ASSERT_EQ(pclose(p), 0) << "nm failed";
        EXPECT_EQ(names, expected);
    }
}

// --- CPU identification ---------------------------------------------------------

TEST(CpuIdentification, AnswersForATableOfProcessors) {
    struct Case {
        // CPUID leaf 0 returns the twelve characters in EBX, EDX, ECX order: "Genu", "ineI",
        // "ntel". This is why a change in the last four is a change in ECX.
        const char* vendor;
        uint32_t leaf1;
        uint32_t ext1;
        bool intel;
        // Leaf 1 EAX without its low four bits, the stepping: 0x000406F1 becomes 0x406F. It is 0
        // when the vendor is not Intel.
        uint32_t signature;
        // Decided from EAX of leaf 0x80000001, where the family is bits 8-11 plus the extended
        // family in bits 20-27. 0x00800F82 gives 0xF + 8 = 17h. 0x00660F51 gives 0xF + 6 = 15h,
        // and its model is extended model 6 followed by 5, so 65h.
        bool amdMmio;
    } cases[] = {
        {"GenuineIntel", 0x000406F1, 0, true, 0x406F, false},
        {"GenuineIntel", 0x000406FF, 0x00800F00, true, 0x406F, false},  // stepping dropped; leaf 0x80000001 unused
        {"GenuineIntel", 0x000306F2, 0, true, 0x306F, false},
        {"GenuineIxxxx", 0x000906EA, 0, true, 0x906E, false},  // ECX is not compared
        {"GenuIneIntel", 0x000906EA, 0, false, 0, false},      // EDX is
        {"AuthenticAMD", 0x00800F82, 0x00800F82, false, 0, true},   // family 17h
        {"AuthenticAMD", 0x00870F10, 0x00870F10, false, 0, true},   // any model of it
        {"AuthenticAMD", 0, 0x00800E00, false, 0, false},           // extended family 8, family E
        {"AuthenticAMD", 0, 0x00660F51, false, 0, true},            // family 15h model 65h
        {"AuthenticAMD", 0, 0x00660F61, false, 0, false},           // model 66h
        {"AuthenticAMD", 0, 0x00670F51, false, 0, false},           // model 75h
        {"AuthenticAMD", 0, 0x00A00F10, false, 0, false},           // family 19h
        {"CentaurHauls", 0, 0x00800F00, false, 0, true},            // the vendor plays no part
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + " " + std::to_string(c.ext1));
        // Needed for every row, because the cached vendor of the previous row would otherwise
        // decide this one.
        testsupport::ResetHardwareCaches();
        auto rig = std::make_shared<sim::Rig>();
        rig->Cpu().vendor = c.vendor;
        rig->Cpu().leaf1Eax = c.leaf1;
        rig->Cpu().ext1Eax = c.ext1;
        sim::Rig::Install(rig);
        EXPECT_EQ(vx::IsIntelCpu(), c.intel);
        EXPECT_EQ(vx::GetCpuSignature(), c.signature);
        EXPECT_EQ(vx::DetectAmdMmioSmbus(), c.amdMmio);
        EXPECT_EQ(vx::IsAmdMmioSmbusCpu(), c.amdMmio);
    }
    sim::Rig::Uninstall();
    testsupport::ResetHardwareCaches();
}

TEST(CpuIdentification, IntelIsNeverAskedForTheExtendedLeaf) {
    testsupport::ResetHardwareCaches();
    sim::CpuIdentity intel;
    // This value would count as family 17h, so a positive answer would also betray that the leaf
    // had been used.
    intel.ext1Eax = 0x00800F00;
    std::vector<uint32_t> leaves;
    vx::SetCpuidForTest([&](uint32_t leaf, uint32_t regs[4]) {
        leaves.push_back(leaf);
        intel.Query(leaf, regs);
    });
    EXPECT_FALSE(vx::DetectAmdMmioSmbus());
    EXPECT_EQ(std::count(leaves.begin(), leaves.end(), 0x80000001u), 0);
    // The hook refers to locals of this test, so it must be gone before they are.
    testsupport::ResetHardwareCaches();
}

TEST(CpuIdentification, VendorAndAmdAnswersAreCachedSignatureIsNot) {
    testsupport::ResetHardwareCaches();
    sim::CpuIdentity cpu;
    cpu.leaf1Eax = 0x000306F2;
    vx::SetCpuidForTest([&](uint32_t leaf, uint32_t regs[4]) { cpu.Query(leaf, regs); });
    ASSERT_TRUE(vx::IsIntelCpu());
    EXPECT_FALSE(vx::IsAmdMmioSmbusCpu());
    EXPECT_EQ(vx::GetCpuSignature(), 0x306Fu);
    // The hook reads this object by reference, so from here on CPUID describes a different
    // processor and any answer that stays the same must come from a cache.
    cpu.vendor = "AuthenticAMD";
    cpu.ext1Eax = 0x00800F82;
    cpu.leaf1Eax = 0x000406F1;
    EXPECT_TRUE(vx::IsIntelCpu());
    EXPECT_FALSE(vx::IsAmdMmioSmbusCpu());
    EXPECT_EQ(vx::GetCpuSignature(), 0x406Fu);
    EXPECT_TRUE(vx::DetectAmdMmioSmbus() == false);  // still decided by the cached vendor
    // Clears the cached answers but leaves the hook in place, so the next calls see the changed
    // processor.
    vx::ResetCpuCachesForTest();
    EXPECT_FALSE(vx::IsIntelCpu());
    EXPECT_TRUE(vx::IsAmdMmioSmbusCpu());
    testsupport::ResetHardwareCaches();
}

TEST(CpuIdentification, CpuidStoresFourRegistersAndRefusesNull) {
    testsupport::ResetHardwareCaches();
    // An installed rig would answer in place of the real instruction.
    sim::Rig::Uninstall();
    EXPECT_FALSE(vx::Cpuid(0, nullptr));
    // Without a seam and without a rig the instruction answers.
    uint32_t r[4] = {};
    ASSERT_TRUE(vx::Cpuid(0, r));
    std::string vendor(12, ' ');
    // The registers are stored as EAX, EBX, ECX, EDX, so the vendor text is put together from
    // indices 1, 3 and 2.
    std::memcpy(&vendor[0], &r[1], 4);
    std::memcpy(&vendor[4], &r[3], 4);
    std::memcpy(&vendor[8], &r[2], 4);
    std::ifstream info("/proc/cpuinfo");
    std::string line, expected;
    while (std::getline(info, line))
        if (line.rfind("vendor_id", 0) == 0) {
            // Skips the colon and the space after it, leaving only the vendor name.
            expected = line.substr(line.find(':') + 2);
            break;
        }
    if (expected.empty()) GTEST_SKIP() << "no vendor_id in /proc/cpuinfo";
    EXPECT_EQ(vendor, expected);
    EXPECT_EQ(vx::IsIntelCpu(), expected == "GenuineIntel");
    testsupport::ResetHardwareCaches();
}

}  // namespace
