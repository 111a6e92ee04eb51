/*
 * Reads the timing and fault settings of SMBus hosts from the rig file, keeps the time their bytes
 * need on the wire, and builds register-file devices from their section. WireTime compares the
 * segment's byte count with the last one it saw and moves the time at which the wire is free.
 * Bytes charged ahead are remembered, so that they cost no time again when the segment counts
 * them.
 */
#include "SmbusHostModel.h"

#include <algorithm>
#include <stdexcept>

#include "clock/Clock.h"

namespace sim {

// A missing key keeps the value that the behaviour already has.
void LoadHostBehaviour(const json& section, HostBehaviour& behaviour) {
    if (section.contains("latency")) behaviour.latency = static_cast<int>(JsonNumber(section["latency"]));
    behaviour.stuckBusy = section.value("stuck_busy", behaviour.stuckBusy);
    if (section.contains("fail_next")) behaviour.failNext = static_cast<int>(JsonNumber(section["fail_next"]));
    if (section.contains("wire_khz")) {
        behaviour.wireKHz = section["wire_khz"].get<double>();
        // The negated comparison turns away NaN as well as negative clocks.
        if (!(behaviour.wireKHz >= 0)) throw std::runtime_error("\"wire_khz\" is a clock of 0 kHz or more");
    }
}

WireTime::WireTime(const SmbusSegment* segment) : m_segment(segment), m_seen(segment ? segment->WireBytes() : 0) {}

bool WireTime::Busy(double kHz) {
    const uint64_t bytes = m_segment ? m_segment->WireBytes() : 0;
    uint64_t added = bytes > m_seen ? bytes - m_seen : 0;  // a reset of the count adds none
    m_seen = bytes;
    // Takes off the bytes whose time was charged before: with 4 charged and 6 newly counted, only
    // 2 add wire time.
    const uint64_t paid = std::min(added, m_charged);
    m_charged -= paid;
    added -= paid;
    // Comes after the counters are updated, so bytes moved at 0 kHz are not billed if a clock is
    // set later.
    if (kHz <= 0) return false;
    const uint64_t now = plat::GetClock().TickUs();
    // New bits queue behind those still on the wire; on a free wire they start now.
    if (added > 0) m_freeAtUs = std::max(now, m_freeAtUs) + static_cast<uint64_t>(SmbusMicroseconds(added, kHz));
    return now < m_freeAtUs;
}

void WireTime::Charge(uint64_t bytes, double kHz) { ChargeFrom(plat::GetClock().TickUs(), bytes, kHz); }

void WireTime::ChargeFrom(uint64_t startUs, uint64_t bytes, double kHz) {
    if (kHz <= 0 || bytes == 0) return;
    m_freeAtUs = std::max(startUs, m_freeAtUs) + static_cast<uint64_t>(SmbusMicroseconds(bytes, kHz));
    m_charged += bytes;
}

PciAddress LoadPciAddress(const json& value, PciAddress defaults) {
    if (value.is_null()) return defaults;
    if (!value.is_object()) throw std::runtime_error("a PCI address is an object {bus, device, function}");
    // Device and function are cut to 5 and 3 bits, the widths they have in a PCI address.
    PciAddress a = defaults;
    if (value.contains("bus")) a.bus = static_cast<uint8_t>(JsonNumber(value["bus"]));
    if (value.contains("device")) a.device = static_cast<uint8_t>(JsonNumber(value["device"]) & 0x1F);
    if (value.contains("function")) a.function = static_cast<uint8_t>(JsonNumber(value["function"]) & 0x7);
    return a;
}

namespace {

// Rig file section "register_files": plain register-file test devices.
//   [ { "segment": "sb", "address": "0x50", "block": 8,
//       "regs": { "0xC1": 5, "0x10": "0x12" } } ]
void LoadRegisterFiles(Rig& rig, const json& section) {
    if (!section.is_array()) throw std::runtime_error("\"register_files\" is a list");
    for (const json& d : section) {
        auto device = std::make_shared<RegisterFileDevice>(
            d.contains("block") ? static_cast<size_t>(JsonNumber(d["block"])) : 8);
        // A key is wrapped as a JSON string so that JsonNumber reads it like a value; the mask
        // keeps the index within 256 registers.
        if (d.contains("regs"))
            for (auto it = d["regs"].begin(); it != d["regs"].end(); ++it)
                device->regs[JsonNumber(json(it.key())) & 0xFF] = static_cast<uint8_t>(JsonNumber(it.value()));
        rig.Segment(d.at("segment").get<std::string>()).Attach(static_cast<uint8_t>(JsonNumber(d.at("address"))), device);
    }
}

const Rig::SectionRegistrar kRegisterFiles("register_files", &LoadRegisterFiles, 300);

}  // namespace

}  // namespace sim
