// The Sicor mouse's frame library: reads and sets the effect frame.
#include "FeatureLink.h"

MOUSE_EXPORT int SetLEDSYNCFRAME(const wchar_t* path, int frame) { return mouselink::SetFrame(path, frame); }
MOUSE_EXPORT int GetLEDSYNCFRAME(const wchar_t* path) { return mouselink::GetFrame(path); }
