// WinRing0 on the rig: the public functions the service binds, with their
// documented results, and the two LED exports, which drive the rig's
// WinRing0 LED device. Without a rig or without that device the driver
// counts as not loaded.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <tuple>

#include "Rig.h"
#include "models/WinRing0Leds.h"
#include "module/Module.h"

namespace {

using BYTE = uint8_t;
using DWORD = uint32_t;
using BOOL = int32_t;

constexpr DWORD kDllNoError = 0;
constexpr DWORD kDllDriverNotLoaded = 2;
constexpr DWORD kDriverTypeUnknown = 0;
constexpr DWORD kDriverTypeNtX64 = 4;
constexpr DWORD kNoDevice = 0xFFFFFFFF;
constexpr BYTE kVersion[4] = {1, 2, 0, 5};

// A non-null device implies a non-null rig, so the exports test device alone before they use
// either.
struct Target {
    std::shared_ptr<sim::Rig> rig;
    sim::WinRing0Leds* device = nullptr;
};

// The rig and its device, with the call counted.
Target Reach(const char* exportName) {
    Target t;
    t.rig = sim::Rig::Current();
    if (t.rig) t.device = sim::WinRing0Leds::Find(*t.rig);
    // Counted before any test of Initialized, so calls made ahead of InitializeOls count too.
    if (t.device) t.device->Count(exportName);
    return t;
}

DWORD Version(BYTE* major, BYTE* minor, BYTE* revision, BYTE* release) {
    if (major) *major = kVersion[0];
    if (minor) *minor = kVersion[1];
    if (revision) *revision = kVersion[2];
    if (release) *release = kVersion[3];
    return DWORD{kVersion[0]} << 24 | DWORD{kVersion[1]} << 16 | DWORD{kVersion[2]} << 8 | kVersion[3];
}

// Bus from bit 8 up, device in bits 3 to 7, function in bits 0 to 2: bus 2, device 3, function 1
// gives 0x219. Its one caller can be compiled out, hence maybe_unused.
[[maybe_unused]] DWORD PciAddressOf(const sim::PciAddress& a) { return DWORD{a.bus} << 8 | DWORD{a.device} << 3 | a.function; }

}  // namespace

#define WR0_EXPORT extern "C" __attribute__((visibility("default")))

WR0_EXPORT DWORD WINAPI GetDllStatus() {
    sim::RigCall call;
    Target t = Reach("GetDllStatus");
    return t.device ? t.device->DllStatus() : kDllDriverNotLoaded;
}

WR0_EXPORT DWORD WINAPI GetDllVersion(BYTE* major, BYTE* minor, BYTE* revision, BYTE* release) {
    sim::RigCall call;
    // Called for the count alone: the version is answered even without a device.
    Reach("GetDllVersion");
    return Version(major, minor, revision, release);
}

WR0_EXPORT DWORD WINAPI GetDriverVersion(BYTE* major, BYTE* minor, BYTE* revision, BYTE* release) {
    sim::RigCall call;
    Target t = Reach("GetDriverVersion");
    if (!t.device || !t.device->Initialized()) return 0;
    return Version(major, minor, revision, release);
}

WR0_EXPORT DWORD WINAPI GetDriverType() {
    sim::RigCall call;
    Target t = Reach("GetDriverType");
    return t.device && t.device->Initialized() ? kDriverTypeNtX64 : kDriverTypeUnknown;
}

WR0_EXPORT BOOL WINAPI InitializeOls() {
    sim::RigCall call;
    Target t = Reach("InitializeOls");
    return t.device && t.device->Initialize() ? 1 : 0;
}

WR0_EXPORT void WINAPI DeinitializeOls() {
    sim::RigCall call;
    Reach("DeinitializeOls");
}

WR0_EXPORT DWORD WINAPI ReadPciConfigDword(DWORD pciAddress, BYTE regAddress) {
    sim::RigCall call;
    Target t = Reach("ReadPciConfigDword");
    // The register must start a 4-byte word: 0x08 passes, while 0x0A has a low bit set and answers
    // 0xFFFFFFFF.
    if (!t.device || !t.device->Initialized() || (regAddress & 3)) return kNoDevice;
    // Takes apart what PciAddressOf packs: 0x219 becomes bus 2, device 3, function 1. The cast
    // drops bits above 15.
    sim::PciAddress a{static_cast<uint8_t>(pciAddress >> 8), static_cast<uint8_t>((pciAddress >> 3) & 0x1F),
                      static_cast<uint8_t>(pciAddress & 7)};
    return t.rig->Pci().Read(a, regAddress, 4);
}

#ifndef LIRO_WINRING0_WITHOUT_FIND_PCI_DEVICE
WR0_EXPORT DWORD WINAPI FindPciDeviceByClass(BYTE baseClass, BYTE subClass, BYTE programIf, BYTE index) {
    sim::RigCall call;
    Target t = Reach("FindPciDeviceByClass");
    if (!t.device || !t.device->Initialized()) return kNoDevice;
    std::lock_guard<sim::RigMutex> l(t.rig->Mutex());
    std::vector<sim::PciAddress> found;
    // The dword at offset 8 holds the class code in its upper three bytes and the revision in the
    // lowest, which the shift below drops. Classes 0x0C, 0x05, 0x00 make 0x0C0500, and a register
    // of 0x0C050011 matches.
    const DWORD wanted = DWORD{baseClass} << 16 | DWORD{subClass} << 8 | programIf;
    for (const auto& f : t.rig->Pci().Functions())
        if (t.rig->Pci().Read(f->Address(), 8, 4) >> 8 == wanted) found.push_back(f->Address());
    // Makes index count in bus, device, function order, whatever order Functions() lists them in.
    std::sort(found.begin(), found.end(), [](const sim::PciAddress& a, const sim::PciAddress& b) {
        return std::tie(a.bus, a.device, a.function) < std::tie(b.bus, b.device, b.function);
    });
    // index starts at 0: with two matches, 0 and 1 give addresses and 2 gives kNoDevice.
    return index < found.size() ? PciAddressOf(found[index]) : kNoDevice;
}
#endif

WR0_EXPORT DWORD WINAPI LEDctrl(DWORD a0, DWORD a1, DWORD a2, DWORD a3, DWORD a4, DWORD a5, DWORD a6, DWORD a7,
                                DWORD a8, DWORD a9, DWORD a10, DWORD a11) {
    sim::RigCall call;
    Target t = Reach("LEDctrl");
    if (!t.device) return 0;
    // Initialized is not tested on this path; the device's own result goes back unchanged.
    return t.device->LedCtrl({a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11});
}

WR0_EXPORT DWORD WINAPI LEDGetAddress() {
    sim::RigCall call;
    Target t = Reach("LEDGetAddress");
    return t.device && t.device->Initialized() ? t.device->Config().address : 0;
}
