// The hardware build: the real machine's ports, physical memory and MSRs.
// Ports need iopl or ioperm, which only root gets and only where the
// kernel allows them. Until QEIO_Open got that access, every port read
// gives 0 and every port write is dropped (and answers 0). The access is a
// property of the thread that opened and of the threads it starts later.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define QEIO_HAVE_PORTS 1
#endif

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "QeIoExports.h"

namespace {

// Set by the first successful QEIO_Open and never cleared. It holds for the whole process while
// port access belongs to threads, so port calls must stay on the opening thread or threads it
// started afterwards.
std::atomic<bool> g_ready{false};

// The caller holds user, the exact byte asked for; base and hostLength are the whole pages around
// it, which munmap needs.
struct Mapping {
    uint32_t id;
    uint8_t* user;
    uint32_t length;
    void* base;
    size_t hostLength;
};

std::mutex g_mutex;
std::vector<Mapping> g_mappings;
// Starts at 1 because UnmapPhysical takes id 0 as "any id".
uint32_t g_nextId = 1;
// Opened by the first mapping and then kept; after a failed open it stays -1, so the next mapping
// tries again.
int g_memFd = -1;

// mmap takes only page-aligned offsets, so the range is widened to whole pages. With 4096-byte
// pages, physical 0xFED00010 and length 0x20 give base 0xFED00000, hostLength 0x1000 and a user
// pointer 0x10 past the mapping's start.
void* MapPhysical(uint32_t physical, uint32_t length, uint32_t* id) {
    // The sum is 64-bit so that it cannot wrap: 0xFFFFF000 + 0x1000 is exactly 4 GiB and still
    // allowed, one byte more is refused.
    if (length == 0 || static_cast<uint64_t>(physical) + length > 0x100000000ull) return nullptr;
    std::lock_guard<std::mutex> l(g_mutex);
    if (g_memFd < 0) g_memFd = open("/dev/mem", O_RDWR | O_SYNC | O_CLOEXEC);
    if (g_memFd < 0) return nullptr;
    const long page = sysconf(_SC_PAGESIZE);
    const uint64_t base = physical & ~static_cast<uint64_t>(page - 1);
    const size_t hostLength = static_cast<size_t>((physical + static_cast<uint64_t>(length) - base + page - 1) &
                                                  ~static_cast<uint64_t>(page - 1));
    void* p = mmap(nullptr, hostLength, PROT_READ | PROT_WRITE, MAP_SHARED, g_memFd, static_cast<off_t>(base));
    if (p == MAP_FAILED) return nullptr;
    Mapping m{g_nextId++, static_cast<uint8_t*>(p) + (physical - base), length, p, hostLength};
    g_mappings.push_back(m);
    if (id) *id = m.id;
    return m.user;
}

// Releases the mapping made at that pointer with that length (and, when id
// is nonzero, that id); anything else is refused.
uint32_t UnmapPhysical(void* pointer, uint32_t length, uint32_t id) {
    std::lock_guard<std::mutex> l(g_mutex);
    for (auto it = g_mappings.begin(); it != g_mappings.end(); ++it) {
        if (it->user != pointer || it->length != length || (id && it->id != id)) continue;
        munmap(it->base, it->hostLength);
        // The erase invalidates the iterator, so the loop must end here.
        g_mappings.erase(it);
        return 1;
    }
    return 0;
}

// The file offset selects the register, and a transfer counts only when all 8 bytes moved.
// Registers are those of CPU 0, whichever CPU the caller runs on.
bool MsrAccess(uint32_t msr, uint64_t* value, bool write) {
    const int fd = open("/dev/cpu/0/msr", (write ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = write ? pwrite(fd, value, 8, msr) : pread(fd, value, 8, msr);
    close(fd);
    return n == 8;
}

}  // namespace

uint32_t QEIO_Open(uint32_t) {
#ifdef QEIO_HAVE_PORTS
    if (!g_ready.load()) {
        // ioperm is the fallback when iopl is refused; 0x10000 ports cover 0 to 0xFFFF.
        if (iopl(3) == 0 || ioperm(0, 0x10000, 1) == 0) g_ready.store(true);
    }
#endif
    return g_ready.load() ? 1 : 0;
}

uint32_t QEIO_ReadMSR(uint32_t msr, uint32_t* low, uint32_t* high) {
    uint64_t v = 0;
    if (!low || !high || !MsrAccess(msr, &v, false)) return 0;
    *low = static_cast<uint32_t>(v);
    *high = static_cast<uint32_t>(v >> 32);
    return 1;
}

uint32_t QEIO_WriteMSR(uint32_t msr, uint32_t low, uint32_t high) {
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined. High 1 and low 2
    // give 0x100000002.
    uint64_t v = static_cast<uint64_t>(high) << 32 | low;
    return MsrAccess(msr, &v, true) ? 1 : 0;
}

uint32_t QEIO_InPortB(uint32_t port) {
#ifdef QEIO_HAVE_PORTS
    if (g_ready.load()) return inb(static_cast<unsigned short>(port));
#endif
    (void)port;
    return 0;
}

uint32_t QEIO_OutPortB(uint32_t port, uint32_t value) {
#ifdef QEIO_HAVE_PORTS
    if (g_ready.load()) {
        // The value comes first here, then the port, the reverse of this function's own arguments.
        outb(static_cast<unsigned char>(value), static_cast<unsigned short>(port));
        return 1;
    }
#endif
    (void)port;
    (void)value;
    return 0;
}

uint32_t QEIO_InPortD(uint32_t port) {
#ifdef QEIO_HAVE_PORTS
    if (g_ready.load()) return inl(static_cast<unsigned short>(port));
#endif
    (void)port;
    return 0;
}

uint32_t QEIO_OutPortD(uint32_t port, uint32_t value) {
#ifdef QEIO_HAVE_PORTS
    if (g_ready.load()) {
        outl(value, static_cast<unsigned short>(port));
        return 1;
    }
#endif
    (void)port;
    (void)value;
    return 0;
}

// The object carries the length in its upper half and the id in its lower: length 0x1000 with id 3
// gives 0x0000100000000003. UnmapPhysicalMemory gets the length back from it.
void* MapPhysToLin(uint32_t physical, uint32_t length, uint32_t* handle, uint64_t* object) {
    if (!handle || !object) return nullptr;
    uint32_t id = 0;
    void* p = MapPhysical(physical, length, &id);
    if (!p) return nullptr;
    *handle = id;
    *object = static_cast<uint64_t>(length) << 32 | id;
    return p;
}

uint32_t UnmapPhysicalMemory(uint32_t handle, void* pointer, uint64_t object) {
    if (handle == 0 || (object & 0xFFFFFFFFu) != handle) return 0;
    return UnmapPhysical(pointer, static_cast<uint32_t>(object >> 32), handle);
}

// No id is handed out, so pointer and length alone must name the mapping in QEIO_UnmapMem.
void* QEIO_MapMem(uint32_t physical, uint32_t length) { return MapPhysical(physical, length, nullptr); }

uint32_t QEIO_UnmapMem(void* pointer, uint32_t length) { return UnmapPhysical(pointer, length, 0); }
