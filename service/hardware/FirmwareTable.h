// ACPI firmware tables: the query that the operating system answers (the
// tables under /sys/firmware/acpi/tables, or the rig's), and the legacy
// scan of physical memory from the "RSD PTR" structure through the RSDT.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vx {

enum class FirmwareQuery {
    Found,        // the table came back
    Absent,       // there is no table with that signature
    Unavailable,  // the query itself cannot be made here
};

class FirmwareTableProvider {
public:
    virtual ~FirmwareTableProvider() = default;
    virtual FirmwareQuery Query(uint32_t signature, std::vector<uint8_t>& table) = 0;
};

// One file per table, named by its signature. A missing or unreadable
// folder makes the query unavailable.
class SysfsFirmwareTables final : public FirmwareTableProvider {
public:
    explicit SysfsFirmwareTables(std::string folder = "/sys/firmware/acpi/tables");
    FirmwareQuery Query(uint32_t signature, std::vector<uint8_t>& table) override;

private:
    std::string m_folder;
};

// The tables of the current rig; unavailable when no rig is current.
class RigFirmwareTables final : public FirmwareTableProvider {
public:
    FirmwareQuery Query(uint32_t signature, std::vector<uint8_t>& table) override;
};

// The provider set for tests, else the rig's when a rig is current, else
// the system's.
FirmwareTableProvider& CurrentFirmwareTableProvider();
// Null restores the choice above. The caller keeps ownership.
void SetFirmwareTableProvider(FirmwareTableProvider* provider);

// Copies the table into the buffer. True only when a table came back whose
// signature matches and whose length (header offset 4) is at least a header
// and fits both what came back and the buffer. When the query is
// unavailable, the table is looked up by the legacy scan and copied out of
// physical memory.
bool GetFirmwareTable(uint32_t signature, void* buffer, uint32_t size);

// Physical address of the table found through the RSD PTR structure in
// 0xF0000..0xFFFFF and the RSDT, or 0.
uint32_t ScanFirmwareTable(uint32_t signature);

// First offset at which the pattern (the low byte of each wide character,
// up to its terminating zero) occurs in memory, or -1.
int32_t FindBytePattern(const void* memory, uint32_t size, const wchar_t* pattern);

// Forgets the RSDT address found by the scan, for tests.
void ResetFirmwareCachesForTest();

}  // namespace vx
