// The port side that the SMBus host models share, and what the two chipset
// controllers (Intel's and AMD's) share besides.
//
// A host claims its ports at its base; each access of 1, 2 or 4 bytes
// reaches its registers one byte at a time, lowest port first, under the
// rig's lock.
//
// The chipset controllers have the same registers from +2 to +6: control
// (bits 4:2 the protocol: 0 quick, 2 byte data, 3 word data, 5 block),
// command, address (bit 0 read), data 0 and data 1 (data 0 the first byte
// on the wire), and the same status bits 1 to 4 for a result.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Rig.h"
#include "SmbusHostModel.h"

namespace sim {

class SmbusHostDevice : public PortDevice, public RigComponent {
public:
    SmbusHostDevice(Rig& rig, uint16_t base, uint16_t ports, SmbusSegment& segment);
    ~SmbusHostDevice() override;

    uint32_t In(uint16_t port, int size) final;
    void Out(uint16_t port, int size, uint32_t value) final;

    uint16_t Base() const { return m_base; }
    SmbusSegment& Segment() { return m_segment; }
    HostBehaviour& Behaviour() { return m_behaviour; }

protected:
    // A read of the register at that offset, with its side effects, and a
    // write to it.
    virtual uint8_t ReadRegister(uint8_t offset) = 0;
    virtual void WriteRegister(uint8_t offset, uint8_t value) = 0;
    // Whether the bits of the transfers so far are still on the wire
    // (HostBehaviour::wireKHz).
    bool WireBusy() { return m_wire.Busy(m_behaviour.wireKHz); }
    // Bytes on the wire now that the segment is given later (WireTime::Charge).
    void ChargeWire(uint64_t bytes) { m_wire.Charge(bytes, m_behaviour.wireKHz); }
    // The same from a time on (WireTime::ChargeFrom), and when the wire is
    // free.
    void ChargeWireFrom(uint64_t startUs, uint64_t bytes) { m_wire.ChargeFrom(startUs, bytes, m_behaviour.wireKHz); }
    uint64_t WireFreeAtUs() const { return m_wire.FreeAtUs(); }

    Rig& m_rig;
    uint16_t m_base;
    SmbusSegment& m_segment;
    HostBehaviour m_behaviour;

private:
    WireTime m_wire;
};

class ChipsetSmbusHostModel : public SmbusHostDevice {
public:
    enum Status : uint8_t {
        kHostBusy = 0x01,
        kDone = 0x02,
        kDeviceError = 0x04,
        kBusError = 0x08,  // a collision on the bus
        kFailed = 0x10,
    };

protected:
    enum ProtocolField { kQuickProtocol = 0, kByteProtocol = 2, kWordProtocol = 3, kBlockProtocol = 5 };

    using SmbusHostDevice::SmbusHostDevice;

    int Protocol() const { return (m_control >> 2) & 7; }
    // Control, command, address and the data registers as they stand (0
    // for another offset).
    uint8_t PeekShared(uint8_t offset) const;
    // Writes command, address or a data register; false for another offset.
    bool WriteShared(uint8_t offset, uint8_t value);
    // Runs the quick, byte-data or word-data transaction (protocol 0, 2 or
    // 3) that the registers give on the segment; a read's bytes land in the
    // data registers.
    SmbusStatus RunShortTransfer();
    // The status bit of a result: done, device error or bus error.
    static uint8_t ResultBits(SmbusStatus status);

    // The section's PCI function address, with those defaults; none for
    // "pci": false.
    static std::optional<PciAddress> SectionPci(const json& section, PciAddress defaults);
    // Adds a host at the base (none for a base of 0, a disabled BAR) on the
    // section's segment, "sb" by default, with the section's behaviour.
    template <class Host>
    static void AddHost(Rig& rig, const json& section, uint16_t base) {
        if (base == 0) return;
        auto host = std::make_shared<Host>(rig, base, rig.Segment(section.value("segment", std::string("sb"))));
        LoadHostBehaviour(section, host->Behaviour());
        rig.Add(host);
    }

    uint8_t m_control = 0, m_command = 0, m_address = 0, m_data0 = 0, m_data1 = 0;
};

}  // namespace sim
