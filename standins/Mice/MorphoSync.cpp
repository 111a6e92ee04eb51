// The Morpho mouse's library: preview colour, device effect and frame.
// Each call returns 1 when the mouse took it, else 0.
#include "FeatureLink.h"

// The frame travels as four bytes, lowest first: 0x01020304 goes out as 04 03 02 01.
MOUSE_EXPORT int MORPHOSetLEDSYNCFRAME(const wchar_t* path, int frame) { return mouselink::SetFrame(path, frame); }
// Gives the frame itself, not 1; a failed exchange gives 0 as well, just like frame 0.
MOUSE_EXPORT int MORPHOGetLEDSYNCFRAME(const wchar_t* path) { return mouselink::GetFrame(path); }

// Each value is cut to its low byte, so 256 goes out as 0; the order code, R, G, B is what the
// mouse receives.
MOUSE_EXPORT int MORPHOEnterSYNCMode(const wchar_t* path, int code, int r, int g, int b) {
    const uint8_t d[4] = {static_cast<uint8_t>(code), static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                          static_cast<uint8_t>(b)};
    return mouselink::Command(path, sim::mouse::kMorphoEnterSync, d, 4) ? 1 : 0;
}

MOUSE_EXPORT int MORPHOLeaveSYNCMode(const wchar_t* path) {
    return mouselink::Command(path, sim::mouse::kMorphoLeaveSync) ? 1 : 0;
}

// The last argument is ignored.
MOUSE_EXPORT int MORPHOPreViewLED(const wchar_t* path, int r, int g, int b, int) {
    const uint8_t d[3] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
    return mouselink::Command(path, sim::mouse::kMorphoPreview, d, 3) ? 1 : 0;
}
