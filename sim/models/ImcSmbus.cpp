/*
 * Models two SMBus controllers as registers in one PCI function's configuration space. Writing a
 * command's top byte with the start bit set runs the transfer on the SMBus segment at once, but
 * the outcome is held back in the channel. Later status reads drive it forward, since no timer
 * runs here: Progress publishes the result once the wire is idle and the configured number of busy
 * reads has passed. Each channel has its own pending state, while the host behaviour and the
 * counters are shared.
 */
#include "ImcSmbus.h"

#include <stdexcept>

#include "PciSection.h"

namespace sim {

ImcSmbusFunction::ImcSmbusFunction(PciAddress address, uint16_t deviceId, SmbusSegment& first, SmbusSegment& second)
    : PciFunction(address, 0x8086, deviceId, 0x088000) {
    m_channels[0].segment = &first;
    m_channels[1].segment = &second;
    for (Channel& ch : m_channels) ch.wire = WireTime(ch.segment);
}

void ImcSmbusFunction::SetTsodPolling(bool on) {
    for (int c = 0; c < 2; ++c) {
        uint32_t v = GetDword(ControlOffset(c));
        SetDword(ControlOffset(c), on ? v | 0x100 : v & ~0x100u);
    }
}

// Called from Start and before each status read. With latency 1, the first read on an idle wire
// takes pendingReads from 1 to 0 and still shows busy; the second publishes the result. Reads
// while the wire is busy do not use up the latency.
void ImcSmbusFunction::Progress(int c) {
    Channel& ch = m_channels[c];
    // While bits are on the wire the controller stays busy.
    if (ch.wire.Busy(m_behaviour.wireKHz)) return;
    if (ch.pendingReads > 0) {
        --ch.pendingReads;
        return;
    }
    if (ch.pendingReads < 0) return;
    ch.pendingReads = -1;
    SetDword(StatusOffset(c), ch.pendingBits);
    SetDword(CommandOffset(c), GetDword(CommandOffset(c)) & ~(1u << 31));
}

uint32_t ImcSmbusFunction::ReadConfig(uint16_t offset, int size) {
    if (offset >= StatusOffset(0) && offset < ControlOffset(1) + 4) ++m_registerAccesses;
    for (int c = 0; c < 2; ++c) {
        const uint16_t s = StatusOffset(c);
        // Tests for overlap, not equality: a 2-byte read at 0x182 touches status 0 at 0x180 to
        // 0x183 and counts. Progress runs before the base read, so the read that completes a
        // transfer already returns its result.
        if (offset < s + 4 && offset + size > s) Progress(c);
    }
    return PciFunction::ReadConfig(offset, size);
}

void ImcSmbusFunction::WriteConfig(uint16_t offset, int size, uint32_t value) {
    if (offset >= StatusOffset(0) && offset < ControlOffset(1) + 4) ++m_registerAccesses;
    int started = -1;
    for (int i = 0; i < size; ++i) {
        const uint16_t at = static_cast<uint16_t>(offset + i);
        bool status = false;
        for (int c = 0; c < 2; ++c) {
            if (at >= StatusOffset(c) && at < StatusOffset(c) + 4) status = true;
            if (at == CommandOffset(c) + 3) started = c;
        }
        // Stored byte by byte, so a write that straddles the status register loses only its
        // read-only bytes.
        if (!status) PciFunction::WriteConfig(at, 1, (value >> (8 * i)) & 0xFF);
    }
    // Checked after all bytes are stored, so Start sees the complete command. Writing only the
    // lower command bytes starts nothing, even if bit 31 is still set.
    if (started >= 0 && (GetDword(CommandOffset(started)) & (1u << 31))) Start(started);
}

void ImcSmbusFunction::Start(int c) {
    Channel& ch = m_channels[c];
    ++m_transactions;
    SetDword(StatusOffset(c), kBusy);
    ch.pendingBits = 0;
    // A forced failure does not reach the segment, but goes through the usual latency before the
    // error shows. It comes before stuckBusy when both are set.
    if (m_behaviour.failNext > 0) {
        --m_behaviour.failNext;
        ch.pendingBits = kError;
    } else if (m_behaviour.stuckBusy) {
        ch.pendingReads = -1;  // busy for ever
        return;
    } else {
        const uint32_t command = GetDword(CommandOffset(c));
        const uint32_t control = GetDword(ControlOffset(c));
        // Control bits 28 to 31 give the upper half and command bits 24 to 26 go to bits 1 to 3:
        // 0xA and 3 make 0xA0 | 0x06 = 0xA6. Bit 0 stays 0, as the direction has its own command
        // bit.
        const uint8_t address = static_cast<uint8_t>((control >> 28) << 4 | ((command >> 24) & 7) << 1);
        const uint8_t reg = static_cast<uint8_t>(command >> 16);
        const bool write = command & (1u << 27);
        const bool word = command & (1u << 29);
        SmbusSegment& seg = *ch.segment;
        SmbusStatus s;
        uint32_t data = 0;
        if (write) {
            s = word ? seg.WriteWord(address, reg, static_cast<uint8_t>(command >> 8), static_cast<uint8_t>(command))
                     : seg.WriteByte(address, reg, static_cast<uint8_t>(command));
        } else if (word) {
            uint8_t a = 0, b = 0;
            s = seg.ReadWord(address, reg, a, b);
            // The first byte off the wire is the high one: 0x01 then 0x90 gives 0x0190.
            data = static_cast<uint32_t>(a) << 8 | b;
        } else {
            uint8_t v = 0;
            s = seg.ReadByte(address, reg, v);
            data = v;
        }
        if (s != SmbusStatus::Ok)
            ch.pendingBits = kError;
        else
            ch.pendingBits = write ? kWriteDone : (kReadValid | data);
    }
    ch.pendingReads = m_behaviour.latency;
    // With latency 0 the transfer can end within the write itself; if the wire is still busy, a
    // later status read ends it.
    if (ch.pendingReads == 0) Progress(c);
}

std::shared_ptr<PciFunction> ImcSmbusFunction::Make(Rig& rig, PciAddress address, uint16_t deviceId,
                                                    const json& options) {
    // Null means no options were given and selects the defaults; any other non-object is an error.
    if (!options.is_null() && !options.is_object()) throw std::runtime_error("imc_smbus options are an object");
    const json o = options.is_null() ? json::object() : options;
    std::vector<std::string> segments = o.value("segments", std::vector<std::string>{"imc0", "imc1"});
    if (segments.size() != 2) throw std::runtime_error("imc_smbus has two segments");
    auto function = std::make_shared<ImcSmbusFunction>(address, deviceId, rig.Segment(segments[0]), rig.Segment(segments[1]));
    LoadHostBehaviour(o, function->Behaviour());
    function->SetTsodPolling(o.value("tsod_polling", false));
    rig.Add(function);
    return function;
}

namespace {
// An absent "options" key becomes null json, which Make accepts.
const PciModelRegistrar kModel("imc_smbus", [](Rig& rig, PciAddress at, uint16_t, uint16_t device, uint32_t,
                                               const json& description) {
    return ImcSmbusFunction::Make(rig, at, device, description.value("options", json()));
});
}

}  // namespace sim
