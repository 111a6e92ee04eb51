// The process's loader of the headset library "AudioLightCtl.dll": loaded on
// first use and, once loaded and bound, never freed, because other threads
// and the library's own reader thread may be inside it at any time. The ten
// exports are looked up once, at the load; an export that is missing fails
// each call of it alone (with its "GetProc fault:" line) and leaves the
// library loaded.
#pragma once
#include <mutex>
#include <string>

#include "module/Module.h"

class AudioLightCtlDll {
public:
    static AudioLightCtlDll& Instance();
    // A loader of the library at an absolute path (tests); "" looks for
    // "AudioLightCtl.dll" in the program's folder, then the system folder.
    explicit AudioLightCtlDll(std::string path = "");
    AudioLightCtlDll(const AudioLightCtlDll&) = delete;
    AudioLightCtlDll& operator=(const AudioLightCtlDll&) = delete;

    // Loads and binds on the first call; false when there is no library.
    bool Loaded();

    // The ten exports; false when the library or the export is missing.
    bool GetLEDDevice(int device);
    bool DisconnectLEDDevice(int device);
    bool SetLEDEffect(int device, int effect);
    bool GetLEDEffect(int device, int* effect);
    bool SetLEDColor(int device, int red, int green, int blue);
    bool GetLEDColor(int device, int* red, int* green, int* blue);
    bool SetLEDOFF(int device);
    bool LEDEffectReset(int device);
    bool GetLEDFrame(int device, int* frame);
    bool SetLEDFrame(int device, int frame);

    // The export look-ups made so far.
    size_t Lookups() const { return m_lookups; }

private:
    enum Export { kGetLEDDevice, kDisconnectLEDDevice, kSetLEDEffect, kGetLEDEffect, kSetLEDColor, kGetLEDColor,
                  kSetLEDOFF, kLEDEffectReset, kGetLEDFrame, kSetLEDFrame, kExports };
    void Load();
    template <class Fn, class... Args>
    bool Call(Export which, Args... args);

    const std::string m_path;
    std::once_flag m_loadOnce;
    plat::ModuleHandle m_module = nullptr;  // set once, before any call reads it
    void* m_exports[kExports] = {};         // set with m_module
    size_t m_lookups = 0;                   // set with m_module
};
