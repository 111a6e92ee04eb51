// The board type, from the board's firmware through the WMI library
// ACPIWMI.dll in the program folder: 0 to 3, or -1 when it cannot be told.
#pragma once
#include <cstdint>

#include "module/Module.h"

class MBVBUType {
public:
    static constexpr uint32_t kBoardTypeDevice = 0xA0000000;

    // The process-wide probe, created on first use; never destroyed.
    static MBVBUType& instance();

    // Loads the library from the program folder. Without it the probe still
    // stands and answers -1.
    MBVBUType();
    virtual ~MBVBUType();
    MBVBUType(const MBVBUType&) = delete;
    MBVBUType& operator=(const MBVBUType&) = delete;

    // Opens a session, reads the board's status and closes the session on
    // every call.
    int GetBoardType();

    // 1 -> 2, 2 -> 0, 3 -> 3, 7 -> 1, anything else -> -1.
    static int BoardTypeFromStatus(int32_t status);

private:
    using OpenFn = uint8_t(WINAPI*)();
    using CloseFn = void(WINAPI*)();
    using GetDeviceStatusFn = uint8_t(WINAPI*)(uint32_t device, int32_t* status);

    OpenFn m_open = nullptr;
    CloseFn m_close = nullptr;
    GetDeviceStatusFn m_getDeviceStatus = nullptr;
    plat::ModuleHandle m_module = nullptr;
};
