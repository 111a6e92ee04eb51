#include "AudioLightCtlDll.h"

#include <cstdio>

#include "log/Log.h"

namespace {

constexpr const char* kLibraryName = "AudioLightCtl.dll";

// The exports bound at load, in this order.
constexpr const char* kBoundAtLoad[] = {"GetLEDDevice", "SetLEDEffect",       "GetLEDEffect",
                                        "SetLEDColor",  "GetLEDColor",        "DisconnectLEDDevice",
                                        "SetLEDOFF",    "GetLEDFrame",        "SetLEDFrame"};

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
    for (const char* name : kBoundAtLoad) {
        if (!plat::GetProc(module, name)) {
            plat::LogPrintf("GetProc fault:%s\n", name);
            plat::FreeModule(module);
            return;
        }
    }
    m_module = module;
}

bool AudioLightCtlDll::Loaded() {
    std::call_once(m_loadOnce, [this] { Load(); });
    return m_module != nullptr;
}

template <class Fn>
Fn AudioLightCtlDll::Lookup(const char* name) {
    Fn fn = Loaded() ? plat::GetProcAs<Fn>(m_module, name) : nullptr;
    if (!fn) plat::LogPrintf("GetProc fault:%s\n", name);
    return fn;
}

template <class Fn, class... Args>
bool AudioLightCtlDll::Call(const char* name, Args... args) {
    Fn fn = Lookup<Fn>(name);
    return fn ? fn(args...) : false;
}

bool AudioLightCtlDll::GetLEDDevice(int device) { return Call<bool (*)(int)>("GetLEDDevice", device); }
bool AudioLightCtlDll::DisconnectLEDDevice(int device) { return Call<bool (*)(int)>("DisconnectLEDDevice", device); }
bool AudioLightCtlDll::SetLEDEffect(int device, int effect) {
    return Call<bool (*)(int, int)>("SetLEDEffect", device, effect);
}
bool AudioLightCtlDll::GetLEDEffect(int device, int* effect) {
    return Call<bool (*)(int, int*)>("GetLEDEffect", device, effect);
}
bool AudioLightCtlDll::SetLEDColor(int device, int red, int green, int blue) {
    return Call<bool (*)(int, int, int, int)>("SetLEDColor", device, red, green, blue);
}
bool AudioLightCtlDll::GetLEDColor(int device, int* red, int* green, int* blue) {
    return Call<bool (*)(int, int*, int*, int*)>("GetLEDColor", device, red, green, blue);
}
bool AudioLightCtlDll::SetLEDOFF(int device) { return Call<bool (*)(int)>("SetLEDOFF", device); }
bool AudioLightCtlDll::LEDEffectReset(int device) { return Call<bool (*)(int)>("LEDEffectReset", device); }
bool AudioLightCtlDll::GetLEDFrame(int device, int* frame) {
    return Call<bool (*)(int, int*)>("GetLEDFrame", device, frame);
}
bool AudioLightCtlDll::SetLEDFrame(int device, int frame) {
    return Call<bool (*)(int, int)>("SetLEDFrame", device, frame);
}
