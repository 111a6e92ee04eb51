/*
 * Simulates the rig's physical address space and hands out real host pointers into it. RAM is one
 * memory file, and device windows are ranges whose accesses go to a device object. A mapping is
 * protected so that device accesses and RAM writes fault; the fault handler prepares the page and
 * lets the one instruction run, then the step handler passes on and logs any write and protects
 * the page again. Mappings, stores and wrong releases are kept in a ledger for later checks. Where
 * both locks are needed, the trap lock comes before the rig's.
 */
#include "PhysMemory.h"

#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace sim {

namespace {
// Must be a power of two, as the masks below rely on it, and match the host page size that mmap
// and mprotect work in.
constexpr uint64_t kPage = 4096;
}

// One open mapping. `view` is what the caller got (plus the offset in the
// first page); device mappings mirror their pages in `alias`, which stays
// writable for the trap handler.
struct PhysMemory::Live {
    PhysMemory* owner = nullptr;
    // Ties the mapping to its ledger record and logged stores, which outlive this object.
    uint64_t id = 0;
    uint64_t physical = 0;
    uint32_t length = 0;
    // Set once in Map for the whole mapping; a window claimed later does not change it.
    bool device = false;
    // The physical address rounded down to a page. Mapping 0xF0120 gives 0xF0000 here, and the
    // caller's pointer is view + 0x120.
    uint64_t pageBase = 0;
    size_t hostLength = 0;
    uint8_t* view = nullptr;
    uint8_t* alias = nullptr;
    int fd = -1;

    uint8_t* User() const { return view + (physical - pageBase); }
    // Covers the whole host pages, not just the requested length, because protection and so faults
    // work by page.
    bool Holds(const void* p) const {
        auto* b = static_cast<const uint8_t*>(p);
        return b >= view && b < view + hostLength;
    }
};

// The process-wide trap handlers. The lock is taken by the faulting thread
// in the fault handler and released in the single-step handler, so that one
// trapped access completes before the next begins. Map and Unmap take it
// before the rig's lock, as the handler does.
class MemoryTraps {
public:
    static MemoryTraps& Get() {
        static MemoryTraps traps;
        return traps;
    }

    std::mutex& Lock() { return m_lock; }

    // Both under Lock().
    void Add(PhysMemory::Live* live) {
        // The signal handlers are put in place by the first mapping, so a process that maps
        // nothing keeps its own.
        Install();
        m_live.push_back(live);
    }
    void Remove(PhysMemory::Live* live) { m_live.erase(std::remove(m_live.begin(), m_live.end(), live), m_live.end()); }

private:
    struct Pending {
        // Null means that this thread has no stepped instruction under way.
        PhysMemory::Live* live = nullptr;
        uint8_t* page = nullptr;
        size_t offset = 0;  // of the aligned dword in the view
        bool write = false;
    };

    void Install() {
        if (m_installed) return;
        m_installed = true;
        // The previous handlers are saved here, since Decline needs them to pass on signals that
        // belong to someone else.
        struct sigaction sa {};
        sa.sa_sigaction = &MemoryTraps::OnFault;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGSEGV, &sa, &m_oldSegv);
        sa.sa_sigaction = &MemoryTraps::OnStep;
        sigaction(SIGTRAP, &sa, &m_oldTrap);
    }

    // Not ours: put the previous handler back; the instruction faults again
    // and the previous handler (the sanitizer's, or the default) takes it.
    static void Decline(int sig) {
        MemoryTraps& t = Get();
        sigaction(sig, sig == SIGSEGV ? &t.m_oldSegv : &t.m_oldTrap, nullptr);
    }

    PhysMemory::Live* Find(const void* p) const {
        for (PhysMemory::Live* l : m_live)
            if (l->Holds(p)) return l;
        return nullptr;
    }

    static void OnFault(int sig, siginfo_t* si, void* context) {
#if defined(__x86_64__)
        MemoryTraps& t = Get();
        // Checked before locking: this thread still holds the lock from the first fault, and
        // taking a std::mutex twice would hang.
        if (s_pending.live) {  // a fault inside a stepped instruction
            Decline(sig);
            return;
        }
        auto* uc = static_cast<ucontext_t*>(context);
        t.m_lock.lock();
        PhysMemory::Live* live = t.Find(si->si_addr);
        // Bit 1 of the x86 page-fault error code is set for a write.
        const bool write = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
        // RAM views are readable all along, so only a write to one can be a fault to handle here.
        if (!live || (!live->device && !write)) {
            t.m_lock.unlock();
            Decline(sig);
            return;
        }
        const size_t at = static_cast<size_t>(static_cast<uint8_t*>(si->si_addr) - live->view);
        Pending p;
        p.live = live;
        // For a fault at view + 0x1022 the page is view + 0x1000 and the offset is 0x1020, the
        // start of the dword that holds the address.
        p.page = live->view + (at & ~(kPage - 1));
        p.offset = at & ~size_t{3};
        p.write = write;
        if (live->device) {
            if (!write) {
                // The device is read before the instruction runs. The dword goes in through the
                // alias, which shares its memory with the still inaccessible view, and the page is
                // then opened so that the repeated instruction finds it there.
                uint32_t v = live->owner->Load(live->pageBase + p.offset, 4);
                std::memcpy(live->alias + p.offset, &v, 4);
                mprotect(p.page, kPage, PROT_READ);
            } else {
                // The store lands in the shared file first; OnStep picks it up from there and
                // passes it to the device.
                mprotect(p.page, kPage, PROT_READ | PROT_WRITE);
            }
        } else {
            mprotect(p.page, kPage, PROT_READ | PROT_WRITE);
        }
        // Handed to OnStep on the same thread. The lock stays held on return, so other threads'
        // trapped accesses wait until the step is done.
        s_pending = p;
        uc->uc_mcontext.gregs[REG_EFL] |= 0x100;  // trap after this one instruction
#else
        (void)si;
        (void)context;
        Decline(sig);
#endif
    }

    static void OnStep(int sig, siginfo_t*, void* context) {
#if defined(__x86_64__)
        MemoryTraps& t = Get();
        if (!s_pending.live) {
            Decline(sig);
            return;
        }
        auto* uc = static_cast<ucontext_t*>(context);
        Pending p = s_pending;
        // Cleared so that the thread's next fault is not taken for one inside a stepped
        // instruction.
        s_pending = Pending{};
        // With the trap flag left set, the instructions that follow would trap as well.
        uc->uc_mcontext.gregs[REG_EFL] &= ~static_cast<greg_t>(0x100);
        PhysMemory::Live* live = p.live;
        if (p.write) {
            uint32_t v;
            // The instruction is not decoded; what it wrote is read back from memory. A RAM write
            // is already in the RAM file by now, so only a device write still needs Store, but
            // both are logged.
            std::memcpy(&v, (live->device ? live->alias : live->view) + p.offset, 4);
            const uint64_t physical = live->pageBase + p.offset;
            if (live->device) live->owner->Store(physical, 4, v);
            live->owner->NoteStore(live->id, physical, v);
        }
        // Back to the resting protection so that the next access traps again: no access for device
        // pages, read-only for RAM.
        mprotect(p.page, kPage, live->device ? PROT_NONE : PROT_READ);
        // Pairs with the lock taken in OnFault.
        t.m_lock.unlock();
#else
        (void)context;
        Decline(sig);
#endif
    }

    std::mutex m_lock;
    std::vector<PhysMemory::Live*> m_live;
    bool m_installed = false;
    struct sigaction m_oldSegv {};
    struct sigaction m_oldTrap {};
    // Per thread, because the step trap arrives on the thread that ran the instruction.
    static thread_local Pending s_pending;
};

thread_local MemoryTraps::Pending MemoryTraps::s_pending;

PhysMemory::PhysMemory(RigMutex& mutex) : m_mutex(mutex) {}

PhysMemory::~PhysMemory() {
    // Mappings still open when the rig goes away are released here; their
    // pointers are dead afterwards.
    std::lock_guard<std::mutex> traps(MemoryTraps::Get().Lock());
    for (Live* l : m_live) {
        // Taken off the trap list before the memory goes, so the handlers do not find a deleted
        // mapping.
        MemoryTraps::Get().Remove(l);
        munmap(l->view, l->hostLength);
        if (l->alias) munmap(l->alias, l->hostLength);
        if (l->fd >= 0) close(l->fd);
        delete l;
    }
    if (m_ramFd >= 0) close(m_ramFd);
}

// Creates the RAM file on first use. A new memory file reads as zeros, so RAM that was never
// written does too. The descriptor is kept only once sizing has worked, so a failed call can be
// repeated.
int PhysMemory::RamFd() const {
    std::lock_guard<RigMutex> l(m_mutex);
    if (m_ramFd < 0) {
        int fd = memfd_create("liro-rig-ram", MFD_CLOEXEC);
        if (fd < 0) throw std::runtime_error("rig memory: memfd_create failed");
        if (ftruncate(fd, static_cast<off_t>(kSize)) != 0) {
            close(fd);
            throw std::runtime_error("rig memory: cannot size the RAM file");
        }
        m_ramFd = fd;
    }
    return m_ramFd;
}

void PhysMemory::WriteRam(uint64_t physical, const void* data, size_t length) {
    std::lock_guard<RigMutex> l(m_mutex);
    if (physical >= kSize) return;
    // Bytes past the end of the space are dropped: 8 bytes at kSize - 4 write 4.
    length = static_cast<size_t>(std::min<uint64_t>(length, kSize - physical));
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    // pwrite may write less than asked, so the loop goes on from where it stopped.
    while (done < length) {
        ssize_t n = pwrite(RamFd(), p + done, length - done, static_cast<off_t>(physical + done));
        if (n <= 0) throw std::runtime_error("rig memory: write failed");
        done += static_cast<size_t>(n);
    }
}

void PhysMemory::ReadRam(uint64_t physical, void* out, size_t length) const {
    std::lock_guard<RigMutex> l(m_mutex);
    // Zeroed first, so bytes past the end, or left over when a read fails, come back as 0 and not
    // as stale data.
    std::memset(out, 0, length);
    if (physical >= kSize) return;
    length = static_cast<size_t>(std::min<uint64_t>(length, kSize - physical));
    auto* p = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < length) {
        ssize_t n = pread(RamFd(), p + done, length - done, static_cast<off_t>(physical + done));
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
}

std::vector<uint8_t> PhysMemory::ReadRam(uint64_t physical, size_t length) const {
    std::vector<uint8_t> out(length);
    ReadRam(physical, out.data(), length);
    return out;
}

const PhysMemory::Window* PhysMemory::FindWindow(uint64_t physical) const {
    for (const Window& w : m_windows)
        if (physical >= w.base && physical < w.end) return &w;
    return nullptr;
}

// A window takes precedence over RAM, and the first byte alone decides which one serves the
// access. The device gets an offset from its window's base and runs with the rig's lock held,
// which ReadRam takes again on the RAM path.
uint32_t PhysMemory::Load(uint64_t physical, int size) {
    std::lock_guard<RigMutex> l(m_mutex);
    if (const Window* w = FindWindow(physical)) return w->device->Read(physical - w->base, size);
    uint32_t v = 0;
    // Sizes below 4 fill the low bytes of v on this little-endian layout, and the upper ones stay
    // 0.
    ReadRam(physical, &v, static_cast<size_t>(size));
    return v;
}

void PhysMemory::Store(uint64_t physical, int size, uint32_t value) {
    std::lock_guard<RigMutex> l(m_mutex);
    if (const Window* w = FindWindow(physical)) {
        w->device->Write(physical - w->base, size, value);
        return;
    }
    WriteRam(physical, &value, static_cast<size_t>(size));
}

void PhysMemory::Claim(uint64_t base, uint64_t length, MmioDevice* device) {
    std::lock_guard<RigMutex> l(m_mutex);
    const uint64_t end = base + length;
    // The test end < base catches a sum that wrapped around 64 bits.
    if (length == 0 || end > kSize || end < base) throw std::logic_error("device window outside the physical space");
    // Ranges exclude their end, so a window ending at 0xE1000000 and one starting there do not
    // overlap.
    for (const Window& w : m_windows)
        if (base < w.end && w.base < end) throw std::logic_error("device window overlaps another");
    m_windows.push_back({base, end, device});
}

// Removes every window of the device; a device without one is no error. Devices have to call this
// before they are destroyed, since the windows hold plain pointers.
void PhysMemory::Release(MmioDevice* device) {
    std::lock_guard<RigMutex> l(m_mutex);
    m_windows.erase(std::remove_if(m_windows.begin(), m_windows.end(),
                                   [device](const Window& w) { return w.device == device; }),
                    m_windows.end());
}

// True when even one byte of the range lies in a window.
bool PhysMemory::IsDevice(uint64_t physical, uint64_t length) const {
    std::lock_guard<RigMutex> l(m_mutex);
    const uint64_t end = physical + length;
    for (const Window& w : m_windows)
        if (physical < w.end && w.base < end) return true;
    return false;
}

// Returns null for an empty range, one that leaves the space, or a failed host mapping; a RAM file
// that cannot be created throws instead. The pointer stays valid until a matching release or the
// end of this object.
void* PhysMemory::Map(uint64_t physical, uint32_t length) {
    if (length == 0 || physical >= kSize || physical + length > kSize) return nullptr;
    std::lock_guard<std::mutex> traps(MemoryTraps::Get().Lock());
    std::lock_guard<RigMutex> l(m_mutex);
    auto live = std::make_unique<Live>();
    live->owner = this;
    live->physical = physical;
    live->length = length;
    live->pageBase = physical & ~(kPage - 1);
    // Rounds up to whole pages: 0x20 bytes at 0xF0FF0 reach 0xF1010, so from 0xF0000 two pages,
    // 0x2000, are mapped.
    live->hostLength = static_cast<size_t>((physical + length - live->pageBase + kPage - 1) & ~(kPage - 1));
    // Asked for the whole pages, so a RAM range sharing a page with a window becomes a device
    // mapping. Its accesses outside the window still reach RAM, through Load and Store.
    live->device = IsDevice(live->pageBase, live->hostLength);
    void* view = MAP_FAILED;
    if (live->device) {
        // A file of its own lets the same pages be mapped twice with different protection.
        live->fd = memfd_create("liro-rig-window", MFD_CLOEXEC);
        if (live->fd < 0 || ftruncate(live->fd, static_cast<off_t>(live->hostLength)) != 0) {
            if (live->fd >= 0) close(live->fd);
            return nullptr;
        }
        view = mmap(nullptr, live->hostLength, PROT_NONE, MAP_SHARED, live->fd, 0);
        void* alias = mmap(nullptr, live->hostLength, PROT_READ | PROT_WRITE, MAP_SHARED, live->fd, 0);
        if (view == MAP_FAILED || alias == MAP_FAILED) {
            if (view != MAP_FAILED) munmap(view, live->hostLength);
            if (alias != MAP_FAILED) munmap(alias, live->hostLength);
            close(live->fd);
            return nullptr;
        }
        live->alias = static_cast<uint8_t*>(alias);
    } else {
        // Maps the RAM file itself, so later WriteRam calls show up in the view; it is read-only
        // so that writes trap and get logged.
        view = mmap(nullptr, live->hostLength, PROT_READ, MAP_SHARED, RamFd(), static_cast<off_t>(live->pageBase));
        if (view == MAP_FAILED) return nullptr;
    }
    live->view = static_cast<uint8_t*>(view);
    live->id = m_nextId++;
    MappingRecord r;
    r.id = live->id;
    r.physical = physical;
    r.length = length;
    r.device = live->device;
    m_records.push_back(r);
    // From here m_live owns the object, until Drop or the destructor deletes it.
    Live* raw = live.release();
    m_live.push_back(raw);
    MemoryTraps::Get().Add(raw);
    return raw->User();
}

// The caller holds both locks. A wrong length is logged as a fault and leaves the mapping open and
// usable. On success the object is deleted and m_live changed, so callers must return at once and
// not continue their loop.
bool PhysMemory::Drop(Live& live, uint32_t length, const char* how) {
    auto rec = std::find_if(m_records.begin(), m_records.end(), [&](const MappingRecord& r) { return r.id == live.id; });
    if (length != live.length) {
        m_faults.push_back({std::string(how) + ": released with length " + std::to_string(length) + ", mapped with " +
                                std::to_string(live.length),
                            live.id});
        return false;
    }
    if (rec != m_records.end()) {
        rec->released = true;
        rec->releasedLength = length;
    }
    MemoryTraps::Get().Remove(&live);
    munmap(live.view, live.hostLength);
    if (live.alias) munmap(live.alias, live.hostLength);
    if (live.fd >= 0) close(live.fd);
    m_live.erase(std::remove(m_live.begin(), m_live.end(), &live), m_live.end());
    delete &live;
    return true;
}

// Only the exact pointer that Map returned matches; one moved by even a byte is logged as a fault.
bool PhysMemory::Unmap(void* pointer, uint32_t length) {
    std::lock_guard<std::mutex> traps(MemoryTraps::Get().Lock());
    std::lock_guard<RigMutex> l(m_mutex);
    for (Live* live : m_live)
        if (live->User() == pointer) return Drop(*live, length, "unmap");
    m_faults.push_back({"unmap of a pointer that is no open mapping", 0});
    return false;
}

// Gives 0 when no open mapping starts at the pointer.
uint64_t PhysMemory::MappingId(const void* pointer) const {
    std::lock_guard<RigMutex> l(m_mutex);
    for (const Live* live : m_live)
        if (live->User() == pointer) return live->id;
    return 0;
}

// The host may hand out an address again after an unmap, so a pointer alone can match a newer
// mapping. The id tells them apart, and both have to agree.
bool PhysMemory::UnmapById(uint64_t id, const void* pointer, uint32_t length) {
    std::lock_guard<std::mutex> traps(MemoryTraps::Get().Lock());
    std::lock_guard<RigMutex> l(m_mutex);
    for (Live* live : m_live) {
        if (live->id != id) continue;
        if (live->User() != pointer) {
            m_faults.push_back({"unmap by id with a pointer of another mapping", id});
            return false;
        }
        return Drop(*live, length, "unmap by id");
    }
    m_faults.push_back({"unmap of an id that is no open mapping", 0});
    return false;
}

// Called from OnStep with the trap lock held, so taking the rig's lock here keeps the common
// order. The address is that of the aligned dword, and direct calls of Store are not logged.
void PhysMemory::NoteStore(uint64_t mapping, uint64_t physical, uint32_t value) {
    std::lock_guard<RigMutex> l(m_mutex);
    m_stores.push_back({mapping, physical, value});
}

std::vector<MappingRecord> PhysMemory::Mappings() const {
    std::lock_guard<RigMutex> l(m_mutex);
    return m_records;
}

std::vector<MappingRecord> PhysMemory::OpenMappings() const {
    std::lock_guard<RigMutex> l(m_mutex);
    std::vector<MappingRecord> open;
    for (const MappingRecord& r : m_records)
        if (!r.released) open.push_back(r);
    return open;
}

std::vector<MappedStore> PhysMemory::Stores() const {
    std::lock_guard<RigMutex> l(m_mutex);
    return m_stores;
}

std::vector<MappingFault> PhysMemory::Faults() const {
    std::lock_guard<RigMutex> l(m_mutex);
    return m_faults;
}

// True for an empty ledger. One logged fault makes it false until ClearLedger, even if the mapping
// was released properly afterwards.
bool PhysMemory::AllReleasedCleanly() const {
    std::lock_guard<RigMutex> l(m_mutex);
    if (!m_faults.empty()) return false;
    return std::all_of(m_records.begin(), m_records.end(),
                       [](const MappingRecord& r) { return r.released && r.releasedLength == r.length; });
}

void PhysMemory::ClearLedger() {
    std::lock_guard<RigMutex> l(m_mutex);
    // Records of open mappings are kept, because Drop still has to mark them released.
    std::vector<MappingRecord> open;
    for (const MappingRecord& r : m_records)
        if (!r.released) open.push_back(r);
    m_records = std::move(open);
    m_stores.clear();
    m_faults.clear();
}

}  // namespace sim
