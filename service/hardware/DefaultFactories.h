// The controller set's factory table as the service uses it: the board and
// DRAM controllers of this library and the graphics-card controllers.
// Keyboards, mice, the microphone and the monitor are not driven yet; their
// factories answer "none present".
#pragma once
#include "ControllerFactories.h"

ControllerFactories DefaultControllerFactories();
// Installs that table for every controller set made without one; the
// service does this once at start, before the first detection.
void InstallDefaultControllerFactories();
