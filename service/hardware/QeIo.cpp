/*
 * Binds the exports of the QeIO driver library and answers questions about the CPU. LoadQeIO fills
 * a local table, settles which entries may be used and publishes a pointer to the finished copy.
 * The port wrappers go through Bound, so without a binding they meet null entries and return 0.
 * The load mutex orders loading against reset, while the wrappers take no lock. The CPU part is
 * separate: IsIntelCpu and IsAmdMmioSmbusCpu keep their answers in atomics, and Cpuid feeds them
 * from a test seam or the platform.
 */
#include "QeIo.h"

#include <atomic>
#include <mutex>

#include "cpuid/Cpuid.h"
#include "module/Module.h"

namespace vx {

namespace {

// The entries are filled before the table is published, so the port
// wrappers read either no table or a complete one.
QeIoExports g_exports;
const QeIoExports g_none;
std::atomic<const QeIoExports*> g_bound{nullptr};
plat::ModuleHandle g_module = nullptr;
std::mutex g_loadMutex;

CpuidFunction g_cpuidSeam;
std::mutex g_cpuidMutex;

// -1 until computed.
std::atomic<int> g_isIntel{-1};
std::atomic<int> g_amdMmio{-1};

// Gives g_none instead of a null pointer, so callers need to test the entries alone. The acquire
// load pairs with the release store in LoadQeIO.
const QeIoExports& Bound() {
    const QeIoExports* e = g_bound.load(std::memory_order_acquire);
    return e ? *e : g_none;
}

}  // namespace

bool LoadQeIO() {
    std::lock_guard<std::mutex> l(g_loadMutex);
    if (g_module) return true;
    plat::ModuleHandle module = plat::LoadModule("QeIO.dll", plat::ModuleFolder::System);
    if (!module) return false;

    QeIoExports e;
    e.QEIO_Open = plat::GetProcAs<decltype(e.QEIO_Open)>(module, "QEIO_Open");
    e.QEIO_ReadMSR = plat::GetProcAs<decltype(e.QEIO_ReadMSR)>(module, "QEIO_ReadMSR");
    e.QEIO_WriteMSR = plat::GetProcAs<decltype(e.QEIO_WriteMSR)>(module, "QEIO_WriteMSR");
    e.QEIO_InPortB = plat::GetProcAs<decltype(e.QEIO_InPortB)>(module, "QEIO_InPortB");
    e.QEIO_OutPortB = plat::GetProcAs<decltype(e.QEIO_OutPortB)>(module, "QEIO_OutPortB");
    e.QEIO_InPortD = plat::GetProcAs<decltype(e.QEIO_InPortD)>(module, "QEIO_InPortD");
    e.QEIO_OutPortD = plat::GetProcAs<decltype(e.QEIO_OutPortD)>(module, "QEIO_OutPortD");
    e.MapPhysToLin = plat::GetProcAs<decltype(e.MapPhysToLin)>(module, "MapPhysToLin");
    e.UnmapPhysicalMemory = plat::GetProcAs<decltype(e.UnmapPhysicalMemory)>(module, "UnmapPhysicalMemory");
    e.QEIO_MapMem = plat::GetProcAs<decltype(e.QEIO_MapMem)>(module, "QEIO_MapMem");
    e.QEIO_UnmapMem = plat::GetProcAs<decltype(e.QEIO_UnmapMem)>(module, "QEIO_UnmapMem");

    // A library that cannot open its driver is no driver library: it is
    // released and the load fails, as for a missing file.
    if (!e.QEIO_Open) {
        plat::FreeModule(module);
        return false;
    }
    // A mapping that cannot be released is never made: each map entry is
    // kept only with its release entry.
    if (!e.UnmapPhysicalMemory) e.MapPhysToLin = nullptr;
    // The line above may just have cleared MapPhysToLin, so in this order either missing half
    // leaves both entries null.
    if (!e.MapPhysToLin) e.UnmapPhysicalMemory = nullptr;
    if (!e.QEIO_UnmapMem) e.QEIO_MapMem = nullptr;
    if (!e.QEIO_MapMem) e.QEIO_UnmapMem = nullptr;

    g_exports = e;
    g_module = module;
    g_bound.store(&g_exports, std::memory_order_release);
    return e.QEIO_Open(0) != 0;
}

const QeIoExports& QeIoBound() { return Bound(); }

void ResetQeIoForTest() {
    std::lock_guard<std::mutex> l(g_loadMutex);
    // Cleared before the module is released, so that later Bound calls get the empty table and not
    // entries of an unloaded library.
    g_bound.store(nullptr, std::memory_order_release);
    if (g_module) plat::FreeModule(g_module);
    g_module = nullptr;
    g_exports = QeIoExports{};
}

uint8_t InPortB(uint16_t port) {
    const QeIoExports& e = Bound();
    // A missing entry gives 0, which a caller cannot tell from a port that reads 0.
    return e.QEIO_InPortB ? static_cast<uint8_t>(e.QEIO_InPortB(port)) : 0;
}

uint32_t OutPortB(uint16_t port, uint8_t value) {
    const QeIoExports& e = Bound();
    return e.QEIO_OutPortB ? e.QEIO_OutPortB(port, value) : 0;
}

uint32_t InPortD(uint16_t port) {
    const QeIoExports& e = Bound();
    return e.QEIO_InPortD ? e.QEIO_InPortD(port) : 0;
}

uint32_t OutPortD(uint16_t port, uint32_t value) {
    const QeIoExports& e = Bound();
    return e.QEIO_OutPortD ? e.QEIO_OutPortD(port, value) : 0;
}

// --- CPU identification ------------------------------------------------------

void SetCpuidForTest(CpuidFunction seam) {
    std::lock_guard<std::mutex> l(g_cpuidMutex);
    g_cpuidSeam = std::move(seam);
}

// Needed after a change of the CPUID seam, because SetCpuidForTest leaves the cached answers in
// place.
void ResetCpuCachesForTest() {
    g_isIntel.store(-1);
    g_amdMmio.store(-1);
}

bool Cpuid(uint32_t leaf, uint32_t* regs) {
    if (!regs) return false;
    CpuidFunction seam;
    {
        // The seam is copied under the lock and called outside it, so a seam that calls
        // SetCpuidForTest does not deadlock.
        std::lock_guard<std::mutex> l(g_cpuidMutex);
        seam = g_cpuidSeam;
    }
    if (seam)
        seam(leaf, regs);
    else
        plat::Cpuid(leaf, regs);
    return true;
}

bool IsIntelCpu() {
    int v = g_isIntel.load();
    if (v < 0) {
        uint32_t r[4] = {};
        Cpuid(0, r);
        v = (r[1] == 0x756E6547u && r[3] == 0x49656E69u) ? 1 : 0;  // "Genu", "ineI"
        g_isIntel.store(v);
    }
    return v != 0;
}

uint32_t GetCpuSignature() {
    if (!IsIntelCpu()) return 0;
    uint32_t r[4] = {};
    Cpuid(1, r);
    // Drops the four stepping bits: an EAX of 0x000906EA gives 0x906E.
    return r[0] >> 4;
}

bool DetectAmdMmioSmbus() {
    if (IsIntelCpu()) return false;
    uint32_t r[4] = {};
    Cpuid(0x80000001u, r);
    const uint32_t eax = r[0];
    const uint32_t extFamily = (eax >> 20) & 0xFF;
    const uint32_t family = (eax >> 8) & 0xF;
    const uint32_t extModel = (eax >> 16) & 0xF;
    const uint32_t model = (eax >> 4) & 0xF;
    // The family is the sum of both fields: 0xF + 6 is 0x15, where model 0x65 alone counts, and
    // 0xF + 8 is 0x17 with every model. An EAX of 0x00660F51 gives 6, 0xF, 6 and 5, and so true.
    if (extFamily == 6) return family == 0xF && extModel == 6 && model == 5;
    if (extFamily == 8) return family == 0xF;
    return false;
}

bool IsAmdMmioSmbusCpu() {
    int v = g_amdMmio.load();
    if (v < 0) {
        v = DetectAmdMmioSmbus() ? 1 : 0;
        g_amdMmio.store(v);
    }
    return v != 0;
}

}  // namespace vx
