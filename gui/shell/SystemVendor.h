// The system manufacturer as the desktop user may read it. The SMBIOS
// table itself (the firmware-table query, physical memory) is for root
// only on Linux; the kernel also gives the system manufacturer of the
// SMBIOS system-information structure as a world-readable text,
// /sys/class/dmi/id/sys_vendor.
#pragma once
#include <string>

// The text without its line end; empty when it cannot be read.
std::string ReadSystemVendor();
// Tests read another file; an empty path restores the system's.
void SetSystemVendorPath(const std::string& path);
