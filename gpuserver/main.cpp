// LiroGpuDllServer: serves the service's requests for the graphics-card LED
// library over the GPU link.
#include "GpuDllSurrogate.h"

int main() { return GpuServerMain(); }
