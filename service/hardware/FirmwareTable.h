// ACPI firmware tables: the query that the operating system answers
// (platform/firmware: the tables under /sys/firmware/acpi/tables, or the
// rig's), and the legacy scan of physical memory from the "RSD PTR"
// structure through the RSDT.
#pragma once
#include <cstdint>

namespace vx {

// Copies the ACPI table into the buffer. True only when a table came back
// whose signature matches and whose length (header offset 4) is at least a
// header and fits both what came back and the buffer. When the query is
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
