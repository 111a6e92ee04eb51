// The graphics-card LED library on the rig: nine C exports over the rig's
// graphics cards (sim/models/GraphicsCards). A card is named by the 40-byte
// record that fnEnumSupportDevice hands out; the caller passes it back by
// value and never looks inside. A record the library did not hand out, or
// one of a card that is gone, is refused.
//
// The library serves the card family of the program that loads it, as the
// makers' libraries on a real machine do: loaded inside LiroService it
// knows only the cards that the service drives in process (vendor 0x10DE);
// loaded inside LiroGpuDllServer, only the others, which the service
// reaches through that server. Any other program (the rig's tools and
// tests) sees every card.
//
// Results: 0 done; kBadArgument for a record, pointer or value the cards
// refuse; kNoDriver when there is no rig or it has no graphics cards.
// fnGetLastError_VGA_LIRO gives kNoDriver in that case, else the rig's
// configured condition (0: the cards can be driven).
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Rig.h"
#include "clock/Clock.h"
#include "models/GraphicsCards.h"
#include "module/Module.h"

namespace {

struct VgaDeviceRecord {
    uint32_t magic;
    uint32_t index;
    uint32_t vendor;
    uint32_t device;
    uint32_t reserved[6];
};
static_assert(sizeof(VgaDeviceRecord) == 40);

struct VgaDeviceList {
    uint32_t version;
    uint32_t count;
    VgaDeviceRecord records[8];
};
static_assert(sizeof(VgaDeviceList) == 328);

constexpr uint32_t kRecordMagic = 0x52414756;  // "VGAR"
constexpr uint32_t kListVersion = 0x0100;
constexpr int kBadArgument = -1;
constexpr int kNoDriver = -2;

// The vendor of the family that the service drives in process.
constexpr uint32_t kInProcessVendor = 0x10DE;

enum class Host { Service, GpuServer, Other };

Host ThisHost() {
    static const Host host = [] {
        char path[4096];
        const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
        if (n <= 0) return Host::Other;
        const std::string exe(path, static_cast<size_t>(n));
        const std::string name = exe.substr(exe.rfind('/') + 1);
        if (name == "LiroService") return Host::Service;
        if (name == "LiroGpuDllServer") return Host::GpuServer;
        return Host::Other;
    }();
    return host;
}

// Whether this program's library knows the card.
bool Serves(const sim::GraphicsCardSpec& spec) {
    switch (ThisHost()) {
    case Host::Service: return spec.vendor == kInProcessVendor;
    case Host::GpuServer: return spec.vendor != kInProcessVendor;
    case Host::Other: break;
    }
    return true;
}

struct Target {
    std::shared_ptr<sim::Rig> rig;
    sim::GraphicsCards* cards = nullptr;
};

// The rig's cards, with the call counted (and taking as long as the rig
// file asks).
Target Reach(const char* exportName) {
    Target t;
    t.rig = sim::Rig::Current();
    if (t.rig) t.cards = sim::GraphicsCards::Find(*t.rig);
    if (t.cards) {
        if (uint32_t ms = t.cards->Count(exportName)) plat::GetClock().SleepMs(ms);
    }
    return t;
}

// The card a record names, or -1.
long CardOf(const Target& t, const VgaDeviceRecord& r) {
    if (!t.cards || r.magic != kRecordMagic || r.index >= t.cards->CardCount()) return -1;
    const sim::GraphicsCardSpec& spec = t.cards->Config().cards[r.index];
    if (r.vendor != spec.vendor || r.device != spec.device || !Serves(spec)) return -1;
    return static_cast<long>(r.index);
}

int Result(const Target& t, bool done) { return !t.cards ? kNoDriver : done ? 0 : kBadArgument; }

}  // namespace

#define VGA_EXPORT extern "C" __attribute__((visibility("default")))

VGA_EXPORT int __cdecl fnEnumSupportDevice(VgaDeviceList* list) {
    sim::RigCall call;
    Target t = Reach("fnEnumSupportDevice");
    if (!list) return kBadArgument;
    *list = {};
    list->version = kListVersion;
    if (!t.cards) return kNoDriver;
    // The count tells every card of this program's family; the list has
    // room for eight.
    uint32_t n = 0;
    for (size_t i = 0; i < t.cards->CardCount(); ++i) {
        const sim::GraphicsCardSpec& s = t.cards->Config().cards[i];
        if (!Serves(s)) continue;
        if (n < 8) list->records[n] = {kRecordMagic, static_cast<uint32_t>(i), s.vendor, s.device, {}};
        ++n;
    }
    list->count = n;
    return 0;
}

VGA_EXPORT int __cdecl fnSetLEDColor(VgaDeviceRecord record, int r, int g, int b) {
    sim::RigCall call;
    Target t = Reach("fnSetLEDColor");
    long card = CardOf(t, record);
    return Result(t, card >= 0 && t.cards->SetColor(static_cast<size_t>(card), r, g, b));
}

VGA_EXPORT int __cdecl fnSetLEDEFFECT(VgaDeviceRecord record, int mode) {
    sim::RigCall call;
    Target t = Reach("fnSetLEDEFFECT");
    long card = CardOf(t, record);
    return Result(t, card >= 0 && t.cards->SetEffect(static_cast<size_t>(card), mode));
}

// Starts the card's effect over from frame 0.
VGA_EXPORT int __cdecl fnEffectReset(VgaDeviceRecord record) {
    sim::RigCall call;
    Target t = Reach("fnEffectReset");
    long card = CardOf(t, record);
    return Result(t, card >= 0 && t.cards->SetFrame(static_cast<size_t>(card), 0));
}

VGA_EXPORT int __cdecl fnSetLEDFrame(VgaDeviceRecord record, int frame) {
    sim::RigCall call;
    Target t = Reach("fnSetLEDFrame");
    long card = CardOf(t, record);
    return Result(t, card >= 0 && t.cards->SetFrame(static_cast<size_t>(card), frame));
}

VGA_EXPORT int __cdecl fnGetLEDFrame(VgaDeviceRecord record, int* frame) {
    sim::RigCall call;
    Target t = Reach("fnGetLEDFrame");
    long card = CardOf(t, record);
    return Result(t, frame && card >= 0 && t.cards->GetFrame(static_cast<size_t>(card), *frame));
}

// The three values come in unused and go out as the R, G and B (0 to 255)
// of the card's temperature colour, which the card also takes as its
// colour.
VGA_EXPORT int __cdecl fnGetGPUTemperatureColor(VgaDeviceRecord record, int* r, int* g, int* b) {
    sim::RigCall call;
    Target t = Reach("fnGetGPUTemperatureColor");
    long card = CardOf(t, record);
    uint32_t rgb = 0;
    if (!r || !g || !b || card < 0 || !t.cards->TakeTemperatureColor(static_cast<size_t>(card), rgb))
        return Result(t, false);
    *r = static_cast<int>(rgb >> 16 & 0xFF);
    *g = static_cast<int>(rgb >> 8 & 0xFF);
    *b = static_cast<int>(rgb & 0xFF);
    return 0;
}

VGA_EXPORT int __cdecl fnGetLastError_VGA_LIRO() {
    sim::RigCall call;
    Target t = Reach("fnGetLastError_VGA_LIRO");
    return t.cards ? static_cast<int>(t.cards->LastError()) : kNoDriver;
}

VGA_EXPORT int __cdecl fnLoadDefaultSetting(VgaDeviceRecord record) {
    sim::RigCall call;
    Target t = Reach("fnLoadDefaultSetting");
    long card = CardOf(t, record);
    return Result(t, card >= 0 && t.cards->LoadDefault(static_cast<size_t>(card)));
}
