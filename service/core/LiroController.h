// Base of every device controller, and the LED entries it owns.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ColorConversion.h"
#include "LedCapability.h"
#include "ProfileProtocol.h"
#include "XmlHelper.h"

class LiroController;

// One LED of one controller. Keeps the last colour, speed and direction it
// was given and forwards every change to its owner with its local index.
// The controller set and the effect engine read the fields directly.
class LedEntry {
public:
    LedEntry(LiroController* owner, int globalIndex);

    // Sets the kind flag of the key and stores the key, unless exactly one
    // kind flag is set already. An unknown key is stored without a flag.
    void SetDevice(const std::wstring& deviceKey);
    // The flag of the kind whose key equals the argument exactly.
    bool IsOfDevice(const std::wstring& deviceKey) const;
    std::wstring GetName() const { return key; }
    void SetGlobalIndex(int index) { globalIndex = index; }
    void SetColorSynced(bool synced) { colorSynced = synced; }

    // The owner's ApplySingleColor when colour-synced, otherwise its Apply.
    void Apply();
    // The stored HSL through the pointers, the stored packed colour as result.
    uint32_t GetColor(float* h, float* s, float* l) const;
    int GetSpeed() const { return speed; }
    int GetDirection() const { return direction; }

    // Store the colour and forward it as the effect colour.
    void SetColor(float h, float s, float l);
    void SetColorKeepMode(float h, float s, float l);
    // Show at once (through the owner's AdjustColor); nothing is stored.
    void SetDirectColor(float h, float s, float l);
    void SetDirectRgb(uint32_t packed);
    // Ignored outside -2..2.
    void SetSpeed(int value);
    void SetDirection(int value);
    void SetMode(int mode);
    void EnterDirectMode();
    void GetCurrentColor(uint32_t* r, uint32_t* g, uint32_t* b);

    std::array<bool, proto::kDeviceKindCount> kindFlags{};  // kind order of the controller set
    bool colorSynced = false;
    LiroController* owner;
    int globalIndex;
    std::wstring key = L"NotSetYet";
    // R | G<<8 | B<<16; it starts as red, the colour of the HSL below, so
    // that a status written before anything set the LED agrees with itself.
    uint32_t rgb = 0x0000FF;
    float hue = 0.0f;
    float saturation = 1.0f;
    float lightness = 0.5f;
    int speed = 0;
    int direction = 0;
    int localIndex = -1;
    int syncIndex = -1;
};

// The virtual operations are declared in their fixed slot order (0..34);
// keep it when adding to this class.
//
// How a profile request (and a restore) reaches a controller: the device
// manager hands SetDeviceProfile (a restore: RestoreDeviceProfile) every
// device element that goes to the controller, in document order.
// SetDeviceProfile reads the element's scenes in order into the
// controller's records (its LED entries, its modes, its pending power-off
// settings), each setting only where the element has it, and writes
// nothing to the device but, where a device takes its mode at once, the
// last scene's mode, once per element. After the last element the manager
// calls Save once, and then Apply once for a controller outside the sync
// group while the LEDs are not switched off (the modules' also while they
// are, behind their LED switch): these two write the device with its final
// state.
class LiroController {
public:
    LiroController();
    virtual ~LiroController();  // slot 0: releases the LED entries
    LiroController(const LiroController&) = delete;
    LiroController& operator=(const LiroController&) = delete;

    virtual void EnterDirectMode() = 0;                                     // 1
    virtual void ExitDirectMode() = 0;                                      // 2
    virtual unsigned GetLedCount();                                         // 3
    virtual HslColor AdjustColor(float hue, float saturation, float lightness) = 0;  // 4
    virtual int GetSyncFrame() = 0;                                         // 5
    virtual void SetSyncFrame(int frame) = 0;                               // 6
    virtual void SetMode(int mode) = 0;                                     // 7
    virtual void Apply() = 0;                                               // 8
    virtual void Save() = 0;                                                // 9
    virtual void ApplySingleColor() = 0;                                    // 10
    virtual void ForceApply() = 0;                                          // 11
    virtual void GetCurrentColor(uint32_t* r, uint32_t* g, uint32_t* b) = 0;  // 12
    virtual void SetToDefaultState() = 0;                                   // 13
    virtual void GetDefaultProfile(XmlElem root) = 0;                       // 14
    virtual void GetGroupCapability(XmlElem root) = 0;                      // 15
    virtual void GetDeviceCapability(XmlElem root) = 0;                     // 16
    virtual void GetGroupProfile(XmlElem root) = 0;                         // 17
    virtual void GetDeviceProfile(XmlElem root) = 0;                        // 18
    virtual void SetDeviceProfile(XmlElem device) = 0;                      // 19
    virtual void SetSingleColorFlagA(int flag) = 0;                         // 20
    virtual void SetSingleColorFlagB(int flag) = 0;                         // 21
    virtual void ResetStripRgbOrder() = 0;                                  // 22
    virtual uint8_t GetEffectCycleFrames() = 0;                             // 23
    virtual void SetEnabled(bool on) = 0;                                   // 24
    virtual void SetStripRgbOrder(int led, std::vector<int> order) = 0;     // 25
    virtual void SetDirectColor(int led, uint32_t rgb) = 0;                 // 26
    virtual void SetEffectColor(int led, float hue, float saturation, float lightness) = 0;  // 27
    virtual void SetEffectRgb(int led, uint32_t rgb) = 0;                   // 28
    virtual void SetSpeed(int led, int speed) = 0;                          // 29
    virtual void SetDirection(int led, int direction) = 0;                  // 30

protected:
    // 31: device-specific creation. Opens the device, appends one entry per
    // LED (owner this controller) and fills every field of the record.
    // Called only by Create.
    virtual void Initialize(std::vector<std::unique_ptr<LedEntry>>& entries, LedCapability& record) = 0;

public:
    virtual void SetEffectColorKeepMode(int led, float hue, float saturation, float lightness) = 0;  // 32
    // 33: where the effect colour held for the LED is the one the HSL gives,
    // its record takes that HSL; nothing else changes and nothing is
    // written. A record rebuilt from the chip's colour bytes so keeps the
    // HSL that the colour cycle, which leaves those bytes alone, was given.
    virtual void KeepHslOfHeldEffectColor(int led, float hue, float saturation, float lightness) {
        (void)led, (void)hue, (void)saturation, (void)lightness;
    }
    // 34: SetDeviceProfile for an element of the stored profile
    // (LastProfile.xml), which holds what GetDeviceProfile wrote. A family
    // whose profile lists LEDs that a request does not set takes their
    // stored settings back here, so that a restore leaves the controller
    // as it was when the profile was stored.
    virtual void RestoreDeviceProfile(XmlElem device) { SetDeviceProfile(device); }

    // Second step of every controller's creation, right after construction:
    // Initialize, number the entries, keep the capability record. The device
    // counts as present only when GetLedCount is then above 0.
    void Create();
    // Entry i, or null when i is not below the LED count.
    LedEntry* GetLedEntry(int i);
    const LedEntry* GetLedEntry(int i) const;
    // The record itself, for in-place reads.
    LedCapability* GetLedCapability() { return &capability; }
    // A copy of the record.
    LedCapability GetCapability() const { return capability; }

    // Reads one led element of a request: color, hue, saturation, lightness,
    // direction, speed. Integers stay unchanged when their child is missing
    // and read "na" as -1; floats read 0 for "na" and for a missing child.
    static void ReadLedSettings(XmlElem led, int* color, float* hue, float* saturation, float* lightness,
                                int* direction, int* speed);

protected:
    std::vector<std::unique_ptr<LedEntry>> leds;  // entry i has local index i
    LedCapability capability;
};
