// What the ten exports of AudioLightCtl do: the headset (device 0) through
// HidControl, the microphone (device 1) through the microphone's bridge
// library. The library itself binds one instance to its exports
// (AudioLightCtl.cpp).
#pragma once
#include <cstdint>
#include <mutex>

#include "HidControl.h"

namespace headset {

// The three entry points of the microphone's bridge library.
struct MicBridge {
    bool (*ConnectDevice)(int bridgeId, int timeoutMs) = nullptr;
    bool (*TestInterruptINOUT)(int report, unsigned char* buffer, int length) = nullptr;
    bool (*DisconnectDevice)() = nullptr;
};

class LedLibrary {
public:
    static constexpr int kHeadset = 0;
    static constexpr int kMicrophone = 1;

    LedLibrary(HidControl& hid, MicBridge bridge);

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

private:
    // One write command to the microphone; the caller holds m_micLock.
    bool MicWrite(uint8_t reg, int value);
    // The read command; state gets the microphone's 32 state bytes.
    bool MicRead(uint8_t (&state)[32]);
    bool HeadsetWrite(int reg, const uint8_t* bytes, int count);

    HidControl& m_hid;
    const MicBridge m_bridge;
    std::mutex m_micLock;      // one microphone call at a time
    std::mutex m_headsetLock;  // opening and closing of the headset
};

}  // namespace headset
