// The rig file's "pci" section:
//   "pci": {
//     "mmcfg": {"base": "0xE0000000", "buses": [0, 255]},
//     "functions": [
//       {"at": "00:1f.4", "name": "SMBus", "vendor": "0x8086", "device": "0xA323",
//        "class": "0x0C0500", "config": {"0x20": "0x0000EFA1"}, "model": "..."}
//     ]
//   }
// "at" is bus:device.function in hexadecimal; "config" sets dwords of the
// configuration space by offset. A function with "model" is built by the
// model registered under that name (models with registers that react).
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "Rig.h"

namespace sim {

using PciModelFactory = std::function<std::shared_ptr<PciFunction>(Rig&, PciAddress, uint16_t vendor,
                                                                    uint16_t device, uint32_t classCode,
                                                                    const json& description)>;
void RegisterPciModel(const std::string& name, PciModelFactory factory);

struct PciModelRegistrar {
    PciModelRegistrar(const std::string& name, PciModelFactory factory) { RegisterPciModel(name, std::move(factory)); }
};

// "bb:dd.f" in hexadecimal. Throws std::runtime_error on anything else.
PciAddress ParsePciAddress(const std::string& text);
std::string FormatPciAddress(const PciAddress& address);

}  // namespace sim
