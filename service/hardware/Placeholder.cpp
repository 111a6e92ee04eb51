// Keeps the library non-empty until its first sources land.
namespace vx {
void HardwareLibraryAnchor() {}
}
