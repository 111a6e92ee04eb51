// Physical memory of the rig: a 32-bit physical address space of RAM with
// memory-mapped device windows (MMCFG, chipset MMIO) claimed by models, and
// the mapping service that the I/O library's rig build hands to the service.
//
// Mappings are live, as on real hardware:
// - RAM is one sparse memory file; a mapping of RAM shares its pages, so
//   reads cost nothing and see the rig's own writes at once. The pages are
//   read-only; a store traps, goes through, and is noted in the ledger.
// - A mapping that touches a device window has no access rights at all.
//   Every load and store traps: a load fetches the aligned dword from the
//   device just before the instruction runs, a store is handed to the device
//   right after it ran. Device registers thus see each access in program
//   order, and a status register polled through the mapping changes as soon
//   as the device changes it. Window registers are taken one aligned dword
//   per access; a narrower store is handed over as the dword that holds it.
//   Traps are serialised process-wide; two threads that touch the same
//   window page at the same moment may see one access untrapped.
//
// The ledger keeps every mapping with the length it was made with and the
// length it was released with, every store made through a mapping, and
// every release that did not match a mapping.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "RigCpu.h"

namespace sim {

class MmioDevice {
public:
    virtual ~MmioDevice() = default;
    // offset from the start of the claimed window; size is 1, 2 or 4.
    virtual uint32_t Read(uint64_t offset, int size) = 0;
    virtual void Write(uint64_t offset, int size, uint32_t value) = 0;
};

struct MappingRecord {
    uint64_t id = 0;
    uint64_t physical = 0;
    uint32_t length = 0;
    bool device = false;  // touches a device window
    bool released = false;
    uint32_t releasedLength = 0;
};

struct MappedStore {
    uint64_t mapping = 0;  // id of the mapping it went through
    uint64_t physical = 0;
    uint32_t value = 0;  // the aligned dword after the store
};

struct MappingFault {
    std::string what;
    uint64_t mapping = 0;  // 0 when no mapping matched
};

class PhysMemory {
public:
    static constexpr uint64_t kSize = 1ull << 32;

    explicit PhysMemory(RigMutex& mutex);
    ~PhysMemory();
    PhysMemory(const PhysMemory&) = delete;
    PhysMemory& operator=(const PhysMemory&) = delete;

    // --- contents (set-up and models; not noted in the ledger) ------------
    // RAM only; device windows are skipped. Out-of-range parts are ignored
    // (writes) or read as zero.
    void WriteRam(uint64_t physical, const void* data, size_t length);
    void ReadRam(uint64_t physical, void* out, size_t length) const;
    std::vector<uint8_t> ReadRam(uint64_t physical, size_t length) const;

    // As the processor sees it: a device window answers through its model,
    // RAM elsewhere. size is 1, 2 or 4.
    uint32_t Load(uint64_t physical, int size);
    void Store(uint64_t physical, int size, uint32_t value);

    // --- device windows -----------------------------------------------------
    // Claims [base, base + length). Throws std::logic_error on an overlap or
    // a window outside the 32-bit space.
    void Claim(uint64_t base, uint64_t length, MmioDevice* device);
    void Release(MmioDevice* device);
    bool IsDevice(uint64_t physical, uint64_t length = 1) const;

    // --- mappings -----------------------------------------------------------
    // Null for a length of 0 or a range beyond 4 GiB (refused maps are not
    // recorded).
    void* Map(uint64_t physical, uint32_t length);
    // True when the pointer is that of an open mapping made with this
    // length; anything else is recorded as a fault and changes nothing.
    bool Unmap(void* pointer, uint32_t length);
    // The mapping a pointer belongs to, for the release by id.
    uint64_t MappingId(const void* pointer) const;
    bool UnmapById(uint64_t id, const void* pointer, uint32_t length);

    // --- ledger -------------------------------------------------------------
    std::vector<MappingRecord> Mappings() const;
    std::vector<MappingRecord> OpenMappings() const;
    std::vector<MappedStore> Stores() const;
    std::vector<MappingFault> Faults() const;
    // True when every mapping was released with its own length and nothing
    // else was released.
    bool AllReleasedCleanly() const;
    // Forgets the history; open mappings stay open.
    void ClearLedger();

private:
    struct Window {
        uint64_t base;
        uint64_t end;
        MmioDevice* device;
    };
    struct Live;
    friend struct Live;
    friend class MemoryTraps;

    int RamFd() const;
    const Window* FindWindow(uint64_t physical) const;
    bool Drop(Live& live, uint32_t length, const char* how);
    void NoteStore(uint64_t mapping, uint64_t physical, uint32_t value);

    RigMutex& m_mutex;
    mutable int m_ramFd = -1;
    std::vector<Window> m_windows;
    std::vector<Live*> m_live;
    uint64_t m_nextId = 1;
    std::vector<MappingRecord> m_records;
    std::vector<MappedStore> m_stores;
    std::vector<MappingFault> m_faults;
};

}  // namespace sim
