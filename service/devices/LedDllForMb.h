// The binding of the graphics-card LED library LED_DLL_forMB.dll, shared by
// the service and the GPU server. The library's nine exports use the C
// calling convention; a card record goes by value, ahead of the other
// arguments. The library is loaded from the program's folder when it is
// there, else from the system folder, and never unloaded.
#pragma once
#include <cstdint>

#include "module/Module.h"

// One card as the library describes it; never looked into.
struct VgaDeviceRecord {
    uint32_t words[10];
};
static_assert(sizeof(VgaDeviceRecord) == 40);

struct VgaDeviceList {
    uint32_t reserved;  // written by the library, not read
    uint32_t count;
    VgaDeviceRecord records[8];
};
static_assert(sizeof(VgaDeviceList) == 328);

constexpr uint32_t kMaxVgaDevices = 8;

struct VgaLedLibrary {
    int(__cdecl* fnEnumSupportDevice)(VgaDeviceList*) = nullptr;
    int(__cdecl* fnSetLEDColor)(VgaDeviceRecord, int, int, int) = nullptr;
    int(__cdecl* fnSetLEDEFFECT)(VgaDeviceRecord, int) = nullptr;
    int(__cdecl* fnEffectReset)(VgaDeviceRecord) = nullptr;
    int(__cdecl* fnSetLEDFrame)(VgaDeviceRecord, int) = nullptr;
    int(__cdecl* fnGetLEDFrame)(VgaDeviceRecord, int*) = nullptr;
    int(__cdecl* fnGetGPUTemperatureColor)(VgaDeviceRecord, int*, int*, int*) = nullptr;
    int(__cdecl* fnGetLastError_VGA_LIRO)() = nullptr;
    int(__cdecl* fnLoadDefaultSetting)(VgaDeviceRecord) = nullptr;
    // The library is loaded (the entries may still be null).
    bool loaded = false;
};

// The program's one table of the exports.
VgaLedLibrary& VgaLedLibraryTable();

// Loads the library (again: only its load count rises), binds the table
// anew in the library's order, logging "GetProc fault:" and the name of
// each missing export, and asks the library whether it can drive its
// cards. 0 when it can; -1 when it cannot, when fnGetLastError_VGA_LIRO is
// missing, or when the library does not load.
int LoadVgaLedLibrary(VgaLedLibrary& table);

// The number of cards of a list, at most eight.
inline uint32_t VgaDeviceCount(const VgaDeviceList& list) {
    return list.count > kMaxVgaDevices ? kMaxVgaDevices : list.count;
}
