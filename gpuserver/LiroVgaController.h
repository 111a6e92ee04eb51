// The GPU server's wrapper of the graphics-card LED library: it applies
// each request at once to every card the library reported at detection.
// (Not the service's controller of the same name.)
#pragma once
#include <cstdint>
#include <vector>

#include "LedDllForMb.h"

class LiroVgaController {
public:
    LiroVgaController() = default;
    virtual ~LiroVgaController() = default;
    LiroVgaController(const LiroVgaController&) = delete;
    LiroVgaController& operator=(const LiroVgaController&) = delete;

    // Loads and asks the library, fills the list; the number of cards (0
    // when the library is missing or cannot drive its cards).
    virtual int DoGetLedCount();
    // Frame counter of the first listed card; 0 without one.
    virtual int GetFrame();
    virtual void SetTemperatureColor(int* a, int* b, int* c);
    virtual void LoadDefaultSetting();
    // Counts the cards once; true when there is at least one.
    virtual bool Detect();
    virtual void SetFrameToAll(int frame);

    void SetEffect(int mode);
    // Three bytes per card, R G B; nothing when there are fewer.
    void SetColors(std::vector<uint8_t> colors);
    int LoadDevice();
    void SetFrame(int frame);

    int DeviceCount() const { return m_deviceCount; }
    int ReportedCount() const { return m_reportedCount; }

private:
    template <class Fn>
    void ForEachDevice(Fn fn);

    VgaDeviceList m_list{};
    int32_t m_deviceCount = 0;
    int32_t m_reportedCount = 0;
};
