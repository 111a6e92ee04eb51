// The LEDs of lighting-capable DRAM modules. Each such module carries an
// LED controller chip with five LEDs behind the SPD of its slot; all chips
// form one controller whose LEDs are numbered module after module.
//
// Every chip answers at 0xEE after power-up. Discovery moves each one to an
// address of its own (registers 0xF8/0xF9) and keeps a process-wide table
// of slot -> address; at a later discovery the chips that were moved are
// found again at the addresses the allocator hands out for their slots.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "BiosItem.h"
#include "Ec3572.h"
#include "LedSetting.h"
#include "LiroController.h"

// Process-wide allocator of DRAM chip addresses.
struct DramAddressAllocator {
    std::map<int, uint8_t> table;  // slot -> chip address
    int lastSlot = -1;
    int attempt = 0;  // candidates already tried for the last slot
    uint8_t descending = 0;

    static constexpr uint8_t kFirstChoice[9] = {0xE0, 0xE2, 0xE6, 0xE8, 0xEA, 0xEC, 0x9E, 0xCC, 0xCE};
    // The descending range ends above 0xA0..0xAF, the modules' own SPD
    // EEPROMs: a register write there would overwrite a module's first SPD
    // bytes unless its EEPROM is write-protected.
    static constexpr uint8_t kLowest = 0xB0;

    // The next candidate for the slot (its table entry when it has one).
    bool Pick(int slot, uint8_t* address);
    static bool Excluded(uint8_t address) {
        return address == 0xE4 || address == 0xEE || (address & 1) != 0 || (address & 0xF0) == 0xA0;
    }
};

class GSkillDramController : public LiroController {
public:
    static constexpr uint8_t kPowerUpAddress = 0xEE;
    static constexpr int kLedsPerChip = 5;
    static constexpr int kLocationCode = 1004;

    GSkillDramController();
    ~GSkillDramController() override;

    // Finds the modules, moves or re-finds their chips and runs the common
    // creation. Never null; the controller may have no LEDs.
    static GSkillDramController* Create();
    // Moves the chip (at its current address) to a free address of its own
    // and checks that it answers there; when it does not, the slot's chip
    // is probed for as by PreGetVerAndCount. False when neither finds it.
    static bool ChangeAddress(Ec3572* chip, int slot, uint8_t spdIndex);
    // Finds a chip that was moved at an earlier discovery. Only a candidate
    // where a device answers the probe is read.
    static bool PreGetVerAndCount(int slot, Ec3572* chip);
    static bool PickCandidateAddress(int slot, uint8_t* address);
    static DramAddressAllocator& Allocator();

    // LED switch of the modules and the board's BIOS switch.
    void SetLedEnabled(bool on);
    // SetLedEnabled where a module's chip holds the other state: the chips
    // take a switch before the BIOS item does.
    void AlignLedSwitch(bool on);
    // The BIOS item database the LED switch goes through; tests give each
    // case one of its own. Null restores the process's.
    static void SetBiosItems(BiosItemDatabase* database);

    // --- slots ------------------------------------------------------------------
    void EnterDirectMode() override;
    void ExitDirectMode() override {}
    HslColor AdjustColor(float hue, float saturation, float lightness) override {
        return HslColor(hue, saturation, lightness);
    }
    int GetSyncFrame() override;
    void SetSyncFrame(int frame) override;
    void SetMode(int mode) override;
    void Apply() override;
    void Save() override {}
    void ApplySingleColor() override { Apply(); }
    void ForceApply() override {}
    void GetCurrentColor(uint32_t* r, uint32_t* g, uint32_t* b) override;
    void SetToDefaultState() override;
    void GetDefaultProfile(XmlElem root) override;
    void GetGroupCapability(XmlElem root) override;
    void GetDeviceCapability(XmlElem root) override;
    void GetGroupProfile(XmlElem root) override;
    void GetDeviceProfile(XmlElem root) override;
    void SetDeviceProfile(XmlElem device) override;
    void SetSingleColorFlagA(int flag) override { m_singleColorA = flag; }
    void SetSingleColorFlagB(int flag) override { m_singleColorB = flag; }
    void ResetStripRgbOrder() override {}
    uint8_t GetEffectCycleFrames() override;
    void SetEnabled(bool on) override;
    void SetStripRgbOrder(int, std::vector<int>) override {}
    void SetDirectColor(int led, uint32_t rgb) override;
    void SetEffectColor(int led, float hue, float saturation, float lightness) override;
    void SetEffectRgb(int led, uint32_t rgb) override;
    void SetSpeed(int led, int speed) override;
    void SetDirection(int led, int direction) override;

protected:
    void Initialize(std::vector<std::unique_ptr<LedEntry>>& entries, LedCapability& record) override;

public:
    void SetEffectColorKeepMode(int led, float hue, float saturation, float lightness) override;

    virtual void CreateLeds(std::vector<std::unique_ptr<LedEntry>>& entries, int count);  // 33
    virtual void DoGetVerAndCount(uint32_t* version, uint32_t* count);                   // 34
    virtual void BuildEffectList(LedCapability& record);                                 // 35
    virtual void SetManualColor();                                                      // 36

    // --- for the controller set and tests ------------------------------------------
    size_t ChipCount() const { return m_chips.size(); }
    Ec3572* Chip(size_t i) const { return i < m_chips.size() ? m_chips[i].get() : nullptr; }
    const std::vector<int>& ChipLedCounts() const { return m_chipLedCounts; }
    int GetS0Mode() const { return m_s0Mode; }

private:
    int TotalLeds() const { return static_cast<int>(m_settings.size()); }
    bool IsLed(int led) const { return led >= 0 && led < TotalLeds(); }
    void WriteLedFlags(uint8_t value);
    // The apply command to every chip, or to those that `only` marks.
    void ApplyCommand(const std::vector<bool>* only = nullptr);
    void StoreEffectRgb(int led, uint8_t r, uint8_t g, uint8_t b);
    void ReadHeldEffectColours();

    std::vector<std::unique_ptr<Ec3572>> m_chips;
    std::vector<int> m_chipLedCounts;
    std::vector<LedSetting> m_settings;  // S0 only
    bool m_directChanged = false;
    std::vector<uint8_t> m_direct;  // R, B, G per LED
    // Per chip, the direct colours it holds and shows (its run of m_direct
    // last written with its LED flags as they are now); empty when not
    // known, so that its next run goes out whatever it is.
    std::vector<std::vector<uint8_t>> m_directHeld;
    // The chips the last SetManualColor gave new direct colours.
    std::vector<bool> m_directWritten;
    bool m_effectChanged = false;
    std::vector<uint8_t> m_effect;  // R, G, B per LED
    // The effect colours the chips were last given, as m_effect; empty when
    // not known (before the first write, after the default command).
    std::vector<uint8_t> m_effectSent;
    bool m_speedChanged = false;
    std::vector<int> m_speed;
    bool m_directionChanged = false;
    std::vector<int> m_direction;
    int m_s0Mode = -1;
    // The chips were given an effect that no apply command has started yet.
    bool m_modeChanged = false;
    int m_singleColorB = 0;
    int m_singleColorA = 0;
};
