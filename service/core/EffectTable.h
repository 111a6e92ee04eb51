// Effect mode ids: their names and what the user may set for each, the
// descriptors that write one offered effect, and the board's LED location
// names.
#pragma once
#include <string>

#include "XmlHelper.h"

struct EffectInfo {
    std::wstring name;
    bool canSetColor = false;
    bool canSetSpeed = false;
    bool canSetDirection = false;
};

// The table row of the id. A missing id gets a row "Unknown" with all flags
// false, which stays in the table from then on.
const EffectInfo& FindEffectInfo(int mode);
// The table name; empty for a missing id (nothing is added).
std::wstring GetEffectName(int mode);
// The device controllers' own mode table (they write mode 1 themselves).
// False, "default" and flags 0 for an id it does not hold.
bool GetModeInfo(int mode, std::string* name, int* canSetColor, int* canSetSpeed, int* canSetDirection);
// Finds or adds the mode element of that id below an ecmodelist and writes
// its name and its three flags.
void WriteEcMode(XmlElem ecmodelist, int id, const std::string& name, int canSetColor, int canSetSpeed,
                 int canSetDirection);
// Display name of a motherboard LED location code; "Logo" for unknown codes.
std::string GetLocationName(int code);

// One offered effect, written as a mode entry of an ecmodelist.
class LiroEffect {
public:
    explicit LiroEffect(int mode) : m_mode(mode) {}
    virtual ~LiroEffect() = default;
    virtual void WriteModeXml(XmlElem ecmodelist) const = 0;
    int GetMode() const { return m_mode; }

protected:
    int m_mode;
};

class LiroCommonEffect : public LiroEffect {
public:
    using LiroEffect::LiroEffect;
    // mode key=id > name, then the three flags.
    void WriteModeXml(XmlElem ecmodelist) const override;
    // cansetcolor, cansetspeed, cansetdirection from the effect table.
    virtual void WriteFlagsXml(int mode, XmlElem modeElem) const;
};

// Effects of the board builders (default Group, motherboard, DRAM).
class LiroMbCommonEffect : public LiroCommonEffect {
public:
    explicit LiroMbCommonEffect(int mode) : LiroCommonEffect(mode) {}
};

// Effects of the peripheral and graphics-card builders.
class LiroDeviceCommonEffect : public LiroCommonEffect {
public:
    explicit LiroDeviceCommonEffect(int mode) : LiroCommonEffect(mode) {}
};
