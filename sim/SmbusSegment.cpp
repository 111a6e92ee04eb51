/*
 * Runs the transfers of a simulated SMBus segment against the device models attached to it. Each
 * public transfer method wraps its device call in a small function and hands it to Dispatch, which
 * serves injected faults first, then collects the devices that acknowledge, calls them and
 * combines what they read. Each way out of Dispatch counts wire bytes and offers the transfer to
 * the log. Addresses lose bit 0 on entry, so 0xA1 and 0xA0 name the same devices. The segment's
 * state is worked on under the rig's recursive lock, which lets a device move itself from within a
 * transfer.
 */
#include "SmbusSegment.h"

#include <algorithm>

namespace sim {

const char* ToString(SmbusStatus status) {
    switch (status) {
        case SmbusStatus::Ok: return "ok";
        case SmbusStatus::NoAck: return "no-ack";
        case SmbusStatus::DeviceError: return "device-error";
        case SmbusStatus::Collision: return "collision";
    }
    // Reached only by a value outside the enumeration; with no default case in the switch, a
    // compiler can warn when a new status has no text.
    return "?";
}

const char* ToString(SmbusOp op) {
    switch (op) {
        case SmbusOp::Quick: return "quick";
        case SmbusOp::WriteByte: return "write-byte";
        case SmbusOp::ReadByte: return "read-byte";
        case SmbusOp::WriteWord: return "write-word";
        case SmbusOp::ReadWord: return "read-word";
        case SmbusOp::WriteBlock: return "write-block";
        case SmbusOp::ReadBlock: return "read-block";
    }
    return "?";
}

// --- device defaults: a device that acknowledges but implements nothing
// refuses the command.
SmbusStatus SmbusDevice::WriteByte(uint8_t, uint8_t) { return SmbusStatus::DeviceError; }
SmbusStatus SmbusDevice::ReadByte(uint8_t, uint8_t&) { return SmbusStatus::DeviceError; }
SmbusStatus SmbusDevice::WriteWord(uint8_t, uint8_t, uint8_t) { return SmbusStatus::DeviceError; }
SmbusStatus SmbusDevice::ReadWord(uint8_t, uint8_t&, uint8_t&) { return SmbusStatus::DeviceError; }
SmbusStatus SmbusDevice::WriteBlock(uint8_t, const std::vector<uint8_t>&) { return SmbusStatus::DeviceError; }
SmbusStatus SmbusDevice::ReadBlock(uint8_t, std::vector<uint8_t>&) { return SmbusStatus::DeviceError; }

// Does nothing for a device that is not on a segment. A device may call this from its own transfer
// handler: Dispatch has already gathered its responders, so the transfer under way still reaches
// them all.
void SmbusDevice::MoveTo(uint8_t address) {
    if (m_segment) m_segment->Move(this, address);
}

// --- register file ----------------------------------------------------------
SmbusStatus RegisterFileDevice::WriteByte(uint8_t command, uint8_t value) {
    regs[command] = value;
    return SmbusStatus::Ok;
}
SmbusStatus RegisterFileDevice::ReadByte(uint8_t command, uint8_t& value) {
    value = regs[command];
    return SmbusStatus::Ok;
}
SmbusStatus RegisterFileDevice::WriteWord(uint8_t command, uint8_t first, uint8_t second) {
    regs[command] = first;
    // The cast wraps the register number at 256: a word written at command 0xFF puts its second
    // byte in register 0 instead of past the array.
    regs[static_cast<uint8_t>(command + 1)] = second;
    return SmbusStatus::Ok;
}
SmbusStatus RegisterFileDevice::ReadWord(uint8_t command, uint8_t& first, uint8_t& second) {
    first = regs[command];
    second = regs[static_cast<uint8_t>(command + 1)];
    return SmbusStatus::Ok;
}
SmbusStatus RegisterFileDevice::WriteBlock(uint8_t command, const std::vector<uint8_t>& data) {
    // The register number wraps as for words: four bytes written at command 0xFE land in 0xFE,
    // 0xFF, 0x00 and 0x01.
    for (size_t i = 0; i < data.size(); ++i) regs[static_cast<uint8_t>(command + i)] = data[i];
    return SmbusStatus::Ok;
}
SmbusStatus RegisterFileDevice::ReadBlock(uint8_t command, std::vector<uint8_t>& data) {
    data.clear();
    for (size_t i = 0; i < m_blockLength; ++i) data.push_back(regs[static_cast<uint8_t>(command + i)]);
    return SmbusStatus::Ok;
}

// --- segment -------------------------------------------------------------------
SmbusSegment::SmbusSegment(std::string name, RigMutex& mutex) : m_name(std::move(name)), m_mutex(mutex) {}

SmbusSegment::~SmbusSegment() {
    // Devices are shared and may outlive the segment; clearing their back pointer turns a later
    // MoveTo into a no-op instead of a call through a dangling pointer.
    for (auto& [addr, dev] : m_devices) dev->m_segment = nullptr;
}

void SmbusSegment::Attach(uint8_t address, std::shared_ptr<SmbusDevice> device) {
    std::lock_guard<RigMutex> l(m_mutex);
    address &= 0xFE;
    device->m_segment = this;
    device->m_address = address;
    // The multimap keeps several devices under one address, in the order they were attached, which
    // is also the order in which Dispatch calls them.
    m_devices.emplace(address, std::move(device));
}

void SmbusSegment::Detach(const SmbusDevice* device) {
    std::lock_guard<RigMutex> l(m_mutex);
    // The map is keyed by address, not by device, so the whole of it is searched. The back pointer
    // is cleared before the erase, which may drop the last reference to the device.
    for (auto it = m_devices.begin(); it != m_devices.end();) {
        if (it->second.get() == device) {
            it->second->m_segment = nullptr;
            it = m_devices.erase(it);
        } else {
            ++it;
        }
    }
}

void SmbusSegment::Move(SmbusDevice* device, uint8_t address) {
    std::lock_guard<RigMutex> l(m_mutex);
    address &= 0xFE;
    for (auto it = m_devices.begin(); it != m_devices.end(); ++it) {
        if (it->second.get() == device) {
            // Holds a reference across the erase, which could otherwise destroy the device while
            // it is being moved, perhaps from within one of its own methods.
            std::shared_ptr<SmbusDevice> keep = it->second;
            m_devices.erase(it);
            keep->m_address = address;
            m_devices.emplace(address, std::move(keep));
            return;
        }
    }
}

// Returns shared pointers in a new vector, so the caller can go through them while devices move or
// detach, and none is destroyed meanwhile.
std::vector<std::shared_ptr<SmbusDevice>> SmbusSegment::DevicesAt(uint8_t address) const {
    std::lock_guard<RigMutex> l(m_mutex);
    std::vector<std::shared_ptr<SmbusDevice>> out;
    auto [b, e] = m_devices.equal_range(static_cast<uint8_t>(address & 0xFE));
    for (auto it = b; it != e; ++it) out.push_back(it->second);
    return out;
}

std::vector<std::shared_ptr<SmbusDevice>> SmbusSegment::Devices() const {
    std::lock_guard<RigMutex> l(m_mutex);
    std::vector<std::shared_ptr<SmbusDevice>> out;
    for (const auto& [a, d] : m_devices) out.push_back(d);
    return out;
}

void SmbusSegment::InjectFault(uint8_t address, SmbusStatus status, int count) {
    std::lock_guard<RigMutex> l(m_mutex);
    // Replaces an earlier fault at the address, whatever was left of it. A count of zero or less
    // never fires, so it also cancels a pending fault.
    m_faults[static_cast<uint8_t>(address & 0xFE)] = {status, count};
}

// Expects the caller to hold the lock. A full log loses its oldest half in one go: at 100000
// entries 50000 are dropped and the new one makes 50001, so the costly shift of the vector happens
// once in 50000 transfers rather than on each.
void SmbusSegment::Record(SmbusTransfer t) {
    if (!m_logging) return;
    if (m_log.size() >= 100000) m_log.erase(m_log.begin(), m_log.begin() + 50000);
    m_log.push_back(std::move(t));
}

std::vector<SmbusTransfer> SmbusSegment::Log() const {
    std::lock_guard<RigMutex> l(m_mutex);
    return m_log;
}

std::vector<SmbusTransfer> SmbusSegment::TakeLog() {
    std::lock_guard<RigMutex> l(m_mutex);
    std::vector<SmbusTransfer> out;
    out.swap(m_log);
    return out;
}

void SmbusSegment::SetLogging(bool on) {
    std::lock_guard<RigMutex> l(m_mutex);
    m_logging = on;
    if (!on) m_log.clear();
}

namespace {

// Reads pay for the address twice, and blocks for a count byte. A word read is address, command,
// repeated address and two data bytes, so 5; a block read of 8 bytes is 4 + 8 = 12.
size_t WireBytesOf(SmbusOp op, size_t dataLength) {
    switch (op) {
        case SmbusOp::Quick: return 1;
        case SmbusOp::WriteByte: return 3;
        case SmbusOp::ReadByte: return 4;
        case SmbusOp::WriteWord: return 4;
        case SmbusOp::ReadWord: return 5;
        case SmbusOp::WriteBlock: return 3 + dataLength;
        case SmbusOp::ReadBlock: return 4 + dataLength;
    }
    return 0;
}

}  // namespace

// Runs one transfer: faults first, then the address phase, then `fn` on
// every device that acknowledged. `fn` returns the device's status and may
// fill its vector. For reads (`readOut` set) the answers of several devices
// are combined wired-AND into *readOut, which is touched only on success.
template <class Fn>
SmbusStatus SmbusSegment::Dispatch(uint8_t address, SmbusOp op, uint8_t command, std::vector<uint8_t> logged,
                                   bool addressedForRead, std::vector<uint8_t>* readOut, Fn&& fn) {
    // Held for the whole transfer, device calls included, so transfers under the same lock never
    // interleave.
    std::lock_guard<RigMutex> l(m_mutex);
    address &= 0xFE;
    SmbusTransfer t{address, op, command, std::move(logged), SmbusStatus::Ok};
    // The status is copied out first because the transfer is moved into the log before the return.
    auto finish = [this, &t](size_t wireBytes) {
        const SmbusStatus status = t.status;
        m_wireBytes += wireBytes;
        Record(std::move(t));
        return status;
    };

    auto fault = m_faults.find(address);
    // A fault ends the transfer before any device is asked and costs one wire byte, the address.
    // With a count of 2, two transfers fail, the second removes the entry, and the third reaches
    // the devices.
    if (fault != m_faults.end() && fault->second.second > 0) {
        t.status = fault->second.first;
        if (--fault->second.second == 0) m_faults.erase(fault);
        return finish(1);
    }

    std::vector<std::shared_ptr<SmbusDevice>> responders;
    for (auto& d : DevicesAt(address))
        if (d->Acknowledge(addressedForRead)) responders.push_back(d);
    if (responders.empty()) {
        t.status = SmbusStatus::NoAck;
        return finish(1);
    }

    std::vector<uint8_t> combined;
    bool first = true;
    for (auto& d : responders) {
        std::vector<uint8_t> out;
        SmbusStatus s = fn(*d, out);
        // The first failure becomes the status of the transfer, but the remaining devices are
        // still called, since all of them see the same bytes.
        if (s != SmbusStatus::Ok && t.status == SmbusStatus::Ok) t.status = s;
        if (readOut) {
            if (first) {
                // The first answer is the base that later ones are ANDed into: 0xF0 from one
                // device and 0x3C from another read as 0x30.
                combined = out;
            } else {
                // Wired-AND of the bytes both drive; a shorter answer leaves
                // the rest pulled high by the other.
                for (size_t i = 0; i < std::min(out.size(), combined.size()); ++i) combined[i] &= out[i];
            }
        }
        first = false;
    }
    if (readOut) {
        // The log gets the bytes even when a device failed; the caller's buffer gets them only on
        // Ok. The copy comes before the move, which empties the source.
        t.data = combined;
        if (t.status == SmbusStatus::Ok) *readOut = std::move(combined);
    }
    return finish(WireBytesOf(op, t.data.size()));
}

// Only the address phase matters here: the function accepts at once, so the answer is Ok when some
// device acknowledges the given direction, unless a fault is pending.
SmbusStatus SmbusSegment::Quick(uint8_t address, bool read) {
    return Dispatch(address, SmbusOp::Quick, 0, {}, read, nullptr,
                    [](SmbusDevice&, std::vector<uint8_t>&) { return SmbusStatus::Ok; });
}

SmbusStatus SmbusSegment::WriteByte(uint8_t address, uint8_t command, uint8_t value) {
    return Dispatch(address, SmbusOp::WriteByte, command, {value}, false, nullptr,
                    [&](SmbusDevice& d, std::vector<uint8_t>&) { return d.WriteByte(command, value); });
}

SmbusStatus SmbusSegment::ReadByte(uint8_t address, uint8_t command, uint8_t& value) {
    std::vector<uint8_t> read;
    SmbusStatus s = Dispatch(address, SmbusOp::ReadByte, command, {}, true, &read,
                             [&](SmbusDevice& d, std::vector<uint8_t>& out) {
                                 // Starts at 0xFF, the level of a line nobody pulls low, so a
                                 // device that returns without setting the byte leaves the
                                 // wired-AND unchanged.
                                 uint8_t v = 0xFF;
                                 SmbusStatus st = d.ReadByte(command, v);
                                 out = {v};
                                 return st;
                             });
    // On failure the caller's value keeps what it held.
    if (s == SmbusStatus::Ok) value = read.empty() ? 0xFF : read[0];
    return s;
}

SmbusStatus SmbusSegment::WriteWord(uint8_t address, uint8_t command, uint8_t first, uint8_t second) {
    return Dispatch(address, SmbusOp::WriteWord, command, {first, second}, false, nullptr,
                    [&](SmbusDevice& d, std::vector<uint8_t>&) { return d.WriteWord(command, first, second); });
}

SmbusStatus SmbusSegment::ReadWord(uint8_t address, uint8_t command, uint8_t& first, uint8_t& second) {
    std::vector<uint8_t> read;
    SmbusStatus s = Dispatch(address, SmbusOp::ReadWord, command, {}, true, &read,
                             [&](SmbusDevice& d, std::vector<uint8_t>& out) {
                                 uint8_t a = 0xFF, b = 0xFF;
                                 SmbusStatus st = d.ReadWord(command, a, b);
                                 out = {a, b};
                                 return st;
                             });
    if (s == SmbusStatus::Ok && read.size() >= 2) {
        first = read[0];
        second = read[1];
    }
    return s;
}

SmbusStatus SmbusSegment::WriteBlock(uint8_t address, uint8_t command, const std::vector<uint8_t>& data) {
    // The data is copied for the log, while each device gets the caller's own vector.
    return Dispatch(address, SmbusOp::WriteBlock, command, data, false, nullptr,
                    [&](SmbusDevice& d, std::vector<uint8_t>&) { return d.WriteBlock(command, data); });
}

SmbusStatus SmbusSegment::ReadBlock(uint8_t address, uint8_t command, std::vector<uint8_t>& data) {
    // The device fills a vector of its own, so the caller's data is replaced only when the
    // transfer ends Ok.
    return Dispatch(address, SmbusOp::ReadBlock, command, {}, true, &data,
                    [&](SmbusDevice& d, std::vector<uint8_t>& out) { return d.ReadBlock(command, out); });
}

}  // namespace sim
