// The headset's (device index 0) or the microphone's (1) LED, through the
// headset library (AudioLightCtlDll). One LED; one hardware effect, static
// colour; the effect engine paints the others through direct colours.
#pragma once
#include <memory>

#include "AudioLightCtlDll.h"
#include "ColorBufferController.h"

class LiroKyvAudioController final : public ColorBufferController {
public:
    // Builds the controller for that index and runs the creation step; the
    // caller reads the LED count.
    static std::unique_ptr<LiroKyvAudioController> Create(int deviceIndex,
                                                          AudioLightCtlDll& loader = AudioLightCtlDll::Instance());
    LiroKyvAudioController(int deviceIndex, AudioLightCtlDll& loader = AudioLightCtlDll::Instance());

    void EnterDirectMode() override { WriteEffect(1); }
    void ExitDirectMode() override {}
    HslColor AdjustColor(float hue, float saturation, float lightness) override;
    int GetSyncFrame() override;
    void SetSyncFrame(int frame) override;
    void SetMode(int mode) override;
    void Apply() override;
    void Save() override { Apply(); }
    void ApplySingleColor() override;
    void ForceApply() override;
    void GetDefaultProfile(XmlElem root) override;
    void GetGroupCapability(XmlElem root) override;
    void GetDeviceCapability(XmlElem root) override;
    void GetGroupProfile(XmlElem root) override;
    void GetDeviceProfile(XmlElem root) override;
    void SetDeviceProfile(XmlElem device) override;

    void WriteDirectColors();
    void WriteSingleColor();
    void WriteEffectColors();
    virtual void WriteLedList(XmlElem device, LedCapability record);
    bool WriteEffect(int mode);

    int DeviceIndex() const { return m_deviceIndex; }
    bool HeadsetFound() const { return m_headsetFound; }
    bool MicFound() const { return m_micFound; }

protected:
    bool GetHandle() override;
    void DoGetCapability(LedCapability& record) override;
    const wchar_t* DeviceKey() const override;

private:
    // The device of this controller's index was found.
    bool Found() const { return m_deviceIndex == 0 ? m_headsetFound : m_micFound; }
    void ApplyWith(void (LiroKyvAudioController::*writeColors)());

    AudioLightCtlDll& m_loader;
    bool m_modeDirty = false;
    // The LED shows painted colours, not its own. At the start it shows
    // what the run before left, a painted frame (a blank-out's, a software
    // effect's) as likely as not.
    bool m_colorsPainted = true;
    const int m_deviceIndex;
    bool m_headsetFound = false;
    bool m_micFound = false;
};
