// What the headset/microphone and the monitor controllers share beyond the
// colour buffers: the creation step, which opens the device, makes one LED
// entry per LED under the device's key, sizes the buffers and gives the
// effect colours what the LEDs report.
#pragma once
#include <memory>
#include <vector>

#include "BufferedLedController.h"

class ColorBufferController : public BufferedLedController {
protected:
    ColorBufferController() = default;
    void Initialize(std::vector<std::unique_ptr<LedEntry>>& entries, LedCapability& record) override;

    virtual bool GetHandle() = 0;
    int DoGetLedCount() const { return m_ledCount; }
    void DoMakeLeds(std::vector<std::unique_ptr<LedEntry>>& entries, int n);
    virtual void DoGetCapability(LedCapability& record) = 0;
    virtual const wchar_t* DeviceKey() const = 0;
};
