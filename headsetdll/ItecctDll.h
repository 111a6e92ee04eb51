// The microphone's bridge library, ITECCTdll.so, which AudioLightCtl.so
// links: without it (or without one of these) the library does not load.
#pragma once

#include "module/Module.h"

extern "C" {
bool __stdcall ConnectDevice(int bridgeId, int timeoutMs);
bool __stdcall TestInterruptINOUT(int report, unsigned char* buffer, int length);
bool __stdcall DisconnectDevice();
}
