// The controller set's factory table as the service uses it: the board and
// DRAM controllers of this library, and the graphics-card, keyboard,
// microphone and monitor controllers.
#pragma once
#include "ControllerFactories.h"

ControllerFactories DefaultControllerFactories();
// Installs that table for every controller set made without one; the
// service does this once at start, before the first detection.
void InstallDefaultControllerFactories();
