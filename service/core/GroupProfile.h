// The group-profile writer shared by the controllers that keep their LEDs'
// settings only in their LED entries (DRAM modules and the peripherals).
#pragma once
#include <functional>
#include <vector>

#include "XmlHelper.h"

class LiroController;
class LedEntry;

// Writes the colour (packed, decimal), HSL (six decimals), speed and
// direction of an LED entry as the children of a profile's led element.
void WriteLedEntryElements(XmlElem led, const LedEntry& entry);

// How many children of that name the element has.
int CountChildren(XmlElem parent, const char* name);

// Appends every LED of the controller below the first mode of the Group's
// S0 scene, keyed after the LEDs already there, with the colour, HSL, speed
// and direction of its LED entry. Writes nothing when the Group element,
// its S0 scene or that scene's mode is missing. A non-negative maxLeds
// writes at most that many LEDs (1: the one-dot devices).
void WriteLedEntriesGroupProfile(LiroController& controller, XmlElem root, int maxLeds = -1);

// The boards' header test mode: shown on the chips, never kept.
inline constexpr int kHeaderTestMode = 99;

// The usable S0 modes of a device element, in document order: the first
// mode of each scene whose state is "S0", with the mode's key as a decimal
// number (leading blanks and a sign allowed, the conversion stops at the
// first other character). A scene without a mode, or whose mode key is
// "na", -1 or the header test mode, is passed over.
struct S0Mode {
    XmlElem mode;
    int key;
};
std::vector<S0Mode> UsableS0Modes(XmlElem device);

// Whether a device element names a mode that a controller takes: a usable
// S0 mode, or the mode of a power-off scene (the boards') that is not "na"
// or -1. Without one, the element changes nothing of its device.
bool NamesAnyMode(XmlElem device);
