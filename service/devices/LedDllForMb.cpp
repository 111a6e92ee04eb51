/*
 * Fills the export table of the graphics-card LED library and reports whether the library is
 * ready, leaving the table untouched when the library does not load.
 */
#include "LedDllForMb.h"

#include "log/Log.h"

namespace {

constexpr const char* kLibraryName = "LED_DLL_forMB.dll";

template <class Fn>
void Bind(plat::ModuleHandle module, Fn& entry, const char* name) {
    // A missing export is set to null rather than skipped, so a second load leaves no earlier
    // pointer behind; callers must test an entry before use.
    entry = module ? plat::GetProcAs<Fn>(module, name) : nullptr;
    if (module && !entry) plat::LogPrintf("GetProc fault:%s\n", name);
}

}  // namespace

VgaLedLibrary& VgaLedLibraryTable() {
    static VgaLedLibrary table;
    return table;
}

int LoadVgaLedLibrary(VgaLedLibrary& t) {
    plat::LogWrite("Loading LED_DLL_forMB.dll\n");
    plat::ModuleHandle module = plat::LoadProgramOrSystemModule(kLibraryName);
    plat::LogWrite(module ? "LED_DLL_forMB.dll loaded\n" : "LED_DLL_forMB.dll not loaded\n");
    if (!module) return -1;
    t.loaded = true;
    Bind(module, t.fnEnumSupportDevice, "fnEnumSupportDevice");
    Bind(module, t.fnSetLEDColor, "fnSetLEDColor");
    Bind(module, t.fnSetLEDEFFECT, "fnSetLEDEFFECT");
    Bind(module, t.fnEffectReset, "fnEffectReset");
    Bind(module, t.fnSetLEDFrame, "fnSetLEDFrame");
    Bind(module, t.fnGetLEDFrame, "fnGetLEDFrame");
    Bind(module, t.fnGetGPUTemperatureColor, "fnGetGPUTemperatureColor");
    Bind(module, t.fnGetLastError_VGA_LIRO, "fnGetLastError_VGA_LIRO");
    // Asked as soon as its entry is bound; the export bound after it has no say in the result.
    const int result = t.fnGetLastError_VGA_LIRO && t.fnGetLastError_VGA_LIRO() == 0 ? 0 : -1;
    Bind(module, t.fnLoadDefaultSetting, "fnLoadDefaultSetting");
    return result;
}
