/*
 * Builds the rig's PCI side from the "pci" section of a rig file. The loader first creates the
 * memory window if one is described, then makes each function, either plain or through a factory
 * looked up by model name, applies its dword overrides and puts it on the bus. Factories must be
 * registered before the section is loaded. Bad input ends in an exception, and whatever was added
 * before it stays in the rig.
 */
#include "PciSection.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "Mmcfg.h"

namespace sim {

namespace {

// A local static is built on first use, so registrars in other source files can call this during
// static initialisation, whatever order those files are initialised in.
std::map<std::string, PciModelFactory>& Models() {
    static std::map<std::string, PciModelFactory> models;
    return models;
}

// Rejects misspelt keys, which would otherwise be ignored without notice.
void CheckKeys(const json& o, std::initializer_list<const char*> known) {
    for (auto it = o.begin(); it != o.end(); ++it)
        if (std::none_of(known.begin(), known.end(), [&](const char* k) { return it.key() == k; }))
            throw std::runtime_error("unknown key \"" + it.key() + "\"");
}

uint8_t Bus(const json& v) {
    uint64_t n = JsonNumber(v);
    if (n > 255) throw std::runtime_error("bus number above 255: " + v.dump());
    return static_cast<uint8_t>(n);
}

void LoadPci(Rig& rig, const json& d) {
    if (!d.is_object()) throw std::runtime_error("expected an object");
    CheckKeys(d, {"mmcfg", "functions", "comment"});
    if (d.contains("mmcfg")) {
        const json& m = d["mmcfg"];
        CheckKeys(m, {"base", "buses", "comment"});
        uint8_t first = 0, last = 255;
        if (m.contains("buses")) {
            first = Bus(m["buses"].at(0));
            last = Bus(m["buses"].at(1));
        }
        // The window reports a bad bus range or a claim that does not fit as logic_error; it is
        // turned into the runtime_error that the other input errors here use.
        try {
            rig.Add(std::make_shared<MmcfgWindow>(rig, JsonNumber(m.at("base")), first, last));
        } catch (const std::logic_error& e) {
            throw std::runtime_error(std::string("mmcfg: ") + e.what());
        }
    }
    for (const json& f : d.value("functions", json::array())) {
        CheckKeys(f, {"at", "name", "vendor", "device", "class", "config", "model", "comment", "options"});
        const PciAddress at = ParsePciAddress(f.at("at").get<std::string>());
        // Find returns the first match, so a second function at the same address could never be
        // reached.
        if (rig.Pci().Find(at)) throw std::runtime_error("two functions at " + FormatPciAddress(at));
        const auto vendor = static_cast<uint16_t>(JsonNumber(f.at("vendor")));
        const auto device = static_cast<uint16_t>(JsonNumber(f.at("device")));
        const auto classCode = static_cast<uint32_t>(f.contains("class") ? JsonNumber(f["class"]) : 0);
        std::shared_ptr<PciFunction> fn;
        if (f.contains("model")) {
            const std::string name = f["model"].get<std::string>();
            auto it = Models().find(name);
            if (it == Models().end()) throw std::runtime_error("unknown PCI model \"" + name + "\"");
            fn = it->second(rig, at, vendor, device, classCode, f);
        } else {
            fn = std::make_shared<PciFunction>(at, vendor, device, classCode);
        }
        // Applied after the model is built, so these values replace what its constructor stored.
        // SetDword bypasses WriteConfig: no register reacts, and even the identity dword can be
        // changed.
        if (f.contains("config")) {
            for (auto it = f["config"].begin(); it != f["config"].end(); ++it) {
                // The key is wrapped as a JSON string so that JsonNumber parses "0x20" as it does
                // other numbers.
                const uint64_t offset = JsonNumber(json(it.key()));
                if (offset > 0xFFC || offset % 4) throw std::runtime_error("config offset " + it.key() + " is no dword");
                fn->SetDword(static_cast<uint16_t>(offset), static_cast<uint32_t>(JsonNumber(it.value())));
            }
        }
        rig.Pci().Add(fn);
    }
}

Rig::SectionRegistrar g_pciSection("pci", LoadPci, 10);

}  // namespace

void RegisterPciModel(const std::string& name, PciModelFactory factory) { Models()[name] = std::move(factory); }

PciAddress ParsePciAddress(const std::string& text) {
    unsigned bus = 0, dev = 0, fn = 0;
    char tail = 0;
    // The extra %c catches trailing text: "00:1f.4" converts three fields, "00:1f.4x" four, and is
    // refused.
    if (std::sscanf(text.c_str(), "%x:%x.%x%c", &bus, &dev, &fn, &tail) != 3 || bus > 255 || dev > 31 || fn > 7)
        throw std::runtime_error("not a PCI address (bb:dd.f): \"" + text + "\"");
    return PciAddress{static_cast<uint8_t>(bus), static_cast<uint8_t>(dev), static_cast<uint8_t>(fn)};
}

std::string FormatPciAddress(const PciAddress& a) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02x:%02x.%x", a.bus, a.device, a.function);
    return buf;
}

}  // namespace sim
