// The controller of the motherboard's own LEDs and of its RGB headers. A
// board has one LED controller chip (the master) and may have a second one
// (the slave); each chip gets a controller of its own, the slave's LEDs
// numbered after the master's.
//
// Per LED it keeps the running state's (S0) effect colour, speed and
// direction and the power-off state's (Non-S0) settings; nothing reaches
// the chip until Apply (S0 and direct colours) or Save (Non-S0, the
// power-off mode included), except the mode, direct mode, frames, the
// default command and the LED switch. SetDeviceProfile reads the power-off
// scenes of a device element into the records only, so that a request of
// many elements writes the chip once, at its Save; RestoreDeviceProfile
// gives the records every stored setting of both states, the running
// state's LEDs of the Group element included.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "BiosItem.h"
#include "Ec3572.h"
#include "LedSetting.h"
#include "LiroController.h"

class Liro3572Controller : public LiroController {
public:
    // One chip: the master.
    explicit Liro3572Controller(std::unique_ptr<Ec3572> chip);
    // Two chips: a slave, with its own object for the master's chip.
    Liro3572Controller(std::unique_ptr<Ec3572> chip, std::unique_ptr<Ec3572> masterChip);
    ~Liro3572Controller() override;

    // --- LiroController slots ------------------------------------------------
    void EnterDirectMode() override;
    void ExitDirectMode() override;
    HslColor AdjustColor(float hue, float saturation, float lightness) override;
    int GetSyncFrame() override;
    void SetSyncFrame(int frame) override;
    void SetMode(int mode) override;
    void Apply() override;
    void Save() override;
    void ApplySingleColor() override;
    void ForceApply() override;
    void GetCurrentColor(uint32_t* r, uint32_t* g, uint32_t* b) override;
    void SetToDefaultState() override;
    void GetDefaultProfile(XmlElem root) override;
    void GetGroupCapability(XmlElem root) override;
    void GetDeviceCapability(XmlElem root) override;
    void GetGroupProfile(XmlElem root) override;
    void GetDeviceProfile(XmlElem root) override;
    void SetDeviceProfile(XmlElem device) override;
    void RestoreDeviceProfile(XmlElem device) override;
    void SetSingleColorFlagA(int flag) override;
    void SetSingleColorFlagB(int flag) override;
    void ResetStripRgbOrder() override;
    uint8_t GetEffectCycleFrames() override;
    void SetEnabled(bool on) override;
    void SetStripRgbOrder(int led, std::vector<int> order) override;
    void SetDirectColor(int led, uint32_t rgb) override;
    void SetEffectColor(int led, float hue, float saturation, float lightness) override;
    void SetEffectRgb(int led, uint32_t rgb) override;
    void SetSpeed(int led, int speed) override;
    void SetDirection(int led, int direction) override;

protected:
    void Initialize(std::vector<std::unique_ptr<LedEntry>>& leds, LedCapability& capability) override;

public:
    void SetEffectColorKeepMode(int led, float hue, float saturation, float lightness) override;
    void KeepHslOfHeldEffectColor(int led, float hue, float saturation, float lightness) override;

    // --- own slots (33..43) ----------------------------------------------------
    virtual void AppendGroupDeviceXml(XmlElem root);
    virtual void AppendMainboardSceneXml(XmlElem root);
    virtual void SetMaster(bool master);
    virtual void SetNonS0Hsl(int led, float hue, float saturation, float lightness);
    virtual void SetNonS0Color(int led, uint32_t rgb);
    virtual void SetNonS0Speed(int led, int speed);
    virtual void SetNonS0Direction(int led, int direction);
    virtual void CreateLeds(std::vector<std::unique_ptr<LedEntry>>& leds, int count);
    virtual void ReadVersionAndCount(uint32_t* version, uint32_t* count);
    virtual void BuildEffectList(LedCapability& capability);
    virtual void SetManualColor();

    // --- further operations ------------------------------------------------------
    // The mode of the strip calibration (SetMode): the LEDs in direct mode,
    // the records as they were.
    static constexpr int kCalibrationMode = 99;
    // The chip-run effects of the EC sync executer; 17 runs as strobing (3).
    void SetEcMode(int mode);
    void SetLedIndexOffset(int count);
    // The board's LED switch from the BIOS settings.
    bool GetLedEnabled();
    void SetLedEnabled(bool on);
    // SetLedEnabled where the chip's switch holds the other state: the
    // chip takes a switch before the BIOS item does.
    void AlignLedSwitch(bool on);

    // --- for tests -----------------------------------------------------------------
    bool IsMaster() const { return m_master; }
    int GetLedIndexOffset() const { return m_ledKeyOffset; }
    int GetLedSwitchState() const { return m_ledSwitchState; }
    int GetS0Mode() const { return m_s0Mode; }
    int GetNonS0Mode() const { return m_nonS0Mode; }
    const std::vector<int>& GetStripOrder() const { return m_stripOrder; }
    const std::vector<uint8_t>& GetDirectBuffer() const { return m_direct; }
    const std::vector<uint8_t>& GetEffectBuffer() const { return m_effect; }
    const std::vector<uint8_t>& GetNonS0Buffer() const { return m_nonS0Color; }
    const LedSetting* GetS0Setting(int led) const;
    const LedSetting* GetNonS0Setting(int led) const;
    Ec3572* GetChip() const { return m_chip.get(); }

private:
    int Count() const { return static_cast<int>(m_s0Settings.size()); }
    bool ValidLed(int led) const { return led >= 0 && led < Count(); }
    void WriteLedFlags(int value);
    void ApplyCommand();
    void ResetOrder();
    void SetOrder(int led, const std::vector<int>& order);
    // The power-off record of a LED takes the HSL when it gives the colour
    // the chip holds for it; nothing is written.
    void KeepNonS0HslOfHeldColor(int led, float hue, float saturation, float lightness);
    // The power-off colours to store become those of the records (the
    // default profile read them from the chip's running colours).
    void TakeNonS0ColorsOfRecords();
    // A power-off colour into the bytes the next Save writes; the record stays.
    void PutNonS0Color(int led, uint32_t rgb);
    void PlaceEffect(int led, uint8_t r, uint8_t g, uint8_t b);
    bool IsHeader(int led) const;
    // A value of the chip's one speed or direction register (reg) for every
    // record of that state.
    void SetChipValue(int led, int value, std::vector<int>& reg, std::vector<LedSetting>& records,
                      int LedSetting::*field, bool& changed);
    // The settings fragment of one led element, from the chip or a record.
    void AppendChipFragment(XmlElem led, int i, LedSetting& record);
    // One LED's stored settings of the running state or of power-off, as a
    // restore gives them.
    void RestoreLed(XmlElem led, int i, bool powerOff);
    static void AppendFragment(XmlElem led, const LedSetting& record);
    void WriteOrderXml(XmlElem root, bool identity);

    std::unique_ptr<Ec3572> m_chip;
    std::vector<LedSetting> m_nonS0Settings;
    std::vector<LedSetting> m_s0Settings;
    bool m_directChanged = false;
    std::vector<uint8_t> m_direct;  // chip order R, B, G
    // The direct colours the chip holds and shows, as m_direct: the last
    // ones written with its LED flags as they are now. Empty: not known
    // (nothing written yet, the flags or the chip's settings changed since,
    // or a write failed), so that the next direct colours go out whatever
    // they are.
    std::vector<uint8_t> m_directHeld;
    bool m_effectChanged = false;
    std::vector<uint8_t> m_effect;  // R, G, B
    std::vector<uint8_t> m_effectSent;  // what the chip was last given, as m_effect
    bool m_speedChanged = false;
    std::vector<int> m_speed;
    bool m_directionChanged = false;
    std::vector<int> m_direction;
    bool m_nonS0ColorChanged = false;
    std::vector<uint8_t> m_nonS0Color;  // R, G, B
    bool m_nonS0SpeedChanged = false;
    std::vector<int> m_nonS0Speed;
    bool m_nonS0DirectionChanged = false;
    std::vector<int> m_nonS0Direction;
    // The chip was given an effect that no apply command has started yet.
    bool m_modeChanged = false;
    // The power-off mode was set and the chip has not been told yet.
    bool m_nonS0ModeChanged = false;
    std::vector<int> m_stripOrder;  // per LED: positions of R, B, G
    // The direct colours go out without the strip order (the calibration).
    bool m_rawDirect = false;
    int m_ledSwitchState = -1;
    int m_nonS0Mode = -1;
    int m_s0Mode = -1;
    int m_singleColorB = 0;
    int m_singleColorA = 0;
    int m_nonS0ColorSynced = 0;
    // The records hold the power-off colours of a restore: the next Save
    // stores each LED's own, synced or not.
    bool m_nonS0ColorsAsStored = false;
    int m_applyMode = 1;
    int m_ledKeyOffset = 0;
    bool m_master;
    std::unique_ptr<Ec3572> m_masterChip;
};

// --- discovery and creation ------------------------------------------------------
// A chip on a host of its own: the Super-I/O host on Intel machines, the
// chipset host at 0x0B20 otherwise.
std::unique_ptr<Ec3572> CreateEc(uint8_t address);
// 0x80, 0x9C, or 0 when no usable chip answers.
uint8_t ProbeMasterAddress();
// Empty; the master's address; or the master's and the slave's.
std::vector<int> FindEcAddresses();
// Created and initialised, whatever their LED count.
std::unique_ptr<Liro3572Controller> CreateMainboardController(int address);
std::unique_ptr<Liro3572Controller> CreateMainboardSlaveController(int slaveAddress, int masterAddress);

// Tests put the board chips on a host of their choice; an empty function
// restores the board's own hosts.
using EcHostFactory = std::function<std::shared_ptr<vx::Smbus>()>;
void SetEcHostFactory(EcHostFactory factory);
// The BIOS item database that the LED switch goes through; tests give each
// case one of its own. Null restores the process's.
void SetBoardBiosItems(BiosItemDatabase* database);
