/*
 * Fetches an ACPI table by signature, either from the operating system's query or, when that query
 * is unavailable, by walking physical memory. The walk finds the RSDT address through a byte
 * search of the BIOS area, keeps it in a file-level variable for later scans, and compares the
 * header behind each RSDT entry with the signature. Each physical view is held by a scoped
 * mapping, and a table's own length is checked before its bytes are copied.
 */
#include "FirmwareTable.h"

#include <cstring>
#include <cwchar>
#include <vector>

#include "QeIo.h"
#include "firmware/FirmwareTables.h"

namespace vx {

namespace {

constexpr uint32_t kHeaderLength = 36;
constexpr uint32_t kRsdtMapLength = 0x424;  // a header and 256 entries
constexpr uint32_t kMaxRsdtEntries = 256;

// 0 means not found yet: a failed search stores nothing, so the next scan searches again.
uint32_t g_rsdtAddress = 0;

// Assembles a little-endian value byte by byte, so p needs no alignment.
uint32_t U32(const volatile uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// A mapping through MapPhysToLin, released when it goes out of scope.
class PhysMapping {
public:
    PhysMapping(uint32_t physical, uint32_t length) {
        const QeIoExports& io = QeIoBound();
        if (!io.MapPhysToLin || !io.UnmapPhysicalMemory) return;
        m_pointer = static_cast<volatile uint8_t*>(io.MapPhysToLin(physical, length, &m_handle, &m_object));
    }
    ~PhysMapping() {
        // m_pointer stays null when the exports are missing or the mapping failed, and then there
        // is nothing to release.
        if (m_pointer) QeIoBound().UnmapPhysicalMemory(m_handle, const_cast<uint8_t*>(m_pointer), m_object);
    }
    PhysMapping(const PhysMapping&) = delete;
    PhysMapping& operator=(const PhysMapping&) = delete;

    volatile uint8_t* Get() const { return m_pointer; }

private:
    volatile uint8_t* m_pointer = nullptr;
    uint32_t m_handle = 0;
    uint64_t m_object = 0;
};

// What the older-system path does: the table's address from the scan, then
// a copy out of physical memory.
bool CopyScannedTable(uint32_t signature, uint8_t* buffer, uint32_t size) {
    if (size < kHeaderLength) return false;
    const uint32_t physical = ScanFirmwareTable(signature);
    if (physical == 0) return false;  // nothing found: address 0 is no table
    // The table's length is unknown until its header is read, so the view spans the whole buffer
    // size.
    PhysMapping map(physical, size);
    const volatile uint8_t* table = map.Get();
    if (!table) return false;
    const uint32_t length = U32(table + 4);
    if (U32(table) != signature || length < kHeaderLength || length > size) return false;
    // Whole-word reads need both pointers and the length to be multiples of 4; a length of 37, for
    // example, takes the byte loop.
    if (reinterpret_cast<uintptr_t>(table) % 4 == 0 && reinterpret_cast<uintptr_t>(buffer) % 4 == 0 && length % 4 == 0) {
        for (uint32_t i = 0; i < length; i += 4) {
            const uint32_t w = *reinterpret_cast<const volatile uint32_t*>(table + i);
            std::memcpy(buffer + i, &w, 4);
        }
    } else {
        for (uint32_t i = 0; i < length; ++i) buffer[i] = table[i];
    }
    return true;
}

}  // namespace

bool GetFirmwareTable(uint32_t signature, void* buffer, uint32_t size) {
    if (!buffer) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    std::vector<uint8_t> table;
    switch (plat::QueryFirmwareTable(plat::kFirmwareAcpi, signature, table)) {
    case plat::FirmwareQuery::Absent:
        return false;
    case plat::FirmwareQuery::Unavailable:
        // Only an unavailable query leads to the scan; an absent table is a final answer.
        return CopyScannedTable(signature, out, size);
    case plat::FirmwareQuery::Found:
        break;
    }
    if (table.size() < kHeaderLength) return false;
    const uint32_t length = U32(table.data() + 4);
    if (U32(table.data()) != signature || length < kHeaderLength || length > table.size() || length > size)
        return false;
    std::memcpy(out, table.data(), length);
    return true;
}

uint32_t ScanFirmwareTable(uint32_t signature) {
    if (g_rsdtAddress == 0) {
        PhysMapping bios(0xF0000, 0x10000);
        const volatile uint8_t* area = bios.Get();
        if (!area) return 0;
        const int32_t at = FindBytePattern(const_cast<const uint8_t*>(area), 0x10000, L"RSD PTR");
        // The RSDT address is the u32 at offset 16 of the structure; a match
        // too close to the end has none.
        if (at < 0 || static_cast<uint32_t>(at) + 20 > 0x10000) return 0;
        const uint32_t rsdt = U32(area + at + 16);
        if (rsdt == 0) return 0;
        g_rsdtAddress = rsdt;
    }
    PhysMapping rsdtMap(g_rsdtAddress, kRsdtMapLength);
    const volatile uint8_t* rsdt = rsdtMap.Get();
    if (!rsdt) return 0;
    const uint32_t length = U32(rsdt + 4);
    // A length below the header would wrap around in the unsigned subtraction. A length of 84
    // gives (84 - 36) / 4 = 12 entries.
    uint32_t count = length < kHeaderLength ? 0 : (length - kHeaderLength) / 4;
    if (count > kMaxRsdtEntries) count = kMaxRsdtEntries;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = U32(rsdt + kHeaderLength + 4 * i);
        PhysMapping header(entry, kHeaderLength);
        // One header that cannot be mapped ends the whole scan, not just this entry.
        if (!header.Get()) return 0;
        if (U32(header.Get()) == signature) return entry;
    }
    return 0;
}

int32_t FindBytePattern(const void* memory, uint32_t size, const wchar_t* pattern) {
    if (!memory || !pattern) return -1;
    const size_t length = std::wcslen(pattern);
    if (length > size) return -1;
    const auto* bytes = static_cast<const volatile uint8_t*>(memory);
    // The second bound keeps the offset within the signed return type. An empty pattern matches at
    // offset 0.
    for (size_t offset = 0; offset + length <= size && offset <= 0x7FFFFFFF; ++offset) {
        size_t j = 0;
        while (j < length && bytes[offset + j] == static_cast<uint8_t>(pattern[j])) ++j;
        if (j == length) return static_cast<int32_t>(offset);
    }
    return -1;
}

void ResetFirmwareCachesForTest() { g_rsdtAddress = 0; }

}  // namespace vx
