// What the SMBus host models share: the timing and the faults that a
// controller adds on top of the answers of the devices on its segment, and
// the parsing of the common keys of their rig file sections.
#pragma once
#include <cstdint>
#include <string>

#include "Rig.h"

namespace sim {

struct HostBehaviour {
    // Status reads that show the controller busy after a start, before the
    // result is there.
    int latency = 1;
    // The controller never finishes a transaction (a hung controller).
    bool stuckBusy = false;
    // The next transactions end as failed (killed) transactions without
    // reaching the bus (on a master without an error status, such as the
    // Super-I/O's, they end with nothing received).
    int failNext = 0;
    // A block transfer stops moving after this many bytes, with the
    // controller busy for ever (-1: never). Intel controller only.
    int blockStallAfter = -1;
    // The bus clock in kHz at which transfers take their time on the wire,
    // by the rig clock (the injectable one): the controller shows busy and
    // holds the result back until the bits of what it put on its segment
    // are through. 0: a transfer takes no time.
    double wireKHz = 0;
};

// Reads "latency", "stuck_busy", "fail_next" and "wire_khz" of a section.
void LoadHostBehaviour(const json& section, HostBehaviour& behaviour);

// The wire time of a controller's segment: it notes the bytes that went
// onto the segment since it last looked, and when their bits are through.
class WireTime {
public:
    explicit WireTime(const SmbusSegment* segment = nullptr);
    // Whether bits are still on the wire at that clock (never at 0 kHz).
    bool Busy(double kHz);
    // Bytes that go onto the wire now but reach the segment later, when the
    // transfer is whole (a block that the controller moves byte by byte):
    // their time starts now, and the segment's count of them adds none.
    void Charge(uint64_t bytes, double kHz);
    // The same for bytes that go onto the wire at startUs, or once the
    // wire is free if it is busy then (bytes that follow others back to
    // back).
    void ChargeFrom(uint64_t startUs, uint64_t bytes, double kHz);
    // When the bits noted so far are through (Busy takes in the segment's
    // new bytes first).
    uint64_t FreeAtUs() const { return m_freeAtUs; }

private:
    const SmbusSegment* m_segment;
    uint64_t m_seen;
    uint64_t m_freeAtUs = 0;
    uint64_t m_charged = 0;  // bytes charged that the segment has not counted yet
};

// Reads a PCI address {"bus", "device", "function"}; missing keys keep the
// given defaults.
PciAddress LoadPciAddress(const json& value, PciAddress defaults);

}  // namespace sim
