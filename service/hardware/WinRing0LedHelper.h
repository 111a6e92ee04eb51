// Hands the frames of the hardware-synchronised effect to WinRing0.dll,
// which is loaded from the system folder once per process and never
// unloaded. The helper is ready only when the library loaded with all ten
// functions, initialised and reported a ready status; otherwise SetFrame
// does nothing.
#pragma once
#include <cstdint>

#include "module/Module.h"

class WinRing0LedHelper {
public:
    // The process's helper, made on first use and kept for the process.
    static WinRing0LedHelper& Instance();

    // Loads and initialises the library; the result is fixed for the
    // object's life.
    WinRing0LedHelper();
    WinRing0LedHelper(const WinRing0LedHelper&) = delete;
    WinRing0LedHelper& operator=(const WinRing0LedHelper&) = delete;

    void SetFrame(uint32_t frame);
    bool IsReady() const { return m_ready != 0; }

private:
    using BYTE = uint8_t;
    using DWORD = uint32_t;
    using BOOL = int32_t;

    struct Functions {
        DWORD(WINAPI* GetDllStatus)() = nullptr;
        DWORD(WINAPI* GetDllVersion)(BYTE*, BYTE*, BYTE*, BYTE*) = nullptr;
        DWORD(WINAPI* GetDriverVersion)(BYTE*, BYTE*, BYTE*, BYTE*) = nullptr;
        DWORD(WINAPI* GetDriverType)() = nullptr;
        BOOL(WINAPI* InitializeOls)() = nullptr;
        void(WINAPI* DeinitializeOls)() = nullptr;
        DWORD(WINAPI* ReadPciConfigDword)(DWORD, BYTE) = nullptr;
        DWORD(WINAPI* FindPciDeviceByClass)(BYTE, BYTE, BYTE, BYTE) = nullptr;
        DWORD(WINAPI* LEDctrl)(DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                               DWORD) = nullptr;
        DWORD(WINAPI* LEDGetAddress)() = nullptr;
    };

    bool Bind();

    plat::ModuleHandle m_module = nullptr;
    uint8_t m_ready = 0;
    Functions m_fn;
};
