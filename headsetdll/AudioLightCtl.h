// The ten exports of AudioLightCtl.so. The first argument is the device:
// 0 the headset, 1 its microphone. Colour and effect values use their low
// 8 bits. Each returns true on success.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
}
#endif
