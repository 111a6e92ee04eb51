// The capability and profile elements of the peripheral and graphics-card
// controllers. One row per family of controllers says how the family shows
// itself in the service's documents; the writers and the reader below work
// from the row alone, so every family shares one body of each operation.
#pragma once
#include "LedCapability.h"
#include "XmlHelper.h"

class LiroController;

struct PeripheralXmlRow {
    const char* deviceKey;       // key of the family's own device element
    int location;                // location number of its LEDs
    const char* groupName;       // locationname under the Group
    const char* ownName;         // locationname in the own element
    bool allLedsUnderGroup;      // one led per LED under the Group (else LED 0 only)
    bool allLedsInOwnList;       // one led per LED in the own ledlist (else LED 0 only)
    bool skipMode3;              // ecmodelist skips mode 3 (counts on from 4)
    bool allLedsInProfiles;      // device and Group profile list every LED (else LED 0)
    bool allLedsRead;            // a profile request sets every LED (else LED 0)
    bool defaultToGroup;         // default profile appended to the Group (else own element)
    int defaultModeKey;          // mode key of the own default profile; -1: the current mode
};

namespace peripheral_xml {
extern const PeripheralXmlRow kMouse;
extern const PeripheralXmlRow kKeyboard;
extern const PeripheralXmlRow kHeadset;
extern const PeripheralXmlRow kMicrophone;
extern const PeripheralXmlRow kDisplay;
extern const PeripheralXmlRow kVga;
}  // namespace peripheral_xml

// Capability. `located` false leaves location and locationname empty (the
// headset/microphone controller whose own device was not found).
void WritePeripheralGroupCapability(const PeripheralXmlRow& row, LiroController& controller, XmlElem root,
                                    bool located = true);
// The own device element: ledlist from the record, then ecmodelist.
void WritePeripheralLedList(const PeripheralXmlRow& row, XmlElem device, LedCapability record, bool located = true);
void WritePeripheralDeviceCapability(const PeripheralXmlRow& row, LiroController& controller, XmlElem root,
                                     bool located = true);

// Profiles. `mode` is the controller's current mode.
void WritePeripheralDeviceProfile(const PeripheralXmlRow& row, LiroController& controller, int mode, XmlElem root);
void WritePeripheralGroupProfile(const PeripheralXmlRow& row, LiroController& controller, XmlElem root);
// The own-element form writes constant values and leaves the LED entries
// alone; the Group form (graphics cards) also sets every LED entry to hue 0,
// saturation 1, lightness 0 without marking the colour changed.
void WritePeripheralDefaultProfile(const PeripheralXmlRow& row, LiroController& controller, int mode, XmlElem root);
// Where a device element that is read comes from.
enum class PeripheralProfileSource {
    Request,  // a profile request: the LEDs that allLedsRead names
    Stored,   // LastProfile.xml: every LED that the family's profiles list
};
// Reads the S0 scenes of a device element into the controller in document
// order (see UsableS0Modes): the colour, speed and direction of the LEDs
// the row names, scene after scene, so that an LED a later scene leaves out
// keeps what an earlier one gave it. The mode is set once, to the last
// scene's (SetMode). A mode key "na" (or -1) skips the scene.
// A stored element is read as a request is, and the LEDs beyond those a
// request sets, which keep their settings over every request, take back
// the settings the stored profile lists for them, whatever the mode.
void ReadPeripheralDeviceProfile(const PeripheralXmlRow& row, LiroController& controller, XmlElem device,
                                 PeripheralProfileSource source = PeripheralProfileSource::Request);

// Whether a keyboard's or a mouse's chip is given the mode (static,
// breathing, the colour cycle); the others leave it showing what it shows.
bool ChipRunsMode(int mode);
// Whether the device element's last S0 scene, whose mode is the one set,
// names a mode that the keyboard's or the mouse's chip runs, or `ownMode`
// (a mode of the device's own that a start restores as it is), or no scene
// is read. An element of another mode changes nothing of the device:
// read, it would leave the chip as it is but be stored, and the start
// after it would run what the chip never showed.
bool NamesAChipMode(XmlElem device, int ownMode = -1);
