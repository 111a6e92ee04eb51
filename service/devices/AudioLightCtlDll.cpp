/*
 * Forwards headset light calls to functions found by name in a library loaded at run time. Each
 * public wrapper goes through Call, which first makes sure that the one load attempt has been
 * made, then picks the function pointer by its Export index. Load fills the pointer table and the
 * module handle that later calls only read.
 */
#include "AudioLightCtlDll.h"

#include <cstdio>

#include "log/Log.h"

namespace {

constexpr const char* kLibraryName = "AudioLightCtl.dll";

// The exports bound at load, in this order.
constexpr const char* kBoundAtLoad[] = {"GetLEDDevice", "SetLEDEffect",       "GetLEDEffect",
                                        "SetLEDColor",  "GetLEDColor",        "DisconnectLEDDevice",
                                        "SetLEDOFF",    "GetLEDFrame",        "SetLEDFrame"};

// The names of the exports, in the order of AudioLightCtlDll::Export.
constexpr const char* kExportNames[] = {"GetLEDDevice", "DisconnectLEDDevice", "SetLEDEffect", "GetLEDEffect",
                                        "SetLEDColor",  "GetLEDColor",         "SetLEDOFF",    "LEDEffectReset",
                                        "GetLEDFrame",  "SetLEDFrame"};

}  // namespace

AudioLightCtlDll& AudioLightCtlDll::Instance() {
    static AudioLightCtlDll* loader = new AudioLightCtlDll();  // lives for the process
    return *loader;
}

AudioLightCtlDll::AudioLightCtlDll(std::string path) : m_path(std::move(path)) {}

void AudioLightCtlDll::Load() {
    plat::ModuleHandle module =
        m_path.empty() ? plat::LoadProgramOrSystemModule(kLibraryName) : plat::LoadModulePath(m_path);
    if (!module) {
        std::fputs("Load Dll Error\n", stdout);
        std::fflush(stdout);
        return;
    }
    // Counts each look-up, found or not: a full load makes 9 + 10 = 19, while one that stops at
    // the third name makes 3.
    auto lookup = [&](const char* name) {
        ++m_lookups;
        return plat::GetProc(module, name);
    };
    // One missing name here gives up the whole library. No pointer has been stored yet, so freeing
    // the module leaves none dangling.
    for (const char* name : kBoundAtLoad) {
        if (!lookup(name)) {
            plat::LogPrintf("GetProc fault:%s\n", name);
            plat::FreeModule(module);
            return;
        }
    }
    // kExportNames must keep the order of the enum, as Call indexes both with it. LEDEffectReset
    // is not among the names checked above, so its entry may be null here.
    for (int i = 0; i < kExports; ++i) m_exports[i] = lookup(kExportNames[i]);
    m_module = module;
}

bool AudioLightCtlDll::Loaded() {
    // Concurrent first callers wait here until Load ends, then see what it stored. Load returns
    // normally on failure too, so a failed load is not tried again.
    std::call_once(m_loadOnce, [this] { Load(); });
    return m_module != nullptr;
}

// Fn must match the export's real signature, because the cast from void* checks nothing.
template <class Fn, class... Args>
bool AudioLightCtlDll::Call(Export which, Args... args) {
    const Fn fn = Loaded() ? reinterpret_cast<Fn>(m_exports[which]) : nullptr;
    if (!fn) plat::LogPrintf("GetProc fault:%s\n", kExportNames[which]);
    // A false may also be the library's own answer; only the log line tells a missing function
    // apart.
    return fn ? fn(args...) : false;
}

bool AudioLightCtlDll::GetLEDDevice(int device) { return Call<bool (*)(int)>(kGetLEDDevice, device); }
bool AudioLightCtlDll::DisconnectLEDDevice(int device) { return Call<bool (*)(int)>(kDisconnectLEDDevice, device); }
bool AudioLightCtlDll::SetLEDEffect(int device, int effect) {
    return Call<bool (*)(int, int)>(kSetLEDEffect, device, effect);
}
// Without the library or the export, *effect stays unwritten, as do the outputs of the other
// getters.
bool AudioLightCtlDll::GetLEDEffect(int device, int* effect) {
    return Call<bool (*)(int, int*)>(kGetLEDEffect, device, effect);
}
bool AudioLightCtlDll::SetLEDColor(int device, int red, int green, int blue) {
    return Call<bool (*)(int, int, int, int)>(kSetLEDColor, device, red, green, blue);
}
bool AudioLightCtlDll::GetLEDColor(int device, int* red, int* green, int* blue) {
    return Call<bool (*)(int, int*, int*, int*)>(kGetLEDColor, device, red, green, blue);
}
bool AudioLightCtlDll::SetLEDOFF(int device) { return Call<bool (*)(int)>(kSetLEDOFF, device); }
bool AudioLightCtlDll::LEDEffectReset(int device) { return Call<bool (*)(int)>(kLEDEffectReset, device); }
bool AudioLightCtlDll::GetLEDFrame(int device, int* frame) {
    return Call<bool (*)(int, int*)>(kGetLEDFrame, device, frame);
}
bool AudioLightCtlDll::SetLEDFrame(int device, int frame) {
    return Call<bool (*)(int, int)>(kSetLEDFrame, device, frame);
}
