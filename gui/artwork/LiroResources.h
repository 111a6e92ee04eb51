// The desktop program's pictures under ":/Liro/Resources/".
//
// Built-in pictures (the colour palette's ring, triangle, thumbs and
// swatches, the direction track and its two fixed points, the calibration
// wiring picture, the colour-cycle frames, the dot colour preview and the
// temperature scale) are compiled into the static library
// liro_gui_resources. Every other picture comes from the skin file that the
// program registers at start-up from its own folder: kyv.rcc, ulvan.rcc or
// yb.rcc, built next to the programs (LIRO_BIN_DIR), with an empty map root:
//   QResource::registerResource(programFolder + "yb.rcc");
//
// A program or test that links liro_gui_resources calls
// InitLiroBuiltInResources() once (before the first picture is loaded);
// the call also keeps the linker from dropping the compiled resources out
// of the static library. Calling it again does no harm.
#pragma once

void InitLiroBuiltInResources();
