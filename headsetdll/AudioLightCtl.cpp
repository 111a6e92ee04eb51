// The library's exports over its one HidControl and the microphone's
// bridge library, bound when the library is loaded.
#include "AudioLightCtl.h"

#include "HidControl.h"
#include "ItecctDll.h"
#include "LedLibrary.h"

namespace {

// Built in this order at load and destroyed in reverse at unload; the
// HidControl's destructor ends its reader thread.
headset::HidControl g_hid;
headset::LedLibrary g_library(g_hid, headset::MicBridge{&ConnectDevice, &TestInterruptINOUT, &DisconnectDevice});

}  // namespace

#define LED_EXPORT extern "C" __attribute__((visibility("default")))

LED_EXPORT bool __cdecl GetLEDDevice(int device) { return g_library.GetLEDDevice(device); }
LED_EXPORT bool __cdecl DisconnectLEDDevice(int device) { return g_library.DisconnectLEDDevice(device); }
LED_EXPORT bool __cdecl SetLEDEffect(int device, int effect) { return g_library.SetLEDEffect(device, effect); }
LED_EXPORT bool __cdecl GetLEDEffect(int device, int* effect) { return g_library.GetLEDEffect(device, effect); }
LED_EXPORT bool __cdecl SetLEDColor(int device, int red, int green, int blue) {
    return g_library.SetLEDColor(device, red, green, blue);
}
LED_EXPORT bool __cdecl GetLEDColor(int device, int* red, int* green, int* blue) {
    return g_library.GetLEDColor(device, red, green, blue);
}
LED_EXPORT bool __cdecl SetLEDOFF(int device) { return g_library.SetLEDOFF(device); }
LED_EXPORT bool __cdecl LEDEffectReset(int device) { return g_library.LEDEffectReset(device); }
LED_EXPORT bool __cdecl GetLEDFrame(int device, int* frame) { return g_library.GetLEDFrame(device, frame); }
LED_EXPORT bool __cdecl SetLEDFrame(int device, int frame) { return g_library.SetLEDFrame(device, frame); }
