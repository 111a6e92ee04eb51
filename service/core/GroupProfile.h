// The group-profile writer shared by the controllers that keep their LEDs'
// settings only in their LED entries (DRAM modules and the peripherals).
#pragma once
#include <functional>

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

// Calls `apply` with the first mode of the last S0 scene of a device
// element that has a usable one, and the mode's key as a decimal number
// (leading blanks and a sign allowed, the conversion stops at the first
// other character). A scene without a mode, or whose mode key is "na" or
// -1, is passed over. Each scene sets the mode and the LEDs afresh, so
// one request applies one scene per device, however many it repeats.
void ForLastS0Mode(XmlElem device, const std::function<void(XmlElem mode, int key)>& apply);
